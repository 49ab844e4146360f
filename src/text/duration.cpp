/*
 * Formats a duration as milliseconds with three decimals, by integer arithmetic alone.
 */
#include "text/duration.hpp"

#include <algorithm>
#include <array>
#include <cstdio>

namespace kib::text {

std::string milliseconds_text(std::chrono::steady_clock::duration duration) {
  const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(duration).count();
  std::array<char, 32> text{};
  // 2417 microseconds split into 2 and 417; the zero padding makes 2005 read "2.005".
  const int size =
      std::snprintf(text.data(), text.size(), "%lld.%03lld", static_cast<long long>(micros / 1000),
                    static_cast<long long>(micros % 1000));
  // A negative size from snprintf gives an empty string.
  return {text.data(), static_cast<std::size_t>(std::max(size, 0))};
}

}  // namespace kib::text

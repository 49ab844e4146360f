#include <algorithm>
#include <chrono>

#include "sys/backoff.hpp"
#include "sys/native.hpp"
#include "sys/system.hpp"

namespace kib::sys {

std::error_code wait_for_input(Stream in, std::chrono::steady_clock::time_point deadline) noexcept {
  using std::chrono::milliseconds;
  Backoff backoff;
  for (;;) {
    // Rounded up, so that a wait never ends just short of the deadline and spins.
    const milliseconds left =
        std::max(milliseconds(0),
                 std::chrono::ceil<milliseconds>(deadline - std::chrono::steady_clock::now()));
    if (native::input_ready(in.native(), left)) {
      return {};
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      return std::make_error_code(std::errc::timed_out);
    }
    // The system looked without waiting (or was interrupted): pause, then look again.
    backoff.wait_until_at_most(deadline);
  }
}

bool is_terminal(Stream stream) noexcept {
  return native::is_terminal(stream.native());
}

std::uint64_t process_id() noexcept {
  return native::process_id();
}

}  // namespace kib::sys

// Tool output of any bytes: decoding always gives valid UTF-8 (and leaves valid input as it
// is), and the envelope reader and the debug form never crash.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "harness/hook_fixture.hpp"
#include "harness/text_forms.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  const std::string_view data(reinterpret_cast<const char*>(bytes), size);
  const std::string text = fixture::decode_utf8_lossy(data);
  if (!fixture::is_valid_utf8(text)) {
    std::abort();
  }
  if (fixture::is_valid_utf8(data) && text != data) {
    std::abort();
  }
  if (text.size() < data.size()) {
    std::abort();  // each byte becomes itself or part of a U+FFFD, never nothing
  }
  const std::optional<std::string> context = fixture::extract_pretooluse_context(text);
  if (context && !fixture::is_valid_utf8(*context)) {
    std::abort();
  }
  const std::string shown = fixture::debug_form(text);
  if (shown.size() < 2 || shown.front() != '"' || shown.back() != '"') {
    std::abort();
  }
  return 0;
}

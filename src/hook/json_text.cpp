/*
 * Quotes and escapes text as one JSON string.
 */
#include "hook/json_text.hpp"

#include <nlohmann/json.hpp>

namespace kib::hook {

std::string json_quoted(std::string_view text) {
  // Invalid UTF-8 becomes U+FFFD; the default handler would throw.
  return nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace kib::hook

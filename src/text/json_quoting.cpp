/*
 * Quotes and checks text by way of nlohmann::json, so that all three functions share one rule for
 * invalid UTF-8: it is replaced, where dump() would throw by default.
 */
#include "text/json_quoting.hpp"

#include <algorithm>

#include <nlohmann/json.hpp>

namespace kib::text {

std::string json_quoted(std::string_view text) {
  return nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string valid_utf8(std::string_view text) {
  return nlohmann::json::parse(json_quoted(text)).get<std::string>();
}

std::string plain_or_quoted(std::string_view text) {
  // Text that valid_utf8 returns unchanged held nothing to replace, which makes the comparison the
  // UTF-8 check; it stands last because it costs a dump and a parse.
  const bool plain =
      !text.empty() && text.front() != ' ' && text.back() != ' ' &&
      std::none_of(
          text.begin(), text.end(),
          [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F || c == '"'; }) &&
      valid_utf8(text) == text;
  return plain ? std::string(text) : json_quoted(text);
}

}  // namespace kib::text

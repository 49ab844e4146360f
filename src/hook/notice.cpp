#include "hook/notice.hpp"

#include <filesystem>

#include "sys/system.hpp"
#include "text/json_quoting.hpp"

namespace kib::hook {
namespace {

// A session's id as a file name: the host's are UUIDs; anything else is not trusted as a name.
bool usable_as_name(std::string_view id) {
  return !id.empty() && id.size() <= 128 &&
         id.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-_") ==
             std::string_view::npos;
}

}  // namespace

std::optional<std::string> session_notice(const EnvLookup& lookup, std::string_view text) {
  const std::optional<std::string> session = lookup("CLAUDE_CODE_SESSION_ID");
  const std::optional<std::string> data = lookup("CLAUDE_PLUGIN_DATA");
  if (!session || !usable_as_name(*session) || !data || data->empty()) {
    return std::nullopt;
  }
  const std::filesystem::path folder = sys::path_from_utf8(*data);
  if (!folder.is_absolute()) {
    return std::nullopt;
  }
  const std::filesystem::path marks = folder / "session-notices";
  if (!sys::make_private_folder(marks, true)) {
    return std::nullopt;
  }
  const sys::Result<bool> first = sys::create_empty_file(marks / *session);
  if (!first || !*first) {
    return std::nullopt;
  }
  return "{\"systemMessage\":" + text::json_quoted(text) + "}\n";
}

}  // namespace kib::hook

// How sys/ words a failure, once for every system: "cannot <verb> <thing>: <reason>". Internal to
// sys/.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "sys/system.hpp"

namespace kib::sys {

inline std::system_error os_error(std::error_code code, std::string_view verb,
                                  const std::filesystem::path& what) {
  std::string message = "cannot ";
  message += verb;
  message += ' ';
  message += utf8(what);
  return {code, message};
}

}  // namespace kib::sys

// The parts of the system unit that the standard library does alike on every system.
#include <string>

#include "sys/error.hpp"
#include "sys/system.hpp"

namespace kib::sys {

std::filesystem::path path_from_utf8(std::string_view text) {
  return {std::u8string(text.begin(), text.end())};
}

std::string utf8(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return {text.begin(), text.end()};
}

void make_directories(const std::filesystem::path& dir) {
  std::error_code error;
  std::filesystem::create_directories(dir, error);
  if (error) {
    throw os_error(error, "create directory", dir);
  }
}

void remove_file(const std::filesystem::path& path) {
  std::error_code error;
  std::filesystem::remove(path, error);
  if (error) {
    throw os_error(error, "remove", path);
  }
}

void remove_stale_temporaries(const std::filesystem::path& path) noexcept {
  try {
    // replace_file's temporaries are the target's name, a dot and six random characters.
    const std::u8string prefix = path.filename().u8string() + u8".";
    std::error_code error;
    std::filesystem::directory_iterator entries(path.parent_path(), error);
    for (; !error && entries != std::filesystem::directory_iterator(); entries.increment(error)) {
      const std::u8string name = entries->path().filename().u8string();
      if (name.size() == prefix.size() + 6 && name.starts_with(prefix)) {
        std::error_code ignored;
        std::filesystem::remove(entries->path(), ignored);
      }
    }
  } catch (...) {
    // Out of memory: the leftovers stay for the next writer.
  }
}

}  // namespace kib::sys

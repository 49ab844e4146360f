// Windows' own wording of its error numbers (GetLastError() codes) as a std::error_category. The
// C++ runtime's system_category() knows none of them on MinGW and says "Unknown error code".
// Messages are one line of UTF-8 without the system's closing full stop, as strerror's are; an
// unknown number reads "error <number>". A number that has a portable meaning compares equal to
// it (ERROR_ACCESS_DENIED == std::errc::permission_denied), so that a comparison with std::errc
// works alike on every system. Windows only.
#pragma once

#include <windows.h>

#include <algorithm>
#include <string>
#include <system_error>

namespace kib::sys {

class WindowsCategory final : public std::error_category {
 public:
  const char* name() const noexcept override { return "windows"; }
  std::error_condition default_error_condition(int code) const noexcept override {
    const std::errc portable = portable_of(static_cast<DWORD>(code));
    if (portable == std::errc{}) {
      return {code, *this};
    }
    return std::make_error_condition(portable);
  }
  std::string message(int code) const override {
    wchar_t* text = nullptr;
    const DWORD size = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    if (size == 0 || text == nullptr) {
      return "error " + std::to_string(static_cast<DWORD>(code));
    }
    std::wstring wide(text, size);
    LocalFree(text);
    // One line, and no full stop: kib's sentence goes on after the reason, as after strerror's.
    while (!wide.empty() && (wide.back() == L'\n' || wide.back() == L'\r' || wide.back() == L' ' ||
                             wide.back() == L'.')) {
      wide.pop_back();
    }
    std::replace(wide.begin(), wide.end(), L'\r', L' ');
    std::replace(wide.begin(), wide.end(), L'\n', L' ');
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                          nullptr, 0, nullptr, nullptr);
    std::string message(static_cast<std::size_t>(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), message.data(),
                        bytes, nullptr, nullptr);
    return message;
  }

 private:
  // The POSIX meaning of a Windows error number, where it has one; std::errc{} where not.
  static std::errc portable_of(DWORD code) noexcept {
    switch (code) {
      case ERROR_FILE_NOT_FOUND:
      case ERROR_PATH_NOT_FOUND:
        return std::errc::no_such_file_or_directory;
      case ERROR_ACCESS_DENIED:
      case ERROR_SHARING_VIOLATION:  // as Microsoft's own runtime maps it
        return std::errc::permission_denied;
      case ERROR_FILE_EXISTS:
      case ERROR_ALREADY_EXISTS:
        return std::errc::file_exists;
      case ERROR_LOCK_VIOLATION:
        return std::errc::no_lock_available;
      case ERROR_DISK_FULL:
      case ERROR_HANDLE_DISK_FULL:
        return std::errc::no_space_on_device;
      case ERROR_BROKEN_PIPE:
      case ERROR_NO_DATA:
        return std::errc::broken_pipe;
      case ERROR_NOT_ENOUGH_MEMORY:
      case ERROR_OUTOFMEMORY:
        return std::errc::not_enough_memory;
      case ERROR_INVALID_HANDLE:
        return std::errc::bad_file_descriptor;
      case ERROR_DIR_NOT_EMPTY:
        return std::errc::directory_not_empty;
      case ERROR_WRITE_PROTECT:
        return std::errc::read_only_file_system;
      case ERROR_OPERATION_ABORTED:
        return std::errc::operation_canceled;
      case ERROR_NOT_SUPPORTED:
        return std::errc::not_supported;
      case ERROR_INVALID_PARAMETER:
        return std::errc::invalid_argument;
      case ERROR_FILENAME_EXCED_RANGE:
        return std::errc::filename_too_long;
      case ERROR_TIMEOUT:
      case WAIT_TIMEOUT:
        return std::errc::timed_out;
      default:
        return std::errc{};
    }
  }
};

inline const std::error_category& windows_category() {
  static const WindowsCategory category;
  return category;
}

}  // namespace kib::sys

// Windows' own wording of its error numbers (GetLastError() codes) as a std::error_category. The
// C++ runtime's system_category() knows none of them on MinGW and says "Unknown error code".
// Messages are one line of UTF-8 without the system's closing full stop, as strerror's are; an
// unknown number reads "error <number>". Windows only.
#pragma once

#include <windows.h>

#include <algorithm>
#include <string>
#include <system_error>

namespace kib::sys {

class WindowsCategory final : public std::error_category {
 public:
  const char* name() const noexcept override { return "windows"; }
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
};

inline const std::error_category& windows_category() {
  static const WindowsCategory category;
  return category;
}

}  // namespace kib::sys

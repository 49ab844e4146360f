// kib's own reasons for refusing a file, for what the system has no number of its own: error
// codes of a category whose message is the reason a person reads, as LLVM's errc has them, so
// that os_failure words them as it words the system's, and callers switch on codes, never on
// sentences. They compare equal to no portable condition.
#pragma once

#include <string>
#include <system_error>

namespace kib::sys {

enum class Errc {
  kNotRegularFile = 1,  // a FIFO, a device, a folder, a socket where a regular file must be
  kLink,                // a link at the last name, which is not followed
  kKernelFile,          // a file of the kernel's own file systems (Linux's /proc, /sys, ...)
  kChanged,             // the name named another file once opened than when looked at
};

class KibCategory final : public std::error_category {
 public:
  const char* name() const noexcept override { return "kib"; }
  std::string message(int code) const override {
    switch (static_cast<Errc>(code)) {
      case Errc::kNotRegularFile:
        return "it is not a regular file";
      case Errc::kLink:
        return "it is a link, which is not followed";
      case Errc::kKernelFile:
        return "it is a file of the kernel's own (such as /proc or /sys), where a line would "
               "change the system";
      case Errc::kChanged:
        return "it changed while it was opened";
    }
    return "error " + std::to_string(code);
  }
};

inline const std::error_category& kib_category() noexcept {
  static const KibCategory category;
  return category;
}

inline std::error_code make_error_code(Errc code) noexcept {
  return {static_cast<int>(code), kib_category()};
}

}  // namespace kib::sys

template <>
struct std::is_error_code_enum<kib::sys::Errc> : std::true_type {};

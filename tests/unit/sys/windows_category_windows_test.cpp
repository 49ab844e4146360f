// Windows words its errors as sentences ("The pipe is being closed.\r\n"); kib puts them inside
// its own ("cannot write the answer: <reason>; primer not shown"), as POSIX's strerror texts are.
#include <gtest/gtest.h>

#include <string>
#include <system_error>

#include "sys/windows_category.hpp"

namespace {

TEST(WindowsCategory, AReasonIsOneLineWithoutTheSystemsFullStop) {
  for (const DWORD code : {ERROR_ACCESS_DENIED, ERROR_NO_DATA, ERROR_BROKEN_PIPE,
                           ERROR_SHARING_VIOLATION, ERROR_DISK_FULL, ERROR_FILE_NOT_FOUND}) {
    const std::string reason = kib::sys::windows_category().message(static_cast<int>(code));
    SCOPED_TRACE(reason);
    ASSERT_FALSE(reason.empty());
    EXPECT_EQ(reason.find_first_of("\r\n"), std::string::npos);
    EXPECT_NE(reason.back(), '.');
    EXPECT_NE(reason.back(), ' ');
  }
}

// A comparison with a portable code works as it does on POSIX; a number without one compares
// equal to no portable code.
TEST(WindowsCategory, ANumberComparesEqualToItsPortableMeaning) {
  const auto code = [](DWORD number) {
    return std::error_code(static_cast<int>(number), kib::sys::windows_category());
  };
  EXPECT_EQ(code(ERROR_FILE_NOT_FOUND), std::errc::no_such_file_or_directory);
  EXPECT_EQ(code(ERROR_PATH_NOT_FOUND), std::errc::no_such_file_or_directory);
  EXPECT_EQ(code(ERROR_ACCESS_DENIED), std::errc::permission_denied);
  EXPECT_EQ(code(ERROR_ALREADY_EXISTS), std::errc::file_exists);
  EXPECT_EQ(code(ERROR_SHARING_VIOLATION), std::errc::permission_denied);
  EXPECT_EQ(code(ERROR_DISK_FULL), std::errc::no_space_on_device);
  EXPECT_EQ(code(ERROR_NO_DATA), std::errc::broken_pipe);
  EXPECT_NE(code(ERROR_ACCESS_DENIED), std::errc::no_such_file_or_directory);
  EXPECT_NE(code(ERROR_INVALID_DRIVE), std::errc::no_such_file_or_directory);
  EXPECT_EQ(code(ERROR_INVALID_DRIVE).default_error_condition().category(),
            kib::sys::windows_category());
}

}  // namespace

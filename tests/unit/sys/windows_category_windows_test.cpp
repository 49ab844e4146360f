// Windows words its errors as sentences ("The pipe is being closed.\r\n"); kib puts them inside
// its own ("cannot write the answer: <reason>; primer not shown"), as POSIX's strerror texts are.
#include <gtest/gtest.h>

#include <string>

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

}  // namespace

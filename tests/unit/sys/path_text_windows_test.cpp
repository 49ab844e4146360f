// Windows names are UTF-16 and may hold what UTF-8 cannot say (an unpaired surrogate); a message
// or a log line that names such a path shows U+FFFD there instead of failing the call.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "sys/system.hpp"

namespace {

TEST(PathText, WhatUtf8CannotSayIsAReplacementCharacter) {
  EXPECT_EQ(kib::sys::utf8(std::filesystem::path(L"C:\\home\\a\xD800z")),
            "C:\\home\\a\xEF\xBF\xBDz");
  EXPECT_EQ(kib::sys::path_from_utf8("C:\\a\xFFz").native(), L"C:\\a\xFFFDz");
  const std::string beyond_ascii = "C:\\Users\\J\xC3\xBCrgen\\\xF0\x9F\x98\x80";
  EXPECT_EQ(kib::sys::utf8(kib::sys::path_from_utf8(beyond_ascii)), beyond_ascii);
}

}  // namespace

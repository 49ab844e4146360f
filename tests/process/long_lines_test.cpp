// A diagnostic line of bounded length, as the host reads it: a long path loses its middle.
#include <gtest/gtest.h>

#include <string>

#include "support/kib_home.hpp"
#include "text/one_line.hpp"

namespace {

class KibLongLines : public kib_tests::KibHome {};

// A home whose path is longer than a diagnostic line: the line loses the middle of the path and
// keeps what failed, the reason and the effect.
TEST_F(KibLongLines, ALongPathKeepsTheReasonAndTheEffect) {
  fixture::write_file(dir_.path() / "file", "not a folder");
  std::filesystem::path home = dir_.path() / "file";
  for (int i = 0; i < 12; ++i) {
    home /= std::string(200, static_cast<char>('a' + i));
  }
  const fixture::ProcessResult out = hook("{}", {{"ZEM_HOME", fixture::utf8(home)}});
  expect_host_safe(out);
  EXPECT_EQ(out.out, "");
  EXPECT_LE(out.err.size(), 1024U);
  EXPECT_TRUE(
      out.err.starts_with("kib hook-check: cannot create directory " + fixture::utf8(dir_.path())))
      << out.err;
  EXPECT_NE(out.err.find(std::string(kib::text::kCutMark)), std::string::npos) << out.err;
  // With its parents made first, what fails is the parent folder.
  EXPECT_TRUE(out.err.ends_with(std::string(100, 'k') + ": " +
                                std::make_error_code(std::errc::not_a_directory).message() +
                                "; primer not shown\n"))
      << out.err;
}

}  // namespace

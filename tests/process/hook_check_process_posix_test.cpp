// The real kib binary against what only POSIX systems have: FIFOs, file modes, file size limits
// and shell redirections.
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "harness/platform.hpp"
#include "support/kib_home_posix.hpp"

namespace {

using fixture::ProcessResult;
using fixture::run_process;

class KibProcessPosix : public kib_tests::KibHomePosix {};

// Opening a FIFO for reading waits for a writer unless told not to: the hook must not hang on
// one in the record's place (timeout ends a hung kib with 124). What such a record holds cannot
// be told, so no call primes and the FIFO stays.
TEST_F(KibProcessPosix, FifoInPlaceOfTheRecordIsNoHangAndNoPrimer) {
  std::filesystem::create_directories(home());
  ASSERT_TRUE(
      run_process(kib_tests::on_path("mkfifo"), {record_file().string()}, {}, "").status.success());
  for (int call = 0; call < 2; ++call) {
    const ProcessResult out =
        run_process(kib_tests::on_path("timeout"),
                    {"10", fixture::utf8(kib_tests::kib_path()), "hook-check"}, env(), "{}");
    EXPECT_TRUE(out.status.success()) << out.status.describe();
    EXPECT_EQ(out.out, "");
    EXPECT_EQ(out.err, "kib hook-check: cannot read " + record_file().string() +
                           ": it is not a regular file; primer not shown\n");
  }
  EXPECT_TRUE(std::filesystem::is_fifo(record_file()));
}

TEST_F(KibProcessPosix, UnwritableHomeGivesNoPrimer) {
  if (::geteuid() == 0) {
    GTEST_SKIP() << "root writes anywhere";
  }
  std::filesystem::create_directories(home());
  std::filesystem::permissions(
      home(), std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
  const ProcessResult out = hook("{}");
  std::filesystem::permissions(home(), std::filesystem::perms::owner_all);
  expect_host_safe(out);
  EXPECT_EQ(out.out, "");
}

TEST_F(KibProcessPosix, ReadErrorOnStandardInputIsUnreadable) {
  // Reading a directory fails with EISDIR.
  const ProcessResult out = shell(R"("$1" hook-check < /)");
  EXPECT_TRUE(out.status.success()) << out.status.describe();
  EXPECT_EQ(out.out, "");
  EXPECT_TRUE(out.err.starts_with("kib hook-check: cannot read the hook payload: read error: "))
      << out.err;
  EXPECT_FALSE(std::filesystem::exists(home()));
}

TEST_F(KibProcessPosix, FileSizeLimitIsNoDeathBySignalAndLeavesNoTemporary) {
  const ProcessResult out = shell(R"(ulimit -f 0; printf '{}' | "$1" hook-check)");
  EXPECT_TRUE(out.status.success()) << out.status.describe();
  EXPECT_EQ(out.out, "");
  EXPECT_TRUE(out.err.starts_with("kib hook-check: cannot write ")) << out.err;
  EXPECT_NE(out.err.find("; primer not shown\n"), std::string::npos) << out.err;
  EXPECT_FALSE(std::filesystem::exists(record_file()));
  EXPECT_EQ(leftovers(), std::vector<std::string>{});
}

}  // namespace

// A call that holds the claim's lock and stalls must not freeze the others: they give up after
// about a second, answer nothing and record nothing. (A real stalled writer: the POSIX file.)
#include <gtest/gtest.h>

#include <chrono>

#include "support/kib_home.hpp"
#include "sys/system.hpp"

namespace {

using fixture::ProcessResult;
using std::chrono::steady_clock;

class StalledClaim : public kib_tests::KibHome {
 protected:
  // Runs `check` while this process, another than the kib it starts, holds the lock file.
  template <typename Check>
  void while_locked(Check check) {
    std::filesystem::create_directories(home());
    const auto held = kib::sys::FileLock::take(lock_file(), std::chrono::milliseconds(0));
    ASSERT_TRUE(held) << held.failure().why;
    check();
  }
};

TEST_F(StalledClaim, AHookGivesUpWithinTheBoundWithoutPrimerOrRecord) {
  while_locked([&] {
    const auto start = steady_clock::now();
    const ProcessResult out = hook("{}");
    const auto waited = steady_clock::now() - start;
    EXPECT_TRUE(out.status.success()) << out.status.describe();
    EXPECT_EQ(out.out, "");
    EXPECT_TRUE(out.err.starts_with("kib hook-check: cannot lock ")) << out.err;
    EXPECT_NE(out.err.find("another call has held it for over 1000 ms; primer not shown\n"),
              std::string::npos)
        << out.err;
    // It gave up at the bound; the holder would never have let go.
    EXPECT_GE(waited, std::chrono::milliseconds(900));
    EXPECT_LT(waited, std::chrono::milliseconds(3000));
    EXPECT_FALSE(std::filesystem::exists(record_file()));
  });
  // Once the holder is gone, the next call offers the primer.
  EXPECT_TRUE(emitted(hook("{}")));
}

TEST_F(StalledClaim, ResetGivesUpWithinTheBoundAndFails) {
  ASSERT_TRUE(emitted(hook("{}")));
  while_locked([&] {
    const auto start = steady_clock::now();
    const ProcessResult out = kib({"primer", "reset"});
    EXPECT_LT(steady_clock::now() - start, std::chrono::milliseconds(3000));
    EXPECT_EQ(out.status.code(), 1);
    EXPECT_TRUE(out.err.starts_with("kib primer reset: cannot lock ")) << out.err;
    EXPECT_EQ(out.err.find('\n'), out.err.size() - 1) << out.err;
  });
  EXPECT_EQ(fixture::read_file(record_file()), kib_tests::kRecord);
}

}  // namespace

// The lock's patience, decided once above each system's single attempt: a holder that lets go
// within it is waited for, one that keeps the lock past it makes the call give up, saying so.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <system_error>
#include <thread>

#include "harness/platform.hpp"
#include "support/expect_failure.hpp"
#include "sys/system.hpp"

namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

// GoogleTest builds a new fixture for each test, so each has its own folder and no lock file
// carries over from one to the next.
class FileLockPatience : public testing::Test {
 protected:
  std::filesystem::path lock_path() const { return dir_.path() / "record.lock"; }
  fixture::TempDir dir_;
};

TEST_F(FileLockPatience, AHolderThatLetsGoWithinThePatienceIsWaitedFor) {
  // The optional lets the thread choose the moment of release: reset() destroys the result and the
  // lock inside it.
  std::optional<kib::sys::Result<kib::sys::FileLock>> held;
  held.emplace(kib::sys::FileLock::take(lock_path(), milliseconds(0)));
  ASSERT_TRUE(*held) << held->failure().why;
  std::thread holder([&] {
    std::this_thread::sleep_for(milliseconds(100));
    held.reset();
  });
  // The 30 seconds are a ceiling, not a wait: the holder lets go after about 100 ms, and the call
  // should return soon after that.
  const auto second = kib::sys::FileLock::take(lock_path(), std::chrono::seconds(30));
  // Must not be an ASSERT: returning before join() would destroy a joinable thread, which ends the
  // whole program.
  EXPECT_TRUE(second) << second.failure().why;
  holder.join();
}

TEST_F(FileLockPatience, AHolderThatKeepsItPastThePatienceIsReported) {
  const auto held = kib::sys::FileLock::take(lock_path(), milliseconds(0));
  ASSERT_TRUE(held) << held.failure().why;
  const auto start = steady_clock::now();
  // Both takes come from the same process and thread, so the lock has to exclude a second holder
  // there too, not only another process.
  const auto second = kib::sys::FileLock::take(lock_path(), milliseconds(50));
  EXPECT_TRUE(kib_tests::fails_starting_with(
      second,
      "cannot lock " + fixture::utf8(lock_path()) + ": another call has held it for over 50 ms"));
  EXPECT_EQ(second.code(), std::errc::device_or_resource_busy);
  EXPECT_GE(steady_clock::now() - start, milliseconds(50)) << "gave up before its patience";
}

TEST_F(FileLockPatience, ALockFileThatCannotBeOpenedIsAnErrorNotAWait) {
  const std::filesystem::path nowhere = dir_.path() / "missing-folder" / "record.lock";
  const auto start = steady_clock::now();
  // The long patience makes a wrong retry visible: treating the failed open as a busy lock would
  // use up the 30 seconds and fail the last check.
  const auto lock = kib::sys::FileLock::take(nowhere, std::chrono::seconds(30));
  EXPECT_TRUE(
      kib_tests::fails_starting_with(lock, "cannot open lock file " + fixture::utf8(nowhere)));
  EXPECT_NE(lock.code(), std::errc::device_or_resource_busy) << "taken for a busy lock";
  EXPECT_LT(steady_clock::now() - start, std::chrono::seconds(30)) << "waited out the patience";
}

}  // namespace

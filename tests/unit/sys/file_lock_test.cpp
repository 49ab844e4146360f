// The lock's patience, decided once above each system's single attempt: a holder that lets go
// within it is waited for, one that keeps the lock past it makes the call give up, saying so.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <system_error>
#include <thread>

#include "support/expect_error.hpp"
#include "sys/system.hpp"
#include "test_platform/platform.hpp"

namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

class FileLockPatience : public testing::Test {
 protected:
  std::filesystem::path lock_path() const { return dir_.path() / "record.lock"; }
  fixture::TempDir dir_;
};

TEST_F(FileLockPatience, AHolderThatLetsGoWithinThePatienceIsWaitedFor) {
  std::optional<kib::sys::FileLock> held;
  held.emplace(lock_path(), milliseconds(0));
  std::thread holder([&] {
    std::this_thread::sleep_for(milliseconds(100));
    held.reset();
  });
  EXPECT_NO_THROW(kib::sys::FileLock(lock_path(), std::chrono::seconds(30)));
  holder.join();
}

TEST_F(FileLockPatience, AHolderThatKeepsItPastThePatienceIsReported) {
  const kib::sys::FileLock held(lock_path(), milliseconds(0));
  const auto start = steady_clock::now();
  EXPECT_TRUE(kib_tests::throws_starting_with<kib::sys::LockBusy>(
      [&] { const kib::sys::FileLock second(lock_path(), milliseconds(50)); },
      "cannot lock " + fixture::utf8(lock_path()) + ": another call has held it for over 50 ms"));
  EXPECT_GE(steady_clock::now() - start, milliseconds(50)) << "gave up before its patience";
}

TEST_F(FileLockPatience, ALockFileThatCannotBeOpenedIsAnErrorNotAWait) {
  const std::filesystem::path nowhere = dir_.path() / "missing-folder" / "record.lock";
  const auto start = steady_clock::now();
  // Busy would be LockBusy, not a std::system_error.
  EXPECT_TRUE(kib_tests::throws_starting_with(
      [&] { const kib::sys::FileLock lock(nowhere, std::chrono::seconds(30)); },
      "cannot open lock file " + fixture::utf8(nowhere)));
  EXPECT_LT(steady_clock::now() - start, std::chrono::seconds(30)) << "waited out the patience";
}

}  // namespace

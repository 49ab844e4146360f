// A real writer stalled between its temporary file and its rename, held there by strace: the
// stalled call still primes once and the others give up within the bound.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <optional>
#include <thread>

#include "support/kib_home_posix.hpp"
#include "sys/system.hpp"

namespace {

using fixture::ProcessResult;
using std::chrono::steady_clock;

// Waits until `ready` holds, for at most ten seconds.
template <typename Ready>
bool wait_for(Ready ready) {
  const auto deadline = steady_clock::now() + std::chrono::seconds(10);
  while (!ready()) {
    if (steady_clock::now() > deadline) {
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

class StalledWriter : public kib_tests::KibHomePosix {};

TEST_F(StalledWriter, AWriterStalledBeforeItsRenameStillPrimesOnceAndOthersGiveUp) {
  if (const std::optional<std::string> why = kib_tests::untraceable()) {
    GTEST_SKIP() << *why;
  }
  ASSERT_FALSE(strace().empty()) << "strace is needed (scripts/bootstrap)";
  std::optional<ProcessResult> writer;
  std::thread thread([&] {
    writer = traced({"-f", "-qq", "-o", "/dev/null", "-e", "trace=rename", "-e",
                     "inject=rename:delay_enter=3000000"},
                    "{}");
  });
  const bool stalled = wait_for([&] { return !leftovers().empty(); });
  std::optional<ProcessResult> other;
  steady_clock::duration waited{};
  if (stalled) {
    const auto start = steady_clock::now();
    other = hook("{}");
    waited = steady_clock::now() - start;
  }
  thread.join();
  ASSERT_TRUE(stalled) << "the writer never reached its rename";
  EXPECT_TRUE(other->status.success());
  EXPECT_EQ(other->out, "");
  EXPECT_NE(other->err.find("another call has held it"), std::string::npos) << other->err;
  EXPECT_LT(waited, std::chrono::milliseconds(2500));
  EXPECT_TRUE(writer->status.success()) << writer->status.describe() << writer->err;
  EXPECT_TRUE(emitted(*writer));
  EXPECT_EQ(fixture::read_file(record_file()), kib_tests::kRecord);
  EXPECT_EQ(leftovers(), std::vector<std::string>{});
}

// A call that waits for a held lock pauses between its attempts: over its second of patience it
// spends a small part of a second on the processor, where a call that spun would spend it all.
TEST_F(StalledWriter, AWaiterPausesInsteadOfSpinning) {
  std::filesystem::create_directories(home());
  const auto held = kib::sys::FileLock::take(lock_file(), std::chrono::milliseconds(0));
  ASSERT_TRUE(held) << held.failure().why;
  // bash's `time` gives the child's processor time, user and system, in seconds.
  const ProcessResult out = shell(
      R"(TIMEFORMAT='%3U %3S'; { time printf '{}' | "$1" hook-check >/dev/null 2>&1; } 2>&1)");
  double user = 0;
  double system = 0;
  ASSERT_EQ(std::sscanf(out.out.c_str(), "%lf %lf", &user, &system), 2) << out.out << out.err;
  // printf and the pipe cost next to nothing; a spinning waiter would be near 1 s.
  EXPECT_LT(user + system, 0.5) << "processor time of a call that waited 1 s for the lock";
  EXPECT_FALSE(std::filesystem::exists(record_file()));
}

}  // namespace

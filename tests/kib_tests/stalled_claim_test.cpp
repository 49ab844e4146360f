// A call that holds the claim's lock and stalls must not freeze the others: they give up after
// about a second, answer nothing and record nothing, and the stalled call still primes once.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <thread>

#include "kib_tests/kib_home.hpp"

namespace {

using fixture::ProcessResult;
using std::chrono::steady_clock;

constexpr const char* kFlock = "/usr/bin/flock";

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

class StalledClaim : public kib_tests::KibHome {
 protected:
  // Runs `check` while another process holds the lock file for `seconds`.
  template <typename Check>
  void while_locked(int seconds, Check check) {
    std::filesystem::create_directories(home());
    const std::filesystem::path marker = dir_.path() / "locked";
    std::optional<ProcessResult> holder;
    std::thread thread([&] {
      holder =
          fixture::run_process(kFlock,
                               {"--exclusive", lock_file().string(), "/bin/sh", "-c",
                                "touch \"$0\"; sleep " + std::to_string(seconds), marker.string()},
                               {}, "");
    });
    const bool locked = wait_for([&] { return std::filesystem::exists(marker); });
    if (locked) {
      check();
    }
    thread.join();
    ASSERT_TRUE(locked) << "the holder never took the lock";
    ASSERT_TRUE(holder->status.success()) << holder->status.describe() << holder->err;
  }
};

TEST_F(StalledClaim, AHookGivesUpWithinTheBoundWithoutPrimerOrRecord) {
  ASSERT_TRUE(std::filesystem::exists(kFlock)) << "util-linux flock is needed";
  while_locked(4, [&] {
    const auto start = steady_clock::now();
    const ProcessResult out = hook("{}");
    const auto waited = steady_clock::now() - start;
    EXPECT_TRUE(out.status.success()) << out.status.describe();
    EXPECT_EQ(out.out, "");
    EXPECT_EQ(out.err.rfind("kib hook-check: cannot lock ", 0), 0U) << out.err;
    EXPECT_NE(out.err.find("another call has held it for over 1000 ms; primer not shown\n"),
              std::string::npos)
        << out.err;
    // It waited for the bound, not for the holder's four seconds.
    EXPECT_GE(waited, std::chrono::milliseconds(900));
    EXPECT_LT(waited, std::chrono::milliseconds(3000));
    EXPECT_FALSE(std::filesystem::exists(sentinel()));
  });
  // Once the holder is gone, the next call offers the primer.
  EXPECT_TRUE(emitted(hook("{}")));
}

TEST_F(StalledClaim, ResetGivesUpWithinTheBoundAndFails) {
  ASSERT_TRUE(emitted(hook("{}")));
  while_locked(4, [&] {
    const auto start = steady_clock::now();
    const ProcessResult out = kib({"primer", "reset"});
    EXPECT_LT(steady_clock::now() - start, std::chrono::milliseconds(3000));
    EXPECT_EQ(out.status.code(), 1);
    EXPECT_EQ(out.err.rfind("kib primer reset: cannot lock ", 0), 0U) << out.err;
    EXPECT_EQ(out.err.find('\n'), out.err.size() - 1) << out.err;
  });
  EXPECT_EQ(fixture::read_file(sentinel()), kib_tests::kRecord);
}

// A real writer stalled between its temporary file and its rename, held there by strace.
TEST_F(StalledClaim, AWriterStalledBeforeItsRenameStillPrimesOnceAndOthersGiveUp) {
  ASSERT_TRUE(std::filesystem::exists(kib_tests::kStrace))
      << "strace is needed (scripts/bootstrap)";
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
  EXPECT_EQ(fixture::read_file(sentinel()), kib_tests::kRecord);
  EXPECT_EQ(leftovers(), std::vector<std::string>{});
}

}  // namespace

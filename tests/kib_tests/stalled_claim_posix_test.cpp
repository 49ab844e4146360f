// A real writer stalled between its temporary file and its rename, held there by strace: the
// stalled call still primes once and the others give up within the bound.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <thread>

#include "kib_tests/kib_home_posix.hpp"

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
  EXPECT_EQ(fixture::read_file(sentinel()), kib_tests::kRecord);
  EXPECT_EQ(leftovers(), std::vector<std::string>{});
}

}  // namespace

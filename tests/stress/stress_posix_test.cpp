// Bounded stress of the runner under a flood from a POSIX shell. Labelled "stress" in CTest.
#include <gtest/gtest.h>

#include <string>

#include "harness/platform.hpp"

namespace {

TEST(Stress, RunnerCapturesFloodsFromAChildThatReadsNoInput) {
  // Both streams are written at once, far beyond a pipe's capacity, while 64 MiB of input wait
  // unread: the runner must neither stall nor die of SIGPIPE.
  constexpr std::size_t kFlood = 16U << 20;
  const std::string script = "head -c " + std::to_string(kFlood) + " /dev/zero & head -c " +
                             std::to_string(kFlood) + " /dev/zero >&2 & wait";
  const std::string input(64U << 20, 'i');
  for (int round = 0; round < 3; ++round) {
    const fixture::ProcessResult out = fixture::run_process("/bin/sh", {"-c", script}, {}, input);
    EXPECT_TRUE(out.status.success()) << out.status.describe();
    EXPECT_EQ(out.out.size(), kFlood);
    EXPECT_EQ(out.err.size(), kFlood);
  }
}

}  // namespace

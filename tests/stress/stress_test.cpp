// Bounded stress: many hooks at once, and the runner under a flood. Labelled "stress" in CTest.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixture/platform.hpp"
#include "kib_tests/hook_race.hpp"

namespace {

using kib_tests::expect_one_primer_per_round;

TEST(Stress, ThirtyTwoTopLevelCallsFiftyRoundsEmitOncePerRound) {
  expect_one_primer_per_round(kib_tests::top_level_calls(32), 50);
}

TEST(Stress, MixedCallsOnlyTopLevelEmitsOncePerRound) {
  expect_one_primer_per_round(kib_tests::mixed_calls(8), 20);
}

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

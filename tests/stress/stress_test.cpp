// Bounded stress: many hooks at once, and the runner under a flood. Labelled "stress" in CTest.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixture/platform.hpp"
#include "kib_tests/hook_race.hpp"

namespace {

using kib_tests::Call;
using kib_tests::expect_whole_home;
using kib_tests::race;

TEST(Stress, ThirtyTwoTopLevelCallsFiftyRoundsEmitOncePerRound) {
  const std::vector<Call> calls(32, Call{R"({"session_id":"s"})", std::nullopt, true});
  for (int round = 0; round < 50; ++round) {
    fixture::TempDir dir;
    const std::filesystem::path home = dir.path() / "home";
    ASSERT_EQ(race(calls, home), 1) << "round " << round;
    expect_whole_home(home);
  }
}

TEST(Stress, MixedCallsOnlyTopLevelEmitsOncePerRound) {
  std::vector<Call> calls;
  for (int i = 0; i < 8; ++i) {
    calls.push_back({R"({"session_id":"s"})", std::nullopt, true});
    calls.push_back({R"({"session_id":"s","agent_id":"sub"})", std::nullopt, false});
    calls.push_back({R"({"session_id":"s"})", "1", false});
    calls.push_back({R"({"session_id":"s","agent_id":null})", std::nullopt, true});
  }
  for (int round = 0; round < 20; ++round) {
    fixture::TempDir dir;
    const std::filesystem::path home = dir.path() / "home";
    ASSERT_EQ(race(calls, home), 1) << "round " << round;
    expect_whole_home(home);
  }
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

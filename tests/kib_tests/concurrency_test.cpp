// Hosts run matching hooks in parallel. However many hook-check processes start together in one
// fresh home, the primer is printed exactly once and the sentinel is always whole.
#include <gtest/gtest.h>

#include <vector>

#include "fixture/platform.hpp"
#include "kib_tests/hook_race.hpp"

namespace {

using kib_tests::Call;
using kib_tests::expect_whole_home;
using kib_tests::race;

TEST(Concurrency, SixteenTopLevelCallsEmitExactlyOncePerRound) {
  const std::vector<Call> calls(16, Call{R"({"session_id":"s"})", std::nullopt, true});
  for (int round = 0; round < 10; ++round) {
    fixture::TempDir dir;
    const std::filesystem::path home = dir.path() / "home";
    EXPECT_EQ(race(calls, home), 1) << "round " << round;
    expect_whole_home(home);
  }
}

TEST(Concurrency, MixedCallsOnlyTopLevelEmitsAndOnlyOnce) {
  std::vector<Call> calls;
  for (int i = 0; i < 4; ++i) {
    calls.push_back({R"({"session_id":"s"})", std::nullopt, true});
    calls.push_back({R"({"session_id":"s","agent_id":"a"})", std::nullopt, false});
    calls.push_back({R"({"session_id":"s"})", "1", false});
  }
  for (int round = 0; round < 5; ++round) {
    fixture::TempDir dir;
    const std::filesystem::path home = dir.path() / "home";
    EXPECT_EQ(race(calls, home), 1) << "round " << round;
    expect_whole_home(home);
  }
}

}  // namespace

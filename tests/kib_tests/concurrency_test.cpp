// Hosts run matching hooks in parallel. However many hook-check processes start together in one
// fresh home, the primer is printed exactly once and the sentinel is always whole.
#include <gtest/gtest.h>

#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "fixture/platform.hpp"

namespace {

using fixture::EnvChange;
using fixture::ProcessResult;

struct Call {
  std::string payload;
  std::optional<std::string> echo_commune;
  bool may_emit;
};

// Starts one process per call at once in a fresh home; returns how many printed the primer.
int race(const std::vector<Call>& calls, const std::filesystem::path& home) {
  std::vector<std::optional<ProcessResult>> results(calls.size());
  std::latch start(static_cast<std::ptrdiff_t>(calls.size()));
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < calls.size(); ++i) {
    threads.emplace_back([&, i] {
      const std::vector<EnvChange> env = {{"ZEM_HOME", home.string()},
                                          {"ZEM_OVERRIDE_PKG_VERSION", "9.9.9"},
                                          {"KIB_ECHO_COMMUNE", calls[i].echo_commune}};
      start.arrive_and_wait();
      results[i] = fixture::run_process(KIB_PATH, {"hook-check"}, env, calls[i].payload);
    });
  }
  for (std::thread& thread : threads) {
    thread.join();
  }
  int emitted = 0;
  for (std::size_t i = 0; i < calls.size(); ++i) {
    const ProcessResult& out = *results[i];
    EXPECT_TRUE(out.status.success()) << out.status.describe() << out.err;
    EXPECT_EQ(out.err, "");
    if (out.out.find("<zem-primer>") != std::string::npos) {
      EXPECT_TRUE(calls[i].may_emit) << "call " << i << " emitted";
      ++emitted;
    }
  }
  return emitted;
}

void expect_whole_home(const std::filesystem::path& home) {
  EXPECT_EQ(fixture::read_file(home / "last-seen-version.json"), R"({"version":"9.9.9"})");
  for (const auto& entry : std::filesystem::directory_iterator(home)) {
    const std::string name = entry.path().filename().string();
    EXPECT_TRUE(name == "last-seen-version.json" || name == "last-seen-version.lock") << name;
  }
}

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

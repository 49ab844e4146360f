/*
 * Turns a list of calls into processes started together, one thread for each, and counts the runs
 * whose output holds the primer's opening tag. The threads share a gate, which holds them until
 * the last is ready, and two result vectors, in which each writes only its own slot; the slots are
 * read after all threads are joined, so they need no lock. The builders say what each call sends
 * and may do. The two round functions race such a list in a fresh temporary home, then check the
 * count and the files left there.
 */
#include "support/hook_race.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <thread>

#include "harness/kib_run.hpp"
#include "harness/platform.hpp"
#include "support/kib_home.hpp"

namespace kib_tests {

using fixture::EnvChange;
using fixture::ProcessResult;

namespace {

// Lets the threads go once all of them have come. Not std::latch: where the system has no futex
// (MinGW), libstdc++ 12 waits for one through a shared table of condition variables, and under
// Wine two threads stayed waiting there after every other call had ended.
class StartGate {
 public:
  // `count` must equal the number of threads that will arrive: with one fewer arrival, those
  // already waiting would never be let go.
  explicit StartGate(std::size_t count) : left_(count) {}
  void arrive_and_wait() {
    std::unique_lock lock(mutex_);
    // With a count of 3, the first two arrivals bring it to 2 and 1 and wait; the third brings it
    // to 0, wakes them and goes on without waiting.
    if (--left_ == 0) {
      opened_.notify_all();
      return;
    }
    // Waiting gives up the mutex, so later threads can still arrive; the condition sends a thread
    // woken early back to waiting.
    opened_.wait(lock, [this] { return left_ == 0; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable opened_;
  std::size_t left_;
};

}  // namespace

int race(const std::vector<Call>& calls, const std::filesystem::path& home,
         const std::vector<EnvChange>& extra) {
  // Sized before any thread starts, so no slot moves while threads write. A slot still empty after
  // the join marks a call that threw.
  std::vector<std::optional<ProcessResult>> results(calls.size());
  std::vector<std::string> failures(calls.size());
  StartGate start(calls.size());
  std::vector<std::thread> threads;
  threads.reserve(calls.size());
  for (std::size_t i = 0; i < calls.size(); ++i) {
    // `i` is copied because the loop goes on changing it; the references hold because the joins
    // below come before the function returns.
    threads.emplace_back([&, i] {
      fixture::KibRun run(kib_path(), home);
      run.with({{"KIB_ECHO_COMMUNE", calls[i].echo_commune}})
          .with(extra)
          .streams(calls[i].reader_gone ? fixture::ChildStreams::kReaderGone
                                        : fixture::ChildStreams::kCaptured);
      // The run is fully prepared by now, so little but the start of the process is left after the
      // gate.
      start.arrive_and_wait();
      try {
        results[i] = run.hook(calls[i].payload);
      } catch (const std::exception& error) {
        failures[i] = error.what();  // an exception must not leave a thread: that ends the test
      }
    });
  }
  for (std::thread& thread : threads) {
    thread.join();
  }
  int emitted = 0;
  for (std::size_t i = 0; i < calls.size(); ++i) {
    // One call that threw is recorded without stopping the loop, so the others are still checked
    // and counted.
    if (!results[i]) {
      ADD_FAILURE() << "call " << i << ": " << failures[i];
      continue;
    }
    const ProcessResult& out = *results[i];
    EXPECT_TRUE(out.status.success()) << out.status.describe() << out.err;
    // A call without a reader may also stay silent, as one that printed no primer does; it then
    // takes the other branch and passes.
    if (calls[i].reader_gone && !out.err.empty()) {
      EXPECT_TRUE(out.err.starts_with("kib hook-check: cannot write the answer: ")) << out.err;
    } else {
      EXPECT_EQ(out.err, "") << "call " << i;
    }
    if (out.out.find("<zem-primer>") != std::string::npos) {
      EXPECT_TRUE(calls[i].may_emit) << "call " << i << " emitted";
      ++emitted;
    }
  }
  return emitted;
}

void expect_whole_home(const std::filesystem::path& home) {
  EXPECT_EQ(fixture::read_file(home / kib_tests::kRecordName), R"({"version":"9.9.9"})");
  EXPECT_EQ(fixture::read_file(home / kib_tests::kLockName), "");
  for (const auto& entry : std::filesystem::directory_iterator(home)) {
    const std::string name = entry.path().filename().string();
    EXPECT_TRUE(name == kRecordName || name == kLockName) << name;
  }
}

std::vector<Call> top_level_calls(int count) {
  return std::vector<Call>(static_cast<std::size_t>(count),
                           Call{R"({"session_id":"s"})", std::nullopt, true});
}

std::vector<Call> mixed_calls(int groups) {
  std::vector<Call> calls;
  for (int i = 0; i < groups; ++i) {
    calls.push_back({R"({"session_id":"s"})", std::nullopt, true});
    calls.push_back({R"({"session_id":"s","agent_id":"sub"})", std::nullopt, false});
    calls.push_back({R"({"session_id":"s"})", "1", false});
    calls.push_back({R"({"session_id":"s","agent_id":null})", std::nullopt, true});
  }
  return calls;
}

void expect_one_primer_per_round(const std::vector<Call>& calls, int rounds) {
  if (const std::optional<std::string> why = unraceable()) {
    GTEST_SKIP() << *why;
  }
  for (int round = 0; round < rounds; ++round) {
    fixture::TempDir dir;
    const std::filesystem::path home = dir.path() / "home";
    // An ASSERT, like the skip above, returns from this function alone: the calling test goes on
    // after it.
    ASSERT_EQ(race(calls, home), 1) << "round " << round;
    expect_whole_home(home);
  }
}

std::vector<Call> calls_with_readers_gone(int count, int nth) {
  std::vector<Call> calls = top_level_calls(count);
  // A count of 5 with `nth` 2 marks calls 0, 2 and 4. `nth` must be at least 1, as a step of 0
  // would never reach the end.
  for (std::size_t i = 0; i < calls.size(); i += static_cast<std::size_t>(nth)) {
    calls[i].may_emit = false;
    calls[i].reader_gone = true;
  }
  return calls;
}

void expect_one_delivered_primer_per_home(const std::vector<Call>& calls, int rounds) {
  if (const std::optional<std::string> why = unraceable()) {
    GTEST_SKIP() << *why;
  }
  int rounds_without = 0;
  for (int round = 0; round < rounds; ++round) {
    fixture::TempDir dir;
    const std::filesystem::path home = dir.path() / "home";
    int delivered = race(calls, home);
    ASSERT_LE(delivered, 1) << "round " << round;
    if (delivered == 0) {
      ++rounds_without;
      // Checked before the next call, which would itself write a record and so hide one wrongly
      // left by the race.
      ASSERT_FALSE(fixture::entry_exists(home / kib_tests::kRecordName))
          << "round " << round << ": a record without a delivered primer";
      delivered = race(top_level_calls(1), home);
    }
    ASSERT_EQ(delivered, 1) << "round " << round;
    expect_whole_home(home);
  }
  // Seen, not asserted: how often a call was kept quiet by a record that was taken back.
  testing::Test::RecordProperty("rounds_without_a_delivered_primer", rounds_without);
}

}  // namespace kib_tests

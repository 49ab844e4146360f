// Every time limit of a hook call, pinned to the millisecond: the whole call on the simulated
// machine, whose clock moves only as the call waits, with its input arriving at given instants
// and a lock that another process holds until a given instant. Each limit has rows a moment
// before it, at it and a millisecond past it; the call log's line says what the call came to and
// when it ended. (The process tests show that the real clock is wired in.)
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <regex>
#include <string>
#include <unordered_set>
#include <vector>

#include "hook/hook_check.hpp"
#include "model/absolute_root.hpp"
#include "model/fiber.hpp"
#include "model/simulation.hpp"
#include "store/record_store.hpp"
#include "sys/system.hpp"

namespace {

using kib::model::Simulation;
using std::chrono::milliseconds;

using kib_model_tests::kRoot;
const std::string kHome = kRoot + "/u/.kib";
const std::string kRecord = kHome + "/" + std::string(kib::store::kRecordFileName);
const std::string kLock = kHome + "/" + std::string(kib::store::kLockFileName);
const std::string kLog = kRoot + "/u/calls.log";
constexpr std::string_view kVersion = "9.9.9";

enum class Held { kNothing, kLog, kRecord };

struct Row {
  const char* label;
  bool recorded;  // the version is in the record: the steady call, not the first run
  std::vector<Simulation::Arrival> input;
  bool input_ends;
  Held held = Held::kNothing;
  milliseconds held_for{0};
  // What the call log's line says; no decision: the call wrote no line, and counted it.
  std::string decision;
  std::size_t payload_bytes = 0;
  std::string duration_ms;
  std::string why;  // the end of the line's reason; empty: none
  // From when the host reads the answer; nothing: never.
  std::optional<milliseconds> answer_read_after = milliseconds(0);
};

void PrintTo(const Row& row, std::ostream* os) {
  *os << row.label;
}

milliseconds ms(long long count) {
  return milliseconds(count);
}

// The call's line of the call log, or the log itself when it holds no one line; and the count of
// lines dropped.
struct Logged {
  std::string line;
  std::size_t dropped = 0;
};

// How the host gives the call its input: a pipe, or one end of a socketpair (as the host itself
// does), which is read without a look first.
enum class Feed { kPipe, kSocket };

Logged run_call(std::vector<kib::model::Fiber>& fibers, const Row& row, Feed feed) {
  std::vector<kib::model::Choice> trail;
  std::unordered_set<std::uint64_t> seen;
  Simulation simulation(fibers, trail, seen, kib::model::FaultBudget{0}, false);
  simulation.add_directory(kRoot.empty() ? "/" : kRoot);
  simulation.add_directory(kRoot + "/u");
  simulation.add_directory(kHome);
  simulation.add_file(kLock, "");
  if (row.recorded) {
    simulation.add_file(kRecord, R"({"version":"9.9.9"})");
  }
  simulation.add_file(kLog, "");
  if (row.held != Held::kNothing) {
    simulation.hold_lock(row.held == Held::kLog ? kLog : kLock, row.held_for);
  }
  simulation.set_env("ZEM_HOME", kHome);
  simulation.set_env("KIB_LOG", kLog);
  simulation.set_input(row.input, row.input_ends);
  simulation.set_input_socket(feed == Feed::kSocket);
  simulation.set_output_taken_after(row.answer_read_after);
  simulation.run_alone([] {
    (void)kib::hook::run_hook_check(kVersion, {}, kib::sys::standard_input(),
                                    kib::sys::standard_output(), kib::sys::standard_error());
  });
  EXPECT_FALSE(simulation.violation()) << *simulation.violation();
  // An answer the host did not read in time is no primer shown: the record is taken back.
  if (!row.recorded && row.decision == "taken-back") {
    EXPECT_EQ(simulation.content(kRecord), std::nullopt);
  }
  const std::string log = simulation.content(kLog).value_or("");
  return {
      log.ends_with('\n') && log.find('\n') == log.size() - 1 ? log.substr(0, log.size() - 1) : log,
      simulation.content(kLog + ".dropped").value_or("").size()};
}

std::string line_pattern(const Row& row) {
  std::string why;
  if (!row.why.empty()) {
    why =
        " why=\".*" + std::regex_replace(row.why, std::regex(R"([.()\[\]*+?])"), R"(\$&)") + ".*\"";
  }
  return R"(\S+ pid=\d+ version="9\.9\.9" decision=)" + row.decision + why +
         " payload_bytes=" + std::to_string(row.payload_bytes) +
         " duration_ms=" + std::regex_replace(row.duration_ms, std::regex(R"(\.)"), R"(\.)") +
         "( dropped=\\d+)?";
}

class TimeLimits : public testing::TestWithParam<std::tuple<Row, Feed>> {
 protected:
  std::vector<kib::model::Fiber> fibers_ = std::vector<kib::model::Fiber>(1);
};

TEST_P(TimeLimits, HoldToTheMillisecond) {
  const auto& [row, feed] = GetParam();
  const Logged logged = run_call(fibers_, row, feed);
  if (row.decision.empty()) {
    EXPECT_EQ(logged.line, "");
    EXPECT_EQ(logged.dropped, 1U);
    return;
  }
  EXPECT_EQ(logged.dropped, 0U);
  EXPECT_TRUE(std::regex_match(logged.line, std::regex(line_pattern(row))))
      << logged.line << "\nnot\n"
      << line_pattern(row);
}

// The limits, as the documentation states them: a limit moved by a millisecond turns rows red.
constexpr long long kGraceFirst = 50;
constexpr long long kGraceSteady = 10;
constexpr long long kIdle = 2'000;
constexpr long long kTotal = 10'000;

std::string millis(long long count) {
  return std::to_string(count) + ".000";
}

// A value whole at once, then its line end `after` it, the pipe left open.
std::vector<Simulation::Arrival> line_end_after(long long after) {
  return {{ms(0), "{}"}, {ms(after), "\n"}};
}

// A value whose second half comes `after` its first.
std::vector<Simulation::Arrival> halves(long long after) {
  return {{ms(0), R"({"a":)"}, {ms(after), "1}"}};
}

// An object that opens, then a space each second, and closes `after` it opened.
std::vector<Simulation::Arrival> trickle(long long after) {
  std::vector<Simulation::Arrival> input = {{ms(0), "{"}};
  for (long long at = 1000; at < after; at += 1000) {
    input.push_back({ms(at), " "});
  }
  input.push_back({ms(after), "}"});
  return input;
}

const std::vector<Simulation::Arrival> kAtOnce = {{ms(0), "{}"}};
constexpr long long kLogPatience = 5;
constexpr long long kLockPatience = 1'000;
constexpr long long kAnswerPatience = 2'000;

const std::string kIdleReason = "no byte came for 2 s";
const std::string kTotalReason = "the payload did not end within 10 s";
const std::string kUnreadAnswer =
    "cannot write the answer: the host did not read it within 2 s; primer not shown, the next "
    "call offers it again";

INSTANTIATE_TEST_SUITE_P(
    Limits, TimeLimits,
    testing::Combine(
        testing::Values(
            // The grace after a whole value, on the first run: a line end within it is read (and
            // another grace waited after it), one past it is left unread.
            Row{"first_run_grace_short",
                false,
                line_end_after(kGraceFirst - 1),
                false,
                {},
                {},
                "primed",
                3,
                millis(2 * kGraceFirst - 1),
                ""},
            Row{"first_run_grace_at",
                false,
                line_end_after(kGraceFirst),
                false,
                {},
                {},
                "primed",
                3,
                millis(2 * kGraceFirst),
                ""},
            Row{"first_run_grace_past",
                false,
                line_end_after(kGraceFirst + 1),
                false,
                {},
                {},
                "primed",
                2,
                millis(kGraceFirst),
                ""},
            // The same for every other call.
            Row{"steady_grace_at",
                true,
                line_end_after(kGraceSteady),
                false,
                {},
                {},
                "recorded-already",
                3,
                millis(2 * kGraceSteady),
                ""},
            Row{"steady_grace_past",
                true,
                line_end_after(kGraceSteady + 1),
                false,
                {},
                {},
                "recorded-already",
                2,
                millis(kGraceSteady),
                ""},
            // Without a byte while the value is not whole.
            Row{"idle_at",
                false,
                halves(kIdle),
                false,
                {},
                {},
                "primed",
                7,
                millis(kIdle + kGraceFirst),
                ""},
            Row{"idle_past",
                false,
                halves(kIdle + 1),
                false,
                {},
                {},
                "unreadable-payload",
                5,
                millis(kIdle),
                kIdleReason},
            Row{"idle_past_closed",
                false,
                halves(kIdle + 1),
                true,
                {},
                {},
                "unreadable-payload",
                5,
                millis(kIdle),
                kIdleReason},
            // All reading, whatever arrives.
            Row{"total_at",
                false,
                trickle(kTotal),
                false,
                {},
                {},
                "primed",
                11,
                millis(kTotal),
                ""},
            Row{"total_past",
                false,
                trickle(kTotal + 1),
                false,
                {},
                {},
                "unreadable-payload",
                11,
                millis(kTotal),
                kTotalReason},
            // The call log's lock, held by another process: looked at last when the patience ends.
            Row{"log_lock_short", true, kAtOnce, true, Held::kLog, ms(kLogPatience - 1),
                "recorded-already", 2, millis(0), ""},
            Row{"log_lock_at", true, kAtOnce, true, Held::kLog, ms(kLogPatience),
                "recorded-already", 2, millis(0), ""},
            Row{"log_lock_past", true, kAtOnce, true, Held::kLog, ms(kLogPatience + 1), "", 0, "",
                ""},
            // The record's lock, held by another process, on the first run.
            Row{"record_lock_short", false, kAtOnce, true, Held::kRecord, ms(kLockPatience - 1),
                "primed", 2, millis(kLockPatience), ""},
            Row{"record_lock_at", false, kAtOnce, true, Held::kRecord, ms(kLockPatience), "primed",
                2, millis(kLockPatience), ""},
            Row{"record_lock_past", false, kAtOnce, true, Held::kRecord, ms(kLockPatience + 1),
                "lock-busy", 2, millis(kLockPatience),
                "another call has held it for over 1000 ms; primer not shown"},
            // The answer's write, to a host that reads it late or never.
            Row{"answer_read_short",
                false,
                kAtOnce,
                true,
                Held::kNothing,
                {},
                "primed",
                2,
                millis(kAnswerPatience - 1),
                "",
                ms(kAnswerPatience - 1)},
            Row{"answer_read_at",
                false,
                kAtOnce,
                true,
                Held::kNothing,
                {},
                "primed",
                2,
                millis(kAnswerPatience),
                "",
                ms(kAnswerPatience)},
            Row{"answer_read_past",
                false,
                kAtOnce,
                true,
                Held::kNothing,
                {},
                "taken-back",
                2,
                millis(kAnswerPatience),
                kUnreadAnswer,
                ms(kAnswerPatience + 1)},
            Row{"answer_never_read",
                false,
                kAtOnce,
                true,
                Held::kNothing,
                {},
                "taken-back",
                2,
                millis(kAnswerPatience),
                kUnreadAnswer,
                std::nullopt}),
        testing::Values(Feed::kPipe, Feed::kSocket)),
    [](const testing::TestParamInfo<std::tuple<Row, Feed>>& info) {
      return std::string(std::get<0>(info.param).label) +
             (std::get<1>(info.param) == Feed::kSocket ? "_socket" : "");
    });

}  // namespace

// Exactly once, over every schedule: three hook calls (two of one version, one of another), each
// the whole `kib hook-check` with its own standard input and output, on the simulated machine, in
// every order of their steps, with a death of any call at any step and an answer that cannot be
// written; and `kib primer reset` among hook calls that write the call log. Each run is checked
// at every state and at its end.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <iostream>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "hook/hook_check.hpp"
#include "hook/settings.hpp"
#include "model/absolute_root.hpp"
#include "model/explorer.hpp"
#include "model/simulation.hpp"
#include "store/record_store.hpp"
#include "sys/system.hpp"

namespace {

using kib::model::Exploration;
using kib::model::FaultBudget;
using kib::model::Simulation;
using kib::store::parse_record;
using kib::store::Record;

using kib_model_tests::kRoot;
const std::string kHome = kRoot + "/u/.kib";
const std::string kRecord = kHome + "/" + std::string(kib::store::kRecordFileName);
const std::string kLog = kRoot + "/u/calls.log";
// A call of the mix that is `kib primer reset`; the others are hook calls of their version.
const std::string kReset = "reset";
const std::vector<std::string> kCallVersions = {"1.0", "1.0", "2.0"};

// One hook call of `version`, as a host starts it.
void hook_call(const std::string& version) {
  Simulation::current().answers_with(version);
  (void)kib::hook::run_hook_check(version, {}, kib::sys::standard_input(),
                                  kib::sys::standard_output(), kib::sys::standard_error());
}

// `kib primer reset`, as it changes the files: the record forgotten under the lock.
void reset_call() {
  Simulation::current().forgets();
  const kib::hook::HookSettings settings = kib::hook::settings_from_process("1.0");
  (void)kib::store::RecordStore(*settings.home, settings.home_with_parents).forget();
}

std::set<std::string> versions_of(const Record& record) {
  std::set<std::string> versions(record.earlier.begin(), record.earlier.end());
  versions.insert(record.version);
  return versions;
}

struct Start {
  const char* label;
  bool home_exists;
  std::optional<std::string> record;
  bool unreadable = false;
  // Whether the system moves a temporary over the record through its open file (as Windows
  // does), rather than closing it first.
  bool moves_open_files = false;
  // Whether the calls write the call log (KIB_LOG).
  bool logs = false;
};

void PrintTo(const Start& start, std::ostream* os) {
  *os << start.label;
}

// The versions the host received since the last reset, which the record must hold.
std::set<std::string> delivered_since_reset(const Simulation& simulation) {
  std::set<std::string> versions;
  for (const Simulation::Delivery& delivery : simulation.delivered()) {
    if (delivery.epoch == simulation.forgotten()) {
      versions.insert(delivery.version);
    }
  }
  return versions;
}

// The versions of the record there at the start, which it must hold until a reset.
std::set<std::string> held_at_start(const Simulation& simulation, const Start& start) {
  const std::optional<Record> first = start.record ? parse_record(*start.record) : std::nullopt;
  return first && simulation.forgotten() == 0 ? versions_of(*first) : std::set<std::string>();
}

// What must hold in every state: no answer carried a primer whose version its call did not put
// in the record, and none was delivered twice but once after each reset; the record is the one
// there at the start or a whole record, and it holds every version it held at the start and
// every version delivered, until a reset.
std::optional<std::string> state_problem(const Simulation& simulation, const Start& start) {
  std::set<std::pair<std::string, int>> deliveries;
  for (const Simulation::Delivery& delivery : simulation.delivered()) {
    if (delivery.epoch < 0) {
      return "the primer of " + delivery.version + " was delivered and not recorded";
    }
    if (!deliveries.emplace(delivery.version, delivery.epoch).second) {
      return "the primer of " + delivery.version + " was delivered twice after " +
             std::to_string(delivery.epoch) + " resets";
    }
  }
  const std::optional<std::string> content = simulation.content(kRecord);
  if (content && content == start.record && simulation.forgotten() == 0) {
    return std::nullopt;
  }
  const std::optional<Record> record = content ? parse_record(*content) : std::nullopt;
  if (content && !record) {
    return "the record is not whole: " + *content;
  }
  std::set<std::string> must_hold = delivered_since_reset(simulation);
  must_hold.merge(held_at_start(simulation, start));
  const std::set<std::string> holds = record ? versions_of(*record) : std::set<std::string>();
  for (const std::string& version : must_hold) {
    if (!holds.contains(version)) {
      return "the record lost " + version + ": " + content.value_or("(none)");
    }
  }
  return std::nullopt;
}

// Whether a call that died after putting its version in the record and before its answer reached
// the host (no host reads a killed hook's answer) is excused for the version it left there.
enum class Window { kExcused, kChecked };

// A hook line of the call log, whole: one call's alone.
bool whole_log_line(const std::string& line) {
  static const std::regex form(
      R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z pid=\d+ version="[^"]*" decision=[a-z-]+)"
      R"((?: why=".*")? payload_bytes=\d+ duration_ms=\d+\.\d{3}(?: dropped=\d+)?)");
  return std::regex_match(line, form) && line.find(" pid=") == line.rfind(" pid=");
}

// The call log once the calls have ended and one more has logged alone: a whole line for each
// hook call that neither died nor had a step fail, none of two calls joined; what a dead call
// left part-way stays, ended, on a line of its own.
std::optional<std::string> log_problem(const Simulation& simulation, std::size_t hook_calls) {
  const std::string log = simulation.content(kLog).value_or("");
  if (!log.ends_with('\n')) {
    return "the call log does not end with a whole line:\n" + log;
  }
  std::size_t whole = 0;
  std::size_t torn = 0;
  std::set<std::string> callers;
  std::string last;
  for (std::size_t at = 0; at < log.size(); at = log.find('\n', at) + 1) {
    last = log.substr(at, log.find('\n', at) - at);
    if (!whole_log_line(last)) {
      ++torn;
    } else if (!callers.insert(last.substr(0, last.find(" version="))).second) {
      return "a call logged twice:\n" + log;
    } else {
      ++whole;
    }
  }
  const auto faults = static_cast<std::size_t>(simulation.crashes()) +
                      static_cast<std::size_t>(simulation.failed_steps());
  if (!whole_log_line(last) || whole + faults < hook_calls + 1 ||
      torn > static_cast<std::size_t>(simulation.crashes())) {
    return "the call log has " + std::to_string(whole) + " whole lines and " +
           std::to_string(torn) + " others for " + std::to_string(hook_calls + 1) + " calls:\n" +
           log;
  }
  return std::nullopt;
}

// What must hold once every call of `calls` has finished or died.
std::optional<std::string> end_problem(Simulation& simulation, const Start& start, Window window,
                                       const std::vector<std::string>& calls) {
  const std::optional<Record> first = start.record ? parse_record(*start.record) : std::nullopt;
  const std::set<std::string> held_first = first ? versions_of(*first) : std::set<std::string>();
  const std::optional<std::string> content = simulation.content(kRecord);
  const std::optional<Record> record = content ? parse_record(*content) : std::nullopt;
  // Every version recorded was seen, unless its call died between recording and answering, or
  // could not take the record back and said so.
  const bool said_spent =
      simulation.errors().find("'kib primer reset' has it offered again") != std::string::npos;
  if (record && !said_spent &&
      (window == Window::kChecked || !simulation.died_before_answering())) {
    const std::set<std::string> seen = delivered_since_reset(simulation);
    const std::set<std::string> held = held_at_start(simulation, start);
    for (const std::string& version : versions_of(*record)) {
      if (!held.contains(version) && !seen.contains(version)) {
        return "the record holds " + version + ", whose primer nobody saw";
      }
    }
  }
  // Without a fault, every version not shown before is shown.
  if (!start.unreadable && simulation.crashes() == 0 && simulation.failed_deliveries() == 0 &&
      simulation.failed_steps() == 0) {
    for (const std::string& version : calls) {
      if (version != kReset && !held_first.contains(version) &&
          std::none_of(
              simulation.delivered().begin(), simulation.delivered().end(),
              [&](const Simulation::Delivery& delivery) { return delivery.version == version; })) {
        return "the primer of " + version + " was not delivered";
      }
    }
  }
  // The next claim clears away every temporary a dead call left.
  simulation.run_alone([] { hook_call("3.0"); });
  for (const std::string& name : simulation.names_in(kHome)) {
    if (name.ends_with(".kib-tmp")) {
      return "a temporary survived the next claim: " + name;
    }
  }
  if (start.logs) {
    if (std::optional<std::string> wrong = log_problem(
            simulation, calls.size() - std::count(calls.begin(), calls.end(), kReset))) {
      return wrong;
    }
  }
  return state_problem(simulation, start);
}

struct Explored {
  Exploration exploration;
  double seconds;
};

Explored explore_from(const Start& start, Window window = Window::kExcused,
                      const std::vector<std::string>& versions = kCallVersions,
                      kib::model::Pruning pruning = kib::model::Pruning::kAtSeenStates,
                      FaultBudget budget = FaultBudget{}) {
  const auto began = std::chrono::steady_clock::now();
  const auto scenario = [&](Simulation& simulation) {
    simulation.watch(kRecord);
    simulation.add_directory(kRoot.empty() ? "/" : kRoot);
    simulation.add_directory(kRoot + "/u");
    simulation.set_env("ZEM_HOME", kHome);
    simulation.set_input(R"({"session_id":"s"})");
    if (start.home_exists) {
      simulation.add_directory(kHome);
    }
    if (start.record) {
      simulation.add_file(kRecord, *start.record, start.unreadable);
    }
    if (start.logs) {
      simulation.set_env("KIB_LOG", kLog);
    }
    simulation.state_check = [&](const Simulation& now) { return state_problem(now, start); };
    std::vector<std::function<void()>> calls;
    calls.reserve(versions.size());
    for (const std::string& version : versions) {
      if (version == kReset) {
        calls.emplace_back(reset_call);
      } else {
        calls.emplace_back([version] { hook_call(version); });
      }
    }
    simulation.run(calls);
    if (simulation.completed()) {
      if (std::optional<std::string> wrong = end_problem(simulation, start, window, versions)) {
        simulation.violate(*wrong);
      }
    }
  };
  Exploration exploration =
      kib::model::explore(scenario, budget, start.moves_open_files, 2'000'000, pruning);
  return {std::move(exploration),
          std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count()};
}

// Reports the exploration's size, and fails with the run that broke a rule.
void expect_sound(const Explored& explored) {
  std::cout << "runs: " << explored.exploration.runs << ", states: " << explored.exploration.states
            << ", seconds: " << explored.seconds << "\n";
  EXPECT_FALSE(explored.exploration.violation) << *explored.exploration.violation;
}

class ClaimModel : public testing::TestWithParam<Start> {};

TEST_P(ClaimModel, EveryScheduleKeepsThePrimerExactlyOnce) {
  const Explored explored = explore_from(GetParam());
  RecordProperty("runs", std::to_string(explored.exploration.runs));
  RecordProperty("states", std::to_string(explored.exploration.states));
  expect_sound(explored);
}

// Any one step of two calls fails (with EIO) in place of a death or a lost answer: what the
// system refuses, the claim survives.
TEST_P(ClaimModel, AFailingStepOfTwoCallsKeepsThePrimerExactlyOnce) {
  const Explored explored = explore_from(GetParam(), Window::kExcused, {"1.0", "2.0"},
                                         kib::model::Pruning::kAtSeenStates, FaultBudget{1, true});
  expect_sound(explored);
}

INSTANTIATE_TEST_SUITE_P(
    Starts, ClaimModel,
    testing::Values(Start{"no_home", false, std::nullopt},
                    Start{"holds_the_pair", true, R"({"version":"1.0"})"},
                    Start{"holds_the_other", true, R"({"version":"2.0"})"},
                    Start{"holds_another", true, R"({"version":"0.9","earlier_versions":["0.8"]})"},
                    Start{"holds_another_moving_open_files", true, R"({"version":"0.9"})", false,
                          true},
                    Start{"unreadable", true, R"({"version":"0.9"})", true}),
    [](const testing::TestParamInfo<Start>& info) { return std::string(info.param.label); });

// `kib primer reset` between two hook calls of one version, every hook call writing the call log:
// the primer comes back once after each reset and never twice without one, and the log's lines
// stay whole, a dead call's too.
class ClaimModelMix : public testing::TestWithParam<Start> {};

TEST_P(ClaimModelMix, AResetBringsThePrimerBackOnceAndTheLogStaysWhole) {
  const Explored explored = explore_from(GetParam(), Window::kExcused, {"1.0", kReset, "1.0"});
  expect_sound(explored);
}

// Any one step of a reset and a hook call fails (with EIO) in place of a death or a lost answer:
// a reset or a log line that the system refuses leaves the primer and the log as sound.
TEST_P(ClaimModelMix, AFailingStepKeepsThePrimerAndTheLogSound) {
  const Explored explored = explore_from(GetParam(), Window::kExcused, {kReset, "1.0"},
                                         kib::model::Pruning::kAtSeenStates, FaultBudget{1, true});
  expect_sound(explored);
}

INSTANTIATE_TEST_SUITE_P(
    Starts, ClaimModelMix,
    testing::Values(Start{"holds_another", true, R"({"version":"0.9"})", false, false, false},
                    Start{"no_home", false, std::nullopt, false, false, false},
                    Start{"holds_the_pair_logged", true, R"({"version":"1.0"})", false, false,
                          true}),
    [](const testing::TestParamInfo<Start>& info) { return std::string(info.param.label); });

// The one thing no order of steps can rule out: a call killed (SIGKILL, which nothing holds off;
// or a crash) after its version is in the record and before it has ended with its answer given
// leaves the version recorded and unseen, as no host reads a killed hook's answer. The model finds
// that moment: the run it reports has the call die after its rename over the record.
TEST(ClaimModelWindow, IsBetweenTheRecordAndTheEndOfTheCall) {
  const Explored explored = explore_from(Start{"no_home", false, std::nullopt}, Window::kChecked);
  ASSERT_TRUE(explored.exploration.violation);
  const std::string& report = *explored.exploration.violation;
  EXPECT_TRUE(report.starts_with("the record holds ")) << report;
  const std::size_t death = report.find(" dies before ");
  ASSERT_NE(death, std::string::npos) << report;
  const std::string call =
      report.substr(report.rfind('\n', death) + 1, death - report.rfind('\n', death) - 1);
  const std::size_t rename = report.find(call + ": move ");
  EXPECT_LT(rename, death) << report;
  EXPECT_NE(report.find(kRecord + "\n", rename), std::string::npos) << report;
}

// Stopping a run at a state an earlier run reached loses nothing: on a start small enough to run
// every schedule whole (two calls), the exploration reaches exactly the states that all schedules
// reach.
TEST(ClaimModelPruning, ReachesTheStatesThatEveryScheduleReaches) {
  const Start start{"no_home", false, std::nullopt};
  const std::vector<std::string> versions = {"1.0", "1.0"};
  const Explored pruned = explore_from(start, Window::kExcused, versions);
  const Explored whole =
      explore_from(start, Window::kExcused, versions, kib::model::Pruning::kNone);
  std::cout << "pruned: " << pruned.exploration.runs << " runs, " << pruned.exploration.states
            << " states; whole: " << whole.exploration.runs << " runs, " << whole.exploration.states
            << " states\n";
  ASSERT_FALSE(whole.exploration.violation) << *whole.exploration.violation;
  EXPECT_GT(whole.exploration.runs, pruned.exploration.runs * 100);
  EXPECT_TRUE(pruned.exploration.reached == whole.exploration.reached)
      << pruned.exploration.states << " states against " << whole.exploration.states;
}

// Four calls, two of each version, from no home: the longer exploration (1.2 million runs, some
// minutes), run on demand (--gtest_also_run_disabled_tests), not by every test run.
TEST(ClaimModelLong, DISABLED_FourCallsKeepThePrimerExactlyOnce) {
  const Explored explored = explore_from(Start{"no_home", false, std::nullopt}, Window::kExcused,
                                         {"1.0", "1.0", "2.0", "2.0"});
  expect_sound(explored);
}

// The mix from a record of another version, every hook call writing the call log (160,000 runs,
// some seconds): both calls claim, one before the reset and one after.
TEST(ClaimModelLong, DISABLED_AResetAmongLoggingCallsKeepsThePrimerAndTheLogSound) {
  const Explored explored =
      explore_from(Start{"holds_another_logged", true, R"({"version":"0.9"})", false, false, true},
                   Window::kExcused, {"1.0", kReset, "1.0"});
  expect_sound(explored);
}

}  // namespace

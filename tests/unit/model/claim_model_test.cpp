// Exactly once, over every schedule: three hook calls (two of one version, one of another), each
// the whole `kib hook-check` with its own standard input and output, on the simulated machine, in
// every order of their steps, with a death of any call at any step and an answer that cannot be
// written. Each run is checked at every state and at its end.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "hook/hook_check.hpp"
#include "model/explorer.hpp"
#include "model/simulation.hpp"
#include "store/sentinel_store.hpp"
#include "sys/system.hpp"
#include "unit/model/absolute_root.hpp"

namespace {

using kib::model::Exploration;
using kib::model::FaultBudget;
using kib::model::Simulation;
using kib::store::parse_record;
using kib::store::Record;

using kib_model_tests::kRoot;
const std::string kHome = kRoot + "/u/.kib";
const std::string kRecord = kHome + "/" + std::string(kib::store::kSentinelFileName);
const std::vector<std::string> kCallVersions = {"1.0", "1.0", "2.0"};

// One hook call of `version`, as a host starts it.
void hook_call(const std::string& version) {
  Simulation::current().answers_with(version);
  (void)kib::hook::run_hook_check(version, {}, kib::sys::standard_input(),
                                  kib::sys::standard_output(), kib::sys::standard_error());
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
};

void PrintTo(const Start& start, std::ostream* os) {
  *os << start.label;
}

// What must hold in every state: the record is the one there at the start or a whole record,
// and it holds every version it held at the start and every version delivered; no version was
// delivered twice.
std::optional<std::string> state_problem(const Simulation& simulation, const Start& start) {
  std::map<std::string, int> deliveries;
  for (const std::string& version : simulation.delivered()) {
    if (++deliveries[version] > 1) {
      return "the primer of " + version + " was delivered twice";
    }
  }
  const std::optional<std::string> content = simulation.content(kRecord);
  if (content && content == start.record) {
    return std::nullopt;
  }
  const std::optional<Record> record = content ? parse_record(*content) : std::nullopt;
  if (content && !record) {
    return "the record is not whole: " + *content;
  }
  std::set<std::string> must_hold(simulation.delivered().begin(), simulation.delivered().end());
  if (const std::optional<Record> first =
          start.record ? parse_record(*start.record) : std::nullopt) {
    const std::set<std::string> held = versions_of(*first);
    must_hold.insert(held.begin(), held.end());
  }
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

// What must hold once every call of `versions` has finished or died.
std::optional<std::string> end_problem(Simulation& simulation, const Start& start, Window window,
                                       const std::vector<std::string>& versions) {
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
    for (const std::string& version : versions_of(*record)) {
      if (!held_first.contains(version) &&
          std::count(simulation.delivered().begin(), simulation.delivered().end(), version) == 0) {
        return "the record holds " + version + ", whose primer nobody saw";
      }
    }
  }
  // Without a fault, every version not shown before is shown once.
  if (!start.unreadable && simulation.crashes() == 0 && simulation.failed_deliveries() == 0 &&
      simulation.failed_steps() == 0) {
    for (const std::string& version : versions) {
      if (!held_first.contains(version) &&
          std::count(simulation.delivered().begin(), simulation.delivered().end(), version) != 1) {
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
    simulation.state_check = [&](const Simulation& now) { return state_problem(now, start); };
    std::vector<std::function<void()>> calls;
    calls.reserve(versions.size());
    for (const std::string& version : versions) {
      calls.emplace_back([version] { hook_call(version); });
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

class ClaimModel : public testing::TestWithParam<Start> {};

TEST_P(ClaimModel, EveryScheduleKeepsThePrimerExactlyOnce) {
  const Explored explored = explore_from(GetParam());
  std::cout << "runs: " << explored.exploration.runs << ", states: " << explored.exploration.states
            << ", seconds: " << explored.seconds << "\n";
  RecordProperty("runs", std::to_string(explored.exploration.runs));
  RecordProperty("states", std::to_string(explored.exploration.states));
  EXPECT_FALSE(explored.exploration.violation) << *explored.exploration.violation;
}

// Any one step of two calls fails (with EIO) in place of a death or a lost answer: what the
// system refuses, the claim survives.
TEST_P(ClaimModel, AFailingStepOfTwoCallsKeepsThePrimerExactlyOnce) {
  const Explored explored = explore_from(GetParam(), Window::kExcused, {"1.0", "2.0"},
                                         kib::model::Pruning::kAtSeenStates, FaultBudget{1, true});
  std::cout << "runs: " << explored.exploration.runs << ", states: " << explored.exploration.states
            << ", seconds: " << explored.seconds << "\n";
  EXPECT_FALSE(explored.exploration.violation) << *explored.exploration.violation;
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
  std::cout << "runs: " << explored.exploration.runs << ", states: " << explored.exploration.states
            << ", seconds: " << explored.seconds << "\n";
  EXPECT_FALSE(explored.exploration.violation) << *explored.exploration.violation;
}

}  // namespace

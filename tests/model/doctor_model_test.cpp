// kib doctor's road on the simulated machine: its facts gathered through the seam alone, from a
// plugin folder of simulated files and scripted programs, and judged by its rules: what a host
// would start, the program's version, the two calls.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <unordered_set>
#include <vector>

#include "cli/doctor_gather.hpp"
#include "cli/doctor_rules.hpp"
#include "model/absolute_root.hpp"
#include "model/fiber.hpp"
#include "model/simulation.hpp"
#include "sys/system.hpp"

namespace {

using kib::cli::Check;
using kib::cli::Verdict;
using kib::model::Simulation;
using kib_model_tests::kRoot;

const std::string kPlugin = kRoot + "/plugin";
const std::string kKib = kPlugin + "/kib";
constexpr const char* kVersion = "9.9.9";

// The first bytes of a program of this system's kind: what the program check reads of it.
std::string own_header() {
  switch (kib::sys::this_platform()) {
    case kib::sys::Platform::kWindows:
      return {"MZ\x90\0", 4};
    case kib::sys::Platform::kMacOS:
      return {"\xCF\xFA\xED\xFE\x0C\0\0\x01", 8};
    case kib::sys::Platform::kLinuxAarch64:
      return std::string(
                 "\x7F"
                 "ELF\x02\x01\x01",
                 7) +
             std::string(9, '\0') + std::string("\x02\0\xB7\0\x01\0\0\0", 8);
    case kib::sys::Platform::kLinuxX86_64:
      break;
  }
  return std::string(
             "\x7F"
             "ELF\x02\x01\x01",
             7) +
         std::string(9, '\0') + std::string("\x02\0\x3E\0\x01\0\0\0", 8);
}

// A kib that says its version and primes once, as the real one does.
Simulation::Scripted kib_like(const std::vector<std::string>& args, const std::string& input,
                              int runs_before) {
  if (!args.empty() && args[0] == "--version") {
    return {0, std::string("kib ") + kVersion + "\n", {}};
  }
  if (input.empty()) {
    return {0, {}, "kib hook-check: cannot read the hook payload: the payload is empty\n"};
  }
  // Runs before: the --version run, then each call.
  return {0,
          runs_before == 1 ? R"({"hookSpecificOutput":{"hookEventName":"PreToolUse",)"
                             R"("additionalContext":"<zem-primer> ..."}})"
                             "\n"
                           : "",
          {}};
}

struct Row {
  const char* name;
  Simulation::Script script;
  const char* check;  // the last line's check
  Verdict verdict;
  const char* says;
};

class DoctorOnTheModel : public testing::TestWithParam<Row> {};

TEST_P(DoctorOnTheModel, GathersThroughTheSeam) {
  std::vector<kib::model::Fiber> fibers(1);
  std::vector<kib::model::Choice> trail;
  std::unordered_set<std::uint64_t> seen;
  Simulation simulation(fibers, trail, seen, kib::model::FaultBudget{0}, false);
  simulation.add_directory(kRoot.empty() ? "/" : kRoot);
  simulation.add_directory(kPlugin);
  // The simulated machine's folder for temporary files, where the calls' home goes.
  if (!kRoot.empty()) {
    simulation.add_directory("/");
  }
  simulation.add_directory("/tmp");
  simulation.add_program(kKib, own_header(), GetParam().script);
  std::vector<Check> checks;
  simulation.run_alone([&] {
    namespace cli = kib::cli;
    const auto judged = cli::judge_command(cli::gather_command({kKib, "hook-check"}));
    checks = judged.checks;
    bool stopped = false;
    const auto program = cli::judge_program(cli::gather_program(*judged.next, stopped), kVersion);
    checks.insert(checks.end(), program.checks.begin(), program.checks.end());
    if (program.next.value_or(false)) {
      if (const auto calls = cli::judge_calls(
              cli::gather_calls(*judged.next, kib::sys::path_from_utf8(kPlugin), true, stopped))) {
        checks.push_back(*calls);
      }
    }
  });
  ASSERT_FALSE(simulation.violation()) << *simulation.violation();
  ASSERT_FALSE(checks.empty());
  EXPECT_EQ(checks.front().name, "command");
  EXPECT_EQ(checks.back().name, GetParam().check);
  EXPECT_EQ(checks.back().verdict, GetParam().verdict) << checks.back().found;
  EXPECT_NE(checks.back().found.find(GetParam().says), std::string::npos) << checks.back().found;
}

INSTANTIATE_TEST_SUITE_P(
    Programs, DoctorOnTheModel,
    testing::Values(
        Row{"a_kib", kib_like, "call", Verdict::kOk, "the primer in a PreToolUse answer, exit 0, "},
        Row{"another_version",
            [](const std::vector<std::string>&, const std::string&, int) {
              return Simulation::Scripted{0, "kib 0.0.1\n", {}};
            },
            "program", Verdict::kProblem, "is kib 0.0.1, and this kib is 9.9.9: a mixed install"},
        Row{"a_launcher_that_blocks",
            [](const std::vector<std::string>& args, const std::string& input, int runs) {
              return args[0] == "--version" ? kib_like(args, input, runs)
                                            : Simulation::Scripted{2, {}, "kib-hook: no\n"};
            },
            "call", Verdict::kProblem, "which a host takes as \"block this tool\""},
        Row{"primes_twice",
            [](const std::vector<std::string>& args, const std::string& input, int) {
              return kib_like(args, input, 1);
            },
            "call", Verdict::kProblem, "the second call answered "}),
    [](const testing::TestParamInfo<Row>& info) { return std::string(info.param.name); });

}  // namespace

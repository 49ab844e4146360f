// The hook's whole call on the simulated machine, with each single attempt of the system seam
// failing in turn, with each error the system can give it: the host and the home stay sound. The
// same sweep as the one that strace runs on Linux against the real kernel, here on every system.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <iostream>
#include <optional>
#include <string>
#include <system_error>
#include <unordered_set>
#include <utility>
#include <vector>

#include "hook/hook_check.hpp"
#include "model/absolute_root.hpp"
#include "model/fiber.hpp"
#include "model/simulation.hpp"
#include "store/record.hpp"
#include "support/record_reading.hpp"
#include "sys/system.hpp"

namespace {

using kib::model::Simulation;

using kib_model_tests::kRoot;
const std::string kHome = kRoot + "/u/.kib";
const std::string kRecord = kHome + "/" + std::string(kib::store::kRecordFileName);
constexpr std::string_view kVersion = "9.9.9";

struct HookPath {
  const char* label;
  std::string payload;
  std::optional<std::string> seed;  // the record before the call
  bool may_prime;
};

void PrintTo(const HookPath& path, std::ostream* os) {
  *os << path.label;
}

// What one call left.
struct Result {
  int status = -1;
  std::string out;
  std::string err;
  std::optional<std::string> record;
  std::vector<std::string> in_home;
  std::vector<std::string> steps;
  std::optional<std::string> violation;
};

struct Fault {
  std::size_t step;
  std::errc error;
};

Result run_hook(std::vector<kib::model::Fiber>& fibers, const HookPath& path,
                const std::vector<Fault>& faults) {
  std::vector<kib::model::Choice> trail;
  std::unordered_set<std::uint64_t> seen;
  Simulation simulation(fibers, trail, seen, kib::model::FaultBudget{0}, false);
  simulation.add_directory(kRoot.empty() ? "/" : kRoot);
  simulation.add_directory(kRoot + "/u");
  if (path.seed) {
    simulation.add_directory(kHome);
    simulation.add_file(kRecord, *path.seed);
  }
  simulation.set_env("ZEM_HOME", kHome);
  simulation.set_input(path.payload);
  for (const Fault& fault : faults) {
    simulation.fail_step(fault.step, std::make_error_code(fault.error));
  }
  Result result;
  simulation.run_alone([&] {
    result.status =
        kib::hook::run_hook_check(kVersion, {}, kib::sys::standard_input(),
                                  kib::sys::standard_output(), kib::sys::standard_error());
  });
  result.out = simulation.output();
  result.err = simulation.errors();
  result.record = simulation.content(kRecord);
  result.in_home = simulation.names_in(kHome);
  result.steps = simulation.step_names();
  result.violation = simulation.violation();
  return result;
}

// The errors a system gives each kind of attempt.
std::vector<std::errc> errors_of(const std::string& step) {
  using std::errc;
  if (step.starts_with("read")) {
    return {errc::io_error, errc::interrupted, errc::resource_unavailable_try_again};
  }
  if (step.starts_with("write")) {
    return {errc::io_error, errc::interrupted, errc::no_space_on_device, errc::broken_pipe};
  }
  if (step.starts_with("open")) {
    return {errc::permission_denied, errc::io_error, errc::too_many_files_open,
            errc::no_such_file_or_directory};
  }
  if (step == "create" || step.starts_with("make")) {
    return {errc::permission_denied, errc::no_space_on_device, errc::read_only_file_system,
            errc::file_exists};
  }
  if (step.starts_with("move")) {
    return {errc::permission_denied, errc::io_error, errc::no_space_on_device,
            errc::read_only_file_system};
  }
  if (step == "lock") {
    return {errc::no_lock_available, errc::interrupted, errc::io_error};
  }
  if (step == "close") {
    return {errc::io_error, errc::interrupted};
  }
  return {errc::io_error, errc::permission_denied};
}

constexpr std::string_view kSpent =
    "yet recorded as shown: 'kib primer reset' has it offered again";

// What every faulted call must leave: exit 0, at most one line on standard error, the one answer
// or none, a primer only with its record, a record changed only by a primer shown or by one
// whose loss the line on standard error owns up to, and no temporary unless its removal was what
// failed (the next claim clears it away).
void expect_sound(const HookPath& path, const Result& sound, const Result& got,
                  bool removal_failed) {
  ASSERT_FALSE(got.violation) << *got.violation;
  EXPECT_EQ(got.status, 0);
  EXPECT_LE(std::count(got.err.begin(), got.err.end(), '\n'), 1);
  // A notice for the person is no answer: the session is told what failed, on one line.
  const bool told = got.out.starts_with(R"({"systemMessage":)");
  if (told) {
    EXPECT_EQ(got.out.find('\n'), got.out.size() - 1) << got.out;
  }
  const bool primed = !got.out.empty() && !told;
  const bool spent = got.err.find(kSpent) != std::string::npos;
  if (primed) {
    EXPECT_EQ(got.out, sound.out) << "not the one answer";
    EXPECT_FALSE(spent);
  }
  if (primed || spent) {
    EXPECT_TRUE(got.record && kib_tests::record_holds(*got.record, kVersion))
        << (primed ? "a primer without a record" : "said to be recorded, and is not");
  } else {
    EXPECT_EQ(got.record, path.seed) << "the record changed, and no primer was shown";
  }
  for (const std::string& name : got.in_home) {
    EXPECT_TRUE(removal_failed || !name.ends_with(".kib-tmp")) << "left behind: " << name;
  }
}

std::string described(const Result& run, const Fault& fault) {
  return run.steps.at(fault.step) + " (step " + std::to_string(fault.step) + ") fails with " +
         std::make_error_code(fault.error).message();
}

// The errors of a second fault: a file that is not found when it is there is a person who removed
// it (the record gone is "nothing shown yet"), which one fault tries well enough.
std::vector<std::errc> errors_with_another(const std::string& step) {
  std::vector<std::errc> errors = errors_of(step);
  std::erase(errors, std::errc::no_such_file_or_directory);
  return errors;
}

class HookFaultSweep : public testing::TestWithParam<HookPath> {
 protected:
  // The call without a fault, against which each faulted one is judged.
  void SetUp() override {
    sound_ = run_hook(fibers_, GetParam(), {});
    ASSERT_FALSE(sound_.violation) << *sound_.violation;
    ASSERT_EQ(sound_.status, 0);
    ASSERT_EQ(sound_.err, "");
    ASSERT_EQ(sound_.out.find("<zem-primer>") != std::string::npos, GetParam().may_prime)
        << sound_.out;
  }

  std::vector<kib::model::Fiber> fibers_ = std::vector<kib::model::Fiber>(1);
  Result sound_;
};

// One attempt fails: the record and the answer still stand or fall together.
TEST_P(HookFaultSweep, EachFailingAttemptLeavesTheHostAndTheHomeSound) {
  const HookPath& path = GetParam();
  const Result& sound = sound_;
  std::size_t runs = 0;
  int taken_back = 0;
  for (std::size_t step = 0; step < sound.steps.size(); ++step) {
    for (const std::errc error : errors_of(sound.steps[step])) {
      const Fault fault{step, error};
      const Result got = run_hook(fibers_, path, {fault});
      ++runs;
      SCOPED_TRACE(described(sound, fault) + "\nstdout: " + got.out + "\nstderr: " + got.err);
      expect_sound(path, sound, got, sound.steps[step] == "remove");
      EXPECT_EQ(got.err.find(kSpent), std::string::npos) << "one fault spent the primer";
      taken_back += got.err.find("cannot write the answer") != std::string::npos ? 1 : 0;
    }
  }
  if (path.may_prime) {
    EXPECT_GT(taken_back, 0) << "no fault reached the answer's write";
  }
  std::cout << "[ sweep    ] " << path.label << ": " << sound.steps.size() << " attempts, " << runs
            << " faulted calls\n";
}

// Two attempts fail, the second any that the first one's call still makes: the answer's write and
// then the taking back among them. A primer that is then recorded and not shown is said to be,
// with the command that offers it again.
TEST_P(HookFaultSweep, TwoFailingAttemptsLeaveTheHostAndTheHomeSound) {
  const HookPath& path = GetParam();
  const Result& sound = sound_;
  std::size_t runs = 0;
  int spent = 0;
  for (std::size_t first_step = 0; first_step < sound.steps.size(); ++first_step) {
    for (const std::errc first_error : errors_with_another(sound.steps[first_step])) {
      const Fault first{first_step, first_error};
      const Result once = run_hook(fibers_, path, {first});
      for (std::size_t step = first_step + 1; step < once.steps.size(); ++step) {
        for (const std::errc error : errors_with_another(once.steps[step])) {
          const Fault second{step, error};
          const Result got = run_hook(fibers_, path, {first, second});
          ++runs;
          SCOPED_TRACE(described(sound, first) + ", then " + described(once, second) +
                       "\nstdout: " + got.out + "\nstderr: " + got.err);
          expect_sound(path, sound, got,
                       sound.steps[first_step] == "remove" || once.steps[step] == "remove");
          spent += got.err.find(kSpent) != std::string::npos ? 1 : 0;
        }
      }
    }
  }
  if (path.may_prime) {
    EXPECT_GT(spent, 0) << "no pair of faults reached the taking back";
  }
  std::cout << "[ sweep    ] " << path.label << ": " << runs << " calls with two faults, " << spent
            << " of them spent the primer and said so\n";
}

INSTANTIATE_TEST_SUITE_P(
    Paths, HookFaultSweep,
    testing::Values(
        HookPath{"first_run", R"({"session_id":"s"})", std::nullopt, true},
        HookPath{"new_version", R"({"session_id":"s"})", R"({"version":"1.0"})", true},
        HookPath{"steady_state", R"({"session_id":"s"})", R"({"version":"9.9.9"})", false},
        HookPath{"subagent", R"({"session_id":"s","agent_id":"sub-1"})", std::nullopt, false}),
    [](const testing::TestParamInfo<HookPath>& info) { return std::string(info.param.label); });

}  // namespace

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
#include "model/fiber.hpp"
#include "model/simulation.hpp"
#include "store/sentinel_store.hpp"
#include "sys/system.hpp"

namespace {

using kib::model::Simulation;

// An absolute path on each system.
#if defined(_WIN32)
const std::string kRoot = "C:";
#else
const std::string kRoot;
#endif
const std::string kHome = kRoot + "/u/.kib";
const std::string kRecord = kHome + "/" + std::string(kib::store::kSentinelFileName);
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
                std::optional<Fault> fault) {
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
  if (fault) {
    simulation.fail_step(fault->step, std::make_error_code(fault->error));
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

class HookFaultSweep : public testing::TestWithParam<HookPath> {};

TEST_P(HookFaultSweep, EachFailingAttemptLeavesTheHostAndTheHomeSound) {
  const HookPath& path = GetParam();
  std::vector<kib::model::Fiber> fibers(1);
  const Result sound = run_hook(fibers, path, std::nullopt);
  ASSERT_FALSE(sound.violation) << *sound.violation;
  ASSERT_EQ(sound.status, 0);
  ASSERT_EQ(sound.err, "");
  ASSERT_EQ(sound.out.find("<zem-primer>") != std::string::npos, path.may_prime) << sound.out;
  std::size_t runs = 0;
  int taken_back = 0;
  for (std::size_t step = 0; step < sound.steps.size(); ++step) {
    for (const std::errc error : errors_of(sound.steps[step])) {
      const Result got = run_hook(fibers, path, Fault{step, error});
      ++runs;
      SCOPED_TRACE(sound.steps[step] + " (step " + std::to_string(step) + ") fails with " +
                   std::make_error_code(error).message() + "\nstdout: " + got.out +
                   "\nstderr: " + got.err);
      ASSERT_FALSE(got.violation) << *got.violation;
      EXPECT_EQ(got.status, 0);
      EXPECT_LE(std::count(got.err.begin(), got.err.end(), '\n'), 1);
      const bool primed = !got.out.empty();
      if (primed) {
        EXPECT_EQ(got.out, sound.out) << "not the one answer";
        EXPECT_TRUE(got.record && kib::store::record_holds(*got.record, kVersion))
            << "a primer without a record";
      }
      if (path.seed) {
        EXPECT_EQ(got.record, path.seed) << "the record changed";
      } else if (!primed) {
        EXPECT_FALSE(got.record) << "a record without a primer: " << *got.record;
      }
      for (const std::string& name : got.in_home) {
        EXPECT_FALSE(name.ends_with(".kib-tmp")) << "left behind: " << name;
      }
      taken_back += got.err.find("cannot write the answer") != std::string::npos ? 1 : 0;
    }
  }
  if (path.may_prime) {
    EXPECT_GT(taken_back, 0) << "no fault reached the answer's write";
  }
  std::cout << "[ sweep    ] " << path.label << ": " << sound.steps.size() << " attempts, " << runs
            << " faulted calls\n";
}

INSTANTIATE_TEST_SUITE_P(
    Paths, HookFaultSweep,
    testing::Values(
        HookPath{"first_run", R"({"session_id":"s"})", std::nullopt, true},
        HookPath{"steady_state", R"({"session_id":"s"})", R"({"version":"9.9.9"})", false},
        HookPath{"subagent", R"({"session_id":"s","agent_id":"sub-1"})", std::nullopt, false}),
    [](const testing::TestParamInfo<HookPath>& info) { return std::string(info.param.label); });

}  // namespace

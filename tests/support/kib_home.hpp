// Runs of the real kib binary in a fresh home of their own, as a host starts them.
#pragma once

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "harness/emulator.hpp"
#include "harness/kib_run.hpp"
#include "harness/platform.hpp"
#include "support/kib_names.hpp"

namespace kib_tests {

// The kib under test (a relative KIB_PATH is beside the test executable).
inline std::filesystem::path kib_path() {
  return fixture::beside_this_executable(fixture::path_from_utf8(KIB_PATH));
}
// Why many kib processes cannot be raced from many threads here, or nothing: qemu-user runs a
// child as a fork of the whole emulator, and one forked while other threads run now and then
// hangs on a lock of the emulator's before it starts its program (seen with qemu 7.2).
inline std::optional<std::string> unraceable() {
  if (fixture::under_qemu()) {
    return "under " + *fixture::emulator() +
           " a child forked while other threads run can hang before it starts its program";
  }
  return std::nullopt;
}

class KibHome : public testing::Test {
 protected:
  // The tool's home, inside the test's temporary directory; kib creates it on a first run.
  std::filesystem::path home() const { return dir_.path() / "home"; }
  std::filesystem::path record_file() const { return home() / kRecordName; }
  std::filesystem::path lock_file() const { return home() / kLockName; }

  // kib in the home, version 9.9.9, HOME the test's temporary directory: fixture::KibRun's
  // recipe, to which a test adds what it needs.
  fixture::KibRun run() const {
    fixture::KibRun run(kib_path(), home());
    run.with("HOME", fixture::utf8(dir_.path()));
    return run;
  }
  // run()'s environment, then `extra`.
  std::vector<fixture::EnvChange> env(const std::vector<fixture::EnvChange>& extra = {}) const {
    return run().with(extra).env();
  }
  fixture::ProcessResult kib(const std::vector<std::string>& args, std::string_view input = "",
                             const std::vector<fixture::EnvChange>& extra = {}) const {
    return run().with(extra).command(args, input);
  }
  fixture::ProcessResult hook(std::string_view payload,
                              const std::vector<fixture::EnvChange>& extra = {}) const {
    return run().with(extra).hook(payload);
  }
  // Exit 0 and either nothing or exactly one envelope line on stdout, ended by "\n" alone: what
  // a host can live with.
  static void expect_host_safe(const fixture::ProcessResult& out) {
    EXPECT_TRUE(out.status.success()) << out.status.describe() << " stderr: " << out.err;
    EXPECT_EQ(out.out.find('\r'), std::string::npos) << out.out;
    if (!out.out.empty()) {
      EXPECT_EQ(out.out.find('\n'), out.out.size() - 1) << out.out;
      EXPECT_TRUE(nlohmann::json::accept(out.out)) << out.out;
    }
  }
  static bool emitted(const fixture::ProcessResult& out) {
    return out.out.find(kMarker) != std::string::npos;
  }
  std::vector<std::string> leftovers() const { return leftovers_in(home()); }

  fixture::TempDir dir_;
};

}  // namespace kib_tests

// Starting many `kib hook-check` processes together in one home, as a host running hooks in
// parallel does, and checking what they leave behind.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "harness/platform.hpp"

namespace kib_tests {

struct Call {
  std::string payload;
  std::optional<std::string> echo_commune;  // KIB_ECHO_COMMUNE, removed when absent
  bool may_emit;                            // whether this call is allowed to print the primer
  // Nobody reads this call's output, as when its host gave up on it: a primer it tries to print
  // is never delivered, and it may say so in one line on standard error.
  bool reader_gone = false;
};

// Starts one kib process per call at the same moment in `home` (version 9.9.9), waits for all,
// and returns how many printed the primer to a reader. Records a test failure for a call that did
// not exit 0, printed the primer without `may_emit`, or wrote to standard error (a call whose
// reader is gone may write the one line saying its primer was taken back). `extra` changes the
// environment of every call last.
int race(const std::vector<Call>& calls, const std::filesystem::path& home,
         const std::vector<fixture::EnvChange>& extra = {});

// Records a test failure unless `home` holds exactly the whole record of 9.9.9, the lock file,
// and nothing else (no temporary file left behind).
void expect_whole_home(const std::filesystem::path& home);

// `count` top-level calls that may all emit.
std::vector<Call> top_level_calls(int count);

// `groups` times each kind of call: top-level, subagent, KIB_ECHO_COMMUNE set, and a top-level
// one whose agent_id is null. Only the first and the last kind may emit.
std::vector<Call> mixed_calls(int groups);

// Races `calls` in a fresh home `rounds` times; each round must print the primer exactly once
// and leave a whole home. Stops at the first round that does not.
void expect_one_primer_per_round(const std::vector<Call>& calls, int rounds);

// `count` top-level calls, every `nth` of them (the first included) with its reader gone.
std::vector<Call> calls_with_readers_gone(int count, int nth);

// Races `calls` (some with their reader gone) in a fresh home `rounds` times. A round delivers
// at most one primer, and leaves a record exactly when it delivered one. A round can deliver none:
// a call may see a record that a call without a reader takes back a moment later; then a
// following call must deliver it. Either way exactly one primer reaches a reader per home, and
// the home is left whole.
void expect_one_delivered_primer_per_home(const std::vector<Call>& calls, int rounds);

}  // namespace kib_tests

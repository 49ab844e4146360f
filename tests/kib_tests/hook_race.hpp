// Starting many `kib hook-check` processes together in one home, as a host running hooks in
// parallel does, and checking what they leave behind.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace kib_tests {

struct Call {
  std::string payload;
  std::optional<std::string> echo_commune;  // KIB_ECHO_COMMUNE, removed when absent
  bool may_emit;                            // whether this call is allowed to print the primer
};

// Starts one kib process per call at the same moment in `home` (version 9.9.9), waits for all,
// and returns how many printed the primer. Records a test failure for a call that did not exit
// 0, wrote to standard error, or printed the primer without `may_emit`.
int race(const std::vector<Call>& calls, const std::filesystem::path& home);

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

}  // namespace kib_tests

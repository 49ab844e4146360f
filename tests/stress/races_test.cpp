// Hosts run matching hooks in parallel. However many hook-check processes start together in one
// fresh home, the primer reaches a reader exactly once and the record is always whole. Each race
// runs at two sizes: small in every suite run beside the other tests (Concurrency, label
// process), large and alone (Stress, label stress), which KIB_STRESS_SCALE (a percentage) shortens;
// unset, it is 100, or 20 under an emulator (KIB_TEST_EMULATOR), where starting a process costs
// some thirty times what it costs natively.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>

#include "harness/emulator.hpp"
#include "harness/platform.hpp"
#include "support/hook_race.hpp"

namespace {

enum class Race {
  kTopLevel,     // every call may emit
  kMixed,        // top-level calls, subagents and echo-commune runs: only top-level ones emit
  kReadersGone,  // hosts that gave up on some calls: a primer is spent only where it was read
};

struct RaceRow {
  const char* label;
  Race race;
  int size;  // calls, or groups of the four kinds of mixed calls
  int rounds;
  bool scaled;  // by KIB_STRESS_SCALE
};

void PrintTo(const RaceRow& row, std::ostream* os) {
  *os << row.label;
}

// `full` scaled by KIB_STRESS_SCALE percent; at least one.
int scaled(int full) {
  const int scale =
      std::stoi(fixture::get_env("KIB_STRESS_SCALE").value_or(fixture::emulator() ? "20" : "100"));
  return std::max(1, full * scale / 100);
}

class Races : public testing::TestWithParam<RaceRow> {};

TEST_P(Races, OnePrimerReachesAReaderPerHome) {
  const RaceRow& row = GetParam();
  const int rounds = row.scaled ? scaled(row.rounds) : row.rounds;
  switch (row.race) {
    case Race::kTopLevel:
      kib_tests::expect_one_primer_per_round(kib_tests::top_level_calls(row.size), rounds);
      break;
    case Race::kMixed:
      kib_tests::expect_one_primer_per_round(kib_tests::mixed_calls(row.size), rounds);
      break;
    case Race::kReadersGone:
      kib_tests::expect_one_delivered_primer_per_home(
          kib_tests::calls_with_readers_gone(row.size, 2), rounds);
      break;
  }
}

std::string label(const testing::TestParamInfo<RaceRow>& info) {
  return info.param.label;
}

INSTANTIATE_TEST_SUITE_P(
    Concurrency, Races,
    testing::Values(RaceRow{"sixteen_top_level_calls_ten_rounds", Race::kTopLevel, 16, 10, false},
                    RaceRow{"three_groups_of_mixed_calls_five_rounds", Race::kMixed, 3, 5, false},
                    RaceRow{"sixteen_calls_every_second_unread_ten_rounds", Race::kReadersGone, 16,
                            10, false}),
    label);

INSTANTIATE_TEST_SUITE_P(Stress, Races,
                         testing::Values(RaceRow{"thirty_two_top_level_calls_fifty_rounds",
                                                 Race::kTopLevel, 32, 50, true},
                                         RaceRow{"eight_groups_of_mixed_calls_twenty_rounds",
                                                 Race::kMixed, 8, 20, true},
                                         RaceRow{"thirty_two_calls_every_second_unread_30_rounds",
                                                 Race::kReadersGone, 32, 30, true}),
                         label);

}  // namespace

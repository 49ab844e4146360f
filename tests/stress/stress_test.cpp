// Bounded stress: many hooks at once. Labelled "stress" in CTest. KIB_STRESS_SCALE (a
// percentage) shortens the runs; unset, it is 100, or 20 under an emulator (KIB_TEST_EMULATOR),
// where starting a process costs some thirty times what it costs natively.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "fixture/emulator.hpp"
#include "fixture/platform.hpp"
#include "support/hook_race.hpp"

namespace {

using kib_tests::expect_one_primer_per_round;

// `full` scaled by KIB_STRESS_SCALE percent; at least one.
int rounds(int full) {
  const int scale =
      std::stoi(fixture::get_env("KIB_STRESS_SCALE").value_or(fixture::emulator() ? "20" : "100"));
  return std::max(1, full * scale / 100);
}

TEST(Stress, ThirtyTwoTopLevelCallsFiftyRoundsEmitOncePerRound) {
  expect_one_primer_per_round(kib_tests::top_level_calls(32), rounds(50));
}

TEST(Stress, MixedCallsOnlyTopLevelEmitsOncePerRound) {
  expect_one_primer_per_round(kib_tests::mixed_calls(8), rounds(20));
}

TEST(Stress, HalfTheReadersGoneOnePrimerDeliveredPerHome) {
  kib_tests::expect_one_delivered_primer_per_home(kib_tests::calls_with_readers_gone(32, 2),
                                                  rounds(30));
}

}  // namespace

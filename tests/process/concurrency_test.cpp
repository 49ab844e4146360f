// Hosts run matching hooks in parallel. However many hook-check processes start together in one
// fresh home, the primer reaches a reader exactly once and the sentinel is always whole.
// The larger runs of the same races are in stress/.
#include <gtest/gtest.h>

#include "support/hook_race.hpp"

namespace {

using kib_tests::expect_one_primer_per_round;

TEST(Concurrency, SixteenTopLevelCallsEmitExactlyOncePerRound) {
  expect_one_primer_per_round(kib_tests::top_level_calls(16), 10);
}

TEST(Concurrency, MixedCallsOnlyTopLevelEmitsAndOnlyOnce) {
  expect_one_primer_per_round(kib_tests::mixed_calls(3), 5);
}

// Hosts that gave up on some of the calls: a primer is spent only where it reached a reader.
TEST(Concurrency, CallsWhoseReaderIsGoneSpendNoPrimer) {
  kib_tests::expect_one_delivered_primer_per_home(kib_tests::calls_with_readers_gone(16, 2), 10);
}

}  // namespace

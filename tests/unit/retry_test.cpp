// Trying again after pauses: how many tries, how long, and when it stops.
#include "sys/retry.hpp"

#include <gtest/gtest.h>

#include <chrono>

namespace {

using Clock = std::chrono::steady_clock;

TEST(Retry, StopsAtTheFirstResultThatIsNotToBeTriedAgain) {
  int calls = 0;
  const int result = kib::sys::retry([&] { return ++calls; }, [](int n) { return n < 3; },
                                     kib::sys::Backoff::times(10));
  EXPECT_EQ(result, 3);
  EXPECT_EQ(calls, 3);
}

TEST(Retry, GivesTheLastResultWhenThePausesAreSpent) {
  int calls = 0;
  const int result = kib::sys::retry([&] { return ++calls; }, [](int) { return true; },
                                     kib::sys::Backoff::times(4));
  EXPECT_EQ(result, 5) << "one call, then one after each of the four pauses";
}

TEST(Retry, TriesOnceWhenTheDeadlineHasPassed) {
  int calls = 0;
  kib::sys::retry([&] { return ++calls; }, [](int) { return true; },
                  kib::sys::Backoff::until(Clock::now() - std::chrono::seconds(1)));
  EXPECT_EQ(calls, 1);
}

TEST(Retry, PausesGrowAndEndAtTheDeadline) {
  // Pauses of 1, 2, 4, ... ms: some ten calls in 200 ms, never thousands (a spin), and none
  // after the deadline.
  int calls = 0;
  const auto deadline = Clock::now() + std::chrono::milliseconds(200);
  kib::sys::retry([&] { return ++calls; }, [](int) { return true; },
                  kib::sys::Backoff::until(deadline));
  EXPECT_GE(Clock::now(), deadline);
  EXPECT_LE(calls, 40);
  EXPECT_GE(calls, 3);
}

}  // namespace

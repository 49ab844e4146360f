// Trying again after pauses: how many tries, how long, and when it stops.
#include "sys/retry.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

TEST(Retry, StopsAtTheFirstResultThatIsNotToBeTriedAgain) {
  int calls = 0;
  // The calls return 1, 2 and 3; the predicate asks for another try on 1 and 2, so the third
  // result ends the loop with most of the ten pauses unused.
  const int result = kib::sys::retry([&] { return ++calls; }, [](int n) { return n < 3; },
                                     kib::sys::Backoff::times(10));
  EXPECT_EQ(result, 3);
  EXPECT_EQ(calls, 3);
}

TEST(Retry, GivesTheLastResultWhenThePausesAreSpent) {
  int calls = 0;
  // The predicate never accepts a result, so only the spent pauses can end this loop.
  const int result = kib::sys::retry([&] { return ++calls; }, [](int) { return true; },
                                     kib::sys::Backoff::times(4));
  EXPECT_EQ(result, 5) << "one call, then one after each of the four pauses";
}

TEST(Retry, TriesOnceWhenTheDeadlineHasPassed) {
  int calls = 0;
  // The deadline is already a second past, yet one call must still be made, since the caller needs
  // a result.
  kib::sys::retry([&] { return ++calls; }, [](int) { return true; },
                  kib::sys::Backoff::until(Clock::now() - std::chrono::seconds(1)));
  EXPECT_EQ(calls, 1);
}

TEST(Retry, PausesDoubleFromOneMillisecondUpToFifty) {
  using std::chrono::milliseconds;
  kib::sys::Backoff backoff = kib::sys::Backoff::times(8);
  std::vector<milliseconds> pauses;
  // Reading the pause before each wait also records the one pending when `wait` refuses, so eight
  // pauses give nine entries. Doubling 32 would give 64, which the ceiling holds at 50.
  do {
    pauses.push_back(backoff.next_pause());
  } while (backoff.wait());
  EXPECT_EQ(pauses,
            (std::vector<milliseconds>{milliseconds(1), milliseconds(2), milliseconds(4),
                                       milliseconds(8), milliseconds(16), milliseconds(32),
                                       milliseconds(50), milliseconds(50), milliseconds(50)}));
}

TEST(Retry, EndsAtTheDeadline) {
  // A ceiling against a hang, not a measurement: the pauses are the system's to keep.
  int calls = 0;
  const auto deadline = Clock::now() + std::chrono::milliseconds(100);
  kib::sys::retry([&] { return ++calls; }, [](int) { return true; },
                  kib::sys::Backoff::until(deadline));
  EXPECT_GE(Clock::now(), deadline);
  // Only a lower bound, because sleeps may overrun and make the number of tries vary.
  EXPECT_GE(calls, 2);
}

}  // namespace

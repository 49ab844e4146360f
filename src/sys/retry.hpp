// Trying again: pauses that start at 1 ms and double up to 50 ms, so that polling costs little
// while a wait is short and never spins while it is long; and one loop that tries an attempt
// again while its failure may pass. Internal to sys/.
#pragma once

#include <algorithm>
#include <chrono>

#include "sys/native.hpp"

namespace kib::sys {

class Backoff {
 public:
  using Clock = std::chrono::steady_clock;

  // Pauses until `deadline` at the latest, then no more.
  static Backoff until(Clock::time_point deadline) { return {deadline, -1}; }
  // `pauses` pauses, however long they take.
  static Backoff times(int pauses) { return {Clock::time_point::max(), pauses}; }

  // Sleeps for the next pause, never past the deadline, and returns true; false, at once, when
  // the deadline has passed or the pauses are spent.
  bool wait() {
    const auto left = deadline_ - native::now();
    if (left <= Clock::duration::zero() || pauses_left_ == 0) {
      return false;
    }
    if (pauses_left_ > 0) {
      --pauses_left_;
    }
    native::pause(std::min<Clock::duration>(pause_, left));
    pause_ = std::min(pause_ * 2, std::chrono::milliseconds(50));
    return true;
  }

  // How long the next pause is, at most.
  std::chrono::milliseconds next_pause() const { return pause_; }

 private:
  Backoff(Clock::time_point deadline, int pauses) : deadline_(deadline), pauses_left_(pauses) {}

  Clock::time_point deadline_;
  int pauses_left_;  // negative: as many as the deadline allows
  std::chrono::milliseconds pause_{1};
};

// Calls `attempt` until what it returns is not `again` (a failure that may pass, or "not yet"),
// pausing as `backoff` says between calls; returns the last result, also when the pauses ran out.
template <class Attempt, class Again>
auto retry(Attempt attempt, Again again, Backoff backoff) {
  for (;;) {
    auto result = attempt();
    if (!again(result) || !backoff.wait()) {
      return result;
    }
  }
}

}  // namespace kib::sys

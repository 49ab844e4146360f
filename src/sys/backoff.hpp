// Pauses that start at 1 ms and double up to 50 ms: polling that costs little while a wait is
// short and never spins while it is long. Internal to sys/.
#pragma once

#include <algorithm>
#include <chrono>
#include <thread>

namespace kib::sys {

class Backoff {
 public:
  // Sleeps for the next pause, but never past `deadline`.
  void wait_until_at_most(std::chrono::steady_clock::time_point deadline) {
    const auto left = deadline - std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(pause_, left));
    pause_ = std::min(pause_ * 2, std::chrono::milliseconds(50));
  }
  void wait() { wait_until_at_most(std::chrono::steady_clock::time_point::max()); }

 private:
  std::chrono::milliseconds pause_{1};
};

}  // namespace kib::sys

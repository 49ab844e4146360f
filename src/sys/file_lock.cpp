#include <string>

#include "sys/backoff.hpp"
#include "sys/native.hpp"
#include "sys/system.hpp"

namespace kib::sys {

FileLock::FileLock(const std::filesystem::path& path, std::chrono::milliseconds patience)
    : file_(native::open_lock_file(path)) {
  try {
    // A holder that stalls (stopped, swapped out, on a hung file system) must not freeze the
    // host's tool calls: poll with pauses that grow, so waiting costs little, up to the patience.
    const auto deadline = std::chrono::steady_clock::now() + patience;
    Backoff backoff;
    while (!native::try_lock(file_, path)) {
      if (std::chrono::steady_clock::now() >= deadline) {
        throw LockBusy("cannot lock " + utf8(path) + ": another call has held it for over " +
                       std::to_string(patience.count()) + " ms");
      }
      backoff.wait_until_at_most(deadline);
    }
  } catch (...) {
    native::close(file_);
    throw;
  }
}

FileLock::~FileLock() {
  // The system drops the lock with the last handle to the file, and when the holder dies.
  native::close(file_);
}

}  // namespace kib::sys

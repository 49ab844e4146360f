#include <string>

#include "sys/error.hpp"
#include "sys/native.hpp"
#include "sys/retry.hpp"
#include "sys/system.hpp"

namespace kib::sys {

namespace {

std::system_error lock_open_error(const std::filesystem::path& path, std::error_code error) {
  if (error == std::errc::too_many_symbolic_link_levels) {
    return {error, "cannot open lock file " + utf8(path) + " (a link there is not followed)"};
  }
  return os_error(error, "open lock file", path);
}

OwnedStream opened_lock(const std::filesystem::path& path) {
  const native::Opened opened = native::open_lock_file(path, true);
  if (opened.error) {
    throw lock_open_error(path, opened.error);
  }
  return OwnedStream(opened.stream);
}

}  // namespace

std::optional<std::string> lock_file_problem(const std::filesystem::path& path) {
  const native::Opened opened = native::open_lock_file(path, false);
  if (opened.error == std::errc::no_such_file_or_directory) {
    return std::nullopt;
  }
  if (opened.error) {
    return std::string(lock_open_error(path, opened.error).what());
  }
  OwnedStream(opened.stream).close();
  return std::nullopt;
}

FileLock::FileLock(const std::filesystem::path& path, std::chrono::milliseconds patience)
    : file_(opened_lock(path)) {
  // A holder that stalls (stopped, swapped out, on a hung file system) must not freeze the host's
  // tool calls: poll with pauses that grow, so waiting costs little, up to the patience.
  const native::Locked locked =
      retry([&] { return native::try_lock(file_.get()); },
            [](const native::Locked& tried) {
              return !tried.taken && (!tried.error || tried.error == std::errc::interrupted);
            },
            Backoff::until(std::chrono::steady_clock::now() + patience));
  if (locked.error && locked.error != std::errc::interrupted) {
    throw os_error(locked.error, "lock", path);
  }
  if (!locked.taken) {
    throw LockBusy("cannot lock " + utf8(path) + ": another call has held it for over " +
                   std::to_string(patience.count()) + " ms");
  }
}

// The system drops the lock with the last handle to the file, and when the holder dies.
FileLock::~FileLock() = default;

}  // namespace kib::sys

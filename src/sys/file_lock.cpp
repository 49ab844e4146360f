// Locks on files: the record's lock, and a log's lines written under the log's own lock.
#include <array>
#include <string>

#include "sys/error.hpp"
#include "sys/native.hpp"
#include "sys/retry.hpp"
#include "sys/system.hpp"

namespace kib::sys {

namespace {

Failure lock_open_failure(const std::filesystem::path& path, std::error_code error) {
  if (error == std::errc::too_many_symbolic_link_levels) {
    return {error, "cannot open lock file " + utf8(path) +
                       " (a link there is not followed): " + error.message()};
  }
  return os_failure(error, "open lock file", path);
}

// The lock on `file`, waited for at most `patience`.
native::Locked lock_within(Stream file, std::chrono::milliseconds patience) {
  // A holder that stalls (stopped, swapped out, on a hung file system) must not freeze the host's
  // tool calls: poll with pauses that grow, so waiting costs little, up to the patience.
  return retry([&] { return native::try_lock(file); },
               [](const native::Locked& tried) {
                 return !tried.taken && (!tried.error || tried.error == std::errc::interrupted);
               },
               Backoff::until(native::now() + patience));
}

// Takes the lock on the open lock file `file`, waiting at most `patience` for another holder.
Result<> take_lock(Stream file, const std::filesystem::path& path,
                   std::chrono::milliseconds patience) {
  const native::Locked locked = lock_within(file, patience);
  if (locked.error && locked.error != std::errc::interrupted) {
    return os_failure(locked.error, "lock", path);
  }
  if (!locked.taken) {
    return os_failure(
        std::make_error_code(std::errc::device_or_resource_busy), "lock", path,
        "another call has held it for over " + std::to_string(patience.count()) + " ms");
  }
  return {};
}

}  // namespace

Result<> probe_lock_file(const std::filesystem::path& path, std::chrono::milliseconds patience) {
  native::Opened opened = native::open_lock_file(path, false);
  if (opened.error == std::errc::no_such_file_or_directory) {
    return {};
  }
  if (opened.error) {
    return lock_open_failure(path, opened.error);
  }
  const OwnedStream file = std::move(opened.stream);
  Result<> locked = take_lock(file.get(), path, patience);
  if (locked) {
    native::unlock(file.get());
  }
  return locked;
}

namespace {

Failure failure_to_lock(const native::Locked& locked) noexcept {
  return stream_failure(locked.error ? locked.error
                                     : std::make_error_code(std::errc::device_or_resource_busy));
}

}  // namespace

Result<> try_lock_for_a_moment(Stream file, std::chrono::milliseconds patience) noexcept {
  const native::Locked locked = lock_within(file, patience);
  if (!locked.taken) {
    return failure_to_lock(locked);
  }
  native::unlock(file);
  return {};
}

Result<> append_whole_line(Stream file, std::string_view line, FullAt full,
                           std::chrono::milliseconds patience) noexcept {
  const native::Locked locked = lock_within(file, patience);
  if (!locked.taken) {
    return failure_to_lock(locked);
  }
  // Under the lock the end does not move but by this write.
  const native::SizeResult before = native::file_size(file);
  std::error_code error = before.error;
  // A writer that died part-way through its line left it without its end: that line is ended
  // first, so that this one is whole.
  std::array<char, 1> last{'\n'};
  if (!error && before.size > 0) {
    const native::ReadResult got = native::read_at(file, before.size - 1, last);
    error = got.error       ? got.error
            : got.size == 0 ? std::make_error_code(std::errc::io_error)
                            : std::error_code();
  }
  const bool torn = last[0] != '\n';
  if (!error && full(before.size + (torn ? 1 : 0))) {
    error = std::make_error_code(std::errc::file_too_large);
  }
  if (!error) {
    error = torn ? write_all(file, "\n").code() : std::error_code();
    if (!error) {
      error = write_all(file, line).code();
    }
    if (error) {
      (void)native::truncate(file, before.size);  // no torn line for the next one to join
    }
  }
  native::unlock(file);
  if (error) {
    return stream_failure(error);
  }
  return {};
}

Result<FileLock> FileLock::take(const std::filesystem::path& path,
                                std::chrono::milliseconds patience) {
  native::Opened opened = native::open_lock_file(path, true);
  if (opened.error) {
    return lock_open_failure(path, opened.error);
  }
  OwnedStream file = std::move(opened.stream);
  if (Result<> locked = take_lock(file.get(), path, patience); !locked) {
    return std::move(locked).failure();
  }
  return FileLock(std::move(file));
}

// The system drops the lock when the holder dies. Windows may let go of a lock some time after
// its handle is closed, so it is let go of first.
FileLock::~FileLock() {
  if (file_.is_open()) {
    native::unlock(file_.get());
  }
}

}  // namespace kib::sys

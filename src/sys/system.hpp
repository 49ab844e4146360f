// The kib tool's only contact with the operating system: standard streams, the environment,
// files, directories and locks. One unit implements it per system (posix.cpp, windows.cpp);
// files.cpp holds what the standard library does alike everywhere. Text crosses this boundary
// as UTF-8 whatever the system speaks. Every call loops on interrupted and short reads and
// writes.
//
// Errors are thrown as std::system_error whose what() reads "cannot <verb> <thing>: <reason>",
// except where a function says it reports failure in its result.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>

namespace kib::sys {

// One open stream of this process: a standard stream, or in tests any stream they opened (a
// file descriptor on POSIX, a HANDLE on Windows, carried as a number).
class Stream {
 public:
  explicit constexpr Stream(std::intptr_t native) : native_(native) {}
  std::intptr_t native() const { return native_; }

 private:
  std::intptr_t native_;
};

Stream standard_input() noexcept;
Stream standard_output() noexcept;
Stream standard_error() noexcept;

// Sets the process up before anything else runs:
//  - descriptors 0, 1 and 2 are made open (on /dev/null when they were not), so that no file the
//    program opens later can take the place of a standard stream;
//  - SIGPIPE and SIGXFSZ are ignored: a reader that went away and a file-size limit show up as
//    EPIPE and EFBIG from write, never as death by signal.
void prepare_process() noexcept;

// Reads and discards everything up to end of input through a small fixed buffer.
// A read error ends the drain as if input had ended.
void drain(Stream in) noexcept;

// Reads what is available, at most `size` bytes, retrying on EINTR. Returns 0 at end of input
// and on a read error, which is then set in `error`.
std::size_t read_some(Stream in, char* buffer, std::size_t size, std::error_code& error) noexcept;

// Writes all of `data`. Returns the error that stopped it, or an empty code.
std::error_code write_all(Stream out, std::string_view data) noexcept;

// A variable of the process environment, in UTF-8; nothing when it is unset.
std::optional<std::string> get_env(const char* name);

// A path from UTF-8 text, and a path's UTF-8 text (for messages and output).
std::filesystem::path path_from_utf8(std::string_view text);
std::string utf8(const std::filesystem::path& path);

// The whole content of a regular file of at most `max_bytes` bytes; nothing when it is missing,
// not a regular file, unreadable or larger.
std::optional<std::string> read_small_file(const std::filesystem::path& path,
                                           std::size_t max_bytes) noexcept;

// Creates `dir` and any missing parents (mode 0777 less the umask). Throws when it cannot.
void make_directories(const std::filesystem::path& dir);

// Thrown by FileLock when another holder kept the lock for longer than the caller would wait.
class LockBusy : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// An exclusive advisory lock on a lock file, held until destruction. The kernel drops it when
// the process dies, so a crash never leaves a stale lock behind.
class FileLock {
 public:
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  ~FileLock();
  // Opens (creating when missing) and locks `path`. While another process holds it, tries again
  // with growing pauses for at most `patience`, then throws LockBusy. Throws std::system_error
  // when the file cannot be opened or locked for any other reason.
  FileLock(const std::filesystem::path& path, std::chrono::milliseconds patience);

 private:
  std::intptr_t handle_;  // the locked file's descriptor or HANDLE
};

// Replaces `path` with a file holding exactly `content`: writes an exclusive temporary file in
// the same directory, closes it, then renames it over `path`. Readers see the old file or the
// new one, never a part. On failure the temporary file is removed, `path` is untouched, and the
// error is thrown.
void replace_file(const std::filesystem::path& path, std::string_view content);

// Removes the temporary files that replace_file calls on `path` left behind when they were
// killed before their rename. Only safe while no replace_file on `path` can be under way (the
// caller holds the lock that serialises them). Failures are ignored: a leftover costs disk
// space, never correctness.
void remove_stale_temporaries(const std::filesystem::path& path) noexcept;

// Removes the file at `path`; a missing file is not an error. Throws when it cannot.
void remove_file(const std::filesystem::path& path);

}  // namespace kib::sys

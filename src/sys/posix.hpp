// The kib tool's only contact with the operating system: file descriptors, files, directories
// and locks. Every call loops on EINTR and on short reads and writes.
//
// Errors are thrown as std::system_error whose what() reads "cannot <verb> <thing>: <reason>",
// except where a function says it reports failure in its result.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace kib::sys {

// Owns one file descriptor and closes it exactly once.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept;
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { reset(); }

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  int release();
  void reset();
  // Closes now and reports a failed close (which can mean lost data on some file systems).
  std::error_code close();

 private:
  int fd_ = -1;
};

// Makes sure descriptors 0, 1 and 2 are open (on /dev/null when they were not), so that no file
// the program opens later can take the place of a standard stream.
void ensure_standard_fds_open() noexcept;

// Ignores SIGPIPE for the whole process: a reader that went away shows up as EPIPE from write.
void ignore_sigpipe() noexcept;

// Reads and discards everything up to end of input through a small fixed buffer.
// A read error ends the drain as if input had ended.
void drain(int fd) noexcept;

// Reads what is available, at most `size` bytes, retrying on EINTR. Returns 0 at end of input
// and on a read error, which ends the input as far as the caller is concerned.
std::size_t read_some(int fd, char* buffer, std::size_t size) noexcept;

// Writes all of `data`. Returns the error that stopped it, or an empty code.
std::error_code write_all(int fd, std::string_view data) noexcept;

// The whole content of a regular file of at most `max_bytes` bytes; nothing when it is missing,
// not a regular file, unreadable or larger.
std::optional<std::string> read_small_file(const std::filesystem::path& path,
                                           std::size_t max_bytes) noexcept;

// Creates `dir` and any missing parents (mode 0777 less the umask). Throws when it cannot.
void make_directories(const std::filesystem::path& dir);

// An exclusive advisory lock on a lock file, held until destruction. The kernel drops it when
// the process dies, so a crash never leaves a stale lock behind.
class FileLock {
 public:
  // Opens (creating when missing) and locks `path`, waiting for other holders. Throws on failure.
  explicit FileLock(const std::filesystem::path& path);

 private:
  UniqueFd fd_;
};

// Replaces `path` with a file holding exactly `content`: writes an exclusive temporary file in
// the same directory, closes it, then renames it over `path`. Readers see the old file or the
// new one, never a part. On failure the temporary file is removed, `path` is untouched, and the
// error is thrown.
void replace_file(const std::filesystem::path& path, std::string_view content);

}  // namespace kib::sys

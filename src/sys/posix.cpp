// The system unit on POSIX (Linux, macOS): each call one system call or two, errno as it is.
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <utility>

#include "sys/native.hpp"

namespace kib::sys::native {
namespace {

std::error_code errno_code(int number = errno) {
  return {number, std::generic_category()};
}

int fd_of(Stream stream) {
  return static_cast<int>(stream.native());
}

native::Opened opened_or_failure(int fd) {
  if (fd < 0) {
    return {Stream(-1), errno_code()};
  }
  return {Stream(fd), {}};
}

}  // namespace

Stream standard_input() noexcept {
  return Stream(STDIN_FILENO);
}

Stream standard_output() noexcept {
  return Stream(STDOUT_FILENO);
}

Stream standard_error() noexcept {
  return Stream(STDERR_FILENO);
}

void prepare_process() noexcept {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) {
      continue;
    }
    // open returns the lowest free descriptor, which is `fd` itself here. Output opened for
    // reading only: an answer written there fails instead of vanishing unread.
    int opened = open("/dev/null", O_RDONLY);
    if (opened >= 0 && opened != fd) {
      ::close(opened);
    }
  }
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
}

ReadResult read_once(Stream in, std::span<char> buffer) noexcept {
  const ssize_t n = read(fd_of(in), buffer.data(), buffer.size());
  if (n < 0) {
    return {0, errno_code()};
  }
  return {static_cast<std::size_t>(n), {}};
}

WriteResult write_once(Stream out, std::string_view data) noexcept {
  const ssize_t n = write(fd_of(out), data.data(), data.size());
  if (n < 0) {
    return {0, errno_code()};
  }
  return {static_cast<std::size_t>(n), {}};
}

bool input_ready(Stream stream, std::chrono::milliseconds at_most) noexcept {
  pollfd watched{fd_of(stream), POLLIN, 0};
  const auto timeout = static_cast<int>(std::min<std::chrono::milliseconds::rep>(
      std::max<std::chrono::milliseconds::rep>(at_most.count(), 0), INT_MAX));
  const int ready = poll(&watched, 1, timeout);
  if (ready < 0) {
    return errno != EINTR;
  }
  // POLLHUP, POLLERR and POLLNVAL count too: the read tells the end or the failure.
  return ready > 0;
}

bool is_terminal(Stream stream) noexcept {
  return isatty(fd_of(stream)) == 1;
}

bool is_regular_file(Stream stream) noexcept {
  struct stat status {};
  return fstat(fd_of(stream), &status) == 0 && S_ISREG(status.st_mode);
}

std::filesystem::path path_from_utf8(std::string_view text) {
  return {std::u8string(text.begin(), text.end())};
}

std::string utf8(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return {text.begin(), text.end()};
}

std::optional<std::string> get_env(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) {
    return std::nullopt;
  }
  return std::string(value);
}

std::uint64_t process_id() noexcept {
  return static_cast<std::uint64_t>(getpid());
}

std::error_code close(Stream stream) noexcept {
  // Linux frees the descriptor even when close fails, so a retry on EINTR could close a
  // descriptor another thread has just been given: EINTR is no failure here.
  if (::close(fd_of(stream)) != 0 && errno != EINTR) {
    return errno_code();
  }
  return {};
}

Opened open_lock_file(const std::filesystem::path& path, bool create) noexcept {
  // A lock is taken through a descriptor opened for reading as well (flock needs no write
  // right), so a lock file left by another user, readable to this one, still serialises calls.
  const int nofollow = O_CLOEXEC | O_NOFOLLOW;
  int fd = open(path.c_str(), O_RDWR | nofollow | (create ? O_CREAT : 0), 0600);
  if (fd < 0 && (errno == EACCES || errno == EROFS)) {
    const std::error_code refused = errno_code();
    fd = open(path.c_str(), O_RDONLY | nofollow);
    if (fd < 0 && errno == ENOENT) {
      return {Stream(-1), refused};
    }
  }
  return opened_or_failure(fd);
}

Opened create_new(const std::filesystem::path& path) noexcept {
  // For its owner alone: what is in the home is nobody else's to read or change.
  return opened_or_failure(
      open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
}

namespace {

// What open(2) gave, kept only when it is a regular file (closed otherwise), with its size.
Opened regular_file_only(int fd) {
  Opened opened = opened_or_failure(fd);
  if (opened.error) {
    return opened;
  }
  OwnedStream file(opened.stream);
  struct stat st {};
  if (fstat(fd, &st) != 0) {
    return {Stream(-1), errno_code()};
  }
  if (!S_ISREG(st.st_mode)) {
    return {Stream(-1), std::make_error_code(std::errc::invalid_argument)};
  }
  opened.size = static_cast<std::uint64_t>(st.st_size);
  (void)file.release();
  return opened;
}

}  // namespace

Opened open_regular_file(const std::filesystem::path& path) noexcept {
  // Non-blocking, so that a FIFO planted at the name cannot stall the open.
  return regular_file_only(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
}

Opened open_for_appending(const std::filesystem::path& path, bool create) noexcept {
  // Non-blocking: a FIFO with no reader fails at once (ENXIO) instead of waiting for one. A
  // folder (EISDIR) is no regular file either.
  const int flags = O_WRONLY | O_APPEND | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK;
  const int fd = open(path.c_str(), flags | (create ? O_CREAT : 0), 0600);
  if (fd < 0 && (errno == ENXIO || errno == EISDIR)) {
    return {Stream(-1), std::make_error_code(std::errc::invalid_argument)};
  }
  return regular_file_only(fd);
}

std::optional<FileId> file_id(Stream stream) noexcept {
  struct stat st {};
  if (fstat(fd_of(stream), &st) != 0) {
    return std::nullopt;
  }
  return FileId{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

std::optional<FileId> file_id(const std::filesystem::path& path) noexcept {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) {
    return std::nullopt;
  }
  return FileId{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

SizeResult file_size(Stream file) noexcept {
  struct stat st {};
  if (fstat(fd_of(file), &st) != 0) {
    return {0, errno_code()};
  }
  return {static_cast<std::uint64_t>(st.st_size), {}};
}

std::error_code truncate(Stream file, std::uint64_t size) noexcept {
  return ftruncate(fd_of(file), static_cast<off_t>(size)) == 0 ? std::error_code() : errno_code();
}

std::filesystem::path resolved(const std::filesystem::path& path) {
  return path;
}

namespace {
sigset_t mask_before_hold;
bool holding = false;
}  // namespace

void hold_stop_signals() noexcept {
  // Every signal that can be held: besides a host's SIGTERM and a terminal's SIGINT, SIGHUP and
  // SIGQUIT, most others (SIGUSR1, SIGALRM, SIGXCPU, the real-time ones...) end a process by
  // default too. A fault's own signal (SIGSEGV) still ends it: that is a crash, not a request.
  sigset_t every;
  sigfillset(&every);
  holding = sigprocmask(SIG_BLOCK, &every, &mask_before_hold) == 0;
}

void release_stop_signals() noexcept {
  // A signal that arrived meanwhile is delivered here, before this call returns.
  if (std::exchange(holding, false)) {
    (void)sigprocmask(SIG_SETMASK, &mask_before_hold, nullptr);
  }
}

std::error_code make_private_directory(const std::filesystem::path& path) noexcept {
  return mkdir(path.c_str(), 0700) == 0 ? std::error_code() : errno_code();
}

Locked try_lock(Stream file) noexcept {
  if (flock(fd_of(file), LOCK_EX | LOCK_NB) == 0) {
    return {true, {}};
  }
  if (errno == EWOULDBLOCK) {
    return {false, {}};
  }
  return {false, errno_code()};
}

void unlock(Stream file) noexcept {
  (void)flock(fd_of(file), LOCK_UN);
}

std::error_code move_open_file(Stream /*file*/, const std::filesystem::path& /*target*/) noexcept {
  // rename(2) takes names only; it never minds readers of the old file.
  return std::make_error_code(std::errc::not_supported);
}

std::error_code move_file(const std::filesystem::path& from,
                          const std::filesystem::path& to) noexcept {
  return rename(from.c_str(), to.c_str()) == 0 ? std::error_code() : errno_code();
}

bool passes_soon(std::error_code /*error*/) noexcept {
  return false;
}

}  // namespace kib::sys::native

#include "sys/error.hpp"
#include "sys/native.hpp"
#include "sys/system.hpp"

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

namespace kib::sys {
namespace {

std::error_code errno_code(int number = errno) {
  return {number, std::generic_category()};
}

// Owns one file descriptor and closes it exactly once.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) {
      reset();
      fd_ = other.release();
    }
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { reset(); }

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  int release() { return std::exchange(fd_, -1); }
  void reset() { (void)close(); }
  // Closes now and reports a failed close (which can mean lost data on some file systems).
  std::error_code close() {
    if (fd_ < 0) {
      return {};
    }
    // Linux frees the descriptor even when close fails, so retrying on EINTR could close a
    // descriptor another thread has just been given.
    if (::close(release()) != 0 && errno != EINTR) {
      return {errno, std::generic_category()};
    }
    return {};
  }

 private:
  int fd_ = -1;
};

// open(2), tried again when a signal interrupts it.
int open_file(const std::filesystem::path& path, int flags, mode_t mode = 0) {
  int fd = -1;
  do {
    fd = open(path.c_str(), flags, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

int fd_of(Stream stream) {
  return static_cast<int>(stream.native());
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

ReadResult read_some(Stream in, std::span<char> buffer) noexcept {
  for (;;) {
    ssize_t n = read(fd_of(in), buffer.data(), buffer.size());
    if (n >= 0) {
      return {static_cast<std::size_t>(n), {}};
    }
    if (errno != EINTR) {
      return {0, errno_code()};
    }
  }
}

std::error_code write_all(Stream out, std::string_view data) noexcept {
  while (!data.empty()) {
    ssize_t n = write(fd_of(out), data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      return {errno, std::generic_category()};
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

std::optional<std::string> get_env(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) {
    return std::nullopt;
  }
  return std::string(value);
}

namespace native {

bool input_ready(std::intptr_t stream, std::chrono::milliseconds at_most) noexcept {
  pollfd watched{static_cast<int>(stream), POLLIN, 0};
  const auto timeout = static_cast<int>(std::min<std::chrono::milliseconds::rep>(
      std::max<std::chrono::milliseconds::rep>(at_most.count(), 0), INT_MAX));
  const int ready = poll(&watched, 1, timeout);
  if (ready < 0) {
    return errno != EINTR;
  }
  // POLLHUP, POLLERR and POLLNVAL count too: the read tells the end or the failure.
  return ready > 0;
}

void close(File file) noexcept {
  UniqueFd(static_cast<int>(file)).reset();
}

OpenedLock open_lock_file(const std::filesystem::path& path, bool create) noexcept {
  // A lock is taken through a descriptor opened for reading as well (flock needs no write
  // right), so a lock file left by another user, readable to this one, still serialises calls.
  const int nofollow = O_CLOEXEC | O_NOFOLLOW;
  int fd = open_file(path, O_RDWR | nofollow | (create ? O_CREAT : 0), 0600);
  if (fd < 0 && (errno == EACCES || errno == EROFS)) {
    const std::error_code refused = errno_code();
    fd = open_file(path, O_RDONLY | nofollow);
    // No file to fall back on: what failed was creating one.
    if (fd < 0 && errno == ENOENT) {
      return {0, refused};
    }
  }
  if (fd < 0) {
    return {0, errno_code()};
  }
  return {fd, {}};
}

std::error_code make_private_directory(const std::filesystem::path& path) noexcept {
  return mkdir(path.c_str(), 0700) == 0 ? std::error_code() : errno_code();
}

bool try_lock(File file, const std::filesystem::path& path) {
  for (;;) {
    if (flock(static_cast<int>(file), LOCK_EX | LOCK_NB) == 0) {
      return true;
    }
    if (errno == EWOULDBLOCK) {
      return false;
    }
    if (errno != EINTR) {
      throw os_error(errno_code(), "lock", path);
    }
  }
}

NewFile create_new(const std::filesystem::path& path) noexcept {
  // For its owner alone: what is in the home is nobody else's to read or change.
  const int fd = open_file(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    return {0, errno_code()};
  }
  return {fd, {}};
}

OpenedFile open_regular_file(const std::filesystem::path& path) noexcept {
  // Non-blocking, so that a FIFO planted at the name cannot stall the open.
  const int raw = open_file(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (raw < 0) {
    return {0, 0, errno_code()};
  }
  UniqueFd fd(raw);
  struct stat st {};
  if (fstat(raw, &st) != 0) {
    return {0, 0, errno_code()};
  }
  if (!S_ISREG(st.st_mode)) {
    return {0, 0, std::make_error_code(std::errc::invalid_argument)};
  }
  return {fd.release(), static_cast<std::uint64_t>(st.st_size), {}};
}

NewFile open_for_appending(const std::filesystem::path& path) noexcept {
  const int fd = open_file(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY, 0600);
  if (fd < 0) {
    return {0, errno_code()};
  }
  return {fd, {}};
}

bool is_terminal(std::intptr_t stream) noexcept {
  return isatty(static_cast<int>(stream)) == 1;
}

void move_over(File temp, const std::filesystem::path& temp_path,
               const std::filesystem::path& target) {
  // A failed close can mean data the file system never wrote: the record must not replace the
  // old one then.
  if (std::error_code error = UniqueFd(static_cast<int>(temp)).close()) {
    throw os_error(error, "close", temp_path);
  }
  if (rename(temp_path.c_str(), target.c_str()) != 0) {
    throw os_error(errno_code(), "replace", target);
  }
}

std::uint64_t process_id() noexcept {
  return static_cast<std::uint64_t>(getpid());
}

}  // namespace native

}  // namespace kib::sys

#include "sys/error.hpp"
#include "sys/system.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <utility>
#include <vector>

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
    // open returns the lowest free descriptor, which is `fd` itself here.
    int opened = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (opened >= 0 && opened != fd) {
      ::close(opened);
    }
  }
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
}

void drain(Stream in) noexcept {
  // A pipe's default capacity: one read takes all a writer could queue. Static, so a hook that
  // drains never depends on the stack limit.
  static char buffer[65536];
  std::error_code error;
  while (read_some(in, buffer, sizeof buffer, error) > 0) {
  }
}

std::size_t read_some(Stream in, char* buffer, std::size_t size, std::error_code& error) noexcept {
  for (;;) {
    ssize_t n = read(fd_of(in), buffer, size);
    if (n >= 0) {
      return static_cast<std::size_t>(n);
    }
    if (errno != EINTR) {
      error.assign(errno, std::generic_category());
      return 0;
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

std::optional<std::string> read_small_file(const std::filesystem::path& path,
                                           std::size_t max_bytes) noexcept {
  int raw = -1;
  do {
    raw = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  } while (raw < 0 && errno == EINTR);
  if (raw < 0) {
    return std::nullopt;
  }
  UniqueFd fd(raw);
  struct stat st {};
  if (fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) ||
      static_cast<std::size_t>(st.st_size) > max_bytes) {
    return std::nullopt;
  }
  // One byte more than allowed tells a file that grew past the limit since fstat.
  std::string content(max_bytes + 1, '\0');
  std::size_t used = 0;
  while (used < content.size()) {
    ssize_t n = read(fd.get(), content.data() + used, content.size() - used);
    if (n == 0) {
      break;
    }
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      return std::nullopt;
    }
    used += static_cast<std::size_t>(n);
  }
  if (used > max_bytes) {
    return std::nullopt;
  }
  content.resize(used);
  return content;
}

FileLock::FileLock(const std::filesystem::path& path, std::chrono::milliseconds patience) {
  int raw = -1;
  do {
    raw = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  } while (raw < 0 && errno == EINTR);
  if (raw < 0) {
    throw os_error(errno_code(), "open lock file", path);
  }
  UniqueFd fd(raw);
  // A holder that stalls (stopped, swapped out, on a hung file system) must not freeze the
  // host's tool calls: poll with pauses that grow, so waiting costs little, up to the patience.
  const auto deadline = std::chrono::steady_clock::now() + patience;
  std::chrono::milliseconds pause(1);
  for (;;) {
    if (flock(fd.get(), LOCK_EX | LOCK_NB) == 0) {
      handle_ = fd.release();
      return;
    }
    if (errno == EINTR) {
      continue;
    }
    if (errno != EWOULDBLOCK) {
      throw os_error(errno_code(), "lock", path);
    }
    const auto left = deadline - std::chrono::steady_clock::now();
    if (left <= std::chrono::steady_clock::duration::zero()) {
      throw LockBusy("cannot lock " + utf8(path) + ": another call has held it for over " +
                     std::to_string(patience.count()) + " ms");
    }
    const auto nap = std::min<std::chrono::steady_clock::duration>(pause, left);
    timespec wait{};
    wait.tv_sec =
        static_cast<time_t>(std::chrono::duration_cast<std::chrono::seconds>(nap).count());
    wait.tv_nsec = static_cast<long>((nap - std::chrono::seconds(wait.tv_sec)).count());
    while (nanosleep(&wait, &wait) != 0 && errno == EINTR) {
    }
    pause = std::min(pause * 2, std::chrono::milliseconds(50));
  }
}

FileLock::~FileLock() {
  // Closing the descriptor drops the lock.
  UniqueFd(static_cast<int>(handle_)).reset();
}

void replace_file(const std::filesystem::path& path, std::string_view content) {
  std::string pattern = path.string() + ".XXXXXX";
  std::vector<char> temp_name(pattern.begin(), pattern.end());
  temp_name.push_back('\0');
  UniqueFd fd(mkostemp(temp_name.data(), O_CLOEXEC));
  if (!fd.valid()) {
    throw os_error(errno_code(), "create temporary file beside", path);
  }
  const std::filesystem::path temp_path(temp_name.data());
  auto fail = [&](int err, std::string_view verb, const std::filesystem::path& what) {
    unlink(temp_path.c_str());
    return os_error(errno_code(err), verb, what);
  };
  // mkstemp creates 0600; the record is not secret, so give it the mode a new file would get.
  mode_t mask = umask(0);
  umask(mask);
  (void)fchmod(fd.get(), 0666 & ~mask);
  if (std::error_code error = write_all(Stream(fd.get()), content)) {
    throw fail(error.value(), "write", temp_path);
  }
  if (std::error_code error = fd.close()) {
    throw fail(error.value(), "close", temp_path);
  }
  if (rename(temp_path.c_str(), path.c_str()) != 0) {
    throw fail(errno, "replace", path);
  }
}

}  // namespace kib::sys

// The system unit on POSIX (Linux, macOS): each call one system call or two, errno as it is.
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#if defined(__linux__)
#include <sys/prctl.h>
#include <sys/vfs.h>
#endif
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#if defined(__APPLE__)
#include <mach-o/dyld.h>
#endif

#include "sys/errc.hpp"
#include "sys/native.hpp"

extern char** environ;  // NOLINT(readability-redundant-declaration): POSIX names it, no header does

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
    return {{}, errno_code()};
  }
  return {OwnedStream(Stream(fd)), {}};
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
  // One look at the three: a descriptor that is not open answers POLLNVAL.
  std::array<pollfd, 3> standard{{{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}};
  const bool looked = poll(standard.data(), standard.size(), 0) >= 0;
  for (int fd = 0; fd <= 2; ++fd) {
    const bool closed = looked ? (standard[fd].revents & POLLNVAL) != 0
                               : fcntl(fd, F_GETFD) == -1 && errno == EBADF;
    if (!closed) {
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

ReadResult read_now(Stream in, std::span<char> buffer) noexcept {
  const ssize_t n = recv(fd_of(in), buffer.data(), buffer.size(), MSG_DONTWAIT);
  if (n < 0) {
    return {0, errno_code()};
  }
  return {static_cast<std::size_t>(n), {}};
}

ReadResult read_at(Stream file, std::uint64_t offset, std::span<char> buffer) noexcept {
  const ssize_t n = pread(fd_of(file), buffer.data(), buffer.size(), static_cast<off_t>(offset));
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

namespace {

int poll_timeout(std::chrono::milliseconds at_most) {
  return static_cast<int>(std::min<std::chrono::milliseconds::rep>(
      std::max<std::chrono::milliseconds::rep>(at_most.count(), 0), INT_MAX));
}

}  // namespace

WriteResult write_within(Stream out, std::string_view data,
                         std::chrono::milliseconds at_most) noexcept {
  pollfd watched{fd_of(out), POLLOUT, 0};
  const int ready = poll(&watched, 1, poll_timeout(at_most));
  if (ready < 0) {
    return {0, errno_code()};
  }
  if (ready == 0) {
    return {0, std::make_error_code(std::errc::timed_out)};
  }
  // POLLERR, POLLHUP and POLLNVAL count too: the write tells the failure. A socket is written
  // without waiting, by a flag of this call alone (the stream's own mode is the host's too).
  const std::size_t size = std::min<std::size_t>(data.size(), PIPE_BUF);
  const ssize_t sent = send(fd_of(out), data.data(), size, MSG_DONTWAIT);
  if (sent >= 0) {
    return {static_cast<std::size_t>(sent), {}};
  }
  if (errno != ENOTSOCK) {
    return {0, errno_code()};
  }
  // A pipe with room takes a write of at most PIPE_BUF bytes whole and at once; a terminal or a
  // file with room takes it too.
  return write_once(out, data.substr(0, size));
}

bool input_ready(Stream stream, std::chrono::milliseconds at_most) noexcept {
  pollfd watched{fd_of(stream), POLLIN, 0};
  const int ready = poll(&watched, 1, poll_timeout(at_most));
  if (ready < 0) {
    return errno != EINTR;
  }
  // POLLHUP, POLLERR and POLLNVAL count too: the read tells the end or the failure.
  return ready > 0;
}

bool is_terminal(Stream stream) noexcept {
  return isatty(fd_of(stream)) == 1;
}

StreamKind stream_kind(Stream stream) noexcept {
  struct stat status {};
  if (fstat(fd_of(stream), &status) != 0) {
    return StreamKind::kOther;
  }
  if (S_ISREG(status.st_mode)) {
    return StreamKind::kRegularFile;
  }
  return S_ISSOCK(status.st_mode) ? StreamKind::kSocket : StreamKind::kOther;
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

Platform this_platform() noexcept {
#if defined(__APPLE__)
  return Platform::kMacOS;
#elif defined(__aarch64__)
  return Platform::kLinuxAarch64;
#else
  return Platform::kLinuxX86_64;
#endif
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
      return {{}, refused};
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
  // A failure below closes the file with `opened`.
  struct stat st {};
  if (fstat(fd, &st) != 0) {
    return {{}, errno_code()};
  }
  if (!S_ISREG(st.st_mode)) {
    return {{}, make_error_code(Errc::kNotRegularFile)};
  }
  opened.size = static_cast<std::uint64_t>(st.st_size);
  return opened;
}

}  // namespace

Opened open_regular_file(const std::filesystem::path& path) noexcept {
  // Non-blocking, so that a FIFO planted at the name cannot stall the open.
  return regular_file_only(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
}

namespace {

// Whether the open file `fd` is on one of the kernel's own file systems, whose files are its
// settings and reports, not stored bytes: a write there changes the system (/proc/sys), and
// their free space reads as none.
bool on_kernel_file_system(int fd) {
#if defined(__linux__)
  struct statfs fs {};
  if (fstatfs(fd, &fs) != 0) {
    return false;
  }
  // Linux's magic numbers (linux/magic.h), not all of which every set of headers has.
  constexpr std::array<std::uint32_t, 20> kKernelFileSystems = {
      0x9fa0,      // proc
      0x62656572,  // sysfs
      0x27e0eb,    // cgroup
      0x63677270,  // cgroup2
      0x64626720,  // debugfs
      0x74726163,  // tracefs
      0x73636673,  // securityfs
      0xcafe4a11,  // bpf
      0x62656570,  // configfs
      0x6165676c,  // pstore
      0xde5e81e4,  // efivarfs
      0xf97cff8c,  // selinuxfs
      0x43415d53,  // smackfs
      0x42494e4d,  // binfmt_misc
      0x19800202,  // mqueue
      0x6e736673,  // nsfs
      0x65735543,  // fusectl
      0x67596969,  // rpc_pipefs
      0x6e667364,  // nfsd
      0x07655821,  // resctrl
  };
  const auto type = static_cast<std::uint32_t>(fs.f_type);
  return std::find(kKernelFileSystems.begin(), kKernelFileSystems.end(), type) !=
         kKernelFileSystems.end();
#else
  (void)fd;
  return false;  // macOS has no such file system with regular files in it
#endif
}

}  // namespace

Opened open_for_appending(const std::filesystem::path& path, bool create) noexcept {
  // Looked at before it is opened: opening a FIFO or a device acts by itself (a watchdog starts
  // its count, a serial line raises its control lines), whatever is written then.
  struct stat seen {};
  const bool there = lstat(path.c_str(), &seen) == 0;
  if (!there && errno != ENOENT) {
    return {{}, errno_code()};
  }
  if (there && S_ISLNK(seen.st_mode)) {
    return {{}, make_error_code(Errc::kLink)};
  }
  if (there && !S_ISREG(seen.st_mode)) {
    return {{}, make_error_code(Errc::kNotRegularFile)};
  }
  if (!there && !create) {
    return {{}, std::make_error_code(std::errc::no_such_file_or_directory)};
  }
  // Non-blocking and not through a link, should the name change between the look and the open;
  // created only when new, so that what is opened unlooked at is what this call made.
  const int flags = O_RDWR | O_APPEND | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK;
  const int fd =
      there ? open(path.c_str(), flags) : open(path.c_str(), flags | O_CREAT | O_EXCL, 0600);
  if (fd < 0 && !there && errno == EEXIST) {
    return open_for_appending(path, false);  // another call made it meanwhile: look at it
  }
  if (fd < 0 && (errno == ENXIO || errno == EISDIR)) {
    return {{}, make_error_code(Errc::kNotRegularFile)};
  }
  if (fd < 0 && errno == ELOOP) {
    return {{}, make_error_code(Errc::kLink)};  // a link put there since the look
  }
  Opened opened = regular_file_only(fd);
  if (opened.error) {
    return opened;
  }
  struct stat now_open {};
  if (there && (fstat(fd, &now_open) != 0 || now_open.st_dev != seen.st_dev ||
                now_open.st_ino != seen.st_ino)) {
    return {{}, make_error_code(Errc::kChanged)};  // `opened` closes it
  }
  if (on_kernel_file_system(fd)) {
    return {{}, make_error_code(Errc::kKernelFile)};
  }
  return opened;
}

NameLooked name_status(const std::filesystem::path& path) noexcept {
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) {
      return {{std::filesystem::file_type::not_found, false, false, 0, {}}, {}};
    }
    return {{}, errno_code()};
  }
  std::filesystem::file_type type = std::filesystem::file_type::unknown;
  if (S_ISREG(st.st_mode)) {
    type = std::filesystem::file_type::regular;
  } else if (S_ISDIR(st.st_mode)) {
    type = std::filesystem::file_type::directory;
  } else if (S_ISLNK(st.st_mode)) {
    type = std::filesystem::file_type::symlink;
  } else if (S_ISFIFO(st.st_mode)) {
    type = std::filesystem::file_type::fifo;
  } else if (S_ISCHR(st.st_mode)) {
    type = std::filesystem::file_type::character;
  } else if (S_ISBLK(st.st_mode)) {
    type = std::filesystem::file_type::block;
  } else if (S_ISSOCK(st.st_mode)) {
    type = std::filesystem::file_type::socket;
  }
  return {{type,
           st.st_uid == geteuid(),
           st.st_uid == geteuid() || geteuid() == 0,
           static_cast<std::uint64_t>(st.st_nlink),
           {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)}},
          {}};
}

Identified file_id(Stream stream) noexcept {
  struct stat st {};
  if (fstat(fd_of(stream), &st) != 0) {
    return {{}, errno_code()};
  }
  return {{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)}, {}};
}

Identified file_id(const std::filesystem::path& path) noexcept {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) {
    return {{}, errno_code()};
  }
  return {{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)}, {}};
}

SizeResult file_size(Stream file) noexcept {
  struct stat st {};
  if (fstat(fd_of(file), &st) != 0) {
    return {0, errno_code()};
  }
  return {static_cast<std::uint64_t>(st.st_size), {}};
}

SizeResult free_space(const std::filesystem::path& dir) noexcept {
  struct statvfs fs {};
  if (statvfs(dir.c_str(), &fs) != 0) {
    return {0, errno_code()};
  }
  // Root may also write the blocks kept back for it.
  const auto blocks = geteuid() == 0 ? fs.f_bfree : fs.f_bavail;
  return {static_cast<std::uint64_t>(blocks) * fs.f_frsize, {}};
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

std::error_code remove_directory(const std::filesystem::path& path) noexcept {
  if (rmdir(path.c_str()) == 0) {
    return {};
  }
  // Some systems say "exists" for a folder that is not empty.
  return errno == EEXIST ? std::make_error_code(std::errc::directory_not_empty) : errno_code();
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

Located own_program() noexcept {
  try {
#if defined(__APPLE__)
    std::uint32_t size = 0;
    _NSGetExecutablePath(nullptr, &size);
    std::string path(size, '\0');
    if (_NSGetExecutablePath(path.data(), &size) != 0) {
      return {{}, std::make_error_code(std::errc::filename_too_long)};
    }
    path.resize(std::char_traits<char>::length(path.c_str()));
    return {std::filesystem::path(path), {}};
#else
    std::error_code error;
    std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", error);
    return {std::move(path), error};
#endif
  } catch (...) {
    return {{}, std::make_error_code(std::errc::not_enough_memory)};
  }
}

bool may_execute(const std::filesystem::path& path) noexcept {
  return access(path.c_str(), X_OK) == 0;
}

std::error_code may_create_files(const std::filesystem::path& dir) noexcept {
  // The effective ids decide, as they do for a create: sudo, setuid and root alike.
  if (faccessat(AT_FDCWD, dir.c_str(), W_OK | X_OK, AT_EACCESS) != 0) {
    return errno_code();
  }
  struct statvfs fs {};
  if (statvfs(dir.c_str(), &fs) != 0) {
    return errno_code();
  }
  if ((fs.f_flag & ST_RDONLY) != 0) {
    return errno_code(EROFS);
  }
  // A file system that counts no names (btrfs says 0 of 0) is not out of them.
  if (fs.f_files != 0 && fs.f_favail == 0) {
    return errno_code(ENOSPC);
  }
  return {};
}

bool on_noexec_file_system(const std::filesystem::path& path) noexcept {
#if defined(ST_NOEXEC)
  struct statvfs fs {};
  return statvfs(path.c_str(), &fs) == 0 && (fs.f_flag & ST_NOEXEC) != 0;
#else
  (void)path;
  return false;
#endif
}

char path_list_separator() noexcept {
  return ':';
}

std::vector<std::filesystem::path> program_file_names(const std::filesystem::path& name) {
  return {name};
}

Pipe make_pipe() noexcept {
  std::array<int, 2> ends{};
  if (pipe(ends.data()) != 0) {
    return {{}, {}, errno_code()};
  }
  for (const int end : ends) {
    (void)fcntl(end, F_SETFD, FD_CLOEXEC);
  }
  return {OwnedStream(Stream(ends[0])), OwnedStream(Stream(ends[1])), {}};
}

namespace {

// "NAME=value" entries of this process's environment with `changes` applied.
std::vector<std::string> changed_environment(std::span<const EnvChange> changes) {
  std::vector<std::string> entries;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    entries.emplace_back(*entry);
  }
  for (const EnvChange& change : changes) {
    const std::string prefix = change.name + "=";
    std::erase_if(entries, [&](const std::string& entry) { return entry.starts_with(prefix); });
    if (change.value) {
      entries.push_back(prefix + *change.value);
    }
  }
  return entries;
}

std::vector<char*> pointers_to(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  pointers.reserve(texts.size() + 1);
  for (std::string& text : texts) {
    pointers.push_back(text.data());
  }
  pointers.push_back(nullptr);
  return pointers;
}

}  // namespace

Spawned spawn(const std::filesystem::path& program, std::span<const std::string> args,
              std::span<const EnvChange> env, Stream in, Stream out, Stream err) noexcept {
  try {
    std::vector<std::string> argv_texts{program.native()};
    argv_texts.insert(argv_texts.end(), args.begin(), args.end());
    std::vector<std::string> env_texts = changed_environment(env);
    std::vector<char*> argv = pointers_to(argv_texts);
    std::vector<char*> envp = pointers_to(env_texts);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fd_of(in), STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, fd_of(out), STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, fd_of(err), STDERR_FILENO);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    sigset_t catchable;
    sigfillset(&catchable);
    sigdelset(&catchable, SIGKILL);
    sigdelset(&catchable, SIGSTOP);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &catchable);
    // A group of its own, led by the child: what it leaves running is ended with it.
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(
        &attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);
    pid_t pid = -1;
    const int failed =
        posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), envp.data());
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0) {
      return {{}, errno_code(failed)};
    }
    return {{pid, pid}, {}};
  } catch (...) {
    return {{}, std::make_error_code(std::errc::not_enough_memory)};
  }
}

Waited look_at_child(const Child& child) noexcept {
  siginfo_t info{};
  // WNOWAIT: the child stays unreaped, so its group's id stays its own until end_child.
  if (waitid(P_PID, static_cast<id_t>(child.process), &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
    return errno == EINTR ? Waited{} : Waited{true, std::nullopt, errno_code()};
  }
  if (info.si_pid == 0) {
    return {};
  }
  if (info.si_code == CLD_EXITED) {
    return {true, info.si_status, {}};
  }
  return {true, std::nullopt, {}};
}

namespace {

bool adopting = false;

#if defined(__linux__)
// This process's children, as each of its threads has them (an orphan goes to one of them).
std::vector<pid_t> own_children() {
  std::vector<pid_t> children;
  std::error_code error;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", error)) {
    std::ifstream file(task.path() / "children");
    for (long pid = 0; file >> pid;) {
      children.push_back(static_cast<pid_t>(pid));
    }
  }
  return children;
}
#endif

// Ends what this process adopted: each round ends its children, whose own children it adopts as
// they end, until none is left (a bounded number of rounds, against a process that forks as fast
// as it is ended).
void end_adopted() noexcept {
#if defined(__linux__)
  try {
    for (int round = 0; round < 100; ++round) {
      const std::vector<pid_t> children = own_children();
      if (children.empty()) {
        return;
      }
      for (const pid_t pid : children) {
        (void)kill(pid, SIGKILL);
      }
      for (const pid_t pid : children) {
        while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
      }
    }
  } catch (...) {
    // Out of memory: what is left ends by itself.
  }
#endif
}

}  // namespace

void end_child(const Child& child) noexcept {
  (void)kill(-static_cast<pid_t>(child.group), SIGKILL);
  int status = 0;
  while (waitpid(static_cast<pid_t>(child.process), &status, 0) < 0 && errno == EINTR) {
  }
  if (adopting) {
    end_adopted();
  }
}

bool adopt_orphans() noexcept {
#if defined(__linux__)
  adopting = prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) == 0;
#endif
  return adopting;
}

bool any_input_ready(std::span<const Stream> streams, std::chrono::milliseconds at_most) noexcept {
  std::array<pollfd, 4> watched{};
  const std::size_t count = std::min(streams.size(), watched.size());
  for (std::size_t i = 0; i < count; ++i) {
    watched[i] = {fd_of(streams[i]), POLLIN, 0};
  }
  const int ready = poll(watched.data(), count, poll_timeout(at_most));
  return ready != 0 && (ready > 0 || errno != EINTR);
}

bool stop_asked() noexcept {
  sigset_t pending;
  if (sigpending(&pending) != 0) {
    return false;
  }
  constexpr std::array<int, 10> kStops = {SIGTERM, SIGHUP,  SIGINT,  SIGQUIT,   SIGUSR1,
                                          SIGUSR2, SIGALRM, SIGXCPU, SIGVTALRM, SIGPROF};
  return std::any_of(kStops.begin(), kStops.end(),
                     [&](int number) { return sigismember(&pending, number) == 1; });
}

}  // namespace kib::sys::native

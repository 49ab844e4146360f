// The kib tool's only contact with the operating system: standard streams, the environment,
// files, directories and locks. What differs between systems is a few primitives in one unit per
// system (native.hpp; posix.cpp, windows.cpp); everything here is built once above them. Text
// crosses this boundary as UTF-8 whatever the system speaks. A read or write that the system
// interrupts or cuts short is carried on until it is done.
//
// Error handling: a function that can fail throws std::system_error whose what() reads "cannot
// <verb> <thing>: <reason>" (LockBusy for a lock held too long), unless it is noexcept: then the
// failure is a std::error_code, returned alone, beside what was read (ReadResult, SmallFile,
// AppendTarget) or, for file_type, through its last argument. What only looks (file_id, size_of,
// free_space, own_program) gives nothing when it cannot tell; the two probes (lock_file_problem,
// file_creation_problem) give the sentence a person reads, or nothing.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

namespace kib::sys {

// One open stream or file of this process, as the system names it (a descriptor, a HANDLE),
// carried as a number; it owns nothing. A standard stream, or in tests any stream they opened.
class Stream {
 public:
  explicit constexpr Stream(std::intptr_t native) : native_(native) {}
  std::intptr_t native() const { return native_; }

 private:
  std::intptr_t native_;
};

// An open file that this process owns: closed exactly once, when it goes or by close().
class OwnedStream {
 public:
  OwnedStream() = default;
  explicit OwnedStream(Stream stream) : stream_(stream) {}
  OwnedStream(OwnedStream&& other) noexcept : stream_(std::exchange(other.stream_, {})) {}
  OwnedStream& operator=(OwnedStream&& other) noexcept {
    if (this != &other) {
      (void)close();
      stream_ = std::exchange(other.stream_, {});
    }
    return *this;
  }
  OwnedStream(const OwnedStream&) = delete;
  OwnedStream& operator=(const OwnedStream&) = delete;
  ~OwnedStream() { (void)close(); }

  bool is_open() const { return stream_.has_value(); }
  Stream get() const { return *stream_; }
  // Gives the stream up without closing it.
  Stream release() { return *std::exchange(stream_, {}); }
  // Closes now and reports a failed close (which can mean data the file system never wrote).
  std::error_code close() noexcept;

 private:
  std::optional<Stream> stream_;
};

Stream standard_input() noexcept;
Stream standard_output() noexcept;
Stream standard_error() noexcept;

// Sets the process up before anything else runs: no file the program opens later takes the
// place of a standard stream the caller gave none of (POSIX holds such a place with the null
// device, open for reading only for output and error); a missing standard input reads as an
// empty one, and a write to a missing output or error fails as it would to a closed stream, so
// nothing is taken as written; a reader that went away or a file-size limit is an error from
// write_all, never the death of the process; and the system never stops to ask a person
// anything.
void prepare_process() noexcept;

// What one read gave: `size` bytes, 0 at end of input; or the failure in `error` (size 0).
struct ReadResult {
  std::size_t size = 0;
  std::error_code error;
};

// Reads what is available, at most `buffer.size()` bytes; waits for a byte or the end unless the
// stream is in non-blocking mode, where nothing to read yet fails with
// std::errc::resource_unavailable_try_again.
ReadResult read_some(Stream in, std::span<char> buffer) noexcept;

// Waits until `in` has bytes to read, has ended or has failed (read_some then tells which), and
// returns an empty code; or returns std::errc::timed_out once `deadline` has passed. Whatever
// the stream's mode: a pipe, a terminal, a file or a console.
std::error_code wait_for_input(Stream in, std::chrono::steady_clock::time_point deadline) noexcept;

// Whether a read of `in` would return at once (bytes, the end or a failure are there), looked at
// without waiting and without reading the clock. False when it cannot tell.
bool input_ready_now(Stream in) noexcept;

// Writes all of `data`. Returns the failure that stopped it, or an empty code.
std::error_code write_all(Stream out, std::string_view data) noexcept;

// Whether `stream` is a terminal or a console: a person at a keyboard rather than a program.
bool is_terminal(Stream stream) noexcept;

// Whether `stream` is an open regular file: every read answers at once, and input ends where the
// file does.
bool is_regular_file(Stream stream) noexcept;

// This process's id.
std::uint64_t process_id() noexcept;

// The steady clock, which measures every wait and duration, and the time of day, which only
// dates what is written down.
std::chrono::steady_clock::time_point now() noexcept;
std::chrono::system_clock::time_point time_of_day() noexcept;

// A variable of the process environment, in UTF-8; nothing when it is unset.
std::optional<std::string> get_env(const char* name);

// A path from UTF-8 text, and a path's UTF-8 text (for messages and output).
std::filesystem::path path_from_utf8(std::string_view text);
std::string utf8(const std::filesystem::path& path);

// The path as the system resolves it when a file is opened by it. On Windows trailing spaces and
// dots of the last name are dropped ("C:\x\home " opens "C:\x\home", while "C:\x\home \f"
// is a file in another folder), so a home must be named thus everywhere, or a folder is made
// under one name and looked for under another.
std::filesystem::path resolved_path(const std::filesystem::path& path);

// What reading a small file gave: its whole content; or no content and no error when there is
// no file (no such name, or a name under something that is not a folder); or why it could not be
// read: std::errc::file_too_large when it holds more than the limit, std::errc::invalid_argument
// when it is not a regular file, or what the system said.
struct SmallFile {
  std::optional<std::string> content;
  std::error_code error;
};

// Reads the regular file at `path` whole when it holds at most `max_bytes` bytes.
SmallFile read_small_file(const std::filesystem::path& path, std::size_t max_bytes) noexcept;

// Which file a name or a stream is: two with the same identity are one file.
struct FileId {
  std::uint64_t device = 0;
  std::uint64_t index = 0;
  bool operator==(const FileId&) const = default;
};

// The identity of an open stream, or of the file `path` names (through links); nothing when it
// cannot be told (no such file, a stream that is no file).
std::optional<FileId> file_id(Stream stream) noexcept;
std::optional<FileId> file_id(const std::filesystem::path& path) noexcept;

// Makes sure the directory `dir` exists: creates it when missing, with rights for its owner
// alone (0700 under the umask on POSIX), and, `with_parents`, its missing parents with the rights
// a new directory gets by default; without, a missing parent is an error. An existing `dir`
// keeps the rights it has. Throws when it cannot.
void make_home(const std::filesystem::path& dir, bool with_parents);

// Why FileLock could not take the lock at `path` within `patience` (the file cannot be opened,
// or another process holds the lock), or nothing when it could (or the file does not exist yet).
// Creates nothing; takes the lock for a moment when it can.
std::optional<std::string> lock_file_problem(const std::filesystem::path& path,
                                             std::chrono::milliseconds patience);

// Why this process cannot create files in the directory `dir` ("cannot create files in <dir>:
// <reason>"), or nothing when it can. Tries: creates a file with a temporary name and removes it
// at once, so that rights, read-only file systems and a full table of names all count.
std::optional<std::string> file_creation_problem(const std::filesystem::path& dir);

// Holds every signal that can be held (SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGUSR1, SIGALRM and the
// others whose default ends a process; a console's control events on Windows) while it lives;
// what arrived meanwhile takes effect when it goes. For a step that must not be cut in two: a
// record written and the answer that it stands for. (Nothing holds SIGKILL.)
class StopSignalHold {
 public:
  StopSignalHold() noexcept;
  ~StopSignalHold();
  StopSignalHold(const StopSignalHold&) = delete;
  StopSignalHold& operator=(const StopSignalHold&) = delete;
  // Keeps the hold to the end of the process, which then ends as it would have: what arrived is
  // dropped. For an answer given: a host reads the answer of a process that exited with 0 only.
  void keep_to_exit() noexcept { kept_ = true; }

 private:
  bool kept_ = false;
};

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
  // Opens (creating it when missing, readable and writable by its owner alone) and locks
  // `path`; a lock file that this process may only read locks as well. A link at `path` is not
  // followed: it is an error. While another process holds the lock, tries again with growing
  // pauses for at most `patience`, then throws LockBusy. Throws std::system_error when the file
  // cannot be opened or locked for any other reason.
  FileLock(const std::filesystem::path& path, std::chrono::milliseconds patience);

 private:
  OwnedStream file_;
};

class TemporaryFile;

// A file ready to replace `path`: an exclusive temporary file in the same directory (named a dot,
// `path`'s name, a dot, six random letters or digits and ".kib-tmp"; readable and writable by its
// owner alone) that holds exactly `content`, written when it is made, so that moving it over
// `path` later needs no more room on the disk. Removed on destruction unless it was moved. Throws
// when it cannot be made or written.
class Replacement {
 public:
  Replacement(const std::filesystem::path& path, std::string_view content);
  ~Replacement();
  Replacement(const Replacement&) = delete;
  Replacement& operator=(const Replacement&) = delete;
  // Moves it over `path`: readers see the old file or the new one, never a part. On failure
  // (thrown) `path` is untouched.
  void move_over();

 private:
  std::filesystem::path path_;
  std::unique_ptr<TemporaryFile> file_;
};

// Replaces `path` with a file holding exactly `content`, through a Replacement. On failure the
// temporary file is removed, `path` is untouched, and the error is thrown.
void replace_file(const std::filesystem::path& path, std::string_view content);

// Removes the temporary files that replace_file calls on `path` left behind when they were
// killed before their rename. Only safe while no replace_file on `path` can be under way (the
// caller holds the lock that serialises them). Failures are ignored: a leftover costs disk
// space, never correctness.
void remove_stale_temporaries(const std::filesystem::path& path) noexcept;

// A file opened to append lines to, or why it could not be.
struct AppendTarget {
  OwnedStream file;
  std::error_code error;
};

// Opens `path` to append to when it is a regular file, creating it (for its owner alone) when
// missing and `create`. A link at `path` is not followed (std::errc::too_many_symbolic_link_levels)
// and nothing waits (a FIFO there never stalls the open); anything but a regular file is
// std::errc::invalid_argument.
AppendTarget open_for_appending(const std::filesystem::path& path, bool create) noexcept;

// Whether a file of `size` bytes takes no more lines.
using FullAt = bool (*)(std::uint64_t size) noexcept;

// Appends `line` to `file` (from open_for_appending) whole or not at all: under the file's own
// lock, waited for at most `patience` (std::errc::device_or_resource_busy past it), so that lines
// of processes appending at the same time never mix; not when `full` says so of the file's size
// before the write (std::errc::file_too_large); a write that fails part-way (a full disk) is cut
// off again, and a last line that a writer left without its end (it died part-way) is ended
// before this one. Returns the failure.
std::error_code append_whole_line(Stream file, std::string_view line, FullAt full,
                                  std::chrono::milliseconds patience) noexcept;

// Takes the lock that append_whole_line takes on `file`, waiting at most `patience`, and lets go
// of it at once: std::errc::device_or_resource_busy while another process holds it past that.
std::error_code try_lock_for_a_moment(Stream file, std::chrono::milliseconds patience) noexcept;

// The size of the open file `file`, or nothing when it cannot be told.
std::optional<std::uint64_t> size_of(Stream file) noexcept;

// The bytes this process may still write on the file system that holds the folder `dir`, or
// nothing when that cannot be told.
std::optional<std::uint64_t> free_space(const std::filesystem::path& dir) noexcept;

// What kind of thing `path` names, through links: std::filesystem::file_type::not_found when
// nothing; when that cannot be told, the failure in `error`.
std::filesystem::file_type file_type(const std::filesystem::path& path,
                                     std::error_code& error) noexcept;

// The file of this running program, or nothing when the system cannot tell.
std::optional<std::filesystem::path> own_program();

// Whether this process may start the file at `path` as a program: its execute right, on a file
// system that lets programs run (always true on Windows, which has no such right).
bool may_execute(const std::filesystem::path& path) noexcept;

// A new, empty folder for this process alone in the system's folder for temporary files, removed
// with everything in it when it goes. Throws when it cannot be made.
class TemporaryFolder {
 public:
  TemporaryFolder();
  ~TemporaryFolder();
  TemporaryFolder(const TemporaryFolder&) = delete;
  TemporaryFolder& operator=(const TemporaryFolder&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// One change to a child's environment: `name` set to `value`, or removed without one.
struct EnvChange {
  std::string name;
  std::optional<std::string> value;
};

// How a child ran: its exit code (none when a signal ended it, or it was stopped), everything
// it wrote to each output (up to 1 MiB each), whether it was stopped for outliving its time, and
// how long it ran.
struct ChildRun {
  std::optional<int> exit_code;
  std::string out;
  std::string err;
  bool timed_out = false;
  std::chrono::steady_clock::duration took{};
};

// Runs `program` with `args` as a host starts a hook: directly, no shell, in this process's
// environment changed by `env`, its standard input a pipe that holds `input` and is then closed,
// its outputs written to files in `scratch` (an empty folder this process owns), so nothing has
// to drain them. A child still running after `limit` is killed. Throws std::system_error
// ("cannot start <program>: <reason>") when it cannot be started; `input` must fit in a pipe
// (4 KiB).
ChildRun run_child(const std::filesystem::path& program, std::span<const std::string> args,
                   std::span<const EnvChange> env, std::string_view input,
                   std::chrono::milliseconds limit, const std::filesystem::path& scratch);

// Removes the file (or link) at `path`; a missing file is not an error. Throws when it cannot,
// and for a directory, which stays.
void remove_file(const std::filesystem::path& path);

}  // namespace kib::sys

// The kib tool's only contact with the operating system: standard streams, the environment,
// files, directories and locks. What differs between systems is a few primitives in one unit per
// system (native.hpp; posix.cpp, windows.cpp); everything here is built once above them. Text
// crosses this boundary as UTF-8 whatever the system speaks. A read or write that the system
// interrupts or cuts short is carried on until it is done.
//
// Error handling: every step that can fail returns a Result (result.hpp), whose Failure holds
// the system's code and "cannot <verb> <thing>: <reason>"; what only a stream failed at (a read,
// a write, a wait, a lock on an open file) has the code alone, and its caller, who knows the
// stream, words it. Nothing here throws but for want of memory, and what is noexcept not even
// that. A question (is_terminal, input_ready_now, may_execute) answers false when it cannot
// tell, and stream_kind kOther; get_env's nothing is an unset variable, not a failure.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "sys/result.hpp"
#include "sys/types.hpp"

namespace kib::sys {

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

// Reads what is available, at most `buffer.size()` bytes: how many came, 0 at the end of input.
// Waits for a byte or the end unless the stream is in non-blocking mode, where nothing to read
// yet fails with std::errc::resource_unavailable_try_again.
Result<std::size_t> read_some(Stream in, std::span<char> buffer) noexcept;

// Reads at most `buffer.size()` bytes of the open file `file` from `offset`: how many came, 0 past
// its end.
Result<std::size_t> read_at(Stream file, std::uint64_t offset, std::span<char> buffer) noexcept;

// Waits until `in` has bytes to read, has ended or has failed (read_some then tells which); fails
// with std::errc::timed_out once `deadline` has passed. Whatever the stream's mode: a pipe, a
// terminal, a file or a console.
Result<> wait_for_input(Stream in, std::chrono::steady_clock::time_point deadline) noexcept;

// Reads what a socket has now, at most `buffer.size()` bytes, without waiting whatever the
// socket's mode, by a flag of the read alone (the socket's own mode is its other users' too): how
// many came, 0 at the end of input; nothing there yet fails with
// std::errc::resource_unavailable_try_again. Only for a stream of StreamKind::kSocket.
Result<std::size_t> read_now(Stream in, std::span<char> buffer) noexcept;

// Whether a read of `in` would return at once (bytes, the end or a failure are there), looked at
// without waiting and without reading the clock. False when it cannot tell.
bool input_ready_now(Stream in) noexcept;

// Writes all of `data`, or fails with what stopped it.
Result<> write_all(Stream out, std::string_view data) noexcept;

// The same, for a reader that may never read: waits for the stream to take `data` until
// `deadline` only, and then fails with std::errc::timed_out (what went before stays written). A
// pipe, a socket or a terminal is never written more than it has room for, so no write waits
// past the deadline; a regular file takes every write at once.
Result<> write_all(Stream out, std::string_view data,
                   std::chrono::steady_clock::time_point deadline) noexcept;

// Whether `stream` is a terminal or a console: a person at a keyboard rather than a program.
bool is_terminal(Stream stream) noexcept;

// What `stream` is (types.hpp).
StreamKind stream_kind(Stream stream) noexcept;

// What this program was built to run on (types.hpp).
Platform this_platform() noexcept;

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

// Reads the regular file at `path` whole when it holds at most `max_bytes` bytes: its content, or
// nothing when there is no file (no such name, or a name under something that is not a folder).
// Fails with std::errc::file_too_large when it holds more than the limit, with
// Errc::kNotRegularFile ("cannot read <path>: it is not a regular file") when it is no regular
// file, or with what the system said ("cannot read <path>: <reason>").
Result<std::optional<std::string>> read_small_file(const std::filesystem::path& path,
                                                   std::size_t max_bytes);

// The first `bytes` bytes of the regular file at `path` (all of it when it is shorter), and its
// size. Fails with "cannot read <path>: <reason>" (Errc::kNotRegularFile: "it is not a regular
// file").
struct FileHead {
  std::string bytes;
  std::uint64_t size = 0;
};
Result<FileHead> read_head(const std::filesystem::path& path, std::size_t bytes);

// The identity of an open stream, or of the file `path` names (through links); fails when it
// cannot be told (no such file, a stream that is no file).
Result<FileId> file_id(Stream stream) noexcept;
Result<FileId> file_id(const std::filesystem::path& path);

// Whether both name one file: false when either cannot be told.
inline bool same_file(const Result<FileId>& a, const Result<FileId>& b) noexcept {
  return a && b && *a == *b;
}

// Makes sure the directory `dir` exists: creates it when missing, with rights for its owner
// alone (0700 under the umask on POSIX), and, `with_parents`, its missing parents with the rights
// a new directory gets by default; without, a missing parent is a failure. An existing `dir`
// keeps the rights it has.
Result<> make_private_folder(const std::filesystem::path& dir, bool with_parents);

// Creates the directory `path` for its owner alone (its parent must exist): true when this call
// created it, false when something had the name already (a link, a FIFO, a folder: none of them
// is followed or opened). Of many processes that try at once, exactly one gets true. Fails with
// "cannot create directory <path>: <reason>".
Result<bool> make_new_folder(const std::filesystem::path& path);

// Removes the empty directory `path` (a link there is not followed: it fails); fails with
// "cannot remove <path>: <reason>".
Result<> remove_folder(const std::filesystem::path& path);

// The names of the entries of the folder `dir`; fails with "cannot list <dir>: <reason>".
Result<std::vector<std::filesystem::path>> list_folder(const std::filesystem::path& dir);

// What `path` names, without following a link at its last name and without opening it
// (types.hpp); fails with "cannot look at <path>: <reason>".
Result<NameStatus> name_status(const std::filesystem::path& path);

// Creates `path` as a new empty file for its owner alone (not through a link): true when this
// call created it, false when something had the name already. Of many processes that try at
// once, exactly one gets true. Fails with "cannot create <path>: <reason>".
Result<bool> create_empty_file(const std::filesystem::path& path);

// Whether FileLock::take could take the lock at `path` within `patience`: fails as take would
// (the file cannot be opened, or another process holds the lock); done when it could, or when
// the file does not exist yet. Creates nothing; takes the lock for a moment when it can.
Result<> probe_lock_file(const std::filesystem::path& path, std::chrono::milliseconds patience);

// Whether this process can create files in the directory `dir`; fails with "cannot create files
// in <dir>: <reason>". Asks the system, and creates nothing (the folder's times stay as they
// are): the folder's rights for this process, a read-only file system and a full table of names
// all count.
Result<> probe_file_creation(const std::filesystem::path& dir);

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

// An exclusive advisory lock on a lock file, held until destruction. The kernel drops it when
// the process dies, so a crash never leaves a stale lock behind.
class FileLock {
 public:
  // Opens (creating it when missing, readable and writable by its owner alone) and locks
  // `path`; a lock file that this process may only read locks as well. A link at `path` is not
  // followed: it is a failure. While another process holds the lock, tries again with growing
  // pauses for at most `patience`, then fails with std::errc::device_or_resource_busy ("cannot
  // lock <path>: another call has held it for over <patience> ms").
  static Result<FileLock> take(const std::filesystem::path& path,
                               std::chrono::milliseconds patience);

  FileLock(FileLock&&) noexcept = default;
  FileLock& operator=(FileLock&&) = delete;
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  ~FileLock();

 private:
  explicit FileLock(OwnedStream file) : file_(std::move(file)) {}
  OwnedStream file_;
};

class TemporaryFile;

// A file ready to replace `path`: an exclusive temporary file in the same directory (named a dot,
// `path`'s name, a dot, six random letters or digits and ".kib-tmp"; readable and writable by its
// owner alone) that holds exactly `content`, written when it is made, so that moving it over
// `path` later needs no more room on the disk. Removed on destruction unless it was moved.
class Replacement {
 public:
  // Fails when it cannot be made or written (nothing is left behind then).
  static Result<Replacement> make(const std::filesystem::path& path, std::string_view content);

  Replacement(Replacement&& other) noexcept;
  Replacement& operator=(Replacement&&) = delete;
  Replacement(const Replacement&) = delete;
  Replacement& operator=(const Replacement&) = delete;
  ~Replacement();

  // Moves it over `path`: readers see the old file or the new one, never a part. On failure
  // `path` is untouched.
  Result<> move_over();

 private:
  Replacement(std::filesystem::path path, std::unique_ptr<TemporaryFile> file);
  std::filesystem::path path_;
  std::unique_ptr<TemporaryFile> file_;
};

// Replaces `path` with a file holding exactly `content`, through a Replacement. On failure the
// temporary file is removed and `path` is untouched.
Result<> replace_file(const std::filesystem::path& path, std::string_view content);

// Whether the last name of `name` is one a Replacement of `target` (in any folder) gives its
// temporary file.
bool names_a_temporary_of(const std::filesystem::path& name, const std::filesystem::path& target);

// Removes the temporary files that replace_file calls on `path` left behind when they were
// killed before their rename. Only safe while no replace_file on `path` can be under way (the
// caller holds the lock that serialises them). Failures are ignored: a leftover costs disk
// space, never correctness.
void remove_stale_temporaries(const std::filesystem::path& path) noexcept;

// Opens `path` to append to when it is a regular file, creating it (for its owner alone) when
// missing and `create`. Looked at first, so that nothing but a regular file is opened; kib's own
// codes (sys/errc.hpp) say what else it was: Errc::kLink (a link is not followed),
// Errc::kNotRegularFile, Errc::kChanged, Errc::kKernelFile (/proc, /sys). Fails with "cannot open
// <path>: <reason>".
Result<OwnedStream> open_for_appending(const std::filesystem::path& path, bool create);

// Whether a file of `size` bytes takes no more lines.
using FullAt = bool (*)(std::uint64_t size) noexcept;

// Appends `line` to `file` (from open_for_appending) whole or not at all: under the file's own
// lock, waited for at most `patience` (std::errc::device_or_resource_busy past it), so that lines
// of processes appending at the same time never mix; not when `full` says so of the file's size
// before the write (std::errc::file_too_large); a write that fails part-way (a full disk) is cut
// off again, and a last line that a writer left without its end (it died part-way) is ended
// before this one.
Result<> append_whole_line(Stream file, std::string_view line, FullAt full,
                           std::chrono::milliseconds patience) noexcept;

// Takes the lock that append_whole_line takes on `file`, waiting at most `patience`, and lets go
// of it at once: std::errc::device_or_resource_busy while another process holds it past that.
Result<> try_lock_for_a_moment(Stream file, std::chrono::milliseconds patience) noexcept;

// The size of the open file `file`.
Result<std::uint64_t> size_of(Stream file) noexcept;

// The bytes this process may still write on the file system that holds the folder `dir`.
Result<std::uint64_t> free_space(const std::filesystem::path& dir);

// What kind of thing `path` names, through links: std::filesystem::file_type::not_found when
// nothing. Fails with "cannot look at <path>: <reason>" when that cannot be told.
Result<std::filesystem::file_type> file_type(const std::filesystem::path& path);

// The file of this running program.
Result<std::filesystem::path> own_program();

// The file a host starts for `command`, found as its process library finds it: `command` itself
// when it names a folder, else the first of PATH's folders that holds it; on Windows a name
// without an extension is tried with .com, then .exe. Fails with
// std::errc::no_such_file_or_directory when none is there ("cannot find <command>: ..."); with
// std::errc::is_a_directory or Errc::kNotRegularFile when the name it would start is a folder,
// or something that is no regular file (a FIFO, a device).
Result<std::filesystem::path> find_program(const std::filesystem::path& command);

// How long ago the file at `path` was last written; fails with "cannot look at <path>: <reason>".
Result<std::chrono::nanoseconds> age_of(const std::filesystem::path& path);

// Whether this process may start the file at `path` as a program: its execute right, on a file
// system that lets programs run (always true on Windows, which has no such right).
bool may_execute(const std::filesystem::path& path) noexcept;

// Whether any execute right of the file at `path` is set, for anyone: a file without one is
// started by nobody, one with one by some users only (false when that cannot be told).
bool any_execute_right(const std::filesystem::path& path) noexcept;

// Whether the file system that holds `path` is mounted so that no program starts from it
// (noexec); false when it is not, or when that cannot be told.
bool on_noexec_file_system(const std::filesystem::path& path) noexcept;

// A new, empty folder for this process alone in the system's folder for temporary files, removed
// with everything in it when it goes.
class TemporaryFolder {
 public:
  static Result<TemporaryFolder> make();

  TemporaryFolder(TemporaryFolder&& other) noexcept : path_(std::exchange(other.path_, {})) {}
  TemporaryFolder& operator=(TemporaryFolder&&) = delete;
  TemporaryFolder(const TemporaryFolder&) = delete;
  TemporaryFolder& operator=(const TemporaryFolder&) = delete;
  ~TemporaryFolder();
  const std::filesystem::path& path() const { return path_; }

 private:
  explicit TemporaryFolder(std::filesystem::path path) : path_(std::move(path)) {}
  std::filesystem::path path_;
};

// How a child ran, as a host sees it: its exit code (none when a signal ended it, or it was
// ended for outliving its time), everything it wrote to each output up to kMaxChildOutput (the
// rest read and dropped, `out_cut`/`err_cut` say so), how long it took to exit, and whether its
// outputs stayed open after it had (a process it started holds them, and a host waits for their
// close).
inline constexpr std::size_t kMaxChildOutput = std::size_t{1024} * 1024;
struct ChildRun {
  std::optional<int> exit_code;
  std::string out;
  std::string err;
  bool out_cut = false;
  bool err_cut = false;
  bool timed_out = false;
  bool held_open = false;
  std::chrono::steady_clock::duration took{};
};

// Runs `program` with `args` as a host starts a hook: directly, no shell, in this process's
// environment changed by `env`, its standard input a pipe that holds `input` and is then closed,
// its outputs pipes read as they come. The run ends when the child has exited and its outputs
// have closed; `close_grace` after its exit with them still open (held_open), or at `limit`
// (timed_out), whichever comes first. Then the child and every process it started (its process
// group; its job on Windows) are ended, so nothing is left running. Fails with "cannot start
// <program>: <reason>" when it cannot be started (`input` must fit in a pipe: 4 KiB), and with
// std::errc::interrupted when a stop signal held by a StopSignalHold arrives meanwhile (the child
// and its group ended first): the caller unwinds, and the signal takes effect when the hold
// goes.
Result<ChildRun> run_child(const std::filesystem::path& program, std::span<const std::string> args,
                           std::span<const EnvChange> env, std::string_view input,
                           std::chrono::milliseconds limit, std::chrono::milliseconds close_grace);

// Makes this process adopt the descendants of its children whose parents end, so that run_child
// ends them too, even those that left the child's process group (setsid): whether it could (on
// Linux; Windows's jobs hold them anyway; elsewhere such a process is not ended).
bool adopt_orphans() noexcept;

// Removes the file (or link) at `path`; a missing file is no failure, a directory is one (and
// stays).
Result<> remove_file(const std::filesystem::path& path);

}  // namespace kib::sys

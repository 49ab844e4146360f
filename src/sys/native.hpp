// Everything a system unit implements (posix.cpp, windows.cpp), and nothing more: single
// attempts that return the system's failure as a std::error_code. They never word a failure,
// never wait for another try and never try again; the portable units above them (streams.cpp,
// files.cpp, file_lock.cpp) do the loops, the retries and the messages, once for every system.
// Supporting another system is one unit implementing this header. Internal to sys/.
//
// Error handling: an attempt returns the system's std::error_code, unworded: alone when it gives
// nothing else, or as the `error` member of the struct that holds what it gave (every such struct
// is [[nodiscard]], as is every code). A question (input_ready, is_terminal, may_execute)
// answers false when it cannot tell, and stream_kind kOther.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "sys/types.hpp"

namespace kib::sys::native {

// The process's standard streams, as the system gives them (possibly missing: then any read or
// write through one fails).
Stream standard_input() noexcept;
Stream standard_output() noexcept;
Stream standard_error() noexcept;

// What sys::path_from_utf8 and sys::utf8 promise, for this system: Windows converts to and from
// UTF-16 here alone, and gives U+FFFD for what does not convert (an unpaired surrogate of a name,
// invalid UTF-8) rather than failing; elsewhere a path is its bytes.
std::filesystem::path path_from_utf8(std::string_view text);
std::string utf8(const std::filesystem::path& path);

// What sys::prepare_process promises, for this system.
void prepare_process() noexcept;

// What one read gave: `size` bytes, 0 at end of input; or the failure in `error` (size 0).
struct [[nodiscard]] ReadResult {
  std::size_t size = 0;
  std::error_code error;
};

// One read of at most `buffer.size()` bytes. A signal that cuts it short is
// std::errc::interrupted; nothing to read yet on a non-blocking stream is
// std::errc::resource_unavailable_try_again; the end of input is 0 bytes and no error.
ReadResult read_once(Stream in, std::span<char> buffer) noexcept;

// One read of at most `buffer.size()` bytes of a socket that never waits, whatever the socket's
// mode: as read_once, with std::errc::resource_unavailable_try_again when nothing is there yet.
ReadResult read_now(Stream in, std::span<char> buffer) noexcept;

// One read of at most `buffer.size()` bytes of the file `file` from `offset`: 0 bytes past its
// end. Where a following read_once reads from is then unknown.
ReadResult read_at(Stream file, std::uint64_t offset, std::span<char> buffer) noexcept;

// One write of some of `data`: how many bytes went (possibly fewer than asked), or the failure
// (std::errc::interrupted for a signal before anything went).
struct [[nodiscard]] WriteResult {
  std::size_t size = 0;
  std::error_code error;
};
WriteResult write_once(Stream out, std::string_view data) noexcept;

// One write of some of `data` that waits at most `at_most` for the stream to take any of it, for
// a stream whose reader may stop reading (a pipe, a socket, a terminal): how many bytes went, or
// std::errc::timed_out with none when it took none in time. A signal that cuts the wait or the
// write short before anything went is std::errc::interrupted; a stream that said it had room and
// then took nothing is std::errc::resource_unavailable_try_again.
WriteResult write_within(Stream out, std::string_view data,
                         std::chrono::milliseconds at_most) noexcept;

// One wait of at most `at_most` for `stream` to have bytes to read, to end or to fail: true when
// it has (a failed wait too: the read then tells). A kind of stream that the system cannot wait
// on is looked at once, and false comes back at once while it has nothing; so does a wait that a
// signal cuts short.
bool input_ready(Stream stream, std::chrono::milliseconds at_most) noexcept;

// Whether `stream` is a terminal (a console on Windows): a person typing, not a host.
bool is_terminal(Stream stream) noexcept;

// What `stream` is (kOther when that cannot be told). A socket is kSocket only where read_now
// reads it.
StreamKind stream_kind(Stream stream) noexcept;

// A variable of the process environment, in UTF-8; nothing when it is unset.
std::optional<std::string> get_env(const char* name);

// What sys::this_platform promises, for this system.
Platform this_platform() noexcept;

// A number that tells this process from others on the machine now.
std::uint64_t process_id() noexcept;

// Closes `stream` and reports a failure (which can mean data the file system never wrote). The
// stream is closed either way: it must not be closed again.
[[nodiscard]] std::error_code close(Stream stream) noexcept;

// A file that one of the opening calls below opened, owned from the moment it is, or why it could
// not be opened.
struct [[nodiscard]] Opened {
  OwnedStream stream;
  std::error_code error;
  std::uint64_t size = 0;  // open_regular_file only
};

// Opens the lock file at `path` for locking, without following a link there
// (std::errc::too_many_symbolic_link_levels for one): read and write, creating it (for its owner
// alone) when missing and `create`; read only when that is all this process may do. With no file
// to fall back on, the failure is what refused the first open.
Opened open_lock_file(const std::filesystem::path& path, bool create) noexcept;

// Creates `path` as a new file for its owner alone (not through a link), open for writing by
// this process alone; std::errc::file_exists when the name is taken.
Opened create_new(const std::filesystem::path& path) noexcept;

// Opens `path` for reading when it is a regular file (anything else is Errc::kNotRegularFile,
// sys/errc.hpp), with its size: without waiting (a FIFO there never stalls the
// open), and without stopping another process from replacing or removing it.
Opened open_regular_file(const std::filesystem::path& path) noexcept;

// Opens `path` for appending (and reading, read_at) when it is a regular file, creating it (for its
// owner alone) when missing and `create`: each write lands at the end of the file, whatever other
// processes append at the same time. The name is looked at first, and only a regular file (or
// none) is opened: a link at `path` is Errc::kLink, anything but a regular file
// Errc::kNotRegularFile (opening a FIFO or a device acts by itself), a name that named another
// file once opened Errc::kChanged, and a file of one of the kernel's own file systems (Linux's
// /proc, /sys and their like, whose files are the system's settings) Errc::kKernelFile. The file
// can be locked (try_lock) and cut back (truncate).
Opened open_for_appending(const std::filesystem::path& path, bool create) noexcept;

// The identity of the open file `stream`, or of the file `path` names (through links).
struct [[nodiscard]] Identified {
  FileId id;
  std::error_code error;
};
Identified file_id(Stream stream) noexcept;
Identified file_id(const std::filesystem::path& path) noexcept;

// What `path` names, looked at without following a link at its last name and without opening it
// (a FIFO or a device there is not touched). On Windows a name the system keeps for a device
// (NUL, CON, COM1 and their like, with any extension) is file_type::character in any folder.
struct [[nodiscard]] NameLooked {
  NameStatus status;
  std::error_code error;
};
NameLooked name_status(const std::filesystem::path& path) noexcept;

// The size of the open file `file`.
struct [[nodiscard]] SizeResult {
  std::uint64_t size = 0;
  std::error_code error;
};
SizeResult file_size(Stream file) noexcept;

// The bytes this process may still write on the file system that holds the folder `dir`.
SizeResult free_space(const std::filesystem::path& dir) noexcept;

// Whether this process may create a file in the folder `dir`, as the system tells it without
// creating one (and so without changing the folder's times): the folder's rights for this
// process, a file system mounted read-only (std::errc::read_only_file_system), one with no free
// file names left (std::errc::no_space_on_device).
[[nodiscard]] std::error_code may_create_files(const std::filesystem::path& dir) noexcept;

// Whether the file system that holds `path` lets no program start from it (mounted noexec):
// false when it does, or when that cannot be told.
bool on_noexec_file_system(const std::filesystem::path& path) noexcept;

// Cuts the open file `file` (opened by open_for_appending) back to `size` bytes.
[[nodiscard]] std::error_code truncate(Stream file, std::uint64_t size) noexcept;

// The path as the system resolves it when a file is opened by it: on Windows, trailing spaces
// and dots of the last name are dropped; elsewhere it is unchanged.
std::filesystem::path resolved(const std::filesystem::path& path);

// Holds every signal that can be held, and with them all by which a person or a host asks a
// process to stop (a console's Ctrl-C, a terminal hang-up, a polite kill, Ctrl-\) until
// release_stop_signals(), which lets what arrived meanwhile take effect. Not nested.
void hold_stop_signals() noexcept;
void release_stop_signals() noexcept;

// Creates the directory `path` (its parent must exist) with rights for its owner alone;
// std::errc::file_exists when something has the name.
[[nodiscard]] std::error_code make_private_directory(const std::filesystem::path& path) noexcept;

// Removes the empty directory `path`; std::errc::directory_not_empty when it holds anything,
// std::errc::not_a_directory when it is no directory (a link to one among them).
[[nodiscard]] std::error_code remove_directory(const std::filesystem::path& path) noexcept;

// One attempt at the exclusive lock on `file`, without waiting: whether it was taken (not taken,
// with no error, while another holder has it).
struct [[nodiscard]] Locked {
  bool taken = false;
  std::error_code error;
};
Locked try_lock(Stream file) noexcept;

// Lets go of the lock try_lock took on `file` (closing the file lets go too).
void unlock(Stream file) noexcept;

// Moves the open file `file` over `target` through its handle, so that readers of the old file
// never make it fail; std::errc::not_supported where the system or file system cannot (the
// caller then closes the file and uses move_file).
[[nodiscard]] std::error_code move_open_file(Stream file,
                                             const std::filesystem::path& target) noexcept;

// Moves the closed file `from` over `to`, replacing it.
[[nodiscard]] std::error_code move_file(const std::filesystem::path& from,
                                        const std::filesystem::path& to) noexcept;

// The file of this running program.
struct [[nodiscard]] Located {
  std::filesystem::path path;
  std::error_code error;
};
Located own_program() noexcept;

// Whether this process may start the file at `path` as a program.
bool may_execute(const std::filesystem::path& path) noexcept;

// A new pipe: what is written to `write` is read from `read`. Neither end is inherited by a
// child unless given to spawn().
struct [[nodiscard]] Pipe {
  OwnedStream read;
  OwnedStream write;
  std::error_code error;
};
Pipe make_pipe() noexcept;

// A child process started by spawn(), in a process group (POSIX) or job (Windows) of its own,
// until end_child() releases it.
struct Child {
  std::intptr_t process = -1;
  std::intptr_t group =
      -1;  // the job's handle on Windows (-1 when none could be had); unused on POSIX
};
struct [[nodiscard]] Spawned {
  Child child;
  std::error_code error;
};

// Starts `program` (a path, not looked up) with `args` after its own name, the environment of
// this process changed by `env`, and `in`, `out` and `err` as its standard streams; every signal
// at its default and none blocked on POSIX, in this process's console on Windows. Whatever the
// child starts in turn stays in its group, unless it leaves it itself (setsid).
Spawned spawn(const std::filesystem::path& program, std::span<const std::string> args,
              std::span<const EnvChange> env, Stream in, Stream out, Stream err) noexcept;

// One look, without waiting, at whether `child` has ended: whether it has and, when it exited,
// its code. The child stays as it is (a POSIX child is not reaped) until end_child().
struct [[nodiscard]] Waited {
  bool ended = false;
  std::optional<int> exit_code;
  std::error_code error;
};
Waited look_at_child(const Child& child) noexcept;

// Ends `child` and every process of its group at once (SIGKILL to the group, whose id no other
// can take while the child is unreaped; the job terminated), waits for the child and releases
// it: `child` must not be used again. After adopt_orphans(), also every process this one adopted
// meanwhile, and what they started: what left the group (setsid) is ended too.
void end_child(const Child& child) noexcept;

// Makes this process the one that adopts its descendants whose parents end (Linux's child
// subreaper), so that end_child() can end them: whether it could. Elsewhere false: Windows's jobs
// hold every descendant already (but one that breaks away), macOS has no such thing.
bool adopt_orphans() noexcept;

// One wait of at most `at_most` for any of `streams` to have bytes to read, to end or to fail:
// true when one has. A kind of stream the system cannot wait on (an anonymous pipe on Windows) is
// looked at, and looked at again after a millisecond's pause.
bool any_input_ready(std::span<const Stream> streams, std::chrono::milliseconds at_most) noexcept;

// Whether a signal that asks the process to stop (SIGTERM, SIGHUP, SIGINT, SIGQUIT and their
// like; a console's Ctrl-C or close on Windows) has arrived while hold_stop_signals() holds it.
bool stop_asked() noexcept;

// The character between the folders of PATH.
char path_list_separator() noexcept;

// The files the system tries, in order, for a program named `name`: on Windows, a name without
// an extension with .com, then .exe, as Node's spawn does (a host's lookup); elsewhere the name
// alone.
std::vector<std::filesystem::path> program_file_names(const std::filesystem::path& name);

// What the standard library does alike on every system (standard.cpp), asked through this header
// all the same: the units above see one system, whichever it is.

// Removes the file (or link) at `path`; none there is no error, a directory is
// std::errc::is_a_directory and stays.
[[nodiscard]] std::error_code remove_file(const std::filesystem::path& path) noexcept;

// What kind of thing `path` names, through links: not_found, with no error, when nothing.
struct [[nodiscard]] TypeResult {
  std::filesystem::file_type type = std::filesystem::file_type::none;
  std::error_code error;
};
TypeResult file_type(const std::filesystem::path& path) noexcept;

// The names of the entries of the directory `dir`, or why they cannot be read.
struct [[nodiscard]] Listing {
  std::vector<std::filesystem::path> names;
  std::error_code error;
};
Listing list_directory(const std::filesystem::path& dir) noexcept;

// Creates the directory `dir` and its missing parents, with the rights a new directory gets by
// default; one that exists already is no error.
[[nodiscard]] std::error_code make_directories(const std::filesystem::path& dir) noexcept;

// The folder for temporary files (TMPDIR, TMP and the like, else the system's own), or why there
// is none.
Located temporary_folder() noexcept;

// Removes the folder `dir` and all it holds, as far as it can; none there is no error.
[[nodiscard]] std::error_code remove_tree(const std::filesystem::path& dir) noexcept;

// Whether any execute right of the file at `path` is set (its owner's, its group's, others'):
// false when none is, or when that cannot be told.
bool any_execute_right(const std::filesystem::path& path) noexcept;

// How long ago the file at `path` was last written.
struct [[nodiscard]] AgeResult {
  std::chrono::nanoseconds age{};
  std::error_code error;
};
AgeResult age_of(const std::filesystem::path& path) noexcept;

// The steady clock, the time of day, and a pause of the calling thread.
std::chrono::steady_clock::time_point now() noexcept;
std::chrono::system_clock::time_point time_of_day() noexcept;
void pause(std::chrono::steady_clock::duration duration) noexcept;

// Whether `error` is one that another process causes for a moment (holding a file open without
// sharing it): worth another try after a pause. Never true for a failure that stays.
bool passes_soon(std::error_code error) noexcept;

}  // namespace kib::sys::native

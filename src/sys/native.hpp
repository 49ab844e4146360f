// What each system unit (posix.cpp, windows.cpp) offers the rest of sys/: single attempts, no
// waiting and no retrying. How long to wait, what to name a temporary file and how to clean up
// after a failure is decided once, above these, in the portable units. Internal to sys/.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <system_error>

namespace kib::sys::native {

// An open file as the system names it (a descriptor or a HANDLE), carried as a number.
using File = std::intptr_t;

// One wait of at most `at_most` for `stream` to have bytes to read, to end or to fail: true when
// it has (a failed wait too: the read then tells). A kind of stream that the system cannot wait
// on is looked at once, and false comes back at once while it has nothing.
bool input_ready(std::intptr_t stream, std::chrono::milliseconds at_most) noexcept;

// Whether `stream` is a terminal (a console on Windows): a person typing, not a host.
bool is_terminal(std::intptr_t stream) noexcept;

// Closes `file`; failures are ignored (nothing was written through it that could be lost).
void close(File file) noexcept;

// Opens the lock file at `path` for locking, without following a link there: read and write,
// creating it (for its owner alone) when missing; read only when that is all this process may
// do. Returns the failure of the last attempt; `create` false opens only an existing file.
struct OpenedLock {
  File file = 0;
  std::error_code error;  // std::errc::too_many_symbolic_link_levels for a link
};
OpenedLock open_lock_file(const std::filesystem::path& path, bool create) noexcept;

// Creates the directory `path` (its parent must exist) with rights for its owner alone.
std::error_code make_private_directory(const std::filesystem::path& path) noexcept;

// One attempt at the exclusive lock on `file`, without waiting: true when taken, false while
// another holder has it. Throws on any other failure (`path` names the file in the message).
bool try_lock(File file, const std::filesystem::path& path);

// A file that create_new or open_for_appending opened, or why it could not.
struct NewFile {
  File file = 0;
  std::error_code error;  // std::errc::file_exists when the name is taken
};

// Creates `path` as a new file for its owner alone (not through a link), open for writing by
// this process alone.
NewFile create_new(const std::filesystem::path& path) noexcept;

// A regular file open for reading, and its size; or why it could not be opened (anything but a
// regular file is std::errc::invalid_argument).
struct OpenedFile {
  File file = 0;
  std::uint64_t size = 0;
  std::error_code error;
};

// Opens `path` for reading when it is a regular file: without waiting (a FIFO there never stalls
// the open), and without stopping another process from replacing or removing it.
OpenedFile open_regular_file(const std::filesystem::path& path) noexcept;

// Opens `path` for appending, creating it (for its owner alone) when missing: each write lands
// whole at the end of the file, whatever other processes append at the same time.
NewFile open_for_appending(const std::filesystem::path& path) noexcept;

// Moves the written file `temp`, named `temp_path`, over `target`, and closes `temp`, also when
// it throws. Throws when the move fails; the temporary file then still exists.
void move_over(File temp, const std::filesystem::path& temp_path,
               const std::filesystem::path& target);

// A number that tells this process from others on the machine now.
std::uint64_t process_id() noexcept;

}  // namespace kib::sys::native

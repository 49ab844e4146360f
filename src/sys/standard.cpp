// The primitives the C++ library already gives alike on every system, each one attempt.
#include <new>
#include <thread>

#include "sys/native.hpp"

namespace kib::sys::native {

std::error_code remove_file(const std::filesystem::path& path) noexcept {
  // The look does not follow a link, so a link to a directory counts as a link and is removed,
  // leaving its target alone.
  std::error_code error;
  // std::filesystem::remove takes an empty directory as well.
  if (std::filesystem::symlink_status(path, error).type() ==
      std::filesystem::file_type::directory) {
    return std::make_error_code(std::errc::is_a_directory);
  }
  // What the look failed with is not the answer: remove() decides, and it takes a missing name as
  // already done, without an error.
  error.clear();
  std::filesystem::remove(path, error);
  return error;
}

TypeResult file_type(const std::filesystem::path& path) noexcept {
  std::error_code error;
  const std::filesystem::file_type type = std::filesystem::status(path, error).type();
  // status() reports a missing file as an error too, with the type that says so.
  if (type == std::filesystem::file_type::not_found) {
    return {type, {}};
  }
  return {type, error};
}

Listing list_directory(const std::filesystem::path& dir) noexcept {
  Listing listing;
  // The error_code overloads can still throw bad_alloc, which would end the process if it left
  // this noexcept function.
  try {
    std::filesystem::directory_iterator entries(dir, listing.error);
    // The error is tested first because a failed open or increment also leaves the end iterator,
    // which alone would pass for a complete listing.
    for (; !listing.error && entries != std::filesystem::directory_iterator();
         entries.increment(listing.error)) {
      listing.names.push_back(entries->path().filename());
    }
  } catch (const std::bad_alloc&) {
    // Names gathered before a failure stay in the listing, so it is whole only when the error is
    // clear.
    listing.error = std::make_error_code(std::errc::not_enough_memory);
  }
  return listing;
}

Located temporary_folder() noexcept {
  Located found;
  try {
    found.path = std::filesystem::temp_directory_path(found.error);
  } catch (const std::bad_alloc&) {
    found.error = std::make_error_code(std::errc::not_enough_memory);
  }
  return found;
}

std::error_code remove_tree(const std::filesystem::path& dir) noexcept {
  std::error_code error;
  // A missing `dir` is no error, and links inside are removed, not followed.
  std::filesystem::remove_all(dir, error);
  return error;
}

std::error_code make_directories(const std::filesystem::path& dir) noexcept {
  std::error_code error;
  std::filesystem::create_directories(dir, error);
  return error;
}

bool any_execute_right(const std::filesystem::path& path) noexcept {
  std::error_code error;
  const std::filesystem::perms rights = std::filesystem::status(path, error).permissions();
  constexpr auto kExecute = std::filesystem::perms::owner_exec |
                            std::filesystem::perms::group_exec |
                            std::filesystem::perms::others_exec;
  // One bit is enough: 0610 gives true, 0644 false. A failed status() gives perms::unknown, which
  // has every execute bit set, so the error must be tested too.
  return !error && (rights & kExecute) != std::filesystem::perms::none;
}

AgeResult age_of(const std::filesystem::path& path) noexcept {
  std::error_code error;
  const std::filesystem::file_time_type written = std::filesystem::last_write_time(path, error);
  // On failure the time is the clock's minimum, and subtracting that would overflow.
  if (error) {
    return {{}, error};
  }
  // Both times must come from the file clock, whose epoch may differ from other clocks'. A file
  // dated 5 s ahead gives -5 s.
  return {std::filesystem::file_time_type::clock::now() - written, {}};
}

std::chrono::steady_clock::time_point now() noexcept {
  return std::chrono::steady_clock::now();
}

std::chrono::system_clock::time_point time_of_day() noexcept {
  return std::chrono::system_clock::now();
}

void pause(std::chrono::steady_clock::duration duration) noexcept {
  std::this_thread::sleep_for(duration);
}

}  // namespace kib::sys::native

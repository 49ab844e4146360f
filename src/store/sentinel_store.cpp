#include "store/sentinel_store.hpp"

#include <stdexcept>
#include <system_error>

#include "sys/system.hpp"

namespace kib::store {
namespace {

// What the system layer threw, as the claim outcome it means; called in a catch block. Anything
// else it threw (no memory) goes on up.
Claim thrown_failure() {
  try {
    throw;
  } catch (const sys::LockBusy& error) {
    return {ClaimOutcome::kLockBusy,
            {std::make_error_code(std::errc::resource_unavailable_try_again), error.what()}};
  } catch (const std::system_error& error) {
    return {ClaimOutcome::kNotRecorded, {error.code(), error.what()}};
  }
}

}  // namespace

SentinelStore::SentinelStore(std::filesystem::path home, bool home_with_parents)
    : home_(std::move(home)),
      home_with_parents_(home_with_parents),
      sentinel_path_(home_ / kSentinelFileName) {}

Found SentinelStore::look() const {
  return found_in(sys::read_small_file(sentinel_path_, kMaxSentinelBytes));
}

Found SentinelStore::found_in(const sys::SmallFile& file) const {
  if (file.content) {
    return {parse_record(*file.content), {}};
  }
  if (!file.error || file.error == std::errc::file_too_large) {
    return {};
  }
  const std::string reason = file.error == std::errc::invalid_argument
                                 ? std::string("it is not a regular file")
                                 : file.error.message();
  return {std::nullopt, "cannot read " + sys::utf8(sentinel_path_) + ": " + reason};
}

std::optional<std::string> SentinelStore::claim_problem() const {
  const auto cannot = [&](std::error_code reason, std::string_view verb) {
    return std::optional<std::string>(
        std::system_error(reason, "cannot " + std::string(verb) + " " + sys::utf8(home_)).what());
  };
  const auto cannot_create_home = [&](std::errc reason) {
    return cannot(std::make_error_code(reason), "create directory");
  };
  std::error_code error;
  const std::filesystem::file_type type = sys::file_type(home_, error);
  if (type == std::filesystem::file_type::directory) {
    if (std::optional<std::string> problem =
            sys::lock_file_problem(home_ / kLockFileName, kLockPatience)) {
      return problem;
    }
    return sys::file_creation_problem(home_);
  }
  if (type != std::filesystem::file_type::not_found) {
    return error ? cannot(error, "look at") : cannot_create_home(std::errc::file_exists);
  }
  // The home would be made inside the nearest folder that exists.
  std::filesystem::path existing = home_.parent_path();
  std::filesystem::file_type existing_type = sys::file_type(existing, error);
  while (existing_type == std::filesystem::file_type::not_found &&
         existing != existing.parent_path()) {
    if (!home_with_parents_) {
      return cannot_create_home(std::errc::no_such_file_or_directory);
    }
    existing = existing.parent_path();
    existing_type = sys::file_type(existing, error);
  }
  if (existing_type != std::filesystem::file_type::directory) {
    return cannot_create_home(std::errc::not_a_directory);
  }
  return sys::file_creation_problem(existing);
}

Claim SentinelStore::claim(std::string_view version, const std::function<bool()>& deliver) const {
  try {
    return claim_under_lock(version, deliver);
  } catch (const std::runtime_error&) {  // sys::LockBusy and std::system_error among them
    return thrown_failure();
  }
}

Claim SentinelStore::claim_under_lock(std::string_view version,
                                      const std::function<bool()>& deliver) const {
  sys::make_home(home_, home_with_parents_);
  const sys::FileLock lock(home_ / kLockFileName, kLockPatience);
  // Under the lock no other writer is between its temporary file and its rename.
  sys::remove_stale_temporaries(sentinel_path_);
  // Another process may have claimed the version between our unlocked read and the lock.
  const sys::SmallFile before = sys::read_small_file(sentinel_path_, kMaxSentinelBytes);
  const Found found = found_in(before);
  if (!found.unreadable.empty()) {
    return {ClaimOutcome::kRecordUnreadable, {before.error, found.unreadable}};
  }
  const std::optional<Record>& shown = found.record;
  if (shown && shown->shows(version)) {
    return {ClaimOutcome::kAlreadyRecorded, {}};
  }
  const Record next = record_after(shown, version);
  // The record to put back is written while there is room for the new one: taking it back then
  // is a move, which a disk that has just filled up does not stop. (A file too large to keep
  // was going to be replaced anyway.)
  std::optional<sys::Replacement> old_record;
  if (before.content) {
    old_record.emplace(sentinel_path_, *before.content);
  }
  // From here on the record and the answer stand or fall together.
  sys::StopSignalHold hold;
  sys::replace_file(sentinel_path_, sentinel_content(next));
  if (deliver()) {
    // A process that a signal ends has its answer thrown away by the host: once the answer is
    // out, a stop asked for is dropped and the call ends as it would have.
    hold.keep_to_exit();
    return {ClaimOutcome::kDelivered, {}};
  }
  try {
    if (old_record) {
      old_record->move_over();
    } else {
      sys::remove_file(sentinel_path_);
    }
  } catch (const std::system_error& error) {
    return {ClaimOutcome::kNotTakenBack, {error.code(), error.what()}};
  }
  return {ClaimOutcome::kTakenBack, {}};
}

std::optional<Failure> SentinelStore::forget() const {
  try {
    std::error_code error;
    const std::filesystem::file_type type = sys::file_type(home_, error);
    if (type == std::filesystem::file_type::not_found) {
      return std::nullopt;
    }
    if (type != std::filesystem::file_type::directory) {
      throw std::system_error(error ? error : std::make_error_code(std::errc::not_a_directory),
                              "cannot forget the record in " + sys::utf8(home_));
    }
    const sys::FileLock lock(home_ / kLockFileName, kLockPatience);
    sys::remove_stale_temporaries(sentinel_path_);
    sys::remove_file(sentinel_path_);
    return std::nullopt;
  } catch (const std::runtime_error&) {
    return thrown_failure().failure;
  }
}

}  // namespace kib::store

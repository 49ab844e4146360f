#include "store/record_store.hpp"

#include <system_error>
#include <utility>

#include "sys/error.hpp"
#include "sys/system.hpp"

namespace kib::store {

bool names_a_record_file(const std::filesystem::path& name) {
  const std::string text = sys::utf8(name.filename());
  return text == kRecordFileName || text == kLockFileName ||
         sys::names_a_temporary_of(name, sys::path_from_utf8(kRecordFileName));
}

std::array<std::filesystem::path, 2> record_files(const std::filesystem::path& home) {
  return {home / sys::path_from_utf8(kRecordFileName), home / sys::path_from_utf8(kLockFileName)};
}

bool may_be_a_record(std::uint64_t size) {
  return size > 0 && size <= kMaxRecordBytes;
}

bool is_a_record(std::string_view content) {
  return parse_record(content).has_value();
}
namespace {

Claim not_recorded(sys::Failure failure) {
  return {ClaimOutcome::kNotRecorded, std::move(failure)};
}

}  // namespace

RecordStore::RecordStore(std::filesystem::path home, bool home_with_parents)
    : home_(std::move(home)),
      home_with_parents_(home_with_parents),
      record_path_(home_ / kRecordFileName) {}

Look RecordStore::look() const {
  return look_at(sys::read_small_file(record_path_, kMaxRecordBytes));
}

Look RecordStore::look_at(const sys::Result<std::optional<std::string>>& file) {
  if (file) {
    return *file ? parse_record(**file) : std::nullopt;
  }
  if (file.code() == std::errc::file_too_large) {
    return std::optional<Record>();
  }
  return file.failure();
}

sys::Result<> RecordStore::probe_claim() const {
  const auto cannot_create_home = [&](std::errc reason) {
    return sys::os_failure(std::make_error_code(reason), "create directory", home_);
  };
  const sys::Result<std::filesystem::file_type> type = sys::file_type(home_);
  if (!type) {
    return type.failure();
  }
  if (*type == std::filesystem::file_type::directory) {
    if (sys::Result<> lock = sys::probe_lock_file(home_ / kLockFileName, kLockPatience); !lock) {
      return lock;
    }
    return sys::probe_file_creation(home_);
  }
  if (*type != std::filesystem::file_type::not_found) {
    return cannot_create_home(std::errc::file_exists);
  }
  // The home would be made inside the nearest folder that exists.
  const auto type_of = [](const std::filesystem::path& path) {
    return sys::file_type(path).value_or(std::filesystem::file_type::unknown);
  };
  std::filesystem::path existing = home_.parent_path();
  std::filesystem::file_type existing_type = type_of(existing);
  while (existing_type == std::filesystem::file_type::not_found &&
         existing != existing.parent_path()) {
    if (!home_with_parents_) {
      return cannot_create_home(std::errc::no_such_file_or_directory);
    }
    existing = existing.parent_path();
    existing_type = type_of(existing);
  }
  if (existing_type != std::filesystem::file_type::directory) {
    return cannot_create_home(std::errc::not_a_directory);
  }
  return sys::probe_file_creation(existing);
}

Claim RecordStore::claim(std::string_view version, const std::function<bool()>& deliver) const {
  if (sys::Result<> made = sys::make_private_folder(home_, home_with_parents_); !made) {
    return not_recorded(std::move(made).failure());
  }
  const sys::Result<sys::FileLock> lock = sys::FileLock::take(home_ / kLockFileName, kLockPatience);
  if (!lock) {
    return {lock.code() == std::errc::device_or_resource_busy ? ClaimOutcome::kLockBusy
                                                              : ClaimOutcome::kNotRecorded,
            lock.failure()};
  }
  // Under the lock no other writer is between its temporary file and its rename.
  sys::remove_stale_temporaries(record_path_);
  // Another process may have claimed the version between our unlocked read and the lock.
  const sys::Result<std::optional<std::string>> before =
      sys::read_small_file(record_path_, kMaxRecordBytes);
  const Look found = look_at(before);
  if (!found) {
    return {ClaimOutcome::kRecordUnreadable, found.failure()};
  }
  const std::optional<Record>& shown = *found;
  if (shown && shown->shows(version)) {
    return {ClaimOutcome::kClaimedElsewhere, {}};
  }
  const Record next = record_after(shown, version);
  // The record to put back is written while there is room for the new one: taking it back then
  // is a move, which a disk that has just filled up does not stop. (A file too large to keep
  // was going to be replaced anyway.)
  std::optional<sys::Replacement> old_record;
  if (before && *before) {
    sys::Result<sys::Replacement> written = sys::Replacement::make(record_path_, **before);
    if (!written) {
      return not_recorded(std::move(written).failure());
    }
    old_record.emplace(std::move(*written));
  }
  // From here on the record and the answer stand or fall together.
  sys::StopSignalHold hold;
  if (sys::Result<> replaced = sys::replace_file(record_path_, record_content(next)); !replaced) {
    return not_recorded(std::move(replaced).failure());
  }
  if (deliver()) {
    // A process that a signal ends has its answer thrown away by the host: once the answer is
    // out, a stop asked for is dropped and the call ends as it would have.
    hold.keep_to_exit();
    return {ClaimOutcome::kDelivered, {}};
  }
  sys::Result<> put_back = old_record ? old_record->move_over() : sys::remove_file(record_path_);
  if (!put_back) {
    return {ClaimOutcome::kNotTakenBack, std::move(put_back).failure()};
  }
  return {ClaimOutcome::kTakenBack, {}};
}

sys::Result<> RecordStore::forget() const {
  const sys::Result<std::filesystem::file_type> type = sys::file_type(home_);
  if (type && *type == std::filesystem::file_type::not_found) {
    return {};
  }
  if (!type || *type != std::filesystem::file_type::directory) {
    return sys::os_failure(type ? std::make_error_code(std::errc::not_a_directory) : type.code(),
                           "forget the record in", home_);
  }
  const sys::Result<sys::FileLock> lock = sys::FileLock::take(home_ / kLockFileName, kLockPatience);
  if (!lock) {
    return lock.failure();
  }
  sys::remove_stale_temporaries(record_path_);
  return sys::remove_file(record_path_);
}

}  // namespace kib::store

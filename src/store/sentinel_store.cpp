#include "store/sentinel_store.hpp"

#include <nlohmann/json.hpp>

#include "sys/system.hpp"

namespace kib::store {
namespace {

// A genuine record is about 20 bytes; anything this large is not one and is replaced.
constexpr std::size_t kMaxSentinelBytes = 4096;

}  // namespace

std::string sentinel_content(std::string_view version) {
  nlohmann::json record = nlohmann::json::object();
  record["version"] = std::string(version);
  return record.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::optional<std::string> version_in_record(std::string_view content) {
  nlohmann::json record = nlohmann::json::parse(content, nullptr, /*allow_exceptions=*/false);
  if (!record.is_object()) {
    return std::nullopt;
  }
  auto found = record.find("version");
  if (found == record.end() || !found->is_string()) {
    return std::nullopt;
  }
  return found->get<std::string>();
}

bool record_holds(std::string_view content, std::string_view version) {
  return version_in_record(content) == version;
}

SentinelStore::SentinelStore(std::filesystem::path home)
    : home_(std::move(home)), sentinel_path_(home_ / kSentinelFileName) {}

bool SentinelStore::is_recorded(std::string_view version) const {
  return current_version() == version;
}

std::optional<std::string> SentinelStore::current_version() const {
  std::optional<std::string> content = sys::read_small_file(sentinel_path_, kMaxSentinelBytes);
  return content ? version_in_record(*content) : std::nullopt;
}

ClaimOutcome SentinelStore::claim(std::string_view version,
                                  const std::function<bool()>& deliver) const {
  sys::make_directories(home_);
  const sys::FileLock lock(home_ / kLockFileName, kLockPatience);
  // Under the lock no other writer is between its temporary file and its rename.
  sys::remove_stale_temporaries(sentinel_path_);
  // Another process may have claimed the version between our unlocked read and the lock.
  const std::optional<std::string> before = sys::read_small_file(sentinel_path_, kMaxSentinelBytes);
  if (before && record_holds(*before, version)) {
    return ClaimOutcome::kAlreadyRecorded;
  }
  sys::replace_file(sentinel_path_, sentinel_content(version));
  if (deliver()) {
    return ClaimOutcome::kDelivered;
  }
  // A file too large or unreadable to keep was going to be replaced anyway.
  if (before) {
    sys::replace_file(sentinel_path_, *before);
  } else {
    sys::remove_file(sentinel_path_);
  }
  return ClaimOutcome::kTakenBack;
}

void SentinelStore::forget() const {
  std::error_code missing;
  if (!std::filesystem::is_directory(home_, missing)) {
    return;
  }
  const sys::FileLock lock(home_ / kLockFileName, kLockPatience);
  sys::remove_stale_temporaries(sentinel_path_);
  sys::remove_file(sentinel_path_);
}

}  // namespace kib::store

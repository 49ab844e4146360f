#include "store/sentinel_store.hpp"

#include <nlohmann/json.hpp>

#include "sys/posix.hpp"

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

bool records_version(std::string_view content, std::string_view version) {
  nlohmann::json record = nlohmann::json::parse(content, nullptr, /*allow_exceptions=*/false);
  if (!record.is_object()) {
    return false;
  }
  auto found = record.find("version");
  return found != record.end() && found->is_string() &&
         found->get_ref<const std::string&>() == version;
}

SentinelStore::SentinelStore(std::filesystem::path home)
    : home_(std::move(home)), sentinel_path_(home_ / kSentinelFileName) {}

bool SentinelStore::records(std::string_view version) const {
  std::optional<std::string> content = sys::read_small_file(sentinel_path_, kMaxSentinelBytes);
  return content && records_version(*content, version);
}

bool SentinelStore::claim(std::string_view version) const {
  sys::make_directories(home_);
  sys::FileLock lock(home_ / kLockFileName);
  // Another process may have claimed the version between our unlocked read and the lock.
  if (records(version)) {
    return false;
  }
  sys::replace_file(sentinel_path_, sentinel_content(version));
  return true;
}

}  // namespace kib::store

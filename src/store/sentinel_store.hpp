// The sentinel: "last-seen-version.json" in the tool's home, recording the last version whose
// first-run primer was shown, as {"version":"<version>"}.
//
// The record is the only memory of a shown primer, so it is written before the primer is
// printed, atomically (readers see the old record or the new one, never a part), and under an
// exclusive lock, so that of many hook processes started together exactly one claims a version.
// The lock is held until the primer has reached its reader or the record has been taken back:
// a primer that never arrived is not spent.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace kib::store {

inline constexpr std::string_view kSentinelFileName = "last-seen-version.json";
inline constexpr std::string_view kLockFileName = "last-seen-version.lock";

// How long a call waits for another call's claim before it gives up (no primer, no record):
// a stalled holder must not freeze the host's tool calls.
inline constexpr std::chrono::milliseconds kLockPatience{1000};

// {"version":"<version>"}, compact, the version JSON-escaped. `version` must be valid UTF-8.
std::string sentinel_content(std::string_view version);

// The version that `content` records: the "version" member of a JSON object, when it is a
// string. Anything else (not JSON, another shape) records nothing.
std::optional<std::string> version_in_record(std::string_view content);

// True when `content` records exactly `version`.
bool record_holds(std::string_view content, std::string_view version);

enum class ClaimOutcome {
  kAlreadyRecorded,  // another call had recorded the version; `deliver` was not called
  kDelivered,        // recorded, and `deliver` reported the primer delivered
  kTakenBack,        // recorded, `deliver` failed, and the record was put back as it was
};

class SentinelStore {
 public:
  explicit SentinelStore(std::filesystem::path home);

  // Reads the sentinel without a lock; cheap enough for every hook call. A missing, unreadable
  // or oversized file records nothing.
  bool is_recorded(std::string_view version) const;

  // The recorded version, read without a lock; nothing when no readable record is there.
  std::optional<std::string> current_version() const;

  // Records `version` unless it is recorded already, then calls `deliver` (which shows the
  // primer and says whether it arrived) with the lock still held; when it returns false, puts
  // back what the record replaced (the earlier record, or no file), so that the next call
  // offers the primer again. The lock covers the read, the write, the delivery and the taking
  // back, so no other claim decides in between. Clears away what a writer that died mid-write
  // left, and creates the home when it is missing. Throws sys::LockBusy when another call holds
  // the lock for longer than kLockPatience; std::system_error when the record cannot be written
  // (the old file is then untouched and `deliver` is not called) or cannot be taken back.
  ClaimOutcome claim(std::string_view version, const std::function<bool()>& deliver) const;

  // Forgets the record under the lock, so that the next call offers the primer again. Nothing
  // to do when the home or the record is missing. Throws as claim does.
  void forget() const;

 private:
  std::filesystem::path home_;
  std::filesystem::path sentinel_path_;
};

}  // namespace kib::store

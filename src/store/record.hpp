// The record: "last-seen-version.json" in the tool's home, the versions whose first-run primer was
// shown: {"version":"<the last one>"}, and, once more than one has been shown,
// "earlier_versions":[...] with up to kEarlierVersionsKept before it, oldest first. Sessions keep
// calling the version they started with for days after an update, so no order of versions is
// assumed: a version is in the record or it is not. This is the record's format alone; the claim
// that writes it is record_store.hpp's.
//
// Error handling: nothing here fails but check_recordable, which returns a sys::Result. Text that
// is no record of kib's reads as no record.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sys/result.hpp"

namespace kib::store {

inline constexpr std::string_view kRecordFileName = "last-seen-version.json";

// The longest version a record takes, in bytes: far beyond any real version, and small enough
// that a record of kEarlierVersionsKept + 1 of them, each escaped at its most (six bytes a byte),
// is always read back whole.
inline constexpr std::size_t kMaxVersionBytes = 256;
inline constexpr std::size_t kEarlierVersionsKept = 16;

// The largest record kib writes, every version at its longest and every byte escaped as \u00XX,
// and then some: a larger file is not one of kib's, and a claim replaces it.
inline constexpr std::size_t kMaxRecordBytes = 32768;

// Whether `version` can be recorded: fails, with no system code, when it is longer than
// kMaxVersionBytes.
sys::Result<> check_recordable(std::string_view version);

// What a record says.
struct Record {
  std::string version;               // shown last
  std::vector<std::string> earlier;  // shown before it, oldest first
  bool shows(std::string_view candidate) const;
};

// The record once `version` is shown after what `shown` records (nothing: no record yet): the
// versions shown before stay, as earlier ones, up to kEarlierVersionsKept of the latest.
Record record_after(const std::optional<Record>& shown, std::string_view version);

// The record's text: compact, each version JSON-escaped (valid UTF-8, at most kMaxVersionBytes);
// "earlier_versions" only when there are any, so one version reads {"version":"<version>"}.
std::string record_content(const Record& record);
std::string record_content(std::string_view version);

// What `content` records: a JSON object whose "version" member is a string, with the strings of
// "earlier_versions" when that is an array (an entry of another type is passed over; anything
// but an array counts as none). Anything else (not JSON, another shape) records nothing.
std::optional<Record> parse_record(std::string_view content);

}  // namespace kib::store

/*
 * Turns the record of shown versions into JSON text and back, and works out the record that
 * follows a newly shown version. RecordStore::claim parses the old text, asks shows() about the
 * version, and only then builds the next record and its text. Nothing here touches a file or keeps
 * state between calls.
 */
#include "store/record.hpp"

#include <algorithm>
#include <utility>

#include <nlohmann/json.hpp>

namespace kib::store {
namespace {

constexpr std::string_view kVersionKey = "version";
constexpr std::string_view kEarlierKey = "earlier_versions";

// For each version, 3 covers two quotes and a comma, and 64 the keys and braces: 17 * (6 * 256 +
// 3) + 64 = 26227, within 32768.
static_assert((kEarlierVersionsKept + 1) * (6 * kMaxVersionBytes + 3) + 64 <= kMaxRecordBytes,
              "every record kib writes is read back whole");

}  // namespace

sys::Result<> check_recordable(std::string_view version) {
  if (version.size() <= kMaxVersionBytes) {
    return {};
  }
  return sys::Failure{{},
                      "the version is longer than " + std::to_string(kMaxVersionBytes) +
                          " bytes, more than a record keeps"};
}

bool Record::shows(std::string_view candidate) const {
  return version == candidate ||
         std::find(earlier.begin(), earlier.end(), candidate) != earlier.end();
}

// Does not look for duplicates: the caller rules out a version already shown.
Record record_after(const std::optional<Record>& shown, std::string_view version) {
  Record next{std::string(version), {}};
  if (shown) {
    next.earlier = shown->earlier;
    next.earlier.push_back(shown->version);
    if (next.earlier.size() > kEarlierVersionsKept) {
      // Drops from the front, the oldest: a parsed list of 20 becomes 21 with the push and loses
      // 5.
      next.earlier.erase(next.earlier.begin(),
                         next.earlier.end() - static_cast<std::ptrdiff_t>(kEarlierVersionsKept));
    }
  }
  return next;
}

std::string record_content(const Record& record) {
  // In this order: the version a reader looks for first.
  nlohmann::ordered_json json = nlohmann::ordered_json::object();
  json[kVersionKey] = record.version;
  if (!record.earlier.empty()) {
    json[kEarlierKey] = record.earlier;
  }
  // With replace, invalid UTF-8 becomes U+FFFD where dump would otherwise throw.
  return json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string record_content(std::string_view version) {
  return record_content(Record{std::string(version), {}});
}

std::optional<Record> parse_record(std::string_view content) {
  // Without exceptions, bad JSON yields a discarded value, which is_object() turns away.
  const nlohmann::json json = nlohmann::json::parse(content, nullptr, /*allow_exceptions=*/false);
  if (!json.is_object()) {
    return std::nullopt;
  }
  const auto version = json.find(kVersionKey);
  if (version == json.end() || !version->is_string()) {
    return std::nullopt;
  }
  Record record{version->get<std::string>(), {}};
  const auto earlier = json.find(kEarlierKey);
  if (earlier != json.end() && earlier->is_array()) {
    // One entry that is no version costs none of the others.
    for (const nlohmann::json& item : *earlier) {
      if (item.is_string()) {
        record.earlier.push_back(item.get<std::string>());
      }
    }
  }
  return record;
}

}  // namespace kib::store

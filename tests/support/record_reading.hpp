// A record read as a person reads it, for the tests and the fuzzer: the version it records as
// shown last, and whether it records a version as shown, last or earlier. Over kib's own reader
// (store/record.hpp), which the hook uses.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "store/record.hpp"

namespace kib_tests {

inline std::optional<std::string> version_in_record(std::string_view content) {
  const std::optional<kib::store::Record> record = kib::store::parse_record(content);
  if (!record) {
    return std::nullopt;
  }
  return record->version;
}

inline bool record_holds(std::string_view content, std::string_view version) {
  const std::optional<kib::store::Record> record = kib::store::parse_record(content);
  return record && record->shows(version);
}

}  // namespace kib_tests

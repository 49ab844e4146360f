// The names and texts of kib's home as people and other tools know them, and what else a home
// holds.
#pragma once

#include <algorithm>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "harness/hook_fixture.hpp"

namespace kib_tests {

inline constexpr std::string_view kMarker = "<zem-primer>";
// The names kib's home holds, as people and other tools know them.
inline constexpr std::string_view kRecordName = fixture::kSentinelFileName;
inline constexpr std::string_view kLockName = "last-seen-version.lock";
// The folder of the marks of sessions told of a failure, where the host gives no data folder.
inline constexpr std::string_view kMarksName = "session-notices";
// How a notice for the person begins.
inline constexpr std::string_view kNoticeStart = R"({"systemMessage":)";
inline constexpr std::string_view kRecord = R"({"version":"9.9.9"})";

// Names in `home` other than the record, its lock file and the sessions' marks, sorted:
// temporary files a write left behind.
inline std::vector<std::string> leftovers_in(const std::filesystem::path& home) {
  std::vector<std::string> names;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(home, error)) {
    const std::string name = entry.path().filename().string();
    if (name != kRecordName && name != kLockName && name != kMarksName) {
      names.push_back(name);
    }
  }
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace kib_tests

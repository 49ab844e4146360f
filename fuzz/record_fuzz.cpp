// Record texts of any bytes: reading one never crashes and agrees with a full parse; a record
// written for any valid UTF-8 version, alone or after another, is read back as recording exactly
// the versions written.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "store/record.hpp"
#include "support/record_reading.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  const std::string_view data(reinterpret_cast<const char*>(bytes), size);
  using kib::store::record_content;
  using kib_tests::record_holds;

  const nlohmann::json tree = nlohmann::json::parse(data, nullptr, /*allow_exceptions=*/false);
  bool expected = tree.is_object() && tree.contains("version") && tree["version"].is_string();
  if (expected && tree["version"] != "9.9.9") {
    // Then only a list of earlier versions can name it, whatever else the list holds.
    const auto earlier = tree.find("earlier_versions");
    bool listed = false;
    if (earlier != tree.end() && earlier->is_array()) {
      for (const nlohmann::json& item : *earlier) {
        listed = listed || item == "9.9.9";
      }
    }
    expected = listed;
  }
  if (record_holds(data, "9.9.9") != expected) {
    std::abort();
  }

  const std::string version(data);
  try {
    (void)nlohmann::json(version).dump();  // throws when the version is not valid UTF-8
  } catch (const nlohmann::json::type_error&) {
    return 0;
  }
  const std::string record = record_content(version);
  if (!record_holds(record, version) || record.find('\n') != std::string::npos) {
    std::abort();
  }
  const std::string later = record_content(kib::store::Record{"9.9.9", {version}});
  if (!record_holds(later, version) || !record_holds(later, "9.9.9") ||
      kib_tests::version_in_record(later) != "9.9.9") {
    std::abort();
  }
  return 0;
}

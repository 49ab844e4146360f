// Sentinel texts of any bytes: reading one never crashes and agrees with a full parse; a record
// written for any valid UTF-8 version is read back as recording exactly that version.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "store/sentinel_store.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  const std::string_view data(reinterpret_cast<const char*>(bytes), size);
  using kib::store::record_holds;
  using kib::store::sentinel_content;

  const nlohmann::json tree = nlohmann::json::parse(data, nullptr, /*allow_exceptions=*/false);
  const bool expected = tree.is_object() && tree.contains("version") &&
                        tree["version"].is_string() && tree["version"] == "9.9.9";
  if (record_holds(data, "9.9.9") != expected) {
    std::abort();
  }

  const std::string version(data);
  try {
    (void)nlohmann::json(version).dump();  // throws when the version is not valid UTF-8
  } catch (const nlohmann::json::type_error&) {
    return 0;
  }
  const std::string record = sentinel_content(version);
  if (!record_holds(record, version) || record.find('\n') != std::string::npos) {
    std::abort();
  }
  return 0;
}

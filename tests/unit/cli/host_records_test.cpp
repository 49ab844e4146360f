// The host's records of installed plugins, read as `claude plugin list` reads them: which folder
// the host runs for each install (a local marketplace's own folder, not the cache's copy), and
// anything else a record may hold, which says nothing.
#include "cli/host_records.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using kib::cli::HostRecords;
using kib::cli::Install;
using kib::cli::installs_of;

// As the host wrote them for `claude plugin marketplace add <folder>` and `claude plugin install`.
const std::string kInstalled = R"({"version":2,"plugins":{"zem@kib-test":[{"scope":"user",
  "installPath":"/h/.claude/plugins/cache/kib-test/zem/0.1.0","version":"0.1.0",
  "installedAt":"2027-01-03T20:24:27.479Z","entryDeclarations":{"strict":true,
  "relativeSource":"./zem"}}],"other@kib-test":[{"scope":"user","installPath":"/o"}]}})";
// The source is a "directory", so the expected folder joins this location with the install's
// relativeSource: "/m/a marketplace" and "./zem" give "/m/a marketplace/zem", not the installPath.
// Here path and installLocation hold the same text, so the row cannot tell which of them is read.
const std::string kLocalMarketplace = R"({"kib-test":{"source":{"source":"directory",
  "path":"/m/a marketplace"},"installLocation":"/m/a marketplace","lastUpdated":"x"}})";
// Settings name a plugin by its whole key, marketplace included: two_scopes reuses this text for
// "zem@m", and both its installs print "-".
const std::string kEnabled = R"({"enabledPlugins":{"zem@kib-test":true}})";

// Installs keep their order, so one string comparison checks count, order and fields together.
std::string described(const std::vector<Install>& installs) {
  std::string text;
  for (const Install& install : installs) {
    // The optional is tested before it is read: on, off, or "-" where no setting names the plugin
    // or its value is no boolean, like "yes" in of_other_types. An empty field keeps its bars, as
    // in "zem@m|user||-|/a".
    text += install.key + "|" + install.scope + "|" + install.version + "|" +
            (install.enabled ? (*install.enabled ? "on" : "off") : "-") + "|" + install.runs_from +
            "\n";
  }
  return text;
}

struct Row {
  const char* name;
  // In order: installed plugins, marketplaces, settings; std::nullopt where there is none.
  HostRecords records;
  std::string expected;
};

class HostRecordsRead : public testing::TestWithParam<Row> {};

TEST_P(HostRecordsRead, NameTheFolderTheHostRuns) {
  EXPECT_EQ(described(installs_of(GetParam().records, "zem")), GetParam().expected);
}

// In of_other_types, an object in place of the array, a key without a marketplace and the bare 1
// give no line, while the object under "zem@n" still counts as an install, its mistyped fields
// left empty. In nested_deep the JSON is well formed, yet its depth alone makes the whole record
// yield nothing.
INSTANTIATE_TEST_SUITE_P(
    Table, HostRecordsRead,
    testing::Values(
        Row{"local_marketplace",
            {kInstalled, kLocalMarketplace, kEnabled},
            "zem@kib-test|user|0.1.0|on|/m/a marketplace/zem\n"},
        Row{"another_marketplace",
            {kInstalled, R"({"kib-test":{"source":{"source":"github","repo":"a/b"}}})",
             R"({"enabledPlugins":{"zem@kib-test":false}})"},
            "zem@kib-test|user|0.1.0|off|/h/.claude/plugins/cache/kib-test/zem/0.1.0\n"},
        Row{"no_marketplaces_nor_settings",
            {kInstalled, std::nullopt, std::nullopt},
            "zem@kib-test|user|0.1.0|-|/h/.claude/plugins/cache/kib-test/zem/0.1.0\n"},
        Row{"two_scopes",
            {R"({"plugins":{"zem@m":[{"scope":"user","installPath":"/a"},)"
             R"({"scope":"project","installPath":"/b","version":"2"}]}})",
             std::nullopt, kEnabled},
            "zem@m|user||-|/a\nzem@m|project|2|-|/b\n"},
        Row{"none_installed", {std::nullopt, kLocalMarketplace, kEnabled}, ""},
        Row{"not_json", {"{\"plugins\":", "[", "nul"}, ""},
        Row{"of_other_types",
            {R"({"plugins":{"zem@m":{"scope":1},"zem":[{"installPath":"/x"}],)"
             R"("zem@n":[1,{"scope":[],"installPath":7}]}})",
             R"({"m":{"source":"directory"}})", R"({"enabledPlugins":{"zem@n":"yes"}})"},
            "zem@n|||-|\n"},
        Row{"nested_deep",
            {R"({"plugins":{"zem@m":[{"installPath":"/a","x":)" + std::string(5000, '[') +
                 std::string(5000, ']') + "}]}}",
             std::nullopt, std::nullopt},
            ""}),
    [](const testing::TestParamInfo<Row>& info) { return std::string(info.param.name); });

}  // namespace

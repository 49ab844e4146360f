// kib doctor's report, as a person and as a program read it: one line a check, a mend after a
// problem only, and JSON that a program parses whatever bytes a path holds.
#include "cli/doctor_report.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace {

using kib::cli::Check;
using kib::cli::Verdict;

const std::vector<Check> kChecks = {
    {"hooks", Verdict::kOk, "registers the hook", "never shown"},
    {"notices", Verdict::kNote, "the host shows them", "never shown either"},
    {"command", Verdict::kProblem, "/p/libexec/kib-hook is not executable", "run: chmod +x x"},
    {"home", Verdict::kProblem, "no home", ""},
};

TEST(DoctorReport, AsTextSaysEachCheckOnALineAndAMendAfterAProblemOnly) {
  EXPECT_EQ(kib::cli::report_as_text("/p", "named", kChecks),
            "plugin: /p (named)\n"
            "ok: hooks: registers the hook\n"
            "note: notices: the host shows them\n"
            "problem: command: /p/libexec/kib-hook is not executable; mend: run: chmod +x x\n"
            "problem: home: no home\n");
}

// A folder whose name would not read plainly on its line (a line end in it) is quoted.
TEST(DoctorReport, AsTextQuotesAFolderThatNeedsIt) {
  EXPECT_EQ(kib::cli::report_as_text("/a b", "named", {}), "plugin: /a b (named)\n");
  EXPECT_EQ(kib::cli::report_as_text("/a\nb", "named", {}), "plugin: \"/a\\nb\" (named)\n");
}

TEST(DoctorReport, AsJsonIsOneObjectAProgramReads) {
  const std::string text = kib::cli::report_as_json("/p", false, kChecks);
  ASSERT_TRUE(text.ends_with("}\n"));
  EXPECT_EQ(text.find('\n'), text.size() - 1);
  const nlohmann::json report = nlohmann::json::parse(text);
  EXPECT_EQ(report["plugin"], "/p");
  EXPECT_EQ(report["ok"], false);
  ASSERT_EQ(report["checks"].size(), kChecks.size());
  EXPECT_EQ(report["checks"][0], nlohmann::json({{"check", "hooks"},
                                                 {"verdict", "ok"},
                                                 {"found", "registers the hook"},
                                                 {"mend", "never shown"}}));
  EXPECT_EQ(report["checks"][2]["verdict"], "problem");
  EXPECT_FALSE(report["checks"][3].contains("mend"));
}

TEST(DoctorReport, AsJsonReplacesBytesThatAreNotUtf8) {
  const std::string text =
      kib::cli::report_as_json("/p", true, {{"home", Verdict::kOk, "caf\xE9", ""}});
  const nlohmann::json report = nlohmann::json::parse(text);
  EXPECT_EQ(report["checks"][0]["found"], "caf\xEF\xBF\xBD");
  EXPECT_EQ(report["ok"], true);
}

}  // namespace

// `kib primer status|show|reset` on the real binary.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/golden_primer.hpp"
#include "support/kib_home.hpp"

namespace {

using fixture::ProcessResult;

class PrimerCommand : public kib_tests::KibHome {
 protected:
  std::string status() const {
    const ProcessResult out = kib({"primer", "status"});
    EXPECT_EQ(out.status.code(), 0) << out.err;
    EXPECT_EQ(out.err, "");
    return out.out;
  }
  std::string expected_status(std::string_view recorded, std::string_view offers) const {
    std::string text = "home: ";
    text += fixture::utf8(home());
    text += "\ncurrent version: 9.9.9\nrecorded version: ";
    text += recorded;
    text += "\nnext top-level call offers the primer: ";
    text += offers;
    text += "\n";
    return text;
  }
};

TEST_F(PrimerCommand, StatusFollowsTheRecordThroughAFirstRunAndAReset) {
  EXPECT_EQ(status(), expected_status("none", "yes"));
  EXPECT_FALSE(std::filesystem::exists(home())) << "status must not create the home";
  ASSERT_TRUE(emitted(hook("{}")));
  EXPECT_EQ(status(), expected_status("9.9.9", "no (this version's primer was shown)"));

  const ProcessResult reset = kib({"primer", "reset"});
  EXPECT_EQ(reset.status.code(), 0) << reset.err;
  EXPECT_EQ(reset.err, "");
  EXPECT_EQ(status(), expected_status("none", "yes"));
  // The next call primes again, the one after is quiet.
  EXPECT_TRUE(emitted(hook("{}")));
  EXPECT_FALSE(emitted(hook("{}")));
}

// Status asks the system whether a call could create its files, and creates none to find out:
// the home and the call log's folder keep their entries and their times.
TEST_F(PrimerCommand, StatusChangesNoFolder) {
  const std::filesystem::path logs = dir_.path() / "logs";
  std::filesystem::create_directories(home());
  std::filesystem::create_directories(logs);
  const auto look = [&] {
    std::vector<std::string> seen;
    for (const std::filesystem::path& folder : {home(), logs}) {
      seen.push_back(
          std::to_string(std::filesystem::last_write_time(folder).time_since_epoch().count()));
      for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        seen.push_back(fixture::utf8(entry.path()));
      }
    }
    return seen;
  };
  const std::vector<std::string> before = look();
  const ProcessResult out =
      kib({"primer", "status"}, "", {{"KIB_LOG", fixture::utf8(logs / "calls.log")}});
  EXPECT_EQ(out.status.code(), 0) << out.err;
  EXPECT_NE(out.out.find("next top-level call offers the primer: yes\n"), std::string::npos)
      << out.out;
  EXPECT_NE(out.out.find("call log: " + fixture::utf8(logs / "calls.log") + "\n"),
            std::string::npos)
      << out.out;
  EXPECT_EQ(look(), before);
}

TEST_F(PrimerCommand, StatusTellsAnOlderRecordFromTheCurrentVersion) {
  ASSERT_TRUE(emitted(hook("{}", {{"ZEM_OVERRIDE_PKG_VERSION", "9.9.8"}})));
  EXPECT_EQ(status(), expected_status("9.9.8", "yes"));
}

// Every version the record keeps is shown, each where it can be read: one that is not plain text
// (a line end, a quote, a space at its end) is shown quoted, so a line stays a line.
TEST_F(PrimerCommand, StatusShowsEveryRecordedVersionOnItsLine) {
  std::filesystem::create_directories(home());
  fixture::write_file(record_file(),
                      R"({"version":"2.0\nrc","earlier_versions":["1.0","1.1 ","say \"1.2\""]})");
  EXPECT_EQ(status(), expected_status(R"("2.0\nrc")"
                                      "\n"
                                      R"(earlier versions: 1.0 "1.1 " "say \"1.2\"")",
                                      "yes"));
}

TEST_F(PrimerCommand, ResetSucceedsWhenNothingIsRecorded) {
  for (int round = 0; round < 2; ++round) {
    const ProcessResult out = kib({"primer", "reset"});
    EXPECT_EQ(out.status.code(), 0) << out.err;
    EXPECT_FALSE(std::filesystem::exists(home())) << "reset must not create the home";
  }
}

TEST_F(PrimerCommand, ResetClearsWhatADeadWriterLeft) {
  ASSERT_TRUE(emitted(hook("{}")));
  fixture::write_file(home() / ".last-seen-version.json.Ab3dE9.kib-tmp", "{\"vers");
  EXPECT_EQ(kib({"primer", "reset"}).status.code(), 0);
  EXPECT_EQ(leftovers(), std::vector<std::string>{});
  EXPECT_FALSE(std::filesystem::exists(record_file()));
}

// A folder at the record's name is no record of kib's: status says it cannot be read and answers
// the question (exit 0); reset removes only a file, so it says what it found and leaves it.
TEST_F(PrimerCommand, AFolderInTheRecordsPlaceIsReportedAndLeftAlone) {
  std::filesystem::create_directories(record_file());
  EXPECT_EQ(status(), expected_status("unknown (the record cannot be read)",
                                      "no: cannot read " + fixture::utf8(record_file()) +
                                          ": it is not a regular file"));
  const ProcessResult out = kib({"primer", "reset"});
  EXPECT_EQ(out.status.code(), 1);
  EXPECT_EQ(out.out, "");
  EXPECT_TRUE(
      out.err.starts_with("kib primer reset: cannot remove " + fixture::utf8(record_file())))
      << out.err;
  EXPECT_TRUE(std::filesystem::is_directory(record_file())) << "reset removed a folder";
}

TEST_F(PrimerCommand, ShowPrintsThePrimerAsPlainText) {
  const ProcessResult out = kib({"primer", "show"});
  EXPECT_EQ(out.status.code(), 0);
  EXPECT_EQ(out.out, std::string(kib_tests::kGoldenPrimer) + "\n");
  EXPECT_FALSE(std::filesystem::exists(home()));
}

TEST_F(PrimerCommand, WithoutAHomeStatusAndResetFailWithOneLine) {
  for (const char* command : {"status", "reset"}) {
    const ProcessResult out =
        kib({"primer", command}, "",
            {{"ZEM_HOME", std::nullopt}, {"HOME", std::nullopt}, {"USERPROFILE", std::nullopt}});
    EXPECT_EQ(out.status.code(), 1) << command;
    EXPECT_EQ(out.out, "") << command;
    EXPECT_EQ(out.err, "kib primer " + std::string(command) +
                           ": cannot locate the home: ZEM_HOME, HOME and USERPROFILE are unset\n");
  }
}

TEST_F(PrimerCommand, UsageErrorsExit64) {
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"primer"}, {"primer", "stats"}, {"primer", "status", "now"}, {"primer", "--reset"}}) {
    const ProcessResult out = kib(args);
    EXPECT_EQ(out.status.code(), 64) << testing::PrintToString(args);
    EXPECT_NE(out.err.find("usage: kib <command>"), std::string::npos) << out.err;
    EXPECT_EQ(out.out, "");
  }
}

}  // namespace

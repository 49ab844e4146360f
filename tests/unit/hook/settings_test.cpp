#include "hook/settings.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace {

using kib::hook::HookSettings;
using kib::hook::settings_from;

HookSettings settings_with(std::map<std::string, std::string> env) {
  return settings_from(
      [&env](const char* name) -> std::optional<std::string> {
        auto found = env.find(name);
        if (found == env.end()) {
          return std::nullopt;
        }
        return found->second;
      },
      "0.1.0");
}

// An absolute path on this system: "/name", or "C:/name" where paths start with a drive.
std::string absolute(const std::string& name) {
#if defined(_WIN32)
  return "C:/" + name;
#else
  return "/" + name;
#endif
}

// Which home the environment names: ZEM_HOME as it is, else .zem in HOME, else in USERPROFILE;
// an empty variable names nothing; the first variable that names a home decides, so a relative
// one is refused, not passed over.
TEST(Settings, TheEnvironmentNamesTheHome) {
  const struct Row {
    std::map<std::string, std::string> env;
    std::optional<std::filesystem::path> home;
    bool with_parents;  // ZEM_HOME's folders are made; .zem only inside a folder that exists
    std::string problem;
  } rows[] = {
      {{{"ZEM_HOME", absolute("z")}, {"HOME", absolute("h")}}, absolute("z"), true, ""},
      {{{"HOME", absolute("h")}, {"USERPROFILE", absolute("u")}},
       std::filesystem::path(absolute("h")) / ".zem",
       false,
       ""},
      {{{"USERPROFILE", absolute("u")}}, std::filesystem::path(absolute("u")) / ".zem", false, ""},
      {{{"ZEM_HOME", ""}, {"HOME", ""}, {"USERPROFILE", absolute("u")}},
       std::filesystem::path(absolute("u")) / ".zem",
       false,
       ""},
      {{}, std::nullopt, false, "cannot locate the home: ZEM_HOME, HOME and USERPROFILE are unset"},
      {{{"ZEM_HOME", "~/.zem"}, {"HOME", absolute("h")}},
       std::nullopt,
       false,
       R"(cannot use the home: ZEM_HOME is not an absolute path: "~/.zem")"},
      {{{"HOME", "h"}, {"USERPROFILE", absolute("u")}},
       std::nullopt,
       false,
       R"(cannot use the home: HOME is not an absolute path: "h")"},
      {{{"USERPROFILE", "."}},
       std::nullopt,
       false,
       R"(cannot use the home: USERPROFILE is not an absolute path: ".")"},
      // Shown escaped, so that the diagnostic stays one line.
      {{{"ZEM_HOME", "a\nb"}},
       std::nullopt,
       false,
       R"(cannot use the home: ZEM_HOME is not an absolute path: "a\nb")"},
  };
  for (const Row& row : rows) {
    const HookSettings settings = settings_with(row.env);
    const std::string shown = testing::PrintToString(row.env);
    if (row.home) {
      ASSERT_TRUE(settings.home) << shown << settings.home.failure().why;
      EXPECT_EQ(*settings.home, *row.home) << shown;
    } else {
      ASSERT_FALSE(settings.home) << shown;
      EXPECT_EQ(settings.home.failure().why, row.problem) << shown;
    }
    if (row.home) {
      EXPECT_EQ(settings.home_with_parents, row.with_parents) << shown;
    }
  }
}

TEST(Settings, OverrideVersionWhenSetAndNotEmpty) {
  EXPECT_EQ(settings_with({{"ZEM_OVERRIDE_PKG_VERSION", "9.9.9"}}).version, "9.9.9");
  EXPECT_EQ(settings_with({{"ZEM_OVERRIDE_PKG_VERSION", ""}}).version, "0.1.0");
  EXPECT_EQ(settings_with({}).version, "0.1.0");
}

TEST(Settings, OverrideThatIsNotUtf8IsMadeValid) {
  EXPECT_EQ(settings_with({{"ZEM_OVERRIDE_PKG_VERSION", "1.\xFF"}}).version, "1.\xEF\xBF\xBD");
}

TEST(Settings, EchoCommuneOnlyWhenNotEmpty) {
  EXPECT_TRUE(settings_with({{"KIB_ECHO_COMMUNE", "1"}}).echo_commune);
  EXPECT_TRUE(settings_with({{"KIB_ECHO_COMMUNE", "0"}}).echo_commune);
  EXPECT_FALSE(settings_with({{"KIB_ECHO_COMMUNE", ""}}).echo_commune);
  EXPECT_FALSE(settings_with({}).echo_commune);
}

// A call log only where KIB_LOG names one, and only an absolute one: a log asked for and refused
// is told from none asked for.
TEST(Settings, KibLogNamesTheCallLog) {
  const struct Row {
    std::map<std::string, std::string> env;
    std::optional<std::filesystem::path> log;
    std::string refused;  // empty: not refused
  } rows[] = {
      {{}, std::nullopt, ""},
      {{{"KIB_LOG", ""}}, std::nullopt, ""},
      {{{"KIB_LOG", absolute("calls.log")}}, absolute("calls.log"), ""},
      {{{"KIB_LOG", "calls.log"}}, std::nullopt, R"(KIB_LOG is not an absolute path: "calls.log")"},
  };
  for (const Row& row : rows) {
    const HookSettings settings = settings_with(row.env);
    const std::string shown = testing::PrintToString(row.env);
    ASSERT_EQ(settings.log.ok(), row.refused.empty()) << shown;
    if (!settings.log) {
      EXPECT_EQ(settings.log.failure().why, row.refused) << shown;
    }
    const std::filesystem::path* file = settings.log_file();
    ASSERT_EQ(file != nullptr, row.log.has_value()) << shown;
    if (file != nullptr) {
      EXPECT_EQ(*file, *row.log) << shown;
    }
  }
}

}  // namespace

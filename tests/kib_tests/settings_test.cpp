/*
 * Checks how settings_from turns environment variables into a home, a version and the echo flag.
 * The tests pass a lookup over a map in place of the process environment, so variables set on the
 * machine cannot change a result. A home that cannot be used shows up as an empty optional plus a
 * one-line problem text.
 */
#include "hook/settings.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace {

using kib::hook::HookSettings;
using kib::hook::settings_from;

// The lookup borrows env, which lives until this function returns, so it is valid only during the
// settings_from call.
HookSettings settings_with(std::map<std::string, std::string> env) {
  return settings_from(
      [&env](const char* name) -> std::optional<std::string> {
        auto found = env.find(name);
        if (found == env.end()) {
          // Unset is nullopt, while a variable set to "" comes back as an empty string;
          // settings_from gets to see the difference.
          return std::nullopt;
        }
        return found->second;
      },
      "0.1.0");
}

// An absolute path on this system: "/name", or "C:/name" where paths start with a drive.
std::string absolute(const std::string& name) {
#if defined(_WIN32)
  // Without the drive, "/name" is not an absolute path to std::filesystem on Windows and the home
  // would be refused.
  return "C:/" + name;
#else
  return "/" + name;
#endif
}

// ZEM_HOME is taken as the home itself, with no ".zem" appended, unlike the other two variables.
TEST(Settings, ZemHomeWinsOverHome) {
  const HookSettings settings =
      settings_with({{"ZEM_HOME", absolute("z")}, {"HOME", absolute("h")}});
  EXPECT_EQ(settings.home, absolute("z"));
  EXPECT_TRUE(settings.home_with_parents);
}

TEST(Settings, HomeThenUserprofileGiveDotZem) {
  const std::filesystem::path h = absolute("h");
  const std::filesystem::path u = absolute("u");
  EXPECT_EQ(settings_with({{"HOME", absolute("h")}, {"USERPROFILE", absolute("u")}}).home,
            h / ".zem");
  EXPECT_EQ(settings_with({{"USERPROFILE", absolute("u")}}).home, u / ".zem");
  // Empty values count as unset here, so the choice falls through to USERPROFILE.
  const HookSettings settings =
      settings_with({{"ZEM_HOME", ""}, {"HOME", ""}, {"USERPROFILE", absolute("u")}});
  EXPECT_EQ(settings.home, u / ".zem");
  EXPECT_FALSE(settings.home_with_parents) << ".zem is made only inside a folder that exists";
}

TEST(Settings, NoHomeAtAll) {
  const HookSettings settings = settings_with({});
  EXPECT_EQ(settings.home, std::nullopt);
  EXPECT_EQ(settings.home_problem,
            "cannot locate the home: ZEM_HOME, HOME and USERPROFILE are unset");
}

// The first variable that names a home decides: a relative one is refused, not passed over.
TEST(Settings, ARelativeHomeIsRefused) {
  // A tilde is not expanded, so "~/.zem" is a relative path. The first two rows also set a later
  // variable to an absolute path, which must not rescue the result.
  const struct {
    std::map<std::string, std::string> env;
    std::string problem;
  } cases[] = {
      {{{"ZEM_HOME", "~/.zem"}, {"HOME", absolute("h")}},
       R"(cannot use the home: ZEM_HOME is not an absolute path: "~/.zem")"},
      {{{"HOME", "h"}, {"USERPROFILE", absolute("u")}},
       R"(cannot use the home: HOME is not an absolute path: "h")"},
      {{{"USERPROFILE", "."}}, R"(cannot use the home: USERPROFILE is not an absolute path: ".")"},
      // Shown escaped, so that the diagnostic stays one line.
      {{{"ZEM_HOME", "a\nb"}}, R"(cannot use the home: ZEM_HOME is not an absolute path: "a\nb")"},
  };
  for (const auto& row : cases) {
    const HookSettings settings = settings_with(row.env);
    EXPECT_EQ(settings.home, std::nullopt) << row.problem;
    EXPECT_EQ(settings.home_problem, row.problem);
  }
}

// The "0.1.0" expected here is the fallback that settings_with passes in.
TEST(Settings, OverrideVersionWhenSetAndNotEmpty) {
  EXPECT_EQ(settings_with({{"ZEM_OVERRIDE_PKG_VERSION", "9.9.9"}}).version, "9.9.9");
  EXPECT_EQ(settings_with({{"ZEM_OVERRIDE_PKG_VERSION", ""}}).version, "0.1.0");
  EXPECT_EQ(settings_with({}).version, "0.1.0");
}

// The byte FF cannot occur in UTF-8 and is replaced by U+FFFD, so the three bytes of "1.\xFF"
// become five.
TEST(Settings, OverrideThatIsNotUtf8IsMadeValid) {
  EXPECT_EQ(settings_with({{"ZEM_OVERRIDE_PKG_VERSION", "1.\xFF"}}).version, "1.\xEF\xBF\xBD");
}

// The text is not read as a boolean: "0" switches the flag on just as "1" does.
TEST(Settings, EchoCommuneOnlyWhenNotEmpty) {
  EXPECT_TRUE(settings_with({{"KIB_ECHO_COMMUNE", "1"}}).echo_commune);
  EXPECT_TRUE(settings_with({{"KIB_ECHO_COMMUNE", "0"}}).echo_commune);
  EXPECT_FALSE(settings_with({{"KIB_ECHO_COMMUNE", ""}}).echo_commune);
  EXPECT_FALSE(settings_with({}).echo_commune);
}

}  // namespace

#include "hook/settings.hpp"

#include <gtest/gtest.h>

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

TEST(Settings, ZemHomeWinsOverHome) {
  EXPECT_EQ(settings_with({{"ZEM_HOME", "/z"}, {"HOME", "/h"}}).home, "/z");
}

TEST(Settings, HomeThenUserprofileGiveDotZem) {
  EXPECT_EQ(settings_with({{"HOME", "/h"}, {"USERPROFILE", "/u"}}).home, "/h/.zem");
  EXPECT_EQ(settings_with({{"USERPROFILE", "/u"}}).home, "/u/.zem");
  EXPECT_EQ(settings_with({{"ZEM_HOME", ""}, {"HOME", ""}, {"USERPROFILE", "/u"}}).home, "/u/.zem");
}

TEST(Settings, NoHomeAtAll) {
  EXPECT_EQ(settings_with({}).home, std::nullopt);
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

}  // namespace

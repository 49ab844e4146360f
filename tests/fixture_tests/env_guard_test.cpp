/*
 * Checks that EnvGuard replaces three environment variables for one scope and then puts back
 * exactly what was there, a missing variable included. A test seeds the variables with set_all,
 * opens a guard in an inner scope, and reads them with get_env once the scope has closed, since
 * the restoring happens in the guard's destructor. The fixture puts the test process's own values
 * back afterwards, so a test may leave the seeded ones behind. The last test covers TempDir alone.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

#include "fixture_tests/env_guard_test.hpp"
#include "harness/hook_fixture.hpp"

namespace {

using fixture::EnvGuard;
using fixture::get_env;
using fixture::set_env;
using fixture::unset_env;
using fixture_tests::EnvGuardTest;
using fixture_tests::kGuarded;

TEST_F(EnvGuardTest, SetsThenRestoresSetVariables) {
  set_all("/old/home", "/old/root", "1.2.3");
  {
    EnvGuard guard("/tmp/h", "/tmp/r", std::string("9.9.9"));
    EXPECT_EQ(get_env("ZEM_HOME"), "/tmp/h");
    EXPECT_EQ(get_env("CLAUDE_PLUGIN_ROOT"), "/tmp/r");
    EXPECT_EQ(get_env("ZEM_OVERRIDE_PKG_VERSION"), "9.9.9");
  }
  EXPECT_EQ(get_env("ZEM_HOME"), "/old/home");
  EXPECT_EQ(get_env("CLAUDE_PLUGIN_ROOT"), "/old/root");
  EXPECT_EQ(get_env("ZEM_OVERRIDE_PKG_VERSION"), "1.2.3");
}

TEST_F(EnvGuardTest, RemovesVariablesThatWereUnset) {
  // Starting from unset, a guard that put back an empty string would fail below: an optional
  // holding "" does not equal nullopt.
  set_all(std::nullopt, std::nullopt, std::nullopt);
  { EnvGuard guard("/tmp/h", "/tmp/r", std::string("9.9.9")); }
  for (const char* name : kGuarded) {
    EXPECT_EQ(get_env(name), std::nullopt) << name;
  }
}

TEST_F(EnvGuardTest, NoVersionRemovesTheOverrideForItsScope) {
  // The seeded 1.2.3 matters: no version has to mean "unset within the scope", not "leave the
  // outer value alone".
  set_all(std::nullopt, std::nullopt, "1.2.3");
  {
    EnvGuard guard("/tmp/h", "/tmp/r", std::nullopt);
    EXPECT_EQ(get_env("ZEM_OVERRIDE_PKG_VERSION"), std::nullopt);
  }
  EXPECT_EQ(get_env("ZEM_OVERRIDE_PKG_VERSION"), "1.2.3");
}

// Values beyond ASCII, and an unpaired surrogate (kept as WTF-8: bytes that are not UTF-8 on
// POSIX, a lone UTF-16 unit on Windows), come back exactly as they were.
TEST_F(EnvGuardTest, RestoresValuesBeyondAsciiExactly) {
  const std::string home = "C:\\Users\\Zo\xC3\xAB \xE5\xAE\xB6\\.zem";
  // The bytes ED A0 80 encode U+D800, a high surrogate with no low one after it.
  const std::string lone_surrogate = "x\xED\xA0\x80y";
  set_all(home, lone_surrogate, "\xF0\x9F\x90\x9F");
  { EnvGuard guard("/tmp/h", "/tmp/r", std::string("9.9.9")); }
  EXPECT_EQ(get_env("ZEM_HOME"), home);
  EXPECT_EQ(get_env("CLAUDE_PLUGIN_ROOT"), lone_surrogate);
  EXPECT_EQ(get_env("ZEM_OVERRIDE_PKG_VERSION"), "\xF0\x9F\x90\x9F");
}

TEST_F(EnvGuardTest, RestoresWhenTheScopeFails) {
  set_all("/old/home", std::nullopt, std::nullopt);
  try {
    EnvGuard guard("/tmp/h", "/tmp/r", std::string("9.9.9"));
    // The throw unwinds the guard before the handler is entered, so the checks below already see
    // the restored values.
    fixture::fail("boom");
  } catch (const fixture::ScenarioFailure&) {
  }
  EXPECT_EQ(get_env("ZEM_HOME"), "/old/home");
  EXPECT_EQ(get_env("CLAUDE_PLUGIN_ROOT"), std::nullopt);
}

TEST_F(EnvGuardTest, FailingScenarioReleasesEverythingInReverseOrder) {
  set_all(std::nullopt, std::nullopt, std::nullopt);
  std::filesystem::path home;
  try {
    // Locals are destroyed in reverse: the guard restores the variables, the folder goes, and the
    // lock is released last, so no other holder of the lock sees a half-restored environment.
    std::lock_guard hold(fixture::ENV_LOCK);
    fixture::TempDir tmp;
    home = tmp.path();
    EnvGuard guard(tmp.path(), tmp.path(), std::string("9.9.9"));
    // Gives the folder contents, so removing it has to be recursive.
    std::filesystem::create_directory(tmp.path() / "kibery");
    fixture::write_sentinel_file(tmp.path(), "9.9.9");
    fixture::fail("scenario failed");
  } catch (const fixture::ScenarioFailure& failure) {
    EXPECT_STREQ(failure.what(), "scenario failed");
  }
  EXPECT_FALSE(std::filesystem::exists(home)) << home;
  EXPECT_EQ(get_env("ZEM_HOME"), std::nullopt);
  // The lock is usable again by the next scenario.
  EXPECT_TRUE(fixture::ENV_LOCK.try_lock());
  fixture::ENV_LOCK.unlock();
}

TEST(TempDirTest, IsFreshEmptyAndNamedTmpWithSixCharacters) {
  fixture::TempDir a;
  fixture::TempDir b;
  EXPECT_NE(a.path(), b.path());
  // (The system's name for the folder may end in a separator.)
  EXPECT_EQ(a.path().parent_path(), (std::filesystem::temp_directory_path() / "x").parent_path());
  const std::string name = a.path().filename().string();
  // Ten is ".tmp" plus six characters. A fatal check, because substr(4) throws on a name shorter
  // than four.
  ASSERT_EQ(name.size(), 10U);
  EXPECT_EQ(name.substr(0, 4), ".tmp");
  for (char c : name.substr(4)) {
    EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c))) << name;
  }
  EXPECT_TRUE(std::filesystem::is_empty(a.path()));
}

}  // namespace

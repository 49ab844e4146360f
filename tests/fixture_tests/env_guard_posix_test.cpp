// EnvGuard with values that only POSIX can hold: bytes that are no text in any encoding.
#include <gtest/gtest.h>

#include <string>

#include "fixture_tests/env_guard_test.hpp"
#include "harness/hook_fixture.hpp"

namespace {

using fixture::EnvGuard;
using fixture::get_env;

using fixture_tests::EnvGuardTest;

TEST_F(EnvGuardTest, RestoresValuesThatAreNotUtf8ByteForByte) {
  const std::string raw = "/home/\xFF\xFE-user";
  set_all(raw, "x\xC0\x80", std::nullopt);
  { EnvGuard guard("/tmp/h", "/tmp/r", std::string("9.9.9")); }
  EXPECT_EQ(get_env("ZEM_HOME"), raw);
  EXPECT_EQ(get_env("CLAUDE_PLUGIN_ROOT"), "x\xC0\x80");
}

}  // namespace

// The fixture of EnvGuard's tests: the three guarded variables set to chosen values for one
// test, and what the test process had put back after it.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "harness/platform.hpp"

namespace fixture_tests {

inline const char* const kGuarded[] = {"ZEM_HOME", "CLAUDE_PLUGIN_ROOT",
                                       "ZEM_OVERRIDE_PKG_VERSION"};

class EnvGuardTest : public testing::Test {
 protected:
  static void set_all(const std::optional<std::string>& home,
                      const std::optional<std::string>& root,
                      const std::optional<std::string>& version) {
    const std::optional<std::string>* values[] = {&home, &root, &version};
    for (int i = 0; i < 3; ++i) {
      *values[i] ? fixture::set_env(kGuarded[i], **values[i]) : fixture::unset_env(kGuarded[i]);
    }
  }

 private:
  // What the test process had, put back after each test.
  fixture::ScopedEnv outer_{{{kGuarded[0], fixture::get_env(kGuarded[0])},
                             {kGuarded[1], fixture::get_env(kGuarded[1])},
                             {kGuarded[2], fixture::get_env(kGuarded[2])}}};
};

}  // namespace fixture_tests

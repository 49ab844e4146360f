// The runner, against fake_kib: this executable's built_kib_path() names it, and
// FAKE_KIB_FAULT (set through ExtraEnv) chooses what it does.
#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <sstream>
#include <string>

#include "harness/hook_fixture.hpp"

namespace {

using fixture::ExtraEnv;
using fixture::get_env;
using fixture::HookOutput;
using fixture::run_hook_check;
using fixture::set_env;
using fixture::TempDir;
using fixture::unset_env;

// Splits at the first '=', so A=b=c gives A the value b=c. A name that occurs twice keeps its last
// value.
std::map<std::string, std::string> parse_env_dump(const std::string& dump) {
  std::map<std::string, std::string> env;
  std::istringstream lines(dump);
  std::string line;
  while (std::getline(lines, line)) {
    const std::size_t eq = line.find('=');
    env[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return env;
}

// Holds ENV_LOCK for the whole of each test, since the tests change the process's environment and
// the runner's child inherits from it.
class RunHookCheck : public testing::Test {
 protected:
  // Runs fake_kib in its dump_env mode and returns the environment the child saw. The fault pair
  // goes in front, so the caller's pairs keep their order and apply after it.
  std::map<std::string, std::string> child_env(ExtraEnv extra = {}) {
    extra.insert(extra.begin(), {"FAKE_KIB_FAULT", "dump_env"});
    const HookOutput out = run_hook_check(home_.path(), "{}", extra);
    EXPECT_TRUE(out.status.success()) << out.status.describe();
    return parse_env_dump(out.stdout_bytes);
  }

  // Declared before home_ and so destroyed after it: the folder is gone before the lock is free.
  std::lock_guard<std::mutex> hold_{fixture::ENV_LOCK};
  TempDir home_;
};

TEST_F(RunHookCheck, AppliesTheFixedChanges) {
  // Outer values that differ from the expected ones show that the runner replaces them, rather
  // than only filling in what is missing.
  fixture::ScopedEnv outer({{"HOME", "/outer/home"}, {"ZEM_OVERRIDE_PKG_VERSION", "1.0.0"}});
  const auto env = child_env();
  const std::string home = fixture::utf8(home_.path());
  for (const char* name : {"ZEM_HOME", "CLAUDE_PLUGIN_ROOT", "HOME", "USERPROFILE"}) {
    EXPECT_EQ(env.at(name), home) << name;
  }
  EXPECT_EQ(env.at("ZEM_OVERRIDE_PKG_VERSION"), "9.9.9");
  EXPECT_EQ(env.at("ZEM_TRAMPOLINE_GUARD"), "1");
  // The test process's own HOME is never changed.
  EXPECT_EQ(get_env("HOME"), "/outer/home");
}

TEST_F(RunHookCheck, OuterKibVariablesNeverReachTheChild) {
  // The unrelated variable guards the other side: the child must inherit the rest of the
  // environment, not start from an empty one.
  fixture::ScopedEnv outer({{"KIB_ECHO_COMMUNE", "1"},
                            {"KIB_SESSION_ID", "s"},
                            {"KIB_HANDOFF_CHILD", "1"},
                            {"KIB_SKIP_RESUME", "1"},
                            {"UNRELATED_VARIABLE", "kept"}});
  const auto env = child_env();
  for (const char* name :
       {"KIB_ECHO_COMMUNE", "KIB_SESSION_ID", "KIB_HANDOFF_CHILD", "KIB_SKIP_RESUME"}) {
    // Counts the name, because a variable that is present but empty would be a failure too.
    EXPECT_EQ(env.count(name), 0U) << name;
  }
  EXPECT_EQ(env.at("UNRELATED_VARIABLE"), "kept");
}

TEST_F(RunHookCheck, ExtraEnvOverridesARemovalAndASetting) {
  // The runner normally removes the first of these and sets the second, so both checks pass only
  // if the extra pairs are applied after the fixed changes.
  const auto env = child_env({{"KIB_ECHO_COMMUNE", "1"}, {"HOME", "/elsewhere"}});
  EXPECT_EQ(env.at("KIB_ECHO_COMMUNE"), "1");
  EXPECT_EQ(env.at("HOME"), "/elsewhere");
}

TEST_F(RunHookCheck, ExtraEnvPairsApplyInOrder) {
  const auto env = child_env({{"KIB_SESSION_ID", "first"}, {"KIB_SESSION_ID", "last"}});
  EXPECT_EQ(env.at("KIB_SESSION_ID"), "last");
}

TEST_F(RunHookCheck, NonZeroExitIsHandedBackNotJudged) {
  // A failing child must not make the runner throw; the caller gets the status and decides.
  const HookOutput out = run_hook_check(home_.path(), "{}", {{"FAKE_KIB_FAULT", "exit_1"}});
  EXPECT_FALSE(out.status.success());
  EXPECT_EQ(out.status.code(), 1);
  EXPECT_EQ(out.status.describe(), "exit status: 1");
}

TEST_F(RunHookCheck, KilledChildIsDescribed) {
  const HookOutput out = run_hook_check(home_.path(), "{}", {{"FAKE_KIB_FAULT", "killed"}});
  EXPECT_FALSE(out.status.success());
  EXPECT_EQ(out.status.describe(), fixture::killed_description());
}

TEST_F(RunHookCheck, ChildThatNeverReadsALargeInputStillYieldsOutput) {
  // 16 << 20 is 16,777,216 bytes, far more than a pipe usually buffers. The input can't all be
  // delivered to a child that ignores it, and that must not cost the caller the child's output.
  const std::string payload(16 << 20, 'p');
  const HookOutput out =
      run_hook_check(home_.path(), payload, {{"FAKE_KIB_FAULT", "no_stdin_read"}});
  EXPECT_TRUE(out.status.success());
  EXPECT_NE(out.stdout_bytes.find("<zem-primer>"), std::string::npos);
}

TEST_F(RunHookCheck, FloodOnBothStreamsIsCapturedInFull) {
  const HookOutput out = run_hook_check(home_.path(), "{}", {{"FAKE_KIB_FAULT", "flood"}});
  EXPECT_TRUE(out.status.success());
  EXPECT_EQ(out.stderr_bytes.size(), 8192U * 1024U);
  // Only a lower bound, because standard output carries the primer text on top of the 8,388,608
  // bytes of flood.
  EXPECT_GT(out.stdout_bytes.size(), 8192U * 1024U);
  EXPECT_NE(out.stdout_bytes.find("<zem-primer>"), std::string::npos);
}

TEST_F(RunHookCheck, FloodWhileALargeInputWaitsUnread) {
  // With 64 MiB of input stuck and both output streams filling, a runner that finished one stream
  // before serving the next could wait forever.
  const std::string payload(64 << 20, 'p');
  const HookOutput out =
      run_hook_check(home_.path(), payload, {{"FAKE_KIB_FAULT", "flood,no_stdin_read"}});
  EXPECT_TRUE(out.status.success()) << out.status.describe();
  EXPECT_EQ(out.stderr_bytes.size(), 8192U * 1024U);
  EXPECT_NE(out.stdout_bytes.find("<zem-primer>"), std::string::npos);
}

TEST_F(RunHookCheck, PayloadBytesArriveUnchanged) {
  // fake_kib writes back every byte it read: a payload cut, padded or translated would differ.
  std::string every_byte;
  // The counter is an int because an unsigned char wraps from 255 to 0 and the loop would never
  // end.
  for (int byte = 0; byte < 256; ++byte) {
    every_byte += static_cast<char>(byte);
  }
  // The line-end row holds bytes that Windows text mode would alter: CR LF pairs, a lone line feed
  // and 0x1A, which ends text input there. The last row is 1,048,576 + 256 = 1,048,832 bytes long.
  const struct {
    const char* label;
    std::string payload;
  } cases[] = {
      {"json", R"({"session_id":"s","agent_id":"a"})"},       {"empty", ""},
      {"line_ends_and_ctrl_z", "{}\r\n\n\x1A{}\r"},           {"every_byte", every_byte},
      {"a_mebibyte", std::string(1 << 20, 'p') + every_byte},
  };
  for (const auto& [label, payload] : cases) {
    const HookOutput out =
        run_hook_check(home_.path(), payload, {{"FAKE_KIB_FAULT", "echo_payload"}});
    EXPECT_TRUE(out.status.success()) << label << ": " << out.status.describe();
    // Compared inside EXPECT_TRUE so that a mismatch reports two sizes instead of printing up to a
    // mebibyte of payload.
    EXPECT_TRUE(out.stdout_bytes == payload)
        << label << ": " << out.stdout_bytes.size() << " bytes came back of " << payload.size();
  }
}

}  // namespace

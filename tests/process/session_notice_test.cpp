// What a person must mend reaches them once a session, as the host's `systemMessage`: the first
// call of a session with such a failure answers with the notice, the others with nothing, and a
// new session is told again. A moment's failure, a subagent's call and an echo-commune call tell
// nothing; without the host's session and data folder nothing does.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "session_ids.hpp"
#include "support/kib_home.hpp"

namespace {

namespace fs = std::filesystem;
using fixture::EnvChange;
using fixture::ProcessResult;

class SessionNotice : public kib_tests::KibHome {
 public:
  using kib_tests::KibHome::record_file;
  fs::path the_home() const { return home(); }

 protected:
  fs::path data() const { return dir_.path() / "plugin data"; }
  ProcessResult call(const std::string& session, const std::vector<EnvChange>& extra,
                     std::string_view payload = "{}") const {
    std::vector<EnvChange> env{{"CLAUDE_CODE_SESSION_ID", session},
                               {"CLAUDE_PLUGIN_DATA", fixture::utf8(data())}};
    env.insert(env.end(), extra.begin(), extra.end());
    return hook(payload, env);
  }
};

struct Failure {
  const char* name;
  std::function<std::vector<EnvChange>(const SessionNotice&, const fs::path& dir)> sets_up;
  const char* says;  // what the notice holds
};

class SessionNoticeFor : public SessionNotice, public testing::WithParamInterface<Failure> {};

TEST_P(SessionNoticeFor, TellsTheSessionOnce) {
  const std::vector<EnvChange> extra = GetParam().sets_up(*this, dir_.path());
  const ProcessResult first = call("session-1", extra);
  expect_host_safe(first);
  EXPECT_TRUE(first.out.starts_with(R"({"systemMessage":"kib hook-check: )")) << first.out;
  EXPECT_NE(first.out.find(GetParam().says), std::string::npos) << first.out;
  EXPECT_TRUE(first.out.ends_with("\"}\n")) << first.out;
  EXPECT_EQ(first.out.find("<zem-primer>"), std::string::npos);
  EXPECT_EQ(call("session-1", extra).out, "") << "told twice in one session";
  EXPECT_EQ(call("session-2", extra).out, first.out) << "a new session is told again";
}

INSTANTIATE_TEST_SUITE_P(
    Failures, SessionNoticeFor,
    testing::Values(
        Failure{
            "home_cannot_be_made",
            [](const SessionNotice&, const fs::path& dir) {
              fixture::write_file(dir / "a file", "");
              return std::vector<EnvChange>{{"ZEM_HOME", fixture::utf8(dir / "a file" / "home")}};
            },
            "cannot create directory "},
        Failure{"record_unreadable",
                [](const SessionNotice& test, const fs::path&) {
                  fs::create_directories(test.record_file());
                  return std::vector<EnvChange>{};
                },
                "cannot read "},
        Failure{"call_log_a_folder",
                [](const SessionNotice& test, const fs::path& dir) {
                  fs::create_directories(test.the_home());
                  fixture::write_file(test.record_file(), kib_tests::kRecord);
                  fs::create_directories(dir / "logs");
                  return std::vector<EnvChange>{{"KIB_LOG", fixture::utf8(dir / "logs")}};
                },
                "it is not a regular file; the hook works on without it"}),
    [](const testing::TestParamInfo<Failure>& info) { return std::string(info.param.name); });

// The session named where each host version names it: hooks have CLAUDE_CODE_SESSION_ID only
// from 2.1.145 and a data folder only from 2.1.78, while every payload has its session_id. Without
// a data folder the marks are kept in kib's home.
struct Host {
  const char* name;
  bool session_in_env;
  bool data_folder;
};

class SessionNoticeOn : public SessionNotice, public testing::WithParamInterface<Host> {
 protected:
  ProcessResult told(const std::string& session) const {
    std::vector<EnvChange> env;
    if (GetParam().session_in_env) {
      env.push_back({"CLAUDE_CODE_SESSION_ID", session});
    }
    if (GetParam().data_folder) {
      env.push_back({"CLAUDE_PLUGIN_DATA", fixture::utf8(data())});
    }
    return hook(R"({"session_id":")" + session + R"(","tool_name":"Bash"})", env);
  }
  fs::path marks() const {
    return (GetParam().data_folder ? data() : the_home()) / "session-notices";
  }
};

TEST_P(SessionNoticeOn, TellsEachSessionOnce) {
  fs::create_directories(record_file());
  const ProcessResult first = told("3d2e19c3-ebe4-4dce-8b21-2197742d4393");
  expect_host_safe(first);
  EXPECT_TRUE(first.out.starts_with(R"({"systemMessage":"kib hook-check: cannot read )"))
      << first.out;
  EXPECT_EQ(told("3d2e19c3-ebe4-4dce-8b21-2197742d4393").out, "") << "told twice in one session";
  EXPECT_EQ(told("another").out, first.out) << "a new session is told again";
  EXPECT_TRUE(fs::is_directory(marks() / "s-another"));
  if (GetParam().data_folder) {
    EXPECT_FALSE(fs::exists(the_home() / "session-notices")) << "marks in the home";
  }
}

INSTANTIATE_TEST_SUITE_P(Hosts, SessionNoticeOn,
                         testing::Values(Host{"from_2_1_145", true, true},
                                         Host{"from_2_1_78", false, true},
                                         Host{"before_2_1_78", false, false}),
                         [](const testing::TestParamInfo<Host>& info) {
                           return std::string(info.param.name);
                         });

// Ids as the host may send them, and what becomes of each, by the table the launcher's tests
// hold to as well.
TEST_F(SessionNotice, IdsAreMarkedByOneRule) {
  fs::create_directories(record_file());
  int row = 0;
  std::string_view table = kib_tests::kSessionIdTable;
  while (!table.empty()) {
    const std::string_view line = table.substr(0, table.find('\n'));
    table.remove_prefix(std::min(table.size(), line.size() + 1));
    if (line.empty() || line.starts_with('#')) {
      continue;
    }
    const bool named = line.starts_with("told ");
    const std::string id(line.substr(5));
    const std::string payload = R"({"session_id":")" + id + R"("})";
    // A data folder a row: Windows's names ignore case, so "nul" would find "NUL"'s mark.
    const std::vector<EnvChange> env{
        {"CLAUDE_PLUGIN_DATA", fixture::utf8(data() / ("row-" + std::to_string(++row)))}};
    const ProcessResult first = hook(payload, env);
    expect_host_safe(first);
    EXPECT_EQ(first.out.starts_with(kib_tests::kNoticeStart), named) << id << ": " << first.out;
    EXPECT_EQ(hook(payload, env).out, "") << id << ": told twice";
  }
  EXPECT_GT(row, 10) << "the table of ids was not read";
  // Without the host's id, the payload's counts: the first a payload names.
  const std::vector<EnvChange> env{{"CLAUDE_PLUGIN_DATA", fixture::utf8(data())}};
  EXPECT_TRUE(hook(R"({"session_id":"first","session_id":"second"})", env)
                  .out.starts_with(kib_tests::kNoticeStart));
  EXPECT_EQ(hook(R"({"session_id":"first"})", env).out, "");
  EXPECT_TRUE(hook(R"({"session_id":"second"})", env).out.starts_with(kib_tests::kNoticeStart));
}

// A notice that the host does not read in time is not spent: its mark goes, and the next call of
// the session tells.
TEST_F(SessionNotice, ANoticeNobodyReadIsGivenAgain) {
  fs::create_directories(record_file());
  const std::vector<EnvChange> env{{"CLAUDE_PLUGIN_DATA", fixture::utf8(data())}};
  const ProcessResult stuck =
      run().with(env).streams(fixture::ChildStreams::kOutputFull).hook(R"({"session_id":"s"})");
  EXPECT_TRUE(stuck.status.success()) << stuck.status.describe();
  EXPECT_FALSE(fs::exists(data() / "session-notices" / "s-s")) << "the mark was kept";
  EXPECT_TRUE(hook(R"({"session_id":"s"})", env).out.starts_with(kib_tests::kNoticeStart));
}

// A subagent's and an echo-commune call say nothing to the person; nor does any call where the
// host gives no session and data folder; nor a call that primed.
TEST_F(SessionNotice, QuietWhereNoNoticeBelongs) {
  fixture::write_file(dir_.path() / "a file", "");
  const EnvChange broken_home{"ZEM_HOME", fixture::utf8(dir_.path() / "a file" / "home")};
  EXPECT_EQ(call("s", {broken_home}, R"({"agent_id":"a"})").out, "");
  EXPECT_EQ(call("s", {broken_home, {"KIB_ECHO_COMMUNE", "1"}}).out, "");
  EXPECT_EQ(hook("{}", {broken_home}).out, "") << "no session given";
  EXPECT_EQ(hook(R"({"session_id":7})", {broken_home}).out, "") << "no id";
  EXPECT_EQ(call("not a name/..", {broken_home}).out, "") << "a session id that is no name";
  const ProcessResult primed = call("s2", {{"KIB_LOG", fixture::utf8(dir_.path())}});
  EXPECT_TRUE(emitted(primed));
  EXPECT_EQ(primed.out.find("systemMessage"), std::string::npos) << primed.out;
}

}  // namespace

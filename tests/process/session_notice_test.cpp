// What a person must mend reaches them once a session, as the host's `systemMessage`: the first
// call of a session with such a failure answers with the notice, the others with nothing, and a
// new session is told again. A moment's failure, a subagent's call and an echo-commune call tell
// nothing; without the host's session and data folder nothing does.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "support/kib_home.hpp"

namespace {

namespace fs = std::filesystem;
using fixture::EnvChange;
using fixture::ProcessResult;

class SessionNotice : public kib_tests::KibHome {
 public:
  fs::path record() const { return sentinel(); }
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
                  fs::create_directories(test.record());
                  return std::vector<EnvChange>{};
                },
                "cannot read "},
        Failure{"call_log_a_folder",
                [](const SessionNotice& test, const fs::path& dir) {
                  fs::create_directories(test.the_home());
                  fixture::write_file(test.record(), kib_tests::kRecord);
                  fs::create_directories(dir / "logs");
                  return std::vector<EnvChange>{{"KIB_LOG", fixture::utf8(dir / "logs")}};
                },
                "it is not a regular file; the hook works on without it"}),
    [](const testing::TestParamInfo<Failure>& info) { return std::string(info.param.name); });

// A subagent's and an echo-commune call say nothing to the person; nor does any call where the
// host gives no session and data folder; nor a call that primed.
TEST_F(SessionNotice, QuietWhereNoNoticeBelongs) {
  fixture::write_file(dir_.path() / "a file", "");
  const EnvChange broken_home{"ZEM_HOME", fixture::utf8(dir_.path() / "a file" / "home")};
  EXPECT_EQ(call("s", {broken_home}, R"({"agent_id":"a"})").out, "");
  EXPECT_EQ(call("s", {broken_home, {"KIB_ECHO_COMMUNE", "1"}}).out, "");
  EXPECT_EQ(hook("{}", {broken_home}).out, "") << "no session given";
  EXPECT_EQ(call("not a name/..", {broken_home}).out, "") << "a session id that is no name";
  const ProcessResult primed = call("s2", {{"KIB_LOG", fixture::utf8(dir_.path())}});
  EXPECT_TRUE(emitted(primed));
  EXPECT_EQ(primed.out.find("systemMessage"), std::string::npos) << primed.out;
}

}  // namespace

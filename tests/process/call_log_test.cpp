// KIB_LOG: one whole line for every hook call, and never a change to the call's answer.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "support/call_log_lines.hpp"
#include "support/hook_race.hpp"
#include "support/kib_home.hpp"
#include "sys/system.hpp"

namespace {

using fixture::ProcessResult;

using kib_tests::lines_of;
const std::regex& kLine = kib_tests::call_log_line_form();

class KibCallLog : public kib_tests::KibHome {
 protected:
  std::filesystem::path log() const { return dir_.path() / "calls.log"; }
  std::vector<std::string> logged() const {
    return lines_of(fixture::read_file(log()).value_or(""));
  }
  // The calls that wrote no line for a held lock, a byte each.
  std::size_t dropped_count() const {
    return fixture::read_file(dir_.path() / "calls.log.dropped").value_or("").size();
  }
  std::string status_with_log() const {
    const ProcessResult out = kib({"primer", "status"}, "", {{"KIB_LOG", fixture::utf8(log())}});
    EXPECT_EQ(out.status.code(), 0) << out.err;
    return out.out;
  }
};

// Each kind of call names what it came to; the answer is what it is without a log.
TEST_F(KibCallLog, NamesWhatEachCallCameTo) {
  struct Case {
    std::string payload;
    std::vector<fixture::EnvChange> extra;
    std::string decision;
    bool says_why;
  };
  const std::vector<Case> cases = {
      {"{}", {}, "primed", false},
      {"{}", {}, "recorded-already", false},
      {R"({"agent_id":"a"})", {{"ZEM_HOME", fixture::utf8(dir_.path() / "h2")}}, "subagent", false},
      {"{}", {{"KIB_ECHO_COMMUNE", "1"}}, "echo-commune", false},
      {R"({"hook_event_name":"Stop"})",
       {{"ZEM_HOME", fixture::utf8(dir_.path() / "h3")}},
       "other-event",
       true},
      {"{", {{"ZEM_HOME", fixture::utf8(dir_.path() / "h4")}}, "unreadable-payload", true},
      {"{}", {{"ZEM_HOME", "relative"}}, "no-home", true},
  };
  for (const Case& row : cases) {
    std::vector<fixture::EnvChange> extra = row.extra;
    extra.push_back({"KIB_LOG", fixture::utf8(log())});
    const ProcessResult out = hook(row.payload, extra);
    expect_host_safe(out);
    const std::vector<std::string> lines = logged();
    ASSERT_FALSE(lines.empty());
    std::smatch match;
    ASSERT_TRUE(std::regex_match(lines.back(), match, kLine)) << lines.back();
    EXPECT_EQ(match[1].str(), row.decision) << lines.back();
    EXPECT_EQ(match[2].matched, row.says_why) << lines.back();
    if (row.says_why) {
      EXPECT_NE(out.err.find(nlohmann::json::parse(match[2].str()).get<std::string>()),
                std::string::npos)
          << "the log's why is the diagnostic's: " << out.err;
    }
  }
  EXPECT_EQ(logged().size(), cases.size());
}

// Hooks run in parallel: 32 calls appending together leave whole lines, one per call, and a call
// that found the lock held past its few milliseconds (a holder descheduled on a loaded machine)
// is counted: lines and count add up to the calls. Each call's payload has a length of its own,
// which its line names: a process id does not tell the calls apart, since Windows gives the id
// of a process that has ended to the next one.
TEST_F(KibCallLog, ConcurrentCallsAppendWholeLines) {
  if (const std::optional<std::string> why = kib_tests::unraceable()) {
    GTEST_SKIP() << *why;
  }
  constexpr std::size_t kCalls = 32;
  std::vector<kib_tests::Call> calls = kib_tests::top_level_calls(static_cast<int>(kCalls));
  for (std::size_t i = 0; i < kCalls; ++i) {
    calls[i].payload = R"({"session_id":")" + std::string(i + 1, 's') + R"("})";
  }
  EXPECT_EQ(kib_tests::race(calls, home(), {{"KIB_LOG", fixture::utf8(log())}}), 1);
  const std::vector<std::string> lines = logged();
  const std::size_t dropped = dropped_count();
  EXPECT_EQ(lines.size() + dropped, kCalls);
  std::set<std::string> payload_sizes;
  for (const std::string& line : lines) {
    std::smatch match;
    ASSERT_TRUE(std::regex_match(line, match, kLine)) << line;
    const std::size_t at = line.find(" payload_bytes=");
    payload_sizes.insert(line.substr(at, line.find(' ', at + 1) - at));
  }
  EXPECT_EQ(payload_sizes.size(), lines.size()) << "a call's line twice, or two calls' in one";
}

// A call killed part-way through its line leaves it without its end; the next call ends it
// before its own, so its own line is whole and what the dead call wrote stays.
TEST_F(KibCallLog, ALineLeftWithoutItsEndIsEndedFirst) {
  const std::string torn = "2026-01-02T03:04:05.678Z pid=7 version=\"1";
  for (const auto& [before, kept] : std::vector<std::pair<std::string, std::string>>{
           {"", ""}, {"an earlier line\n", "an earlier line\n"}, {torn, torn + "\n"}}) {
    SCOPED_TRACE(before);
    std::filesystem::remove_all(home());
    fixture::write_file(log(), before);
    EXPECT_EQ(hook("{}", {{"KIB_LOG", fixture::utf8(log())}}).status.code(), 0);
    const std::string after = fixture::read_file(log()).value_or("");
    ASSERT_TRUE(after.starts_with(kept)) << after;
    const std::string own = after.substr(kept.size());
    ASSERT_TRUE(own.ends_with("\n")) << after;
    EXPECT_TRUE(std::regex_match(own.substr(0, own.size() - 1), kLine)) << after;
  }
}

// A log that cannot be written (a folder in its place, a missing folder, a relative name) or
// must not be (kib's own record or lock file, which a line would corrupt) costs the call
// nothing: the same answer, the same record, nothing on standard error.
TEST_F(KibCallLog, ALogThatCannotBeWrittenChangesNothing) {
  std::filesystem::create_directories(dir_.path() / "a-folder");
  for (const std::string& place :
       {fixture::utf8(dir_.path() / "a-folder"), fixture::utf8(dir_.path() / "no" / "log"),
        std::string("relative.log"), fixture::utf8(record_file()), fixture::utf8(lock_file())}) {
    SCOPED_TRACE(place);
    std::filesystem::remove_all(home());
    const ProcessResult first = hook("{}", {{"KIB_LOG", place}});
    expect_host_safe(first);
    EXPECT_TRUE(emitted(first));
    EXPECT_EQ(first.err, "");
    EXPECT_EQ(fixture::read_file(record_file()), kib_tests::kRecord);
    const ProcessResult again = hook("{}", {{"KIB_LOG", place}});
    EXPECT_EQ(again.out, "");
    EXPECT_EQ(again.err, "");
    EXPECT_EQ(fixture::read_file(record_file()), kib_tests::kRecord);
    EXPECT_EQ(fixture::read_file(lock_file()), "");
  }
  EXPECT_FALSE(fixture::entry_exists(dir_.path() / "no"));
}

// Whichever home a record belongs to, the log never writes into it: not by the record's name,
// its lock's or its temporary files', nor through a hard link under another name. A line there
// would make that home's record no record of kib's, and its next call would prime once more.
TEST_F(KibCallLog, NoHomesRecordTakesALine) {
  const std::filesystem::path other = dir_.path() / "other-home";
  const std::string kOtherRecord = R"({"version":"9.9.9","earlier_versions":["1.0"]})";
  struct Case {
    const char* label;
    std::filesystem::path log;
  };
  const std::vector<Case> cases = {
      {"another home's record", other / "last-seen-version.json"},
      {"another home's lock", other / "last-seen-version.lock"},
      {"a temporary file that becomes a record", other / ".last-seen-version.json.a1b2c3.kib-tmp"},
      {"another home's record under another name", other / "calls.log"},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.label);
    std::filesystem::remove_all(home());
    std::filesystem::remove_all(other);
    std::filesystem::create_directories(other);
    fixture::write_file(other / "last-seen-version.json", kOtherRecord);
    fixture::write_file(other / "last-seen-version.lock", "");
    if (row.log.filename() == "calls.log") {
      std::filesystem::create_hard_link(other / "last-seen-version.json", row.log);
    } else if (!fixture::entry_exists(row.log)) {
      fixture::write_file(row.log, kOtherRecord);
    }
    const std::optional<std::string> before = fixture::read_file(row.log);
    for (int call = 0; call < 2; ++call) {
      const ProcessResult out = hook("{}", {{"KIB_LOG", fixture::utf8(row.log)}});
      expect_host_safe(out);
      EXPECT_EQ(emitted(out), call == 0);
      EXPECT_EQ(out.err, "");
    }
    EXPECT_EQ(fixture::read_file(other / "last-seen-version.json"), kOtherRecord);
    EXPECT_EQ(fixture::read_file(row.log), before);
    const ProcessResult status =
        kib({"primer", "status"}, "", {{"KIB_LOG", fixture::utf8(row.log)}});
    EXPECT_NE(status.out.find("call log: none: cannot write the call log " +
                              fixture::utf8(row.log) + ": it is kib's own record or lock file\n"),
              std::string::npos)
        << status.out;
  }
}

// A lock file holds nothing to know it by: an empty log with other names, such as another home's
// lock under a hard link, takes no line (a line would not change that home's lock, but it would
// be its file that grew). Windows keeps some names for devices in every folder: a log named so is
// none.
TEST_F(KibCallLog, NoLockOrDeviceTakesALine) {
  const std::filesystem::path other = dir_.path() / "other-home";
  std::filesystem::create_directories(other);
  fixture::write_file(other / "last-seen-version.lock", "");
  std::filesystem::create_hard_link(other / "last-seen-version.lock", dir_.path() / "calls.log");
  std::vector<std::pair<std::filesystem::path, std::string>> cases = {
      {dir_.path() / "calls.log", "it is an empty file with other names (hard links)"}};
#if defined(_WIN32)
  cases.emplace_back(dir_.path() / "NUL", "it is not a regular file");
  cases.emplace_back(dir_.path() / "com1.log", "it is not a regular file");
#endif
  for (const auto& [log, why] : cases) {
    SCOPED_TRACE(fixture::utf8(log));
    std::filesystem::remove_all(home());
    const ProcessResult out = hook("{}", {{"KIB_LOG", fixture::utf8(log)}});
    expect_host_safe(out);
    EXPECT_TRUE(emitted(out));
    EXPECT_EQ(out.err, "");
    const ProcessResult status = kib({"primer", "status"}, "", {{"KIB_LOG", fixture::utf8(log)}});
    // Windows names a device by its own path (\\.\NUL), as the system resolves it.
    const std::size_t said = status.out.find("call log: none: cannot write the call log ");
    ASSERT_NE(said, std::string::npos) << status.out;
    EXPECT_NE(status.out.find(": " + why, said), std::string::npos) << status.out;
  }
  EXPECT_EQ(fixture::read_file(other / "last-seen-version.lock"), "");
}

// The log stops at 8 MiB: a call writes no line once its longest line could take the log past
// that, and status says "full" exactly then, by the same rule. The call is what it is without
// a log; an emptied log takes lines again.
TEST_F(KibCallLog, FullIsOneRuleForTheCallsAndForStatus) {
  constexpr std::size_t kMax = std::size_t{8} * 1024 * 1024;
  for (const auto& [size, full] : std::vector<std::pair<std::size_t, bool>>{
           {kMax - 2048, false}, {kMax - 2047, true}, {kMax - 50, true}}) {
    SCOPED_TRACE(size);
    std::filesystem::remove_all(home());
    fixture::write_file(log(), std::string(size - 1, 'x') + "\n");
    const std::string status = status_with_log();
    const ProcessResult out = hook("{}", {{"KIB_LOG", fixture::utf8(log())}});
    expect_host_safe(out);
    EXPECT_TRUE(emitted(out));
    EXPECT_EQ(out.err, "");
    const std::size_t after = fixture::read_file(log()).value_or("").size();
    EXPECT_EQ(after == size, full) << "the call wrote " << after - size << " bytes";
    EXPECT_LE(after, kMax);
    const std::string says_full = "call log: none: cannot write the call log " +
                                  fixture::utf8(log()) + ": it holds " + std::to_string(size) +
                                  " bytes, as much as kib writes to it";
    EXPECT_EQ(status.find(says_full) != std::string::npos, full) << status;
  }
  fixture::write_file(log(), "");
  EXPECT_EQ(hook("{}", {{"KIB_LOG", fixture::utf8(log())}}).status.code(), 0);
  EXPECT_EQ(logged().size(), 1U) << "an emptied log takes lines again";
}

// Another process holding the log's lock (a person's `flock`, a rotator) costs a call a few
// milliseconds, not the host's time: the call answers as it would, writes no line and counts
// it; status says why no line goes there; the next line that is written carries the count.
TEST_F(KibCallLog, AHeldLockDropsALineAndCountsIt) {
  fixture::write_file(log(), "");
  {
    const auto held = kib::sys::FileLock::take(log(), std::chrono::milliseconds(0));
    ASSERT_TRUE(held) << held.failure().why;
    EXPECT_NE(
        status_with_log().find("call log: none: cannot write the call log " + fixture::utf8(log()) +
                               ": another process holds its lock (a call waits 5 ms for "
                               "it, then writes no line)\n"),
        std::string::npos);
    const ProcessResult out = hook("{}", {{"KIB_LOG", fixture::utf8(log())}});
    expect_host_safe(out);
    EXPECT_TRUE(emitted(out));
    EXPECT_EQ(out.err, "");
  }
  EXPECT_EQ(fixture::read_file(log()), "");
  EXPECT_EQ(dropped_count(), 1U);
  const std::string status = status_with_log();
  EXPECT_NE(status.find("call log: " + fixture::utf8(log()) +
                        "\ncalls that wrote no log line (its lock was held): 1\n"),
            std::string::npos)
      << status;
  EXPECT_EQ(hook("{}", {{"KIB_LOG", fixture::utf8(log())}}).status.code(), 0);
  const std::vector<std::string> lines = logged();
  ASSERT_EQ(lines.size(), 1U);
  std::smatch match;
  ASSERT_TRUE(std::regex_match(lines[0], match, kLine)) << lines[0];
  EXPECT_EQ(match[1].str(), "recorded-already");
  EXPECT_EQ(match[3].str(), "1") << lines[0];
}

// The count stops at 1,048,576 calls: one more dropped line adds nothing, and a count file grown
// past that by other means counts no more.
TEST_F(KibCallLog, TheDroppedCountStopsAtItsCap) {
  constexpr std::size_t kCap = std::size_t{1} << 20;
  const std::filesystem::path count = dir_.path() / "calls.log.dropped";
  fixture::write_file(log(), "");
  for (const auto& [before, after] : std::vector<std::pair<std::size_t, std::size_t>>{
           {kCap - 1, kCap}, {kCap, kCap}, {kCap + 5, kCap + 5}}) {
    SCOPED_TRACE(before);
    fixture::write_file(count, std::string(before, '.'));
    {
      const auto held = kib::sys::FileLock::take(log(), std::chrono::milliseconds(0));
      ASSERT_TRUE(held) << held.failure().why;
      EXPECT_EQ(hook("{}", {{"KIB_LOG", fixture::utf8(log())}}).status.code(), 0);
    }
    EXPECT_EQ(dropped_count(), after);
    EXPECT_NE(status_with_log().find("calls that wrote no log line (its lock was held): " +
                                     std::to_string(kCap) + "\n"),
              std::string::npos);
  }
}

// Status names the log, or why calls write none there.
TEST_F(KibCallLog, StatusNamesTheLog) {
  std::filesystem::create_directories(dir_.path() / "a-folder");
  for (const auto& [value, line] : std::vector<std::pair<std::string, std::string>>{
           {fixture::utf8(log()), "call log: " + fixture::utf8(log())},
           {"calls.log", R"(call log: none: KIB_LOG is not an absolute path: "calls.log")"},
           {fixture::utf8(dir_.path() / "a-folder"), "call log: none: cannot write the call log " +
                                                         fixture::utf8(dir_.path() / "a-folder") +
                                                         ": it is not a regular file"},
           {fixture::utf8(dir_.path() / "no" / "log"),
            "call log: none: cannot write the call log " +
                fixture::utf8(dir_.path() / "no" / "log") + ": "},
           {"", ""}}) {
    const ProcessResult out = kib({"primer", "status"}, "", {{"KIB_LOG", value}});
    EXPECT_EQ(out.status.code(), 0) << out.err;
    // A line ending in ": " goes on with the system's words.
    const std::string expected = line.ends_with(": ") ? line : line + "\n";
    EXPECT_EQ(out.out.find("call log"), line.empty() ? std::string::npos : out.out.find(expected))
        << out.out;
  }
  EXPECT_FALSE(fixture::entry_exists(log())) << "status writes no log line";
}

}  // namespace

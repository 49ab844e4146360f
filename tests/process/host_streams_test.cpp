// What a host sees of kib's standard streams: every payload is read to its end, whatever the
// path, so the host's write never fails; and a primer that found no reader is not spent.
// (Orderings and closed streams, which need a shell or the system's own calls to set up: the
// per-system files.)
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "store/record.hpp"
#include "support/kib_home.hpp"
#include "support/record_reading.hpp"

namespace {

using fixture::EnvChange;
using fixture::ProcessResult;

constexpr std::size_t kMiB = 1U << 20;

std::string large_payload(std::string_view head) {
  return std::string(head) + R"("tool_input":{"content":")" + std::string(kMiB, 'x') + "\"}}";
}

struct QuietPath {
  const char* label;
  std::vector<std::string> args;
  std::string (*payload)();
  std::vector<EnvChange> extra;
  bool recorded;  // the record holds the version before the call
  bool primes;
};

// Names the case in reports and in CTest test names.
void PrintTo(const QuietPath& row, std::ostream* os) {
  *os << row.label;
}

class KibDrains : public kib_tests::KibHome, public testing::WithParamInterface<QuietPath> {};

// The fixture counts a broken pipe as normal, so the host's side is what must be looked at: a
// 1 MiB payload is far more than a pipe holds, so a path that stops reading makes it fail.
TEST_P(KibDrains, TheHostWritesTheWholePayload) {
  if (GetParam().recorded) {
    std::filesystem::create_directories(home());
    fixture::write_file(record_file(), kib_tests::kRecord);
  }
  const ProcessResult out = kib(GetParam().args, GetParam().payload(), GetParam().extra);
  EXPECT_TRUE(out.status.success()) << out.status.describe();
  EXPECT_TRUE(out.input_complete) << "the host's write of the payload failed";
  EXPECT_EQ(emitted(out), GetParam().primes);
  if (!GetParam().primes) {
    EXPECT_EQ(out.out, "") << "a quiet path answers nothing";
  }
}

const std::vector<EnvChange> kNoHome = {
    {"ZEM_HOME", std::nullopt}, {"HOME", std::nullopt}, {"USERPROFILE", std::nullopt}};

INSTANTIATE_TEST_SUITE_P(
    Paths, KibDrains,
    testing::Values(
        QuietPath{
            "current_record", {"hook-check"}, [] { return large_payload("{"); }, {}, true, false},
        QuietPath{"echo_guard",
                  {"hook-check"},
                  [] { return large_payload("{"); },
                  {{"KIB_ECHO_COMMUNE", "1"}},
                  false,
                  false},
        QuietPath{
            "no_home", {"hook-check"}, [] { return large_payload("{"); }, kNoHome, false, false},
        QuietPath{"extra_arguments",
                  {"hook-check", "extra"},
                  [] { return large_payload("{"); },
                  {},
                  false,
                  false},
        QuietPath{"another_event_named_first",
                  {"hook-check"},
                  [] { return large_payload(R"({"hook_event_name":"PostToolUse",)"); },
                  {},
                  false,
                  false},
        QuietPath{"subagent_named_first",
                  {"hook-check"},
                  [] { return large_payload(R"({"agent_id":"a",)"); },
                  {},
                  false,
                  false},
        QuietPath{"unreadable_from_the_first_byte",
                  {"hook-check"},
                  [] { return "x" + large_payload("{"); },
                  {},
                  false,
                  false},
        QuietPath{"first_run", {"hook-check"}, [] { return large_payload("{"); }, {}, false, true}),
    [](const auto& info) { return std::string(info.param.label); });

// A host may start kib with no standard streams at all (closed descriptors on POSIX, no handles
// on Windows): nothing to read is an empty payload, and an empty payload is no call to answer.
class KibNoStreams : public kib_tests::KibHome {};

TEST_F(KibNoStreams, NoStandardStreamsIsAnEmptyPayload) {
  // With no standard error, the call log is where the reason shows.
  const std::filesystem::path log = dir_.path() / "calls.log";
  const ProcessResult out =
      run().with("KIB_LOG", fixture::utf8(log)).streams(fixture::ChildStreams::kNone).hook("");
  EXPECT_TRUE(out.status.success()) << out.status.describe();
  EXPECT_FALSE(std::filesystem::exists(home()));
  if (fixture::under_qemu()) {
    // qemu-user opens kib's own program file in the place the missing input leaves free.
    return;
  }
  const std::string logged = fixture::read_file(log).value_or("");
  EXPECT_NE(logged.find(" decision=unreadable-payload why=\"cannot read the hook payload: the "
                        "payload is empty; primer not shown\" payload_bytes=0 "),
            std::string::npos)
      << logged;
}

class KibReaderGone : public kib_tests::KibHome {
 protected:
  ProcessResult hook_without_reader() const {
    return run().streams(fixture::ChildStreams::kReaderGone).hook("{}");
  }
};

// The host gave up on the hook before it answered: the write fails, kib exits 0 as ever, and
// the record is taken back (to what it replaced, byte for byte), so that the next call in the
// same home offers the primer once.
TEST_F(KibReaderGone, AnUnreadPrimerIsOfferedAgain) {
  for (const auto& [label, before] :
       std::vector<std::pair<std::string, std::optional<std::string>>>{
           {"first install", std::nullopt},
           {"upgrade", std::string(R"({"version":"1.0.0"})")},
           {"record in a looser form", std::string("{\"version\": \"1.0.0\", \"by\": 7}\n")}}) {
    std::filesystem::remove_all(home());
    if (before) {
      std::filesystem::create_directories(home());
      fixture::write_file(record_file(), *before);
    }
    const ProcessResult lost = hook_without_reader();
    EXPECT_TRUE(lost.status.success()) << label << ": " << lost.status.describe();
    EXPECT_EQ(fixture::read_file(record_file()), before) << label;
    EXPECT_EQ(leftovers(), std::vector<std::string>{}) << label;
    EXPECT_TRUE(lost.err.starts_with("kib hook-check: cannot write the answer: "))
        << label << ": " << lost.err;
    EXPECT_EQ(std::count(lost.err.begin(), lost.err.end(), '\n'), 1) << label << ": " << lost.err;
    EXPECT_NE(lost.err.find("the next call offers it again"), std::string::npos) << lost.err;

    const ProcessResult first = hook("{}");
    expect_host_safe(first);
    EXPECT_TRUE(emitted(first)) << label << ": " << first.err;
    EXPECT_EQ(kib_tests::version_in_record(fixture::read_file(record_file()).value_or("")), "9.9.9")
        << label;
    EXPECT_FALSE(emitted(hook("{}"))) << label << ": offered twice";
  }
}

// A host that has stopped reading, its pipe full: the answer waits for room only so long, then
// the record is taken back and kib exits 0 with its line; the next call offers the primer.
class KibOutputFull : public kib_tests::KibHome {};

TEST_F(KibOutputFull, AnAnswerNobodyReadsIsTakenBack) {
  const ProcessResult stuck = run().streams(fixture::ChildStreams::kOutputFull).hook("{}");
  EXPECT_TRUE(stuck.status.success()) << stuck.status.describe();
  EXPECT_EQ(stuck.err,
            "kib hook-check: cannot write the answer: the host did not read it within 2 s; "
            "primer not shown, the next call offers it again\n");
  EXPECT_EQ(stuck.out.find("<zem-primer>"), std::string::npos);
  EXPECT_EQ(fixture::read_file(record_file()), std::nullopt);
  EXPECT_EQ(leftovers(), std::vector<std::string>{});

  const ProcessResult first = hook("{}");
  expect_host_safe(first);
  EXPECT_TRUE(emitted(first)) << first.err;
}

// Where nothing is to be written, a reader that is gone changes nothing.
TEST_F(KibReaderGone, QuietCallsHaveNothingToTakeBack) {
  std::filesystem::create_directories(home());
  fixture::write_file(record_file(), kib_tests::kRecord);
  const ProcessResult out = hook_without_reader();
  EXPECT_TRUE(out.status.success()) << out.status.describe();
  EXPECT_EQ(out.err, "");
  EXPECT_EQ(fixture::read_file(record_file()), kib_tests::kRecord);
}

}  // namespace

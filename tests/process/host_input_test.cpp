// When kib takes the payload as ended: at end of input, or after one whole JSON value and a short
// silence, for hosts that write slowly or never close the pipe. Each schedule (pieces, pauses,
// then the input closed or left open) runs on the first run, the steady path and a subagent's
// call, through a pipe and through a socket (as the host itself feeds a hook); kib must answer as
// the payload deserves, soon after its last byte, and never make the host's write of a payload
// fail.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "support/kib_home.hpp"

namespace {

using namespace std::chrono_literals;
using fixture::HostInput;
using fixture::ProcessResult;
using Piece = fixture::HostInput::Piece;

// What the payload deserves once it has ended.
enum class Payload {
  kWhole,    // one JSON object: primed on a first run
  kInvalid,  // ended, but not one JSON object: the validating paths say why
  kStalled,  // never ended, and no byte came for 2 s: every path says so
  kEndless,  // never ended, with bytes still coming after 10 s: every path says so
};

enum class Path { kFirstRun, kSteady, kSubagent };
enum class Feed { kPipe, kSocket };

struct Schedule {
  const char* label;
  std::vector<Piece> pieces;
  bool close;
  Payload payload;
};

void PrintTo(const Schedule& row, std::ostream* os) {
  *os << row.label;
}

// A whole value followed by silence ends after a grace of 50 ms at most, far below the 2 s a
// payload that is not whole gets: a run whose last byte is this long before its end waited for
// something else.
constexpr auto kAnswerCeiling = 1500ms;
// A stalled payload is given up 2 s after its last byte, or 10 s after kib started.
constexpr auto kStallCeiling = 10s;

const std::string kObject = R"({"session_id":"s"})";

class KibHostInput : public kib_tests::KibHome,
                     public testing::WithParamInterface<std::tuple<Schedule, Path, Feed>> {
 protected:
  // The schedule's pieces on `path`: a subagent's payload names its agent first. A short pause
  // before the first byte lets kib start, so that the time after the last byte is kib's own.
  static HostInput input_for(const Schedule& schedule, Path path, Feed feed) {
    HostInput input;
    input.socket = feed == Feed::kSocket;
    input.pieces.push_back({"", 200ms});
    for (Piece piece : schedule.pieces) {
      const std::size_t at = piece.bytes.find(R"("session_id")");
      if (path == Path::kSubagent && at != std::string::npos) {
        piece.bytes.insert(at, R"("agent_id":"a",)");
      }
      input.pieces.push_back(std::move(piece));
    }
    input.close = schedule.close;
    input.kill_after = 30s;
    return input;
  }
};

TEST_P(KibHostInput, AnswersOnceThePayloadHasEnded) {
  const auto& [schedule, path, feed] = GetParam();
  if (path == Path::kSteady) {
    std::filesystem::create_directories(home());
    fixture::write_file(record_file(), kib_tests::kRecord);
  }
  const ProcessResult out = run().hook(input_for(schedule, path, feed));
  ASSERT_FALSE(out.killed) << "kib was still waiting after 30 s";
  expect_host_safe(out);

  const bool primes = path == Path::kFirstRun && schedule.payload == Payload::kWhole;
  EXPECT_EQ(emitted(out), primes) << out.err;
  if (!primes) {
    EXPECT_EQ(out.out, "");
  }
  EXPECT_EQ(fixture::read_file(record_file()), primes || path == Path::kSteady
                                                   ? std::optional<std::string>(kib_tests::kRecord)
                                                   : std::nullopt);

  std::string diagnostic;
  if (schedule.payload == Payload::kStalled) {
    diagnostic =
        "kib hook-check: cannot read the hook payload: the payload did not end: no byte "
        "came for 2 s; primer not shown\n";
  } else if (schedule.payload == Payload::kEndless) {
    diagnostic =
        "kib hook-check: cannot read the hook payload: the payload did not end within "
        "10 s; primer not shown\n";
  } else if (schedule.payload == Payload::kInvalid && path != Path::kSteady) {
    diagnostic = "kib hook-check: cannot read the hook payload: ";
  }
  EXPECT_EQ(out.err.substr(0, diagnostic.size()), diagnostic) << out.err;
  EXPECT_EQ(out.err.empty(), diagnostic.empty()) << out.err;

  if (schedule.payload == Payload::kStalled || schedule.payload == Payload::kEndless) {
    EXPECT_LT(out.after_last_input, kStallCeiling);
  } else {
    EXPECT_TRUE(out.input_complete) << "the host's write of the payload failed";
    EXPECT_LT(out.after_last_input, kAnswerCeiling) << out.err;
  }
}

// `size` bytes of a string's contents: source code, its quotes and backslashes escaped.
std::string source_code(std::size_t size) {
  std::string code;
  while (code.size() < size) {
    code += R"(x = \"a\\tb\\\\c\"; )";
  }
  return code;
}

std::vector<Piece> trickle() {
  std::vector<Piece> pieces{{R"({"session_id":")", 0ms}};
  for (int i = 0; i < 50; ++i) {
    pieces.push_back({"x", 300ms});
  }
  return pieces;
}

const Schedule kSchedules[] = {
    {"closed_at_once", {{kObject, 0ms}}, true, Payload::kWhole},
    {"whole_left_open", {{kObject, 0ms}}, false, Payload::kWhole},
    {"whole_and_line_end_left_open", {{kObject + "\r\n", 0ms}}, false, Payload::kWhole},
    // A host that writes the value and a line end in one turn of its event loop (Node's
    // write(payload), write("\n"), end(); Python's two writes): the second write always lands.
    {"value_then_line_end_in_one_turn_then_closed",
     {{kObject, 0ms}, {"\n", 0ms}},
     true,
     Payload::kWhole},
    {"value_then_line_end_in_one_turn_left_open",
     {{kObject, 0ms}, {"\n", 0ms}},
     false,
     Payload::kWhole},
    // Hosts write a trailing line end within 2 ms of the value: within the shortest grace.
    {"line_end_a_moment_later", {{kObject, 2ms}, {"\n", 0ms}}, false, Payload::kWhole},
    {"large_left_open",
     {{R"({"session_id":"s","tool_input":{"content":")" + std::string(1U << 20, 'x') + "\"}}",
       0ms}},
     false,
     Payload::kWhole},
    // Past the size from which a drain reads ahead of its look for the end: members of source
    // code, their quotes escaped, the object's structure in every piece, with pauses between.
    {"larger_in_pieces_left_open",
     {{R"({"session_id":"s","tool_input":{"content":")" + source_code(1U << 20), 100ms},
      {R"(","b":{"c":")" + source_code(1U << 20), 100ms},
      {R"("},"d":")" + source_code(1U << 20) + R"("}})", 0ms}},
     false,
     Payload::kWhole},
    {"pieces_with_pauses_then_closed",
     {{R"({"session_id")", 600ms}, {R"(:"s")", 600ms}, {"}", 0ms}},
     true,
     Payload::kWhole},
    // A read of one byte is no end: reading goes on to the payload's end.
    {"pieces_of_one_byte",
     {{R"({"session_id")", 100ms}, {":", 100ms}, {" ", 100ms}, {"\n", 100ms}, {R"("s"})", 0ms}},
     true,
     Payload::kWhole},
    {"pause_after_an_inner_brace",
     {{R"({"tool_input":{"a":[1]})", 400ms}, {R"(,"session_id":"s"})", 0ms}},
     false,
     Payload::kWhole},
    {"pause_after_a_brace_in_a_string",
     {{R"({"session_id":"}\"})", 400ms}, {R"("})", 0ms}},
     false,
     Payload::kWhole},
    {"two_values_left_open", {{kObject + R"({"b":2})", 0ms}}, false, Payload::kInvalid},
    {"second_value_a_moment_later", {{kObject, 2ms}, {"[2]", 0ms}}, false, Payload::kInvalid},
    {"cut_short_then_closed", {{R"({"session_id":"s")", 0ms}}, true, Payload::kInvalid},
    {"nothing_then_closed", {}, true, Payload::kInvalid},
    {"cut_short_left_open", {{R"({"session_id":"s")", 0ms}}, false, Payload::kStalled},
    {"nothing_left_open", {}, false, Payload::kStalled},
    {"trickle_that_never_completes", trickle(), false, Payload::kEndless},
};

std::string test_name(const testing::TestParamInfo<std::tuple<Schedule, Path, Feed>>& info) {
  const Path path = std::get<1>(info.param);
  return std::string(std::get<0>(info.param).label) +
         (path == Path::kFirstRun ? "_first_run"
          : path == Path::kSteady ? "_steady"
                                  : "_subagent") +
         (std::get<2>(info.param) == Feed::kSocket ? "_socket" : "");
}

INSTANTIATE_TEST_SUITE_P(Schedules, KibHostInput,
                         testing::Combine(testing::ValuesIn(kSchedules),
                                          testing::Values(Path::kFirstRun, Path::kSteady,
                                                          Path::kSubagent),
                                          testing::Values(Feed::kPipe, Feed::kSocket)),
                         test_name);

class KibNonBlockingInput : public kib_tests::KibHome {};

// A host may leave the pipe in non-blocking mode: a read with nothing there yet fails (EAGAIN),
// which is a wait, not an error, on every path.
TEST_F(KibNonBlockingInput, IsWaitedFor) {
  HostInput input;
  input.pieces = {{"", 200ms}, {R"({"session_id")", 300ms}, {R"(:"s"})", 0ms}};
  input.nonblocking = true;
  input.close = false;
  input.kill_after = 30s;
  for (const char* label : {"first run", "steady"}) {
    const ProcessResult out = run().hook(input);
    expect_host_safe(out);
    EXPECT_EQ(emitted(out), std::string_view(label) == "first run") << label << ": " << out.err;
    EXPECT_EQ(out.err, "") << label;
    EXPECT_TRUE(out.input_complete) << label;
    EXPECT_EQ(fixture::read_file(record_file()), kib_tests::kRecord) << label;
  }
}

}  // namespace

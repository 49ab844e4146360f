// The call log's line: its fields in order, values from outside quoted, and its bound.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <set>
#include <string>
#include <string_view>

#include "hook/call_log.hpp"

namespace {

using kib::hook::CallRecord;
using kib::hook::Decision;

TEST(CallLogLine, SaysTheCallInOneLine) {
  // 2026-12-16T06:20:01.123Z
  const std::chrono::system_clock::time_point at{std::chrono::milliseconds(1797402001123)};
  const CallRecord primed{"9.9.9", Decision::kPrimed, "", 30, std::chrono::microseconds(2417)};
  EXPECT_EQ(kib::hook::call_log_line(primed, at, 4242),
            "2026-12-16T06:20:01.123Z pid=4242 version=\"9.9.9\" decision=primed payload_bytes=30 "
            "duration_ms=2.417\n");
  const CallRecord other{"9.9.9\n", Decision::kOtherEvent, "for the \"Stop\"\nevent", 0,
                         std::chrono::milliseconds(12)};
  EXPECT_EQ(kib::hook::call_log_line(other, at, 1),
            "2026-12-16T06:20:01.123Z pid=1 version=\"9.9.9\\n\" decision=other-event "
            "why=\"for the \\\"Stop\\\"\\nevent\" payload_bytes=0 duration_ms=12.000\n");
  // Lines not written for a held lock are counted at the end of the next one.
  EXPECT_EQ(kib::hook::call_log_line(primed, at, 4242, 3),
            "2026-12-16T06:20:01.123Z pid=4242 version=\"9.9.9\" decision=primed payload_bytes=30 "
            "duration_ms=2.417 dropped=3\n");
  // Text beyond ASCII stays as it is, readable, not escaped.
  const CallRecord accented{"9.9.9-\xC3\x9F", Decision::kPrimed, "", 1, {}};
  EXPECT_NE(kib::hook::call_log_line(accented, at, 1).find(" version=\"9.9.9-\xC3\x9F\" "),
            std::string::npos);
}

// A reason holding a long path is cut in its middle: the line keeps its bound, its fields and
// the end of the reason.
TEST(CallLogLine, ALongReasonIsCutInItsMiddle) {
  const std::string why =
      "cannot create directory /" + std::string(5000, 'd') + ": Not a directory; primer not shown";
  const CallRecord call{"9.9.9", Decision::kNotRecorded, why, 2, std::chrono::milliseconds(1)};
  const std::string line = kib::hook::call_log_line(call, std::chrono::system_clock::now(), 7);
  EXPECT_EQ(line.size(), 2048U);
  EXPECT_NE(line.find(" decision=not-recorded why=\"cannot create directory /ddd"),
            std::string::npos);
  EXPECT_TRUE(
      line.ends_with("ddd: Not a directory; primer not shown\" payload_bytes=2 "
                     "duration_ms=1.000\n"))
      << line.substr(line.size() - 100);
  EXPECT_EQ(std::count(line.begin(), line.end(), '\n'), 1);
}

TEST(CallLogLine, EveryDecisionHasItsOwnName) {
  std::set<std::string_view> names;
  for (int i = 0; i <= static_cast<int>(Decision::kFailed); ++i) {
    const std::string_view name = kib::hook::decision_name(static_cast<Decision>(i));
    EXPECT_TRUE(names.insert(name).second) << name;
  }
}

}  // namespace

#include "hook/call_log.hpp"

#include <array>
#include <cstdio>

#include "hook/json_text.hpp"
#include "hook/one_line.hpp"
#include "sys/system.hpp"

namespace kib::hook {
namespace {

constexpr std::size_t kMaxVersionInLog = 320;

// ISO 8601 in UTC, to the millisecond.
std::string utc_time(std::chrono::system_clock::time_point now) {
  using namespace std::chrono;
  const auto since_epoch = floor<milliseconds>(now.time_since_epoch());
  const sys_days day = floor<days>(sys_time<milliseconds>(since_epoch));
  const year_month_day date(day);
  const hh_mm_ss<milliseconds> time(since_epoch - day.time_since_epoch());
  std::array<char, 32> text{};
  const int size = std::snprintf(
      text.data(), text.size(), "%04d-%02u-%02uT%02d:%02d:%02d.%03dZ",
      static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
      static_cast<unsigned>(date.day()), static_cast<int>(time.hours().count()),
      static_cast<int>(time.minutes().count()), static_cast<int>(time.seconds().count()),
      static_cast<int>(time.subseconds().count()));
  return {text.data(), static_cast<std::size_t>(std::max(size, 0))};
}

std::string milliseconds_text(std::chrono::steady_clock::duration duration) {
  const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(duration).count();
  std::array<char, 32> text{};
  const int size =
      std::snprintf(text.data(), text.size(), "%lld.%03lld", static_cast<long long>(micros / 1000),
                    static_cast<long long>(micros % 1000));
  return {text.data(), static_cast<std::size_t>(std::max(size, 0))};
}

}  // namespace

std::string_view decision_name(Decision decision) {
  switch (decision) {
    case Decision::kPrimed:
      return "primed";
    case Decision::kRecordedAlready:
      return "recorded-already";
    case Decision::kClaimedElsewhere:
      return "claimed-elsewhere";
    case Decision::kEchoCommune:
      return "echo-commune";
    case Decision::kSubagent:
      return "subagent";
    case Decision::kOtherEvent:
      return "other-event";
    case Decision::kUnreadable:
      return "unreadable-payload";
    case Decision::kNoHome:
      return "no-home";
    case Decision::kUnrecordable:
      return "unrecordable-version";
    case Decision::kLockBusy:
      return "lock-busy";
    case Decision::kNotRecorded:
      return "not-recorded";
    case Decision::kTakenBack:
      return "taken-back";
    case Decision::kExtraArguments:
      return "extra-arguments";
    case Decision::kFailed:
      return "failed";
  }
  return "failed";
}

std::string call_log_line(const CallRecord& call, std::chrono::system_clock::time_point now,
                          std::uint64_t process_id) {
  // A version too long to record comes from outside too: it gets a bound here.
  std::array<char, kMaxVersionInLog> version_room{};
  const std::string version = json_quoted(call.version);
  const std::string start = utc_time(now) + " pid=" + std::to_string(process_id) + " version=" +
                            std::string(version_room.data(), fit_in_line({version}, version_room)) +
                            " decision=" + std::string(decision_name(call.decision));
  const std::string end = " payload_bytes=" + std::to_string(call.payload_bytes) +
                          " duration_ms=" + milliseconds_text(call.duration) + "\n";
  if (call.why.empty()) {
    return start + end;
  }
  std::array<char, kMaxLogLineBytes> room{};
  const std::string why = json_quoted(call.why);
  const std::size_t used = fit_in_line({start, " why=", why, end}, room);
  return {room.data(), used};
}

void append_to_call_log(const std::filesystem::path& log, const CallRecord& call) noexcept {
  try {
    (void)sys::append_line(
        log, call_log_line(call, std::chrono::system_clock::now(), sys::process_id()));
  } catch (...) {
    // A log is for finding out what happened; it never changes what happens.
  }
}

}  // namespace kib::hook

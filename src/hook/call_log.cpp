#include "hook/call_log.hpp"

#include <array>
#include <cstdio>

#include "store/sentinel_store.hpp"
#include "sys/system.hpp"
#include "text/json_quoting.hpp"
#include "text/one_line.hpp"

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
    case Decision::kRecordUnreadable:
      return "unreadable-record";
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
  const std::string version = text::json_quoted(call.version);
  const std::string start =
      utc_time(now) + " pid=" + std::to_string(process_id) +
      " version=" + std::string(version_room.data(), text::fit_in_line({version}, version_room)) +
      " decision=" + std::string(decision_name(call.decision));
  const std::string end = " payload_bytes=" + std::to_string(call.payload_bytes) +
                          " duration_ms=" + milliseconds_text(call.duration) + "\n";
  if (call.why.empty()) {
    return start + end;
  }
  std::array<char, kMaxLogLineBytes> room{};
  const std::string why = text::json_quoted(call.why);
  const std::size_t used = text::fit_in_line({start, " why=", why, end}, room);
  return {room.data(), used};
}

namespace {

// How long a call waits for other calls' lines: each holds the log's lock for one write.
constexpr std::chrono::milliseconds kLogPatience{500};

struct OpenedLog {
  sys::OwnedStream file;
  std::string problem;  // empty when `file` is open, or (not created) when there is no file yet
};

OpenedLog open_log(const CallLogTarget& target, bool create) {
  const auto cannot = [&](std::string_view reason) {
    return OpenedLog{
        {}, "cannot write the call log " + sys::utf8(target.log) + ": " + std::string(reason)};
  };
  // Before anything is created: a log named as the record or the lock would take its place.
  std::optional<sys::FileId> home;
  if (target.home) {
    home = sys::file_id(*target.home);
    const std::filesystem::path name = target.log.filename();
    if (home && (name == store::kSentinelFileName || name == store::kLockFileName) &&
        sys::file_id(target.log.parent_path()) == home) {
      return cannot("it is kib's own record or lock file");
    }
  }
  sys::AppendTarget opened = sys::open_for_appending(target.log, create);
  if (opened.error == std::errc::no_such_file_or_directory && !create &&
      sys::file_id(target.log.parent_path())) {
    return {};  // the first line creates it
  }
  if (opened.error == std::errc::too_many_symbolic_link_levels) {
    return cannot("it is a link, which is not followed");
  }
  if (opened.error == std::errc::invalid_argument) {
    return cannot("it is not a regular file");
  }
  if (opened.error) {
    return cannot(opened.error.message());
  }
  // The same file under another name (a hard link, a folder reached another way).
  const std::optional<sys::FileId> id = sys::file_id(opened.file.get());
  if (!id) {
    return {std::move(opened.file), {}};
  }
  if (home) {
    for (const std::string_view own : {store::kSentinelFileName, store::kLockFileName}) {
      if (sys::file_id(*target.home / own) == id) {
        return cannot("it is kib's own record or lock file");
      }
    }
  }
  for (const sys::Stream stream : target.own_streams) {
    if (sys::file_id(stream) == id) {
      return cannot("it is the hook's own standard input, output or error");
    }
  }
  return {std::move(opened.file), {}};
}

}  // namespace

std::optional<std::string> call_log_problem(const CallLogTarget& target) {
  OpenedLog opened = open_log(target, false);
  if (!opened.problem.empty()) {
    return std::move(opened.problem);
  }
  const std::optional<std::uint64_t> size =
      opened.file.is_open() ? sys::size_of(opened.file.get()) : std::nullopt;
  if (size && *size + kMaxLogLineBytes > kMaxLogBytes) {
    return "cannot write the call log " + sys::utf8(target.log) + ": it holds " +
           std::to_string(*size) + " bytes, as much as kib writes to it; empty it to log again";
  }
  return std::nullopt;
}

void append_to_call_log(const CallLogTarget& target, const CallRecord& call) noexcept {
  try {
    const OpenedLog opened = open_log(target, true);
    if (opened.problem.empty()) {
      (void)sys::append_whole_line(
          opened.file.get(),
          call_log_line(call, std::chrono::system_clock::now(), sys::process_id()), kMaxLogBytes,
          kLogPatience);
    }
  } catch (...) {
    // A log is for finding out what happened; it never changes what happens.
  }
}

}  // namespace kib::hook

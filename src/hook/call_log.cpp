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

bool call_log_full(std::uint64_t size) noexcept {
  return size > kMaxLogBytes - kMaxLogLineBytes;
}

std::filesystem::path dropped_count_file(const std::filesystem::path& log) {
  std::filesystem::path count = log;
  count += ".dropped";
  return count;
}

std::string call_log_line(const CallRecord& call, std::chrono::system_clock::time_point now,
                          std::uint64_t process_id, std::uint64_t dropped) {
  // A version too long to record comes from outside too: it gets a bound here.
  std::array<char, kMaxVersionInLog> version_room{};
  const std::string version = text::json_quoted(call.version);
  const std::string start =
      utc_time(now) + " pid=" + std::to_string(process_id) +
      " version=" + std::string(version_room.data(), text::fit_in_line({version}, version_room)) +
      " decision=" + std::string(decision_name(call.decision));
  const std::string end = " payload_bytes=" + std::to_string(call.payload_bytes) +
                          " duration_ms=" + milliseconds_text(call.duration) +
                          (dropped == 0 ? "" : " dropped=" + std::to_string(dropped)) + "\n";
  if (call.why.empty()) {
    return start + end;
  }
  std::array<char, kMaxLogLineBytes> room{};
  const std::string why = text::json_quoted(call.why);
  const std::size_t used = text::fit_in_line({start, " why=", why, end}, room);
  return {room.data(), used};
}

namespace {

// Counted a byte a call, up to this.
constexpr std::uint64_t kMaxDroppedCount = std::uint64_t{1} << 20;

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

// The count file beside the log, held to the log's own rules: what may not take a line may not
// take a count.
OpenedLog open_count(const CallLogTarget& target, bool create) {
  const std::filesystem::path count = dropped_count_file(target.log);
  return open_log({count, target.home, target.own_streams}, create);
}

// One byte, so that counts of calls at the same time never mix and no lock is waited for.
void count_dropped(const CallLogTarget& target) {
  const OpenedLog opened = open_count(target, true);
  if (opened.file.is_open() &&
      sys::size_of(opened.file.get()).value_or(kMaxDroppedCount) < kMaxDroppedCount) {
    (void)sys::write_all(opened.file.get(), ".");
  }
}

}  // namespace

std::optional<std::string> call_log_problem(const CallLogTarget& target) {
  OpenedLog opened = open_log(target, false);
  if (!opened.problem.empty()) {
    return std::move(opened.problem);
  }
  const auto cannot = [&](const std::string& reason) {
    return "cannot write the call log " + sys::utf8(target.log) + ": " + reason;
  };
  const std::filesystem::path folder = target.log.parent_path();
  if (!opened.file.is_open()) {
    if (std::optional<std::string> problem = sys::file_creation_problem(folder)) {
      return cannot(*problem);
    }
  } else {
    const std::error_code locked = sys::try_lock_for_a_moment(opened.file.get(), kLogPatience);
    if (locked == std::errc::device_or_resource_busy) {
      return cannot("another process holds its lock (a call waits " +
                    std::to_string(kLogPatience.count()) + " ms for it, then writes no line)");
    }
    if (locked) {
      return cannot("cannot lock it: " + locked.message());
    }
    const std::optional<std::uint64_t> size = sys::size_of(opened.file.get());
    if (size && call_log_full(*size)) {
      return cannot("it holds " + std::to_string(*size) +
                    " bytes, as much as kib writes to it; empty it to log again");
    }
  }
  const std::optional<std::uint64_t> room = sys::free_space(folder);
  if (room && *room < kMaxLogLineBytes) {
    return cannot("its disk is full (" + std::to_string(*room) + " bytes free)");
  }
  return std::nullopt;
}

std::uint64_t call_log_dropped(const CallLogTarget& target) {
  const OpenedLog opened = open_count(target, false);
  return opened.file.is_open() ? sys::size_of(opened.file.get()).value_or(0) : 0;
}

void append_to_call_log(const CallLogTarget& target, const CallRecord& call) noexcept {
  try {
    const OpenedLog opened = open_log(target, true);
    if (!opened.problem.empty()) {
      return;
    }
    const std::error_code error = sys::append_whole_line(
        opened.file.get(),
        call_log_line(call, sys::time_of_day(), sys::process_id(), call_log_dropped(target)),
        call_log_full, kLogPatience);
    if (error == std::errc::device_or_resource_busy) {
      count_dropped(target);
    }
  } catch (...) {
    // A log is for finding out what happened; it never changes what happens.
  }
}

}  // namespace kib::hook

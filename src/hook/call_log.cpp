#include "hook/call_log.hpp"

#include <algorithm>
#include <array>
#include <cstdio>

#include "store/record_store.hpp"
#include "sys/error.hpp"
#include "sys/system.hpp"
#include "text/duration.hpp"
#include "text/json_quoting.hpp"
#include "text/one_line.hpp"

namespace kib::hook {
namespace {

// Bounds the quoted version in bytes, so that an overlong one cannot decide the length of the
// line.
constexpr std::size_t kMaxVersionInLog = 320;

// ISO 8601 in UTC, to the millisecond.
std::string utc_time(std::chrono::system_clock::time_point now) {
  using namespace std::chrono;
  // floor rounds towards the past, so the time of day is never negative: 1 ms before the epoch
  // gives the day before it and 23:59:59.999.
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
  // snprintf returns the length it wanted, not the length it wrote, so the buffer must stay larger
  // than the text (24 characters with a four-digit year). A negative result, its sign of failure,
  // becomes an empty string instead of a huge size.
  return {text.data(), static_cast<std::size_t>(std::max(size, 0))};
}

}  // namespace

bool call_log_full(std::uint64_t size) noexcept {
  // Keeps room for one whole line: a log that is not yet full can take kMaxLogLineBytes more
  // without passing kMaxLogBytes.
  return size > kMaxLogBytes - kMaxLogLineBytes;
}

std::filesystem::path dropped_count_file(const std::filesystem::path& log) {
  std::filesystem::path count = log;
  // Added to the whole name, not put in place of the extension: "kib.log" gives "kib.log.dropped".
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
                          " duration_ms=" + text::milliseconds_text(call.duration) +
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

// Why `log` takes no line: `reason`, or the system's words for `code`.
sys::Failure cannot_write(const std::filesystem::path& log, std::string_view reason,
                          std::error_code code = {}) {
  return sys::os_failure(code, "write the call log", log, reason);
}

constexpr std::string_view kRecordOrLock = "it is kib's own record or lock file";

// Whether the open file `file` of `size` bytes holds a record of kib's: the record of some home
// under another name (a hard link).
bool holds_a_record(sys::Stream file, std::uint64_t size) {
  if (!store::may_be_a_record(size)) {
    return false;
  }
  std::string content(static_cast<std::size_t>(size), '\0');
  const sys::Result<std::size_t> got = sys::read_at(file, 0, content);
  return got && store::is_a_record(std::string_view(content).substr(0, *got));
}

// The log open to append to; not open when it is missing and not `create`d (the first line
// creates it).
sys::Result<sys::OwnedStream> open_log(const CallLogTarget& target, bool create) {
  // Before anything is created: a log named as a record or a lock would take its place.
  if (store::names_a_record_file(target.log)) {
    return cannot_write(target.log, kRecordOrLock);
  }
  std::optional<sys::Result<sys::FileId>> home;
  if (target.home) {
    home = sys::file_id(*target.home);
  }
  sys::Result<sys::OwnedStream> opened = sys::open_for_appending(target.log, create);
  if (opened.code() == std::errc::no_such_file_or_directory && !create &&
      sys::file_id(target.log.parent_path())) {
    return sys::OwnedStream();
  }
  if (!opened) {
    // kib's own refusals (sys/errc.hpp) word themselves, as the system's do.
    return cannot_write(target.log, {}, opened.code());
  }
  // The same file under another name (a hard link, a folder reached another way).
  const sys::Result<sys::FileId> id = sys::file_id(opened->get());
  if (!id) {
    return opened;
  }
  if (home) {
    for (const std::filesystem::path& own : store::record_files(*target.home)) {
      if (sys::same_file(sys::file_id(own), id)) {
        return cannot_write(target.log, kRecordOrLock);
      }
    }
  }
  const std::uint64_t size = sys::size_of(opened->get()).value_or(0);
  if (holds_a_record(opened->get(), size)) {
    return cannot_write(target.log, kRecordOrLock);
  }
  // A lock file holds nothing to know it by: an empty file with other names may be the lock of
  // a home elsewhere, whose name a line here would not change and whose file it would.
  if (const sys::Result<sys::NameStatus> named = sys::name_status(target.log);
      size == 0 && named && named->links > 1 && named->id == *id) {
    return cannot_write(target.log,
                        "it is an empty file with other names (hard links), which may be a "
                        "home's lock file; give the log a file of its own");
  }
  for (const sys::Stream stream : target.own_streams) {
    if (sys::same_file(sys::file_id(stream), id)) {
      return cannot_write(target.log, "it is the hook's own standard input, output or error");
    }
  }
  return opened;
}

// The count file beside the log, held to the log's own rules: what may not take a line may not
// take a count.
sys::Result<sys::OwnedStream> open_count(const CallLogTarget& target, bool create) {
  const std::filesystem::path count = dropped_count_file(target.log);
  return open_log({count, target.home, target.own_streams}, create);
}

// One byte, so that counts of calls at the same time never mix and no lock is waited for.
void count_dropped(const CallLogTarget& target) {
  const sys::Result<sys::OwnedStream> opened = open_count(target, true);
  if (opened && opened->is_open() &&
      sys::size_of(opened->get()).value_or(kMaxDroppedCount) < kMaxDroppedCount) {
    (void)sys::write_all(opened->get(), ".");
  }
}

}  // namespace

sys::Result<> probe_call_log(const CallLogTarget& target) {
  const sys::Result<sys::OwnedStream> opened = open_log(target, false);
  if (!opened) {
    return opened.failure();
  }
  const std::filesystem::path folder = target.log.parent_path();
  if (!opened->is_open()) {
    if (const sys::Result<> created = sys::probe_file_creation(folder); !created) {
      return cannot_write(target.log, created.failure().why);
    }
  } else {
    const sys::Result<> locked = sys::try_lock_for_a_moment(opened->get(), kLogPatience);
    if (locked.code() == std::errc::device_or_resource_busy) {
      return cannot_write(target.log, "another process holds its lock (a call waits " +
                                          std::to_string(kLogPatience.count()) +
                                          " ms for it, then writes no line)");
    }
    if (!locked) {
      return cannot_write(target.log, "cannot lock it: " + locked.code().message());
    }
    const sys::Result<std::uint64_t> size = sys::size_of(opened->get());
    if (size && call_log_full(*size)) {
      return cannot_write(target.log,
                          "it holds " + std::to_string(*size) +
                              " bytes, as much as kib writes to it; empty it to log again");
    }
  }
  const sys::Result<std::uint64_t> room = sys::free_space(folder);
  if (room && *room < kMaxLogLineBytes) {
    return cannot_write(target.log, "its disk is full (" + std::to_string(*room) + " bytes free)");
  }
  return {};
}

std::uint64_t call_log_dropped(const CallLogTarget& target) {
  const sys::Result<sys::OwnedStream> opened = open_count(target, false);
  // A count file grown past the cap by hand counts no more than the calls could have written.
  return opened && opened->is_open()
             ? std::min(sys::size_of(opened->get()).value_or(0), kMaxDroppedCount)
             : 0;
}

sys::Result<> append_to_call_log(const CallLogTarget& target, const CallRecord& call) noexcept {
  try {
    const sys::Result<sys::OwnedStream> opened = open_log(target, true);
    if (!opened) {
      return opened.failure();
    }
    const std::error_code error =
        sys::append_whole_line(
            opened->get(),
            call_log_line(call, sys::time_of_day(), sys::process_id(), call_log_dropped(target)),
            call_log_full, kLogPatience)
            .code();
    if (error == std::errc::device_or_resource_busy) {
      count_dropped(target);
      return {};  // a moment's wait, counted: nothing to mend
    }
    if (error == std::errc::file_too_large) {
      return cannot_write(target.log, "it holds as much as kib writes to it; empty it to log again",
                          error);
    }
    if (error) {
      return cannot_write(target.log, {}, error);
    }
    return {};
  } catch (...) {
    // A log is for finding out what happened; it never changes what happens.
    return sys::Failure{std::make_error_code(std::errc::not_enough_memory), {}};
  }
}

}  // namespace kib::hook

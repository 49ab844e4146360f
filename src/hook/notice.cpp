#include "hook/notice.hpp"

#include "text/json_quoting.hpp"

namespace kib::hook {
namespace {

namespace fs = std::filesystem;

// The session's id: the host's environment where it names one, else the payload's.
std::optional<std::string> session_of(const NoticeSource& source) {
  std::optional<std::string> id = source.lookup("CLAUDE_CODE_SESSION_ID");
  if (!id || id->empty()) {
    id = std::string(source.payload_session);
  }
  if (!is_session_id(*id)) {
    return std::nullopt;
  }
  return id;
}

// The folder the marks' folder goes in: the plugin's data folder, else kib's home, made when
// missing as their owners would make them.
std::optional<fs::path> base_of(const NoticeSource& source) {
  if (const std::optional<std::string> data = source.lookup("CLAUDE_PLUGIN_DATA");
      data && !data->empty()) {
    const fs::path folder = sys::path_from_utf8(*data);
    if (!folder.is_absolute() || !sys::make_private_folder(folder, true)) {
      return std::nullopt;
    }
    return folder;
  }
  if (!source.home || !sys::make_private_folder(*source.home, source.home_with_parents)) {
    return std::nullopt;
  }
  return *source.home;
}

// The marks' folder, made when missing: only a real folder of this user's own, for a link or
// another user's folder would put the marks where someone else decides.
std::optional<fs::path> marks_folder(const NoticeSource& source) {
  const std::optional<fs::path> base = base_of(source);
  if (!base) {
    return std::nullopt;
  }
  fs::path marks = *base / sys::path_from_utf8(kMarksFolderName);
  (void)sys::make_new_folder(marks);
  const sys::Result<sys::NameStatus> status = sys::name_status(marks);
  if (!status || status->type != fs::file_type::directory || !status->own) {
    return std::nullopt;
  }
  return marks;
}

// Removes a few marks of sessions long over; a mark of a session resumed after that only means
// one more notice.
void sweep(const fs::path& marks, const fs::path& own_mark) {
  const sys::Result<std::vector<fs::path>> names = sys::list_folder(marks);
  if (!names) {
    return;
  }
  std::size_t removed = 0;
  for (const fs::path& name : *names) {
    if (removed == kMaxMarksSwept) {
      break;
    }
    const fs::path mark = marks / name;
    if (!sys::utf8(name).starts_with(kMarkPrefix) || mark == own_mark) {
      continue;
    }
    const sys::Result<std::chrono::nanoseconds> age = sys::age_of(mark);
    if (age && *age > kMarkLifetime && sys::remove_folder(mark)) {
      ++removed;
    }
  }
}

}  // namespace

std::string notice_line(std::string_view text) {
  return "{\"systemMessage\":" + text::json_quoted(text) + "}\n";
}

NoticeOutcome give_session_notice(const NoticeSource& source, std::string_view text,
                                  sys::Stream out,
                                  std::chrono::steady_clock::time_point deadline) noexcept {
  try {
    const std::optional<std::string> session = session_of(source);
    if (!session) {
      return NoticeOutcome::kNoPlace;
    }
    const std::optional<fs::path> marks = marks_folder(source);
    if (!marks) {
      return NoticeOutcome::kNoPlace;
    }
    const fs::path mark = *marks / sys::path_from_utf8(std::string(kMarkPrefix) + *session);
    const sys::Result<bool> made = sys::make_new_folder(mark);
    if (!made) {
      return NoticeOutcome::kNoPlace;
    }
    if (!*made) {
      return NoticeOutcome::kToldAlready;
    }
    if (!sys::write_all(out, notice_line(text), deadline)) {
      (void)sys::remove_folder(mark);
      return NoticeOutcome::kNotWritten;
    }
    sweep(*marks, mark);
    return NoticeOutcome::kGiven;
  } catch (...) {
    return NoticeOutcome::kNoPlace;  // out of memory: no notice changes nothing else
  }
}

}  // namespace kib::hook

// What kib doctor's rules share of their words: a line of each verdict, a path as a person reads
// it, a word for a shell, a time. Internal to the rules' units.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>

#include "cli/doctor_report.hpp"
#include "sys/system.hpp"
#include "text/duration.hpp"
#include "text/json_quoting.hpp"

namespace kib::cli::words {

inline Check problem(std::string name, std::string found, std::string_view mend) {
  return {std::move(name), Verdict::kProblem, std::move(found), std::string(mend)};
}

inline Check note(std::string name, std::string found) {
  return {std::move(name), Verdict::kNote, std::move(found), {}};
}

inline Check ok(std::string name, std::string found) {
  return {std::move(name), Verdict::kOk, std::move(found), {}};
}

// A path as a person reads it on a line of the report.
inline std::string path_text(const std::filesystem::path& path) {
  return text::plain_or_quoted(sys::utf8(path));
}

// `text` as one word for a POSIX shell.
inline std::string shell_quoted(std::string_view text) {
  std::string quoted = "'";
  for (const char c : text) {
    quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  }
  return quoted + "'";
}

// A program on a file system that lets none run: the `check`'s problem.
inline Check noexec_problem(std::string check, const std::filesystem::path& program) {
  return problem(std::move(check),
                 path_text(program) + " is on a file system mounted noexec, where no program runs",
                 "move the plugin folder to a file system that lets programs run");
}

inline std::string seconds_text(std::chrono::milliseconds limit) {
  return std::to_string(limit.count() / 1000) + " s";
}

// A call's time: milliseconds to the microsecond, and the unit.
inline std::string milliseconds_text(std::chrono::steady_clock::duration took) {
  return text::milliseconds_text(took) + " ms";
}

}  // namespace kib::cli::words

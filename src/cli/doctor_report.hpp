// What kib doctor found, one check a line: the report's parts and its two forms, text for a
// person and JSON for a program. Computes only: nothing here touches the system.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace kib::cli {

enum class Verdict { kOk, kNote, kProblem };

// One check: its name ("hooks", "command", ...), its verdict, what it found and, for a problem,
// how to mend it.
struct Check {
  std::string name;
  Verdict verdict = Verdict::kOk;
  std::string found;
  std::string mend;
};

// "ok", "note" or "problem".
std::string_view verdict_name(Verdict verdict);

// "plugin: <folder> (<where it came from>)", then "<verdict>: <check>: <found>" a line, with
// "; mend: <mend>" after a problem's.
std::string report_as_text(const std::filesystem::path& plugin, std::string_view source,
                           const std::vector<Check>& checks);

// One JSON object and a line end: {"plugin", "ok" (whether every check holds), "checks": [{"check",
// "verdict", "found", "mend" where there is one}]}. Bytes that are not UTF-8 become U+FFFD.
std::string report_as_json(const std::filesystem::path& plugin, bool all_hold,
                           const std::vector<Check>& checks);

}  // namespace kib::cli

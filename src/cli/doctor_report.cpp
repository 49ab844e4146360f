/*
 * Renders finished checks as text or JSON, taking the verdict's word from verdict_name in both so
 * the two forms agree. The text form prints `found` and `mend` as they stand, so whoever fills a
 * Check must already have quoted line ends.
 */
#include "cli/doctor_report.hpp"

#include <nlohmann/json.hpp>

#include "sys/system.hpp"
#include "text/json_quoting.hpp"

namespace kib::cli {

// kProblem leaves the switch for the last return, which also answers for a value outside the enum.
std::string_view verdict_name(Verdict verdict) {
  switch (verdict) {
    case Verdict::kOk:
      return "ok";
    case Verdict::kNote:
      return "note";
    case Verdict::kProblem:
      break;
  }
  return "problem";
}

std::string report_as_text(const std::filesystem::path& plugin, std::string_view source,
                           const std::vector<Check>& checks) {
  std::string text =
      "plugin: " + text::plain_or_quoted(sys::utf8(plugin)) + " (" + std::string(source) + ")\n";
  for (const Check& check : checks) {
    text += std::string(verdict_name(check.verdict)) + ": " + check.name + ": " + check.found;
    if (check.verdict == Verdict::kProblem && !check.mend.empty()) {
      text += "; mend: " + check.mend;
    }
    text += "\n";
  }
  return text;
}

std::string report_as_json(const std::filesystem::path& plugin, bool all_hold,
                           const std::vector<Check>& checks) {
  nlohmann::json out{
      {"plugin", sys::utf8(plugin)}, {"ok", all_hold}, {"checks", nlohmann::json::array()}};
  for (const Check& check : checks) {
    nlohmann::json entry{
        {"check", check.name}, {"verdict", verdict_name(check.verdict)}, {"found", check.found}};
    if (!check.mend.empty()) {
      entry["mend"] = check.mend;
    }
    out["checks"].push_back(std::move(entry));
  }
  // The default handler would throw on bytes that are not UTF-8. Indent -1 keeps the object on one
  // line.
  return out.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

}  // namespace kib::cli

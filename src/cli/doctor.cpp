#include "cli/doctor.hpp"

#include <algorithm>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "cli/doctor_gather.hpp"
#include "cli/doctor_report.hpp"
#include "cli/doctor_rules.hpp"
#include "cli/output.hpp"
#include "cli/primer_command.hpp"
#include "sys/system.hpp"

namespace kib::cli {
namespace {

// The road from the host to the hook, check by check, each step's facts gathered only where the
// rules before it let the road go on; then what lies beside the road. Nothing when a stop
// arrived meanwhile.
std::optional<std::vector<Check>> follow_the_road(const std::filesystem::path& plugin,
                                                  std::string_view version, bool ends_everything) {
  std::vector<Check> checks{judge_manifest(gather_manifest(plugin))};
  const auto take = [&](auto judged) {
    checks.insert(checks.end(), judged.checks.begin(), judged.checks.end());
    return judged.next;
  };
  bool stopped = false;
  if (const auto words = take(judge_hooks(gather_file(plugin / "hooks" / "hooks.json"), plugin))) {
    if (const std::optional<Start> start = take(judge_command(gather_command(*words)))) {
      const std::optional<bool> goes_on =
          take(judge_program(gather_program(*start, stopped), version));
      if (goes_on.value_or(false) && !stopped) {
        if (std::optional<Check> calls =
                judge_calls(gather_calls(*start, plugin, ends_everything, stopped))) {
          checks.push_back(std::move(*calls));
        }
      }
    }
  }
  if (stopped) {
    return std::nullopt;
  }
  checks.push_back(judge_home(home_state(version)));
  checks.push_back(judge_call_log(gather_call_log(version)));
  checks.push_back(judge_installed(gather_installed(plugin)));
  if (std::optional<Check> folder = judge_folder(plugin, sys::this_platform())) {
    checks.push_back(std::move(*folder));
  }
  checks.push_back(notices_line());
  return checks;
}

}  // namespace

int run_doctor(std::span<const std::string_view> args, std::string_view built_in_version,
               sys::Stream out, sys::Stream err) noexcept {
  try {
    bool json = false;
    std::optional<std::string_view> named;
    for (const std::string_view arg : args) {
      if (is_help_word(arg)) {
        return print_usage(out, err);
      }
      if (arg == "--json") {
        json = true;
      } else if (arg.starts_with('-') || named) {
        return usage_error("doctor: unexpected argument '" + std::string(arg) + "'");
      } else {
        named = arg;
      }
    }
    const auto folder = plugin_folder(named);
    if (!folder) {
      write_parts(err, {"kib doctor: no plugin folder: name one (kib doctor <plugin folder>) or "
                        "set CLAUDE_PLUGIN_ROOT\n"});
      return kExitFailure;
    }
    // A stop asked for while a check runs a child ends that child and what it started, and the
    // temporary folders go, before the stop takes effect as it would have.
    const sys::StopSignalHold hold;
    // What a call starts in a session of its own (setsid) is adopted, and ended with the call.
    const bool adopts = sys::adopt_orphans() || sys::this_platform() == sys::Platform::kWindows;
    const std::optional<std::vector<Check>> found =
        follow_the_road(folder->first, built_in_version, adopts);
    if (!found) {
      return kExitFailure;
    }
    const std::vector<Check>& checks = *found;
    const bool all_hold = std::none_of(checks.begin(), checks.end(), [](const Check& check) {
      return check.verdict == Verdict::kProblem;
    });
    const std::string report = json ? report_as_json(folder->first, all_hold, checks)
                                    : report_as_text(folder->first, folder->second, checks);
    const int printed = print(out, err, report, "kib doctor");
    return printed != 0 || !all_hold ? kExitFailure : 0;
  } catch (const std::exception& error) {
    write_parts(err, {"kib doctor: ", error.what(), "\n"});
  } catch (...) {
    write_parts(err, {"kib doctor: unexpected failure\n"});
  }
  return kExitFailure;
}

}  // namespace kib::cli

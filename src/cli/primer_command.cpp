/*
 * Carries out the primer commands and gives doctor its view of the home. Both entry points read
 * the settings from the process and open a record store on the home they name; a home that failed
 * to resolve is reported before any store is made. Status and doctor share the same forecast of
 * the next call, which probes the store without claiming, while reset is the one path here that
 * forgets the record.
 */
#include "cli/primer_command.hpp"

#include <exception>
#include <string>

#include "cli/output.hpp"
#include "hook/call_log.hpp"
#include "hook/primer.hpp"
#include "hook/settings.hpp"
#include "hook/skip_reason.hpp"
#include "store/record_store.hpp"
#include "sys/system.hpp"
#include "text/json_quoting.hpp"

namespace kib::cli {
namespace {

// Builds nothing in memory, so it can also serve the catch blocks of run_primer_command after an
// allocation has failed.
int fail(sys::Stream err, std::string_view command, std::string_view reason) noexcept {
  write_parts(err, {"kib primer ", command, ": ", reason, "\n"});
  return kExitFailure;
}

// The answer to "will the next top-level call offer the primer?", from the hook's own checks.
std::string next_call_offers(const hook::HookSettings& settings, const store::RecordStore& store) {
  // The settings are asked first, so a skip they already decide is given as the reason before the
  // store is probed. A decision whose row has its own status text is shown with that text;
  // otherwise the answer is "no: " and the skip's reason.
  if (const std::optional<hook::Skip> skip = hook::skip_before_payload(settings)) {
    const std::string_view status = hook::row_of(skip->decision).status;
    return status.empty() ? std::string("no: ").append(skip->why) : std::string(status);
  }
  // What the claim would run into, tried without leaving anything behind.
  if (const sys::Result<> claim = store.probe_claim(); !claim) {
    return std::string("no: ").append(claim.failure().why);
  }
  return "yes";
}

// A Look has two layers: the outer one fails when the record cannot be read, and the inner one is
// empty when there is no record. They give "unknown" and "none", which a reader must be able to
// tell apart.
std::string recorded_version(const store::Look& found) {
  if (!found) {
    return "unknown (the record cannot be read)";
  }
  return *found ? text::plain_or_quoted((*found)->version) : "none";
}

int status(const hook::HookSettings& settings, sys::Stream out, sys::Stream err) {
  if (!settings.home) {
    return fail(err, "status", settings.home.failure().why);
  }
  const store::RecordStore store(*settings.home, settings.home_with_parents);
  const store::Look found = store.look();
  std::string report = "home: " + text::plain_or_quoted(sys::utf8(*settings.home)) + "\n";
  // There are three cases: a log file is set and gets probed, the setting itself failed and its
  // reason is shown, or neither holds and the report has no call log line.
  if (const std::filesystem::path* log_file = settings.log_file()) {
    const hook::CallLogTarget log{*log_file, settings.home, {}};
    const sys::Result<> usable = hook::probe_call_log(log);
    report += "call log: ";
    report +=
        usable ? text::plain_or_quoted(sys::utf8(*log_file)) : "none: " + usable.failure().why;
    report += "\n";
    if (const std::uint64_t dropped = hook::call_log_dropped(log); dropped > 0) {
      report +=
          "calls that wrote no log line (its lock was held): " + std::to_string(dropped) + "\n";
    }
  } else if (!settings.log) {
    report += "call log: none: " + settings.log.failure().why + "\n";
  }
  report += "current version: " + text::plain_or_quoted(settings.version) + "\n";
  report += "recorded version: " + recorded_version(found) + "\n";
  // The order matters: the look must have succeeded and hold a record before its earlier versions
  // can be read.
  if (found && *found && !(*found)->earlier.empty()) {
    report += "earlier versions:";
    for (const std::string& version : (*found)->earlier) {
      report += ' ';
      report += text::plain_or_quoted(version);
    }
    report += "\n";
  }
  report += "next top-level call offers the primer: " + next_call_offers(settings, store) + "\n";
  return print(out, err, report, "kib primer status");
}

int reset(const hook::HookSettings& settings, sys::Stream out, sys::Stream err) {
  if (!settings.home) {
    return fail(err, "reset", settings.home.failure().why);
  }
  const store::RecordStore store(*settings.home, settings.home_with_parents);
  if (const sys::Result<> forgotten = store.forget(); !forgotten) {
    return fail(err, "reset", forgotten.failure().why);
  }
  return print(out, err,
               "kib primer reset: nothing recorded in " + sys::utf8(*settings.home) +
                   "; the next top-level call offers the primer\n",
               "kib primer reset");
}

}  // namespace

// A home that cannot be resolved counts as blocked at once, with its failure as the whole line.
HomeState home_state(std::string_view built_in_version) {
  const hook::HookSettings settings = hook::settings_from_process(built_in_version);
  if (!settings.home) {
    return {settings.home.failure().why, true};
  }
  const store::RecordStore store(*settings.home, settings.home_with_parents);
  const store::Look found = store.look();
  const bool recorded = found && *found && (*found)->shows(settings.version);
  // A claim that fails for good (not a lock held for a moment) keeps every call from priming.
  const sys::Result<> claim = store.probe_claim();
  // All four conditions must hold to block. A failing claim does no harm when this version is
  // already recorded, or when echo_commune is set, and a busy lock is expected to pass.
  const bool blocked = !recorded && !settings.echo_commune && !claim &&
                       claim.code() != std::errc::device_or_resource_busy;
  return {text::plain_or_quoted(sys::utf8(*settings.home)) + ": recorded version " +
              recorded_version(found) +
              "; the next top-level call offers the primer: " + next_call_offers(settings, store),
          blocked};
}

int run_primer_command(std::span<const std::string_view> args, std::string_view built_in_version,
                       sys::Stream out, sys::Stream err) noexcept {
  if (args.size() == 1 && is_help_word(args[0])) {
    return print_usage(out, err);
  }
  // The size is tested first, so args[0] is read only when there is exactly one argument.
  if (args.size() != 1 || (args[0] != "status" && args[0] != "show" && args[0] != "reset")) {
    return usage_error(args.empty() ? "primer: missing command (status, show or reset)"
                                    : "primer: expected one of status, show, reset");
  }
  const std::string_view command = args[0];
  // The function is noexcept, so whatever the settings, the store or the strings throw has to be
  // turned into a line and an exit status here.
  try {
    const hook::HookSettings settings = hook::settings_from_process(built_in_version);
    // Show is answered before the home is looked at, so it works even where status and reset would
    // fail for want of one.
    if (command == "show") {
      return print(out, err, hook::primer_text(settings.version) + "\n", "kib primer show");
    }
    return command == "status" ? status(settings, out, err) : reset(settings, out, err);
  } catch (const std::exception& error) {
    return fail(err, command, error.what());
  } catch (...) {
    return fail(err, command, "unexpected failure");
  }
}

}  // namespace kib::cli

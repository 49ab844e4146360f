#include "cli/primer_command.hpp"

#include <exception>
#include <string>

#include "cli/cli.hpp"
#include "hook/primer.hpp"
#include "hook/settings.hpp"
#include "store/sentinel_store.hpp"
#include "sys/system.hpp"

namespace kib::cli {
namespace {

int fail(sys::Stream err, std::string_view command, std::string_view reason) noexcept {
  write_parts(err, {"kib primer ", command, ": ", reason, "\n"});
  return kExitFailure;
}

int status(const hook::HookSettings& settings, sys::Stream out, sys::Stream err) {
  if (!settings.home) {
    return fail(err, "status", settings.home_problem);
  }
  const store::SentinelStore store(*settings.home, settings.home_with_parents);
  const std::optional<std::string> recorded = store.current_version();
  std::string text = "home: " + sys::utf8(*settings.home) + "\n";
  if (settings.log) {
    text += "call log: " + sys::utf8(*settings.log) + "\n";
  } else if (!settings.log_problem.empty()) {
    text += "call log: none: " + settings.log_problem + "\n";
  }
  text += "current version: " + settings.version + "\n";
  text += "recorded version: " + recorded.value_or("none") + "\n";
  text += "next top-level call offers the primer: ";
  // In the hook's order, so that the reason given is the one the hook would act on.
  if (settings.echo_commune) {
    text += "no: KIB_ECHO_COMMUNE is set, and an echo-commune subprocess is never primed\n";
  } else if (store.is_recorded(settings.version)) {
    text += "no (this version's primer was shown)\n";
  } else if (const std::optional<std::string> why = store::unrecordable(settings.version)) {
    text += "no: " + *why + "\n";
  } else if (const std::optional<std::string> problem = store.claim_problem()) {
    text += "no: " + *problem + "\n";
  } else {
    text += "yes\n";
  }
  return print(out, err, text, "kib primer status");
}

int reset(const hook::HookSettings& settings, sys::Stream out, sys::Stream err) {
  if (!settings.home) {
    return fail(err, "reset", settings.home_problem);
  }
  const store::SentinelStore store(*settings.home, settings.home_with_parents);
  store.forget();
  return print(out, err,
               "kib primer reset: nothing recorded in " + sys::utf8(*settings.home) +
                   "; the next top-level call offers the primer\n",
               "kib primer reset");
}

}  // namespace

int run_primer_command(std::span<const std::string_view> args, std::string_view built_in_version,
                       sys::Stream out, sys::Stream err) noexcept {
  if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h" || args[0] == "help")) {
    return print_usage(out, err);
  }
  if (args.size() != 1 || (args[0] != "status" && args[0] != "show" && args[0] != "reset")) {
    return usage_error(args.empty() ? "primer: missing command (status, show or reset)"
                                    : "primer: expected one of status, show, reset");
  }
  const std::string_view command = args[0];
  try {
    const hook::HookSettings settings = hook::settings_from_process(built_in_version);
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

#include "cli/cli.hpp"

#include <string>
#include <string_view>
#include <vector>

#include "cli/doctor.hpp"
#include "cli/primer_command.hpp"
#include "hook/hook_check.hpp"
#include "kib_version.hpp"
#include "sys/system.hpp"

namespace kib::cli {
namespace {

constexpr std::string_view kUsage =
    "usage: kib <command>\n"
    "\n"
    "commands:\n"
    "  hook-check    PreToolUse hook: reads the hook payload on standard input and, once per\n"
    "                version, answers with the first-run primer\n"
    "  primer status show whether the next top-level call offers the primer, and why\n"
    "  primer show   print the primer text as the assistant receives it\n"
    "  primer reset  forget the record, so the next top-level call offers the primer again\n"
    "  doctor [PLUGIN_FOLDER] [--json]\n"
    "                check the road from the host to the hook, and say how to mend each fault\n"
    "\n"
    "options:\n"
    "  -h, --help    show this help\n"
    "  --version     show the version\n";

}  // namespace

void write_parts(sys::Stream stream, std::initializer_list<std::string_view> parts) noexcept {
  for (const std::string_view part : parts) {
    (void)sys::write_all(stream, part);
  }
}

int usage_error(std::string_view complaint) noexcept {
  write_parts(sys::standard_error(), {"kib: ", complaint, "\n\n", kUsage});
  return kExitUsage;
}

int print(sys::Stream out, sys::Stream err, std::string_view text, std::string_view who) noexcept {
  const std::error_code error = sys::write_all(out, text).code();
  if (!error) {
    return 0;
  }
  // The reason's text is the only allocation, and it may fail too.
  std::string reason;
  try {
    reason = error.message();
  } catch (...) {
    reason.clear();
  }
  write_parts(err, {who, ": cannot write to standard output: ",
                    reason.empty() ? std::string_view("unknown reason") : reason, "\n"});
  return kExitFailure;
}

int run(int argc, const char* const* argv) noexcept {
  try {
    if (argc < 2) {
      return usage_error("missing command");
    }
    const std::string_view command = argv[1];
    if (command == "hook-check") {
      const std::vector<std::string_view> extra(argv + 2, argv + argc);
      return hook::run_hook_check(kKibVersion, extra, sys::standard_input(), sys::standard_output(),
                                  sys::standard_error());
    }
    if (command == "primer") {
      const std::vector<std::string_view> words(argv + 2, argv + argc);
      return run_primer_command(words, kKibVersion, sys::standard_output(), sys::standard_error());
    }
    if (command == "doctor") {
      const std::vector<std::string_view> words(argv + 2, argv + argc);
      return run_doctor(words, kKibVersion, sys::standard_output(), sys::standard_error());
    }
    const bool help = is_help_word(command);
    if (help || command == "--version") {
      if (argc > 2) {
        return usage_error("unexpected argument '" + std::string(argv[2]) + "' after " +
                           std::string(command));
      }
      return help ? print_usage(sys::standard_output(), sys::standard_error())
                  : print(sys::standard_output(), sys::standard_error(),
                          "kib " + std::string(kKibVersion) + "\n", "kib");
    }
    if (!command.empty() && command.front() == '-') {
      return usage_error("unknown option '" + std::string(command) + "'");
    }
    return usage_error("unknown command '" + std::string(command) + "'");
  } catch (...) {
    // Only allocation can throw here; that is no usage error.
    (void)sys::write_all(sys::standard_error(), "kib: out of memory\n");
    return kExitFailure;
  }
}

bool is_help_word(std::string_view word) noexcept {
  return word == "--help" || word == "-h" || word == "help";
}

int print_usage(sys::Stream out, sys::Stream err) noexcept {
  return print(out, err, kUsage, "kib");
}

}  // namespace kib::cli

/*
 * Writes the command line's texts and turns the outcome into an exit status. Everything ends in
 * sys::write_all, either part by part with errors dropped or, in print, once with the error
 * checked and told on the second stream.
 */
#include "cli/output.hpp"

#include <string>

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
  // The usage is a constant and the parts are views, so this path needs no memory.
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
  // message() returns a string and may throw, which would end the process in a noexcept function.
  // The catch leaves the reason empty, and the line below then says "unknown reason".
  try {
    reason = error.message();
  } catch (...) {
    reason.clear();
  }
  write_parts(err, {who, ": cannot write to standard output: ",
                    reason.empty() ? std::string_view("unknown reason") : reason, "\n"});
  return kExitFailure;
}

bool is_help_word(std::string_view word) noexcept {
  return word == "--help" || word == "-h" || word == "help";
}

int print_usage(sys::Stream out, sys::Stream err) noexcept {
  return print(out, err, kUsage, "kib");
}

}  // namespace kib::cli

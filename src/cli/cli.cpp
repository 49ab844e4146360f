/*
 * Matches the first argument against the subcommands and passes the words after it, the built-in
 * version and the standard streams to the one that fits, whose result becomes the exit status.
 * Help and version are answered here, and whatever is left ends as a usage error.
 */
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

int run(int argc, const char* const* argv) noexcept {
  // Since run is noexcept, an exception escaping this block would call std::terminate instead of
  // yielding an exit status.
  try {
    if (argc < 2) {
      return usage_error("missing command");
    }
    const std::string_view command = argv[1];
    if (command == "hook-check") {
      // With argc 2 both pointers are equal and the list is empty; the views point into argv, so
      // nothing is copied.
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
    // The empty check must come first, as front() on an empty view is undefined; an empty argument
    // is thus reported as unknown command ''.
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

}  // namespace kib::cli

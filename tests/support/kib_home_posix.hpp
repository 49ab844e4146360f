// What the POSIX-only kib tests add to KibHome: kib run under strace, and kib started by a shell
// script, for what the fixture never does to a child's streams. The tools are found on PATH.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/kib_home.hpp"

namespace kib_tests {

// The program `name` as a shell finds it on PATH; empty when it is on none of its folders.
inline std::filesystem::path on_path(std::string_view name) {
  const char* path = std::getenv("PATH");
  std::string_view folders = path != nullptr ? path : "/usr/bin:/bin";
  while (!folders.empty()) {
    const std::size_t colon = std::min(folders.find(':'), folders.size());
    std::filesystem::path candidate =
        std::filesystem::path(folders.substr(0, colon)) / std::filesystem::path(name);
    std::error_code error;
    if (std::filesystem::is_regular_file(candidate, error)) {
      return candidate;
    }
    folders.remove_prefix(std::min(colon + 1, folders.size()));
  }
  return {};
}

// Why tracing kib's system calls shows nothing of kib here, or nothing: under an emulator a
// tracer sees the emulator's calls.
inline std::optional<std::string> untraceable() {
  if (const std::optional<std::string> emulator = fixture::emulator()) {
    return "kib runs under " + *emulator + ": strace would see the emulator's system calls";
  }
  return std::nullopt;
}

// How strace shows kib's first system call of its own, its one look at the three standard
// descriptors: a trace's lines from there on are kib's, those before the C library's start-up.
inline constexpr std::string_view kFirstCallOfKib = "poll([{fd=0, events=0}";

class KibHomePosix : public KibHome {
 protected:
  // Installed by scripts/bootstrap; the tests that need it fail without it rather than skip.
  static std::filesystem::path strace() { return on_path("strace"); }

  // The run of `kib hook-check` under strace with `strace_args` (before the program).
  fixture::ProcessResult traced(const std::vector<std::string>& strace_args,
                                std::string_view payload,
                                const std::vector<fixture::EnvChange>& extra = {}) const {
    std::vector<std::string> args = strace_args;
    args.insert(args.end(), {fixture::utf8(kib_path()), "hook-check"});
    return fixture::run_process(strace(), args, traced_env(extra), payload);
  }
  // env(extra) for a kib that runs under strace.
  std::vector<fixture::EnvChange> traced_env(
      const std::vector<fixture::EnvChange>& extra = {}) const {
#if defined(__SANITIZE_ADDRESS__)
    // LeakSanitizer refuses to run under a tracer.
    std::vector<fixture::EnvChange> changes = extra;
    changes.push_back({"ASAN_OPTIONS", "detect_leaks=0"});
    return env(changes);
#else
    return env(extra);
#endif
  }
  // Runs `script` with bash, for what run_process always connects (the standard streams):
  // "$1" is kib, "$2" the test's temporary directory; the environment is env(extra).
  fixture::ProcessResult shell(const std::string& script,
                               const std::vector<fixture::EnvChange>& extra = {}) const {
    return fixture::run_process(
        on_path("bash"),
        {"-c", script, "kib-test", fixture::utf8(kib_path()), fixture::utf8(dir_.path())},
        env(extra), "");
  }
};

}  // namespace kib_tests

// What kib doctor finds on the road from the host to the hook, as plain facts: gathered through
// the seam alone (cli/doctor_gather.hpp), judged by rules that touch no system
// (cli/doctor_rules.hpp). Each struct is one check's facts; a fact the road did not reach is not
// gathered.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "cli/host_records.hpp"
#include "sys/system.hpp"

namespace kib::cli {

// Doctor's own bounds: what is read of a file a host reads, and of a program's first bytes (the
// kernel reads 256 bytes of a #! line; a program's header tables lie in its first page).
inline constexpr std::size_t kMaxReadBytes = std::size_t{1024} * 1024;
inline constexpr std::size_t kHeadBytes = 4096;

// Doctor's patience with what it starts: a call answers in milliseconds (a hook waits at most
// 10 s for input that never ends); a call's outputs still open this long after its exit are what
// a host waits for.
inline constexpr std::chrono::milliseconds kCallPatience{20000};
inline constexpr std::chrono::milliseconds kVersionPatience{5000};
inline constexpr std::chrono::milliseconds kCloseGrace{1000};

// A file read whole, up to kMaxReadBytes.
struct FileFacts {
  std::filesystem::path path;
  std::optional<std::string> text;  // read
  bool missing = false;             // no such file
  bool folder = false;              // a folder in its place
  std::error_code error;            // why it was not read, when it is there
};

struct ManifestFacts {
  FileFacts file;
  bool bin_folder = false;  // the plugin has bin/, whose files a host puts on the agent's PATH
};

// A file a host or the launcher would start.
struct ProgramFile {
  std::filesystem::path path;
  std::optional<std::filesystem::file_type> type;  // nothing: cannot be told
  bool may_execute = false;
  bool on_noexec = false;
  bool any_execute_right = false;
  bool may_change_mode = true;        // this user may give it an execute right
  bool read_only_folder = false;      // its folder is on a read-only file system
  std::optional<sys::FileHead> head;  // its first bytes; nothing: this user may not read them
};

// What the host starts for the registration's words.
struct CommandFacts {
  std::vector<std::string> words;     // the program as written, and its arguments
  std::error_code lookup_error;       // the program as the host's process library finds it
  ProgramFile program;                // found
  std::optional<ProgramFile> script;  // `sh <script> ...`: the script
  std::string interpreter;            // a #! script's, as the kernel reads the line
  bool interpreter_runs = false;
};

// A child run for a check: how it ran, or why it could not start.
struct RunFacts {
  std::optional<sys::ChildRun> run;
  std::string cannot_start;  // empty when it started
};

struct ProgramFacts {
  ProgramFile file;  // the kib the launcher starts, or the command when it is kib
  bool behind_launcher = false;
  std::optional<RunFacts> version;  // `--version`, when the file was startable
};

struct CallFacts {
  std::string not_tried;  // why no call was made (no folder for temporary files)
  std::optional<RunFacts> first;
  std::optional<RunFacts> second;  // made only after a first that primed
  bool ends_everything = true;     // what a call starts in a session of its own is ended too
};

struct CallLogFacts {
  std::optional<std::filesystem::path> log;     // KIB_LOG, when set and usable as a name
  std::string unset_or_refused;                 // why there is none: unset, or refused
  std::string unusable;                         // why no call can write it; empty: it can
  std::optional<std::chrono::nanoseconds> age;  // of its last line
};

struct InstalledFacts {
  std::optional<std::filesystem::path> config;  // the host's configuration folder
  std::string plugin;                           // the plugin's name
  std::vector<Install> installs;
  std::vector<bool> runs_this_folder;  // for each install
};

}  // namespace kib::cli

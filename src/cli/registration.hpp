// A plugin's hooks file as a host reads it: the PreToolUse command hook that runs kib's
// hook-check, every member of the way there checked for its type (a host refuses a hooks file
// with a member of the wrong type, and so loads none of its hooks), nested no deeper than
// kMaxHooksDepth; the words a shell makes of a shell form's command; the tools a matcher lets the
// hook run before. It reads text only: no file, no system.
//
// Error handling: nothing here fails or throws but for want of memory; a hooks file that
// registers nothing usable is an answer, with the words that say why.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kib::cli {

// How deep a hooks file is read: a registration is four levels deep, and a file of any depth
// must give a report, not a stack overflow. A host reads deeper files.
inline constexpr std::size_t kMaxHooksDepth = 64;

struct Registration {
  std::string command;            // as written: ${CLAUDE_PLUGIN_ROOT} is still in it
  std::vector<std::string> args;  // exec form's, as written
  bool exec_form = true;          // false: `command` is a command line a shell runs
  std::optional<std::string> matcher;
};

// What the file registers, or, when nothing usable, why (a sentence that names the member by its
// place, such as `hooks.PreToolUse[0].hooks[0].type is a number, not a string`), and what kind
// of why it is.
enum class RegistrationFlaw {
  kNone,
  kByteOrderMark,  // a UTF-8 byte-order mark first: the host reads no hook of the file
  kTooDeep,        // deeper than kMaxHooksDepth: past what this reads, not what a host refuses
  kNotJson,
  kWrongType,      // a member the host needs of another type: it refuses the file
  kNoneRegistered  // no PreToolUse command hook that runs hook-check
};
struct RegistrationRead {
  std::optional<Registration> registration;
  std::string problem;
  RegistrationFlaw flaw = RegistrationFlaw::kNone;
};

// The first PreToolUse command hook that runs hook-check (an argument "hook-check" in exec form;
// the word "hook-check" in a shell form's command line).
RegistrationRead read_registration(std::string_view hooks_file);

// The words a POSIX shell makes of `command`, quotes ('...', "...") and backslashes taken off;
// nothing when the shell would do more than split it (an expansion, a pipe, a redirection, a
// second command, an unclosed quote), so that what it runs cannot be told without running it.
std::optional<std::vector<std::string>> shell_words(std::string_view command);

// Which of the host's tools a matcher lets the hook run before.
enum class MatcherReach {
  kEvery,    // none, empty, "*" or ".*"
  kSome,     // names, some of them the host's own tools
  kOthers,   // names, none of the host's own, but one of a tool a server adds ("mcp__...")
  kNone,     // names of no tool at all: the hook never runs
  kPattern,  // a regular expression, which the host matches and this does not judge
};
struct Reach {
  MatcherReach reach = MatcherReach::kEvery;
  std::vector<std::string> tools;  // kSome: the host's tools it names, in order
};
Reach matcher_reach(const std::optional<std::string>& matcher);

}  // namespace kib::cli

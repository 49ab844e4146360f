/*
 * Finds in a hooks file's text the command hook that runs hook-check, or the reason there is none,
 * and works out what a shell command line and a matcher amount to. read_registration goes over the
 * text twice: DepthBound first bounds the nesting without building anything, and only then is the
 * tree built, for Reader to walk. Reader keeps the first wrong type it meets, and that outweighs a
 * hook already found. shell_words helps to recognise the hook in a shell form's command, while
 * matcher_reach stands apart and needs only the matcher's text.
 */
#include "cli/registration.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <exception>

namespace kib::cli {
namespace {

using nlohmann::json;

// Measures how deep a text nests before anything is built from it, and stops at the bound: the
// parser and what walks its tree after need no deeper stack than that.
class DepthBound : public nlohmann::json_sax<json> {
 public:
  // Tells a stop at the bound from a syntax error, since the parser returns false for both.
  bool too_deep() const { return too_deep_; }

  bool null() override { return true; }
  bool boolean(bool /*value*/) override { return true; }
  bool number_integer(number_integer_t /*value*/) override { return true; }
  bool number_unsigned(number_unsigned_t /*value*/) override { return true; }
  bool number_float(number_float_t /*value*/, const string_t& /*text*/) override { return true; }
  bool string(string_t& /*value*/) override { return true; }
  bool binary(binary_t& /*value*/) override { return true; }
  bool key(string_t& /*value*/) override { return true; }
  bool start_object(std::size_t /*size*/) override { return open(); }
  bool end_object() override { return close(); }
  bool start_array(std::size_t /*size*/) override { return open(); }
  bool end_array() override { return close(); }
  bool parse_error(std::size_t /*at*/, const std::string& /*token*/,
                   const nlohmann::detail::exception& /*error*/) override {
    return false;
  }

 private:
  bool open() {
    // With a bound of 64, the 64th open level passes and the 65th sets the flag. Returning false
    // stops the parser there, so no later level can overwrite the flag.
    too_deep_ = ++depth_ > kMaxHooksDepth;
    return !too_deep_;
  }
  bool close() {
    --depth_;
    return true;
  }

  std::size_t depth_ = 0;
  bool too_deep_ = false;
};

std::string type_name(const json& value) {
  switch (value.type()) {
    case json::value_t::object:
      return "an object";
    case json::value_t::array:
      return "an array";
    case json::value_t::string:
      return "a string";
    case json::value_t::boolean:
      return "a boolean";
    case json::value_t::null:
      return "null";
    case json::value_t::binary:
    case json::value_t::discarded:
      break;
    // The library has three kinds of number (signed, unsigned, floating), and all of them land
    // here.
    default:
      return "a number";
  }
  return "a value";
}

// Walks the registration's members, each checked for its type before it is read.
class Reader {
 public:
  // The member `name` of the object `parent` at `place`, when there; fails (problem set) when
  // it is there with another type than `wanted`.
  const json* member(const json& parent, const std::string& place, const char* name,
                     json::value_t wanted) {
    const auto found = parent.find(name);
    if (found == parent.end()) {
      // Null without a problem means the member is missing, which the host allows as far as this
      // reader is concerned; null from a wrong type leaves a problem behind.
      return nullptr;
    }
    return typed(*found, place.empty() ? name : place + "." + name, wanted);
  }

  const json* typed(const json& value, const std::string& place, json::value_t wanted) {
    // Asking for number_integer accepts every number: the parser stores 30 as unsigned and 1.5 as
    // floating, and neither has that exact type.
    if (value.type() == wanted || (wanted == json::value_t::number_integer && value.is_number())) {
      return &value;
    }
    // Only the first problem in the order of the walk is kept; later ones do not replace it.
    if (problem.empty()) {
      // An empty value of the wanted type is made just so that type_name words both sides alike,
      // as in "has hooks as an array, where the host needs an object".
      const json expected = wanted == json::value_t::object   ? json::object()
                            : wanted == json::value_t::array  ? json::array()
                            : wanted == json::value_t::string ? json("")
                                                              : json(0);
      problem = "has " + place + " as " + type_name(value) + ", where the host needs " +
                type_name(expected) + ": it refuses the hooks file, and runs none of its hooks";
    }
    return nullptr;
  }

  bool failed() const { return !problem.empty(); }

  std::string problem;
};

bool runs_hook_check(const Registration& found) {
  if (found.exec_form) {
    // In exec form an argument must equal hook-check whole, and the command itself is not looked
    // at.
    return std::find(found.args.begin(), found.args.end(), "hook-check") != found.args.end();
  }
  // A command with an expansion, such as one that starts with ${CLAUDE_PLUGIN_ROOT}, cannot be
  // split into words; then hook-check anywhere in its text is enough.
  const std::optional<std::vector<std::string>> words = shell_words(found.command);
  return words ? std::find(words->begin(), words->end(), "hook-check") != words->end()
               : found.command.find("hook-check") != std::string::npos;
}

}  // namespace

RegistrationRead read_registration(std::string_view hooks_file) {
  // The JSON reader would step over a byte-order mark; the host does not, and loads nothing.
  if (hooks_file.starts_with("\xEF\xBB\xBF")) {
    return {std::nullopt,
            "starts with a UTF-8 byte-order mark, which the host does not read past: it runs "
            "none of its hooks",
            RegistrationFlaw::kByteOrderMark};
  }
  DepthBound bound;
  if (!json::sax_parse(hooks_file, &bound)) {
    // Text that is broken further on still counts as too deep when the bound is reached first,
    // since reading stops there.
    if (bound.too_deep()) {
      return {std::nullopt, "nests deeper than " + std::to_string(kMaxHooksDepth) + " levels",
              RegistrationFlaw::kTooDeep};
    }
    return {std::nullopt, "is not JSON", RegistrationFlaw::kNotJson};
  }
  const json file = json::parse(hooks_file, nullptr, false);
  Reader read;
  const json* entries = nullptr;
  // When hooks or PreToolUse is missing, entries stays null with no problem set, the loop below
  // does not run, and the answer is that nothing is registered.
  if (const json* root = read.typed(file, "the whole file", json::value_t::object)) {
    if (const json* hooks = read.member(*root, "", "hooks", json::value_t::object)) {
      entries = read.member(*hooks, "hooks", "PreToolUse", json::value_t::array);
    }
  }
  std::optional<Registration> first;
  // The walk goes on after a hook is found, because a wrong type in a later entry still makes the
  // host refuse the whole file.
  for (std::size_t i = 0; entries != nullptr && i < entries->size(); ++i) {
    const std::string place = "hooks.PreToolUse[" + std::to_string(i) + "]";
    const json* entry = read.typed((*entries)[i], place, json::value_t::object);
    if (entry == nullptr) {
      continue;
    }
    const json* matcher = read.member(*entry, place, "matcher", json::value_t::string);
    const json* hooks = read.member(*entry, place, "hooks", json::value_t::array);
    for (std::size_t j = 0; hooks != nullptr && j < hooks->size(); ++j) {
      const std::string at = place + ".hooks[" + std::to_string(j) + "]";
      const json* hook = read.typed((*hooks)[j], at, json::value_t::object);
      if (hook == nullptr) {
        continue;
      }
      // Every member is read before the hook is passed over, so that a wrong type is noticed even
      // in a hook that is of no interest here.
      const json* type = read.member(*hook, at, "type", json::value_t::string);
      const json* command = read.member(*hook, at, "command", json::value_t::string);
      const json* args = read.member(*hook, at, "args", json::value_t::array);
      (void)read.member(*hook, at, "timeout", json::value_t::number_integer);
      std::vector<std::string> words;
      for (std::size_t k = 0; args != nullptr && k < args->size(); ++k) {
        // An argument of another type is left out of words, but it also sets the problem, so the
        // shortened list is never returned.
        if (const json* arg = read.typed((*args)[k], at + ".args[" + std::to_string(k) + "]",
                                         json::value_t::string)) {
          words.push_back(arg->get<std::string>());
        }
      }
      // Once first is set, later hooks have only their types checked: the earliest match wins.
      if (type == nullptr || *type != "command" || command == nullptr || first) {
        continue;
      }
      // The presence of args alone makes it exec form: an empty array counts, and then no argument
      // can be hook-check.
      Registration found{
          command->get<std::string>(), std::move(words), args != nullptr,
          matcher != nullptr ? std::optional(matcher->get<std::string>()) : std::nullopt};
      if (runs_hook_check(found)) {
        first = std::move(found);
      }
    }
  }
  // Comes before the test of first: a good hook beside another whose timeout is "30" in quotes is
  // reported as a wrong type, not as a registration.
  if (read.failed()) {
    return {std::nullopt, read.problem, RegistrationFlaw::kWrongType};
  }
  if (!first) {
    return {std::nullopt, "registers no PreToolUse command hook that runs hook-check",
            RegistrationFlaw::kNoneRegistered};
  }
  return {std::move(first), {}, RegistrationFlaw::kNone};
}

std::optional<std::vector<std::string>> shell_words(std::string_view command) {
  std::vector<std::string> words;
  std::string word;
  // Kept apart from word being empty, so that a pair of quotes with nothing between them still
  // makes a word.
  bool in_word = false;
  for (std::size_t i = 0; i < command.size(); ++i) {
    const char c = command[i];
    if (c == ' ' || c == '\t' || c == '\n') {
      if (in_word) {
        words.push_back(std::move(word));
        // A moved-from string holds no particular value, so it is cleared before the next word is
        // built in it.
        word.clear();
        in_word = false;
      }
      continue;
    }
    // A # opens a comment only where a word would begin; in a#b it is an ordinary character.
    if (!in_word && c == '#') {
      break;  // a comment to the end
    }
    in_word = true;
    if (c == '\'') {
      // Nothing is special between single quotes, not even a backslash, so the next quote ends
      // them. i is left on that quote and the loop steps past it; text right after it joins the
      // same word.
      const std::size_t end = command.find('\'', i + 1);
      if (end == std::string_view::npos) {
        return std::nullopt;
      }
      word += command.substr(i + 1, end - i - 1);
      i = end;
    } else if (c == '"') {
      for (++i;; ++i) {
        if (i >= command.size()) {
          return std::nullopt;
        }
        const char inner = command[i];
        if (inner == '"') {
          break;
        }
        if (inner == '$' || inner == '`') {
          return std::nullopt;  // an expansion: the shell decides
        }
        // Between double quotes a backslash is taken off only before the characters listed; before
        // any other, such as a letter, it stays in the word.
        if (inner == '\\' && i + 1 < command.size() &&
            std::string_view("$`\"\\\n").find(command[i + 1]) != std::string_view::npos) {
          ++i;
        }
        word += command[i];
      }
    } else if (c == '\\') {
      if (++i >= command.size()) {
        return std::nullopt;
      }
      word += command[i];
    } else if (std::string_view("$`;&|<>()*?[").find(c) != std::string_view::npos ||
               (word.empty() && c == '~')) {
      // A tilde counts only while the word is empty: ~/kib gives no answer, but a~b is a plain
      // word.
      return std::nullopt;  // an expansion, a pattern, another command or a redirection
    } else {
      word += c;
    }
  }
  // The last word has no blank after it to push it.
  if (in_word) {
    words.push_back(std::move(word));
  }
  return words;
}

Reach matcher_reach(const std::optional<std::string>& matcher) {
  // These must be answered first: further down, "*" and ".*" would count as patterns, and an empty
  // matcher as a single empty name that fits no tool.
  if (!matcher || matcher->empty() || *matcher == "*" || *matcher == ".*") {
    return {MatcherReach::kEvery, {}};
  }
  // The host's own tools, as it names them to a hook (those of its recent versions and of
  // older ones).
  static constexpr std::array<std::string_view, 36> kTools = {
      "Agent",          "Bash",
      "BashOutput",     "CronCreate",
      "CronDelete",     "CronList",
      "Edit",           "EnterWorktree",
      "ExitPlanMode",   "ExitWorktree",
      "Glob",           "Grep",
      "KillShell",      "LS",
      "ListAgents",     "ListMcpResourcesTool",
      "Monitor",        "MultiEdit",
      "NotebookEdit",   "NotebookRead",
      "Read",           "ReadMcpResourceTool",
      "ReportFindings", "ScheduleWakeup",
      "SendMessage",    "Skill",
      "SlashCommand",   "Task",
      "TaskStop",       "TodoWrite",
      "ToolSearch",     "WebFetch",
      "WebSearch",      "Workflow",
      "Write",          "AskUserQuestion"};
  // Names alone, `|` between them, are names the host matches whole. Anything else is a pattern
  // in the host's own regular expressions, which are not judged here: a regular expression
  // library in kib would cost every hook call its start-up pages.
  if (matcher->find_first_not_of(
          "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_|") !=
      std::string::npos) {
    // A name with a character outside that set, such as the hyphen in mcp__my-server__run, ends
    // here too.
    return {MatcherReach::kPattern, {}};
  }
  Reach reach{MatcherReach::kSome, {}};
  bool server_tool = false;
  std::string_view rest = *matcher;
  for (;;) {
    const std::size_t bar = rest.find('|');
    // With no bar left, bar is npos and the rest is taken whole as the last name. An empty name,
    // as in Edit||Write, matches no tool and adds nothing.
    const std::string_view name = rest.substr(0, bar);
    server_tool = server_tool || name.starts_with("mcp__");
    // A tool named twice is listed once: Write|Edit|Write gives Write and Edit.
    if (std::find(kTools.begin(), kTools.end(), name) != kTools.end() &&
        std::find(reach.tools.begin(), reach.tools.end(), name) == reach.tools.end()) {
      reach.tools.emplace_back(name);
    }
    if (bar == std::string_view::npos) {
      break;
    }
    rest.remove_prefix(bar + 1);
  }
  // One host tool is enough for kSome: Bash|mcp__a__b gives Bash alone, and the server's tool goes
  // unmentioned. mcp__a__b by itself gives kOthers, and an unknown name such as Foo gives kNone.
  if (reach.tools.empty()) {
    return {server_tool ? MatcherReach::kOthers : MatcherReach::kNone, {}};
  }
  // Sorted by name, so the list does not depend on the order in the matcher.
  std::sort(reach.tools.begin(), reach.tools.end());
  return reach;
}

}  // namespace kib::cli

// What the hook wants of a payload's top-level object, as rules for json::Grammar: whether an
// "agent_id" member that is not null makes it a subagent's, and whether a "hook_event_name"
// string names an event other than "PreToolUse". Names and the event are compared after their
// escapes are resolved; a repeated member counts if any of its values does.
#pragma once

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace kib::hook {

// How many bytes of another event's name a message shows.
inline constexpr std::size_t kShownEventBytes = 40;

// The most bytes a JSON string that reads `text` can take, its closing quote included: every
// character as a \u escape.
constexpr std::size_t longest_spelling(std::string_view text) {
  return 6 * text.size() + 1;
}

// Whether the JSON string whose contents start at `p` (just after its opening quote) reads
// `expected` once its escapes are resolved. Its syntax is checked elsewhere; this only compares,
// and reads no byte at or past p + longest_spelling(expected).
bool string_reads(const char* p, std::string_view expected);

// The raw text of the JSON string whose contents start at `p`, escapes left as they stand, cut
// before the first character or escape that would take it past kShownEventBytes ("..." marks a
// cut). Only for messages: raw JSON string text holds no control character, and a payload with
// bytes that are not UTF-8 is unreadable, so its event is never shown. Reads no byte at or past
// p + kShownEventBytes + 2.
std::string shown_string(const char* p);

class PayloadRules {
 public:
  static constexpr std::string_view kAgentId = "agent_id";
  static constexpr std::string_view kHookEventName = "hook_event_name";
  static constexpr std::string_view kPreToolUse = "PreToolUse";

  // How many bytes past the byte the grammar was fed the rules read: a name's reach after its
  // opening quote (the byte fed), or a string value's after its own.
  static constexpr std::size_t kReadsAhead =
      std::max({longest_spelling(kAgentId), longest_spelling(kHookEventName),
                longest_spelling(kPreToolUse), kShownEventBytes + 2});

  void top_level_name(const char* p);
  void top_level_value(const char* p);

  bool subagent() const { return subagent_; }
  // The first top-level "hook_event_name" string that is not "PreToolUse", as shown_string()
  // gives it; nothing when there is none.
  const std::optional<std::string>& other_event() const { return other_event_; }

 private:
  enum class Member { kOther, kAgentId, kHookEventName };

  Member member_ = Member::kOther;  // the member whose value comes next
  bool subagent_ = false;
  std::optional<std::string> other_event_;
};

}  // namespace kib::hook

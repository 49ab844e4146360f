// The members of a payload's top-level object that decide what the hook does, as rules for
// json::Grammar: whether an "agent_id" member that is not null makes it a subagent's, whether a
// "hook_event_name" string names an event other than "PreToolUse", and the "session_id" that a
// notice is kept to once a session by. Names and the
// event are compared after their escapes are resolved; a repeated member counts if any of its
// values does; members of nested objects decide nothing.
#pragma once

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "hook/session_id.hpp"
#include "json/raw_string.hpp"

namespace kib::hook {

// How many bytes of another event's name a message shows.
inline constexpr std::size_t kShownEventBytes = 40;

class PayloadMembers {
 public:
  static constexpr std::string_view kAgentId = "agent_id";
  static constexpr std::string_view kHookEventName = "hook_event_name";
  static constexpr std::string_view kPreToolUse = "PreToolUse";
  static constexpr std::string_view kSessionId = "session_id";

  // How many bytes past the byte the grammar was fed the rules read: a name's reach after its
  // opening quote (the byte fed), or a string value's after its own.
  static constexpr std::size_t kReadsAhead =
      std::max({json::longest_spelling(kAgentId), json::longest_spelling(kHookEventName),
                json::longest_spelling(kPreToolUse), json::longest_spelling(kSessionId),
                kShownEventBytes + 2, kMaxSessionIdBytes + 2});

  void top_level_name(const char* p);
  void top_level_value(const char* p);

  bool subagent() const { return subagent_; }
  // The first top-level "hook_event_name" string that is not "PreToolUse", raw as the payload
  // spells it and cut to kShownEventBytes; nothing when there is none.
  const std::optional<std::string>& other_event() const { return other_event_; }
  // The first top-level "session_id" string, when it is a session id (hook/session_id.hpp);
  // empty when there is none, or the first is none.
  const std::string& session_id() const { return session_id_; }

 private:
  enum class Member { kOther, kAgentId, kHookEventName, kSessionId };

  Member member_ = Member::kOther;  // the member whose value comes next
  bool subagent_ = false;
  std::optional<std::string> other_event_;
  bool session_seen_ = false;
  std::string session_id_;
};

}  // namespace kib::hook

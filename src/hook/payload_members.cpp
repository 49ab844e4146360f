#include "hook/payload_members.hpp"

#include "json/raw_string.hpp"

namespace kib::hook {

void PayloadMembers::top_level_name(const char* p) {
  if (json::string_reads(p, kAgentId)) {
    member_ = Member::kAgentId;
  } else if (json::string_reads(p, kHookEventName)) {
    member_ = Member::kHookEventName;
  } else if (json::string_reads(p, kSessionId)) {
    member_ = Member::kSessionId;
  } else {
    member_ = Member::kOther;
  }
}

void PayloadMembers::top_level_value(const char* p) {
  const auto c = static_cast<unsigned char>(*p);
  if (member_ == Member::kAgentId) {
    // A value that starts with 'n' is null or no value at all; either way not a subagent's.
    subagent_ = subagent_ || c != 'n';
  } else if (member_ == Member::kHookEventName && c == '"' && !other_event_ &&
             !json::string_reads(p + 1, kPreToolUse)) {
    other_event_ =
        json::shown_string(p + 1, kShownEventBytes);  // a value of another type names no event
  } else if (member_ == Member::kSessionId && !session_seen_) {
    session_seen_ = true;
    // An id's bytes need no escape, so its raw spelling is the id: read to the closing quote,
    // within the id's bound (the grammar has that many bytes in memory).
    if (c == '"') {
      std::size_t size = 0;
      while (size <= kMaxSessionIdBytes && is_session_id_byte(p[1 + size])) {
        ++size;
      }
      if (p[1 + size] == '"' && is_session_id(std::string_view(p + 1, size))) {
        session_id_.assign(p + 1, size);
      }
    }
  }
  member_ = Member::kOther;
}

}  // namespace kib::hook

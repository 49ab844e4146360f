#include "hook/payload_members.hpp"

#include "json/raw_string.hpp"

namespace kib::hook {

void PayloadMembers::top_level_name(const char* p) {
  if (json::string_reads(p, kAgentId)) {
    member_ = Member::kAgentId;
  } else if (json::string_reads(p, kHookEventName)) {
    member_ = Member::kHookEventName;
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
  }
  member_ = Member::kOther;
}

}  // namespace kib::hook

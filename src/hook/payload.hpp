// Reading the hook payload that the host writes to standard input.
#pragma once

#include <string_view>

namespace kib::hook {

// True when the payload is a JSON object with a top-level "agent_id" member that is not null,
// which is how the host marks a call made by a subagent. The decision stands as soon as such a
// member has been read: a payload that breaks off or turns invalid after it still counts as a
// subagent's, so a subagent is never shown the primer because of a damaged payload.
// Works in one pass without building a tree, at any nesting depth, on any bytes.
bool is_subagent_payload(std::string_view payload);

// The same decision on the payload arriving on `fd`, read through a fixed buffer as it is
// parsed, so memory stays small whatever its size; the parse stops as soon as the answer is
// known. The rest of the input is then drained.
bool read_subagent_payload(int fd);

}  // namespace kib::hook

// Reading the hook payload that the host writes to standard input.
#pragma once

#include <string_view>

namespace kib::hook {

// True when the payload is a JSON object with a top-level "agent_id" member that is not null,
// which is how the host marks a call made by a subagent. Member names are compared after their
// escapes are resolved; a repeated "agent_id" counts if any of its values is not null.
//
// The decision stands as soon as such a member's value begins: a payload that breaks off or
// turns invalid after that point still counts as a subagent's, so a subagent is never shown the
// primer because of a damaged payload. Before that point, input that is not JSON gives false.
// Works in one pass over the bytes, without building a tree or recursing, so neither size nor
// nesting depth costs more than the bytes themselves; the values of other members are skipped,
// not validated.
bool is_subagent_payload(std::string_view payload);

// The same decision on the payload arriving on `fd`, read through a fixed buffer as it is
// scanned, so memory stays small whatever its size. It reads no further than the answer needs;
// the rest of the input is the caller's to drain.
bool read_subagent_payload(int fd);

}  // namespace kib::hook

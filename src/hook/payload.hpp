// Reading the hook payload that the host writes to standard input.
//
// A payload is readable when it is one complete JSON text (RFC 8259) in valid UTF-8 whose value
// is an object; a UTF-8 byte-order mark before it is allowed. Everything else (empty input, a
// payload cut short, any syntax error, invalid UTF-8, a lone surrogate escape, a value that is
// not an object, a read error) is unreadable, and an unreadable call must never spend the
// primer. Numbers are checked against the grammar only: 1e400 is valid JSON.
//
// Of a readable payload, one whose top-level object has a "hook_event_name" member that is a
// string other than "PreToolUse" asks about another event (a hook registered for the wrong
// event); a value of another type, or no such member, names no event. One whose top-level
// object has an "agent_id" member that is not null comes from a subagent. Member names and the
// event's name are compared after their escapes are resolved; a repeated member counts if any
// of its values does; members of nested objects decide nothing.
//
// The scanner looks at the bytes 64 at a time through a fixed buffer, without building a tree
// or recursing: memory stays flat whatever the payload's size, and nesting costs one bit a
// level. Its parts: hook/payload_scanner.hpp (the buffer and the blocks), hook/json_blocks.hpp
// (the kernels' masks), hook/json_grammar.hpp (JSON alone) and hook/payload_rules.hpp (which
// members decide what).
#pragma once

#include <string>
#include <string_view>

#include "hook/hook_input.hpp"

namespace kib::hook {

enum class PayloadKind { kTopLevel, kSubagent, kOtherEvent, kUnreadable };

struct PayloadVerdict {
  PayloadKind kind = PayloadKind::kUnreadable;
  // Why an unreadable payload could not be read, e.g. "not valid JSON at byte 12".
  std::string reason;
  // For kOtherEvent, the event's name as the payload spells it (escapes left as they stand),
  // cut to 40 bytes with "..." after a cut: safe to print on one line.
  std::string event;
};

// Which byte classifier the scanner uses: the fastest the target has, or the portable one that
// every target has (the two must agree; tests compare them).
enum class BlockKernel { kFastest, kPortable };

PayloadVerdict judge_payload(std::string_view payload, BlockKernel kernel = BlockKernel::kFastest);

// Reads `input` until the verdict is certain: to the payload's end for a readable payload, or
// up to the first byte that makes it unreadable (the caller drains the rest). A payload that
// did not end in time is unreadable.
PayloadVerdict read_payload(HookInput& input);

}  // namespace kib::hook

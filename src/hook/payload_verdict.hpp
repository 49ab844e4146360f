// What the hook makes of the payload that the host writes to standard input.
//
// A payload is readable when it is one complete JSON text in valid UTF-8 whose value is an
// object (json/validator.hpp says exactly what passes). Everything else (empty input, a payload
// cut short, any syntax error, invalid UTF-8, a value that is not an object, a read error, input
// that did not end in time) is unreadable, and an unreadable call must never spend the primer.
// Of a readable payload, its top-level members (hook/payload_members.hpp) tell another hook
// event's payload and a subagent's.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "hook/patient_input.hpp"

namespace kib::hook {

enum class PayloadKind { kTopLevel, kSubagent, kOtherEvent, kUnreadable };

struct PayloadVerdict {
  PayloadKind kind = PayloadKind::kUnreadable;
  // Why an unreadable payload could not be read, e.g. "not valid JSON at byte 12".
  std::string reason;
  // For kOtherEvent, the event's name as the payload spells it (escapes left as they stand),
  // cut to 40 bytes with "..." after a cut: safe to print on one line.
  std::string event;
  // The payload's session id (hook/payload_members.hpp), for any readable payload; else empty.
  std::string session_id;
};

// Which byte classifier the validator uses: the fastest this processor has (what a hook call
// uses), or the portable one that every target has (the two must agree; tests compare them).
enum class BlockKernel { kFastest, kPortable };

PayloadVerdict judge_payload(std::string_view payload, BlockKernel kernel = BlockKernel::kFastest);

// Reads `input` to the payload's end and judges it in the same pass: the validator says where a
// host that leaves the input open has ended it (with `grace`: kGraceBeforeAnswer where the answer
// depends on what may follow, kGraceWithoutAnswer where the payload is read for its session id
// alone). A payload found unreadable part-way is read on, unjudged, to where its value ends. A
// payload that did not end in time is unreadable.
PayloadVerdict read_payload(PatientInput& input,
                            std::chrono::milliseconds grace = InputPatience::kGraceBeforeAnswer);

}  // namespace kib::hook

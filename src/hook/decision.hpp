// What a hook call came to: the vocabulary of the hook, its call log and `kib primer status`.
#pragma once

#include <string_view>

namespace kib::hook {

enum class Decision {
  kPrimed,            // the primer was recorded and delivered
  kRecordedAlready,   // the record shows this version: the quiet path of every later call
  kClaimedElsewhere,  // another call recorded the version between the look and the lock
  kEchoCommune,       // KIB_ECHO_COMMUNE set
  kSubagent,          // the payload has an agent_id
  kOtherEvent,        // the payload is for another hook event
  kUnreadable,        // the payload is no JSON object, or did not end
  kNoHome,            // no usable home
  kUnrecordable,      // the version is too long to record
  kRecordUnreadable,  // a record is there that cannot be read: nobody can tell what it holds
  kLockBusy,          // another call held the lock too long
  kNotRecorded,       // the record could not be written (or taken back)
  kTakenBack,         // the answer could not be written, and the record was taken back
  kNotTakenBack,      // the answer could not be written, nor the record taken back
  kExtraArguments,    // arguments after hook-check: a mistaken registration
  kFailed,            // anything else: out of memory, an unexpected failure
};

// The decision as the log names it: "primed", "recorded-already", ...
std::string_view decision_name(Decision decision);

}  // namespace kib::hook

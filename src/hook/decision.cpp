/*
 * Maps a decision to the fixed word the call log gives it; the views point at string literals, so
 * they stay valid for the whole run.
 */
#include "hook/decision.hpp"

namespace kib::hook {

std::string_view decision_name(Decision decision) {
  // With no default here, a compiler that warns about unhandled enumerators can point out a
  // decision that has no case.
  switch (decision) {
    case Decision::kPrimed:
      return "primed";
    case Decision::kRecordedAlready:
      return "recorded-already";
    case Decision::kClaimedElsewhere:
      return "claimed-elsewhere";
    case Decision::kEchoCommune:
      return "echo-commune";
    case Decision::kSubagent:
      return "subagent";
    case Decision::kOtherEvent:
      return "other-event";
    case Decision::kUnreadable:
      return "unreadable-payload";
    case Decision::kNoHome:
      return "no-home";
    case Decision::kUnrecordable:
      return "unrecordable-version";
    case Decision::kRecordUnreadable:
      return "unreadable-record";
    case Decision::kLockBusy:
      return "lock-busy";
    case Decision::kNotRecorded:
      return "not-recorded";
    case Decision::kTakenBack:
      return "taken-back";
    case Decision::kNotTakenBack:
      return "not-taken-back";
    case Decision::kExtraArguments:
      return "extra-arguments";
    case Decision::kFailed:
      return "failed";
  }
  // Reached only by a value that matches no case, such as an integer cast to the enum, which then
  // reads as a failure.
  return "failed";
}

}  // namespace kib::hook

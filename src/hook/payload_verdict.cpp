/*
 * Turns a payload, either whole in memory or still arriving on the hook's input, into a verdict on
 * what kind of call it belongs to. Both ways in copy or read bytes straight into a validator's own
 * buffer, and verdict() then maps what the validator found, and what its member rules gathered, to
 * a kind, a reason and a session id. Reading from input also lets the validator tell the reader
 * whether the value may end where input pauses.
 */
#include "hook/payload_verdict.hpp"

#include <algorithm>
#include <cstring>
#include <span>

#include "hook/payload_members.hpp"
#include "json/validator.hpp"

namespace kib::hook {
namespace {

template <json::BlockClassifier Kernel>
using PayloadValidator = json::Validator<Kernel, PayloadMembers>;

PayloadVerdict unreadable(std::string reason) {
  return {PayloadKind::kUnreadable, std::move(reason), {}, {}};
}

template <json::BlockClassifier Kernel>
PayloadVerdict verdict(PayloadValidator<Kernel>& validator) {
  const json::Validation found = validator.finish();
  switch (found.flaw) {
    case json::Flaw::kNotJson:
      return unreadable("not valid JSON at byte " + std::to_string(found.at));
    case json::Flaw::kNotUtf8:
      return unreadable("not valid UTF-8 at byte " + std::to_string(found.at));
    case json::Flaw::kEmpty:
      return unreadable("the payload is empty");
    case json::Flaw::kUnfinished:
      return unreadable("the payload ends before its JSON text does");
    case json::Flaw::kNone:
      break;
  }
  // Valid JSON is not enough: [1] or 42 passes every flaw check above and is still unreadable.
  if (!found.top_is_object) {
    return unreadable("the payload is not a JSON object");
  }
  const PayloadMembers& members = validator.rules();
  // Another event outranks a subagent: {"hook_event_name":"Stop","agent_id":"a"} gives
  // kOtherEvent, with the session id kept.
  if (members.other_event()) {
    return {PayloadKind::kOtherEvent, {}, *members.other_event(), members.session_id()};
  }
  return {members.subagent() ? PayloadKind::kSubagent : PayloadKind::kTopLevel,
          {},
          {},
          members.session_id()};
}

template <json::BlockClassifier Kernel>
PayloadVerdict judge_with(std::string_view payload) {
  PayloadValidator<Kernel> validator;
  // An empty payload skips the loop, so finish() reports it as empty; a failed validator takes no
  // more bytes, since its verdict can't change.
  while (!payload.empty() && !validator.failed()) {
    const std::span<char> room = validator.space();
    const std::size_t count = std::min(room.size(), payload.size());
    std::memcpy(room.data(), payload.data(), count);
    validator.commit(count);
    payload.remove_prefix(count);
  }
  return verdict(validator);
}

}  // namespace

PayloadVerdict judge_payload(std::string_view payload, BlockKernel kernel) {
  return kernel == BlockKernel::kPortable ? judge_with<json::PortableKernel>(payload)
                                          : judge_with<json::ChosenKernel>(payload);
}

PayloadVerdict read_payload(PatientInput& input, std::chrono::milliseconds grace) {
  PayloadValidator<json::ChosenKernel> validator;
  // One pass: the validator that judges the payload also says where it may end. A large
  // payload's bytes are scanned where input pauses, as far as ReadAhead allows.
  class EndFromValidator final : public ValueWatch {
   public:
    explicit EndFromValidator(PayloadValidator<json::ChosenKernel>& validator)
        : validator_(validator) {}
    bool value_whole() override { return validator_.may_end_here(); }
    void input_paused() override { validator_.scan(); }

   private:
    PayloadValidator<json::ChosenKernel>& validator_;
  } watch(validator);
  while (!validator.failed()) {
    // The validator's own room is one read's; it grows once the payload shows itself large.
    const bool ahead = input.bytes_read() >= ReadAhead::kFrom;
    if (ahead) {
      validator.reserve(ReadAhead::kRead + ReadAhead::kBytes);
    }
    // Scanning frees room, so that a read can always ask for a full 65536 bytes. The scan may
    // itself find a flaw, and then no further read is judged.
    if (validator.space().size() < ReadAhead::kRead) {
      validator.scan();
      if (validator.failed()) {
        break;
      }
    }
    const PatientInput::Read read = input.read(validator.space(), watch, grace);
    // An error or a stall is final in the input, so there is nothing left to drain, and its reason
    // replaces whatever the validator has found.
    if (read.status == PatientInput::Status::kError) {
      return unreadable("read error: " + read.error.message());
    }
    if (read.status == PatientInput::Status::kStalled) {
      return unreadable(input.stall_reason());
    }
    if (read.status == PatientInput::Status::kEnd) {
      break;
    }
    // Uses the choice made before the read: past 1 MiB bytes are only stored, to be scanned at a
    // pause or when room runs short.
    if (ahead) {
      validator.put(read.size);
    } else {
      validator.commit(read.size);
    }
  }
  if (validator.failed()) {
    // Judged, but read on to where the value ends, as a host that closes would have it.
    input.drain(validator.value_end());
  }
  return verdict(validator);
}

}  // namespace kib::hook

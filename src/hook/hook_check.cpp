#include "hook/hook_check.hpp"

#include <array>
#include <chrono>
#include <exception>
#include <new>
#include <optional>
#include <string>
#include <system_error>

#include "hook/call_log.hpp"
#include "hook/notice.hpp"
#include "hook/patient_input.hpp"
#include "hook/payload_verdict.hpp"
#include "hook/primer.hpp"
#include "hook/settings.hpp"
#include "hook/skip_reason.hpp"
#include "store/record_store.hpp"
#include "sys/system.hpp"
#include "text/one_line.hpp"

namespace kib::hook {
namespace {

constexpr std::string_view kPrefix = "kib hook-check: ";

// One diagnostic line, assembled without allocating: it also reports running out of memory.
class Diagnostic {
 public:
  void set(std::string_view why,
           std::string_view effect = row_of(Decision::kFailed).effect) noexcept {
    used_ = text::fit_in_line({kPrefix, why, effect}, std::span(line_).first(line_.size() - 1));
    line_[used_++] = '\n';
  }
  void write(sys::Stream err) const noexcept {
    if (used_ > 0) {
      (void)sys::write_all(err, std::string_view(line_.data(), used_));
    }
  }
  // The line without its prefix and line end: what the call log gives as the reason.
  std::string_view why() const noexcept {
    return used_ > kPrefix.size() ? std::string_view(line_.data(), used_ - 1).substr(kPrefix.size())
                                  : std::string_view();
  }

 private:
  std::array<char, 1024> line_{};
  std::size_t used_ = 0;
};

// What a call came to, and why no primer was shown when that needs saying.
struct Outcome {
  Decision decision = Decision::kFailed;
  std::string why;  // empty: the call says nothing
};

// What a notice needs of the call's course.
struct NoticeFacts {
  std::string session_id;  // the payload's, where it was read
  // Set once the answer's write began: what the call may still write, a notice, is written by
  // then too, so that the call waits for a host that stopped reading once, not once a line.
  std::optional<std::chrono::steady_clock::time_point> write_deadline;
};

// Why the answer could not be written.
std::string unwritten(const std::error_code& write_error) {
  if (write_error == std::errc::timed_out) {
    return "cannot write the answer: the host did not read it within " +
           std::to_string(kAnswerPatience.count() / 1000) + " s";
  }
  return "cannot write the answer: " + write_error.message();
}

Outcome claimed(const store::Claim& claim, const std::error_code& write_error) {
  const Decision decision = decision_of(claim.outcome);
  switch (claim.outcome) {
    case store::ClaimOutcome::kDelivered:
    case store::ClaimOutcome::kClaimedElsewhere:
      return {decision, {}};
    case store::ClaimOutcome::kTakenBack:
      return {decision, unwritten(write_error)};
    case store::ClaimOutcome::kNotTakenBack:
      return {decision, unwritten(write_error) + "; " + claim.failure.why};
    default:
      return {decision, claim.failure.why};
  }
}

// Whether what a call came to is a failure that only a person can mend, and so worth a notice.
bool needs_a_person(Decision decision) {
  return row_of(decision).tells_a_person;  // else a moment's failure, a host gone, or nothing
}

// Reads no further than the decision needs; answers only once the payload has ended.
Outcome decide(const HookSettings& settings, std::span<const std::string_view> extra_args,
               PatientInput& in, sys::Stream out, NoticeFacts& facts) {
  if (std::optional<Skip> skip = skip_before_payload(settings, extra_args)) {
    // A person is told once a session; where the host names the session only in the payload,
    // the payload is read for its id: off the quiet path, or where a call log is asked for (a
    // log that takes no line is told of too).
    if (needs_a_person(skip->decision) || settings.log_file() != nullptr || !settings.log) {
      // The answer is the same whatever follows: read as a drain reads, with its grace.
      facts.session_id = read_payload(in, InputPatience::kGraceWithoutAnswer).session_id;
    }
    return {skip->decision, std::move(skip->why)};
  }
  const PayloadVerdict payload = read_payload(in);
  facts.session_id = payload.session_id;
  if (payload.kind == PayloadKind::kUnreadable) {
    return {Decision::kUnreadable, "cannot read the hook payload: " + payload.reason};
  }
  if (payload.kind == PayloadKind::kOtherEvent) {
    return {Decision::kOtherEvent,
            "the hook payload is for the \"" + payload.event + "\" event, not PreToolUse"};
  }
  if (payload.kind == PayloadKind::kSubagent) {
    return {Decision::kSubagent, {}};
  }
  // Built before the claim: once the version is recorded, nothing but the write may fail.
  const std::string answer = primer_envelope(settings.version);
  // A host writing a large payload must not block on an unread pipe, and it reads the answer
  // only once it has written everything. Read to its end before the claim, so that between the
  // record and the answer there is only the answer's write: the one moment a kill that no
  // process can hold off (SIGKILL) would leave a primer recorded and unseen.
  in.drain();
  const store::RecordStore store(*settings.home, settings.home_with_parents);
  std::error_code write_error;
  const store::Claim claim = store.claim(settings.version, [&] {
    facts.write_deadline = sys::now() + kAnswerPatience;
    write_error = sys::write_all(out, answer, *facts.write_deadline).code();
    return !write_error;
  });
  return claimed(claim, write_error);
}

// Gives the session its one notice (hook/notice.hpp) when the call failed in a way a person must
// mend, or its call log takes no line; never for a subagent's or an echo-commune call, nor
// beside a primer (a host reads one answer).
void tell_the_person(Decision decision, const NoticeFacts& facts, std::string_view why,
                     const HookSettings& settings, const std::optional<sys::Failure>& log_failure,
                     sys::Stream out) noexcept {
  if (decision == Decision::kPrimed || decision == Decision::kSubagent ||
      decision == Decision::kEchoCommune) {
    return;
  }
  try {
    std::string text;
    if (needs_a_person(decision) && !why.empty()) {
      text = std::string(kPrefix) + std::string(why);
    } else if (log_failure && !log_failure->why.empty()) {
      text = std::string(kPrefix) + log_failure->why + "; the hook works on without it";
    }
    if (text.empty()) {
      return;
    }
    const EnvLookup lookup = sys::get_env;
    (void)give_session_notice({lookup, facts.session_id, settings.home, settings.home_with_parents},
                              text, out,
                              facts.write_deadline.value_or(sys::now() + kAnswerPatience));
  } catch (...) {
    // A notice that cannot be given changes nothing else.
  }
}

}  // namespace

int run_hook_check(std::string_view built_in_version, std::span<const std::string_view> extra_args,
                   sys::Stream in, sys::Stream out, sys::Stream err) noexcept {
  std::chrono::steady_clock::time_point started;
  Diagnostic diagnostic;
  PatientInput input(in);
  Decision decision = Decision::kFailed;
  NoticeFacts facts;
  std::optional<HookSettings> settings;
  try {
    // Neither a file nor a socket is a terminal: only what else it may be is asked.
    if (input.kind() == sys::StreamKind::kOther && sys::is_terminal(in)) {
      // A person who runs the hook by hand would otherwise look at a silent wait.
      (void)sys::write_all(err,
                           "kib hook-check: reads a hook payload (JSON) from standard input, "
                           "as a host writes it; type one and press Enter\n");
    }
    settings = settings_from_process(built_in_version);
    // Only the call log needs the call's duration: without it, the clock is never read.
    if (settings->log_file() != nullptr) {
      started = sys::now();
    }
    Outcome outcome = decide(*settings, extra_args, input, out, facts);
    decision = outcome.decision;
    // Every path that did not answer still reads the payload to its end before it stops; a
    // quiet path whose payload never ended says so.
    input.drain();
    if (outcome.why.empty() && input.status() == PatientInput::Status::kStalled) {
      decision = Decision::kUnreadable;
      outcome.why = "cannot read the hook payload: " + input.stall_reason();
    }
    if (!outcome.why.empty()) {
      diagnostic.set(outcome.why, row_of(decision).effect);
    }
  } catch (const std::bad_alloc&) {
    diagnostic.set("out of memory");
  } catch (const std::exception& error) {
    diagnostic.set(error.what());
  } catch (...) {
    diagnostic.set("unexpected failure");
  }
  input.drain();  // after a failure too
  diagnostic.write(err);
  std::optional<sys::Failure> log_failure;
  if (settings && settings->log_file() != nullptr) {
    const std::array<sys::Stream, 3> own_streams = {in, out, err};
    if (sys::Result<> logged =
            append_to_call_log({*settings->log_file(), settings->home, own_streams},
                               {settings->version, decision, diagnostic.why(), input.bytes_read(),
                                sys::now() - started});
        !logged) {
      log_failure = std::move(logged).failure();
    }
  } else if (settings && !settings->log) {
    log_failure = settings->log.failure();
  }
  if (settings) {
    tell_the_person(decision, facts, diagnostic.why(), *settings, log_failure, out);
  }
  return 0;
}

}  // namespace kib::hook

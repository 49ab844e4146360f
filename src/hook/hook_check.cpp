#include "hook/hook_check.hpp"

#include <algorithm>
#include <array>
#include <exception>
#include <new>
#include <string>
#include <system_error>

#include "hook/hook_input.hpp"
#include "hook/payload.hpp"
#include "hook/primer.hpp"
#include "hook/settings.hpp"
#include "store/sentinel_store.hpp"
#include "sys/system.hpp"

namespace kib::hook {
namespace {

// One diagnostic line, assembled without allocating: it also reports running out of memory.
class Diagnostic {
 public:
  void set(std::string_view what, std::string_view tail = {}) noexcept {
    used_ = 0;
    for (std::string_view part : {std::string_view("kib hook-check: "), what, tail}) {
      const std::size_t count = std::min(part.size(), line_.size() - 1 - used_);
      std::copy_n(part.data(), count, line_.data() + used_);
      used_ += count;
    }
    line_[used_++] = '\n';
  }
  void write(sys::Stream err) const noexcept {
    if (used_ > 0) {
      (void)sys::write_all(err, std::string_view(line_.data(), used_));
    }
  }

 private:
  std::array<char, 1024> line_{};
  std::size_t used_ = 0;
};

// Reads no further than the decision needs; answers only once the payload has ended. Returns
// why no primer was shown when that needs saying, or nothing.
std::string decide(std::string_view built_in_version, HookInput& in, sys::Stream out) {
  const HookSettings settings = settings_from_process(built_in_version);
  if (settings.echo_commune) {
    return {};
  }
  if (!settings.home) {
    return settings.home_problem + "; primer not shown";
  }
  if (const std::optional<std::string> why = store::unrecordable(settings.version)) {
    return *why + "; primer not shown";
  }
  const store::SentinelStore store(*settings.home, settings.home_with_parents);
  if (store.is_recorded(settings.version)) {
    return {};
  }
  const PayloadVerdict payload = read_payload(in);
  if (payload.kind == PayloadKind::kUnreadable) {
    return "cannot read the hook payload: " + payload.reason + "; primer not shown";
  }
  if (payload.kind == PayloadKind::kOtherEvent) {
    return "the hook payload is for the \"" + payload.event +
           "\" event, not PreToolUse; primer not shown";
  }
  if (payload.kind == PayloadKind::kSubagent) {
    return {};
  }
  // Built before the claim: once the version is recorded, nothing but the write may fail.
  const std::string answer = primer_envelope(settings.version);
  std::error_code write_error;
  const store::ClaimOutcome claimed = store.claim(settings.version, [&] {
    // A host writing a large payload must not block on an unread pipe, and it reads the answer
    // only once it has written everything.
    in.drain();
    write_error = sys::write_all(out, answer);
    return !write_error;
  });
  if (claimed == store::ClaimOutcome::kTakenBack) {
    return "cannot write the answer: " + write_error.message() +
           "; primer not shown, the next call offers it again";
  }
  return {};
}

}  // namespace

int run_hook_check(std::string_view built_in_version, sys::Stream in, sys::Stream out,
                   sys::Stream err) noexcept {
  Diagnostic diagnostic;
  HookInput input(in);
  try {
    std::string why = decide(built_in_version, input, out);
    // Every path that did not answer still reads the payload to its end before it stops; a
    // quiet path whose payload never ended says so.
    input.drain();
    if (why.empty() && input.status() == HookInput::Status::kStalled) {
      why = "cannot read the hook payload: " + input.stall_reason() + "; primer not shown";
    }
    if (!why.empty()) {
      diagnostic.set(why);
    }
  } catch (const std::bad_alloc&) {
    diagnostic.set("out of memory; primer not shown");
  } catch (const std::exception& error) {
    diagnostic.set(error.what(), "; primer not shown");
  } catch (...) {
    diagnostic.set("unexpected failure; primer not shown");
  }
  input.drain();  // after a failure too
  diagnostic.write(err);
  return 0;
}

}  // namespace kib::hook

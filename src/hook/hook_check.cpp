#include "hook/hook_check.hpp"

#include <exception>
#include <string>

#include "hook/payload.hpp"
#include "hook/primer.hpp"
#include "store/sentinel_store.hpp"
#include "sys/posix.hpp"

namespace kib::hook {
namespace {

void diagnose(int err, std::string_view what) noexcept {
  std::string line = "kib hook-check: ";
  line += what;
  line += '\n';
  (void)sys::write_all(err, line);
}

// Leaves the rest of the input unread on the paths that skip: the caller drains it.
void decide_and_offer(const HookSettings& settings, int in, int out, int err) {
  if (settings.echo_commune) {
    return;
  }
  if (!settings.home) {
    diagnose(err, "cannot locate the home: ZEM_HOME, HOME and USERPROFILE are unset");
    return;
  }
  const store::SentinelStore store(*settings.home);
  if (store.records(settings.version)) {
    return;
  }
  const bool subagent = read_subagent_payload(in);
  // The whole input is consumed before anything is written.
  sys::drain(in);
  if (subagent || !store.claim(settings.version)) {
    return;
  }
  // A host that stopped reading gets nothing; the record stands either way.
  (void)sys::write_all(out, primer_envelope(settings.version));
}

}  // namespace

int run_hook_check(const HookSettings& settings, int in, int out, int err) noexcept {
  try {
    decide_and_offer(settings, in, out, err);
  } catch (const std::exception& error) {
    diagnose(err, std::string(error.what()) + "; primer not shown");
  } catch (...) {
    diagnose(err, "unexpected failure; primer not shown");
  }
  // Whatever was decided, a host writing a large payload must not block on an unread pipe.
  sys::drain(in);
  return 0;
}

}  // namespace kib::hook

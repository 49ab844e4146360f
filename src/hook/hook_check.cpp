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

int decide_and_offer(const HookSettings& settings, int in, int out, int err) {
  if (settings.echo_commune) {
    sys::drain(in);
    return 0;
  }
  if (!settings.home) {
    sys::drain(in);
    diagnose(err, "cannot locate the home: ZEM_HOME, HOME and USERPROFILE are unset");
    return 0;
  }
  const store::SentinelStore store(*settings.home);
  if (store.records(settings.version)) {
    sys::drain(in);
    return 0;
  }
  // The whole input is consumed here, before anything is written.
  if (read_subagent_payload(in)) {
    return 0;
  }
  try {
    if (!store.claim(settings.version)) {
      return 0;
    }
  } catch (const std::exception& error) {
    diagnose(err, std::string(error.what()) + "; primer not shown");
    return 0;
  }
  // A host that stopped reading gets nothing; the record stands either way.
  (void)sys::write_all(out, primer_envelope(settings.version));
  return 0;
}

}  // namespace

int run_hook_check(const HookSettings& settings, int in, int out, int err) noexcept {
  try {
    return decide_and_offer(settings, in, out, err);
  } catch (const std::exception& error) {
    sys::drain(in);
    diagnose(err, error.what());
  } catch (...) {
    sys::drain(in);
    diagnose(err, "unexpected failure");
  }
  return 0;
}

}  // namespace kib::hook

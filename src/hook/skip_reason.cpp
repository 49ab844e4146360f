/*
 * Tests the reasons not to prime one after another and returns the first that holds; the arguments
 * and settings come first, so the record is looked up only when none of them has decided.
 */
#include "hook/skip_reason.hpp"

#include "store/record_store.hpp"
#include "text/json_quoting.hpp"

namespace kib::hook {

std::optional<Skip> skip_before_payload(const HookSettings& settings,
                                        std::span<const std::string_view> extra_args) {
  if (!extra_args.empty()) {
    return Skip{Decision::kExtraArguments,
                "takes no arguments, got " + text::json_quoted(extra_args.front())};
  }
  if (settings.echo_commune) {
    return Skip{Decision::kEchoCommune, {}};
  }
  if (!settings.home) {
    return Skip{Decision::kNoHome, settings.home.failure().why};
  }
  if (sys::Result<> recordable = store::check_recordable(settings.version); !recordable) {
    return Skip{Decision::kUnrecordable, std::move(recordable).failure().why};
  }
  // Dereferencing the home is valid only because the failed case returned above.
  store::Look found = store::RecordStore(*settings.home, settings.home_with_parents).look();
  if (!found) {
    return Skip{Decision::kRecordUnreadable, std::move(found).failure().why};
  }
  // A successful look that holds no record is no skip: it falls through to nullopt.
  if (*found && (*found)->shows(settings.version)) {
    return Skip{Decision::kRecordedAlready, {}};
  }
  return std::nullopt;
}

}  // namespace kib::hook

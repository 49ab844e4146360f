/*
 * Returns the first reason not to prime that the arguments, the settings or the stored record
 * give. The store is looked at last, once a home and a recordable version are certain, which is
 * also what makes dereferencing the home valid.
 */
#include "hook/skip_reason.hpp"

#include "store/sentinel_store.hpp"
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
    return Skip{Decision::kNoHome, settings.home_problem};
  }
  if (std::optional<std::string> why = store::unrecordable(settings.version)) {
    return Skip{Decision::kUnrecordable, std::move(*why)};
  }
  const store::Found found =
      store::SentinelStore(*settings.home, settings.home_with_parents).look();
  // Tested before the record, since a failed look must not pass for a version not yet shown.
  if (!found.unreadable.empty()) {
    return Skip{Decision::kRecordUnreadable, found.unreadable};
  }
  if (found.record && found.record->shows(settings.version)) {
    return Skip{Decision::kRecordedAlready, {}};
  }
  return std::nullopt;
}

}  // namespace kib::hook

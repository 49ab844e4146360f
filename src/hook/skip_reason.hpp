// Why a hook call will not prime before it looks at its payload: the checks that the hook makes
// and that `kib primer status` reports, written once and in one order, so that the two never
// disagree.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "hook/decision.hpp"
#include "hook/settings.hpp"

namespace kib::hook {

struct Skip {
  Decision decision = Decision::kFailed;
  // Why, for a person ("cannot read <path>: Permission denied"); empty where the skip is the
  // ordinary course and the hook says nothing (an echo-commune process, a version already shown).
  std::string why;
};

// In this order: arguments after "hook-check" (`extra_args`: a mistaken registration, answered
// as a skip, since a usage failure would read to a host as a verdict); KIB_ECHO_COMMUNE set; no
// usable home; a version too long to record; a record that cannot be read (nobody can tell what
// it holds); the version recorded already (the path of every call but the first, kept cheap).
// Nothing when none holds: then the payload decides. Reads the record without a lock; writes
// nothing.
std::optional<Skip> skip_before_payload(const HookSettings& settings,
                                        std::span<const std::string_view> extra_args = {});

}  // namespace kib::hook

// What a hook call came to: the vocabulary of the hook, its call log and `kib primer status`,
// one table of decisions (hook/decision.def) with each one's facts: its name in the call log, the
// claim's outcome it comes from, whether a person must mend it (and so is told, once a session),
// what the call's line adds after its reason, and what `kib primer status` answers for it.
#pragma once

#include <array>
#include <optional>
#include <string_view>

#include "store/record_store.hpp"

namespace kib::hook {

enum class Decision {
#define KIB_DECISION(decision, name, claim, told, effect, status) decision,
#include "hook/decision.def"
#undef KIB_DECISION
};

struct DecisionRow {
  Decision decision;
  std::string_view name;
  std::optional<store::ClaimOutcome> claim;
  bool tells_a_person;
  std::string_view effect;
  std::string_view status;  // empty: "no: " and why
};

inline constexpr std::array kDecisions = {
#define KIB_DECISION(decision, name, claim, told, effect, status) \
  DecisionRow{Decision::decision, name, claim, told, effect, status},
#include "hook/decision.def"
#undef KIB_DECISION
};

// The row of `decision` (the table is in the enum's order).
constexpr const DecisionRow& row_of(Decision decision) {
  return kDecisions[static_cast<std::size_t>(decision)];
}

// The decision a claim's outcome is.
constexpr Decision decision_of(store::ClaimOutcome outcome) {
  for (const DecisionRow& row : kDecisions) {
    if (row.claim == outcome) {
      return row.decision;
    }
  }
  return Decision::kNotRecorded;
}

// The decision as the log names it: "primed", "recorded-already", ...
constexpr std::string_view decision_name(Decision decision) {
  return row_of(decision).name;
}

}  // namespace kib::hook

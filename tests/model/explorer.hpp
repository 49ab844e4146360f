// Runs a scenario over the simulated machine once for every schedule: every order of its calls'
// steps, a death of any call at any step, an answer that cannot be written, each within a
// FaultBudget. Depth first over the choices; a run that reaches a state an earlier run reached
// stops there, as everything after it has been (or is being) explored from that state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_set>

#include "model/simulation.hpp"

namespace kib::model {

struct Exploration {
  std::size_t runs = 0;
  std::size_t states = 0;
  std::unordered_set<std::uint64_t> reached;  // the states, as Simulation hashes them
  // What went wrong first, with the steps of the run that showed it.
  std::optional<std::string> violation;
};

// `scenario` sets the machine up, runs its calls and checks the end of each completed run.
// Stops at the first violation, or once `max_runs` runs did not finish the exploration.
Exploration explore(const std::function<void(Simulation&)>& scenario, FaultBudget budget,
                    bool moves_open_files, std::size_t max_runs,
                    Pruning pruning = Pruning::kAtSeenStates);

}  // namespace kib::model

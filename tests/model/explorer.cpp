#include "model/explorer.hpp"

#include <unordered_set>
#include <utility>
#include <vector>

namespace kib::model {

Exploration explore(const std::function<void(Simulation&)>& scenario, FaultBudget budget,
                    bool moves_open_files, std::size_t max_runs, Pruning pruning) {
  Exploration exploration;
  std::vector<Choice> trail;
  std::unordered_set<std::uint64_t> seen;
  std::vector<Fiber> fibers(5);  // up to four calls side by side, and one alone after them
  for (;;) {
    ++exploration.runs;
    {
      Simulation simulation(fibers, trail, seen, budget, moves_open_files, pruning);
      scenario(simulation);
      if (simulation.violation()) {
        exploration.violation =
            *simulation.violation() + "\nin the run:\n" + simulation.steps_taken();
        break;
      }
    }
    // The next schedule: the last choice that has another option takes it.
    while (!trail.empty() && trail.back().taken + 1 >= trail.back().count) {
      trail.pop_back();
    }
    if (trail.empty()) {
      break;
    }
    ++trail.back().taken;
    if (exploration.runs >= max_runs) {
      exploration.violation = "more than " + std::to_string(max_runs) + " runs";
      break;
    }
  }
  exploration.states = seen.size();
  exploration.reached = std::move(seen);
  return exploration;
}

}  // namespace kib::model

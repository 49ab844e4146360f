// The system seam's contract, kept by the simulated machine: the table that the real system unit
// keeps (unit/sys/seam_contract_test.cpp), run by one call alone.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

#include "model/absolute_root.hpp"
#include "model/fiber.hpp"
#include "model/simulation.hpp"
#include "sys/system.hpp"
#include "unit/sys/seam_contract.hpp"

namespace {

using kib_model_tests::kRoot;

TEST(SeamContractModel, TheSimulatedMachineKeepsIt) {
  std::vector<kib::model::Fiber> fibers(1);
  std::vector<kib::model::Choice> trail;
  std::unordered_set<std::uint64_t> seen;
  kib::model::Simulation simulation(fibers, trail, seen, kib::model::FaultBudget{0}, false);
  simulation.add_directory(kRoot.empty() ? "/" : kRoot);
  simulation.add_directory(kRoot + "/r");
  std::vector<std::string> broken;
  simulation.run_alone(
      [&] { broken = kib::seam_contract::broken_by(kib::sys::path_from_utf8(kRoot + "/r")); });
  ASSERT_FALSE(simulation.violation()) << *simulation.violation();
  for (const std::string& line : broken) {
    ADD_FAILURE() << line;
  }
}

}  // namespace

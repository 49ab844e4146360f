// The system seam's contract, kept by this system's unit (the simulated machine's run of the same
// table is in model/).
#include <gtest/gtest.h>

#include <string>

#include "harness/platform.hpp"
#include "unit/sys/seam_contract.hpp"

namespace {

TEST(SeamContract, TheSystemUnitKeepsIt) {
  const fixture::TempDir dir;
  for (const std::string& broken : kib::seam_contract::broken_by(dir.path())) {
    ADD_FAILURE() << broken;
  }
}

}  // namespace

// kib's commands writing into a full device: a failure, said in one line, as standard tools do.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "support/kib_home_posix.hpp"

namespace {

using fixture::ProcessResult;

class KibCommandsPosix : public kib_tests::KibHomePosix {};

TEST_F(KibCommandsPosix, AFullDeviceIsAFailure) {
  for (const auto& [command, who] :
       std::vector<std::pair<std::string, std::string>>{{"--version", "kib"},
                                                        {"--help", "kib"},
                                                        {"primer show", "kib primer show"},
                                                        {"primer status", "kib primer status"}}) {
    SCOPED_TRACE(command);
    const ProcessResult out = shell(R"("$1" )" + command + R"( > /dev/full; echo "exit $?")");
    EXPECT_EQ(out.out, "exit 1\n");
    EXPECT_EQ(out.err, who + ": cannot write to standard output: No space left on device\n");
  }
}

}  // namespace

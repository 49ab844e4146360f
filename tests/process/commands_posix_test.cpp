// kib's commands writing into a full device: a failure, said in one line, as standard tools do;
// and status where another process holds the lock, which only a POSIX tool here can hold.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "support/kib_home_posix.hpp"
#include "support/printing_commands.hpp"

namespace {

using fixture::ProcessResult;

class KibCommandsPosix : public kib_tests::KibHomePosix {};

TEST_F(KibCommandsPosix, AFullDeviceIsAFailure) {
  for (const auto& [args, who] : kib_tests::printing_commands()) {
    std::string command;
    for (const std::string& arg : args) {
      command += " " + arg;
    }
    SCOPED_TRACE(command);
    const ProcessResult out = shell(R"("$1")" + command + R"( > /dev/full; echo "exit $?")");
    EXPECT_EQ(out.out, "exit 1\n");
    EXPECT_EQ(out.err, who + ": cannot write to standard output: No space left on device\n");
  }
}

// A lock held past a call's patience (a stalled call, or another user's process holding a lock
// file it put in a shared home): the hook shows no primer, and status says so instead of "yes".
TEST_F(KibCommandsPosix, StatusSaysWhenTheLockIsHeldTooLong) {
  std::filesystem::create_directories(home());
  const ProcessResult out = shell(
      R"(flock --no-fork "$2/home/last-seen-version.lock" sleep 5 & holder=$!
         while ! [ -e "$2/home/last-seen-version.lock" ]; do sleep 0.05; done; sleep 0.2
         "$1" primer status; kill $holder)");
  EXPECT_NE(out.out.find("next top-level call offers the primer: no: cannot lock " +
                         fixture::utf8(lock_file()) + ": another call has held it for over "),
            std::string::npos)
      << out.out << out.err;
}

}  // namespace

// A signal whose default ends a process (what a host sends when a person cancels or a hook runs
// past its time, Ctrl-\ at a terminal, a timer's or a limit's signal) between the record's rename
// and the answer: the record and the answer stand or fall together, so the primer is either
// delivered or offered again by the next call, never recorded and lost. strace delivers the
// signal as the rename returns; kib starts with every signal at its default.
#include <gtest/gtest.h>

#include <string>

#include "support/kib_home_posix.hpp"

namespace {

using fixture::ProcessResult;

class StopSignal : public kib_tests::KibHomePosix {};

TEST_F(StopSignal, AfterTheRecordNeverLosesThePrimer) {
  if (const std::optional<std::string> why = kib_tests::untraceable()) {
    GTEST_SKIP() << *why;
  }
  ASSERT_FALSE(strace().empty()) << "strace is needed (scripts/bootstrap)";
  const std::string renames = "rename,renameat,renameat2";
  for (const char* signal :
       {"SIGTERM", "SIGHUP", "SIGINT", "SIGQUIT", "SIGUSR1", "SIGUSR2", "SIGALRM", "SIGVTALRM",
        "SIGPROF", "SIGXCPU", "SIGIO", "SIGPWR", "SIGSYS", "SIGTRAP", "SIGSTKFLT"}) {
    SCOPED_TRACE(signal);
    std::filesystem::remove_all(home());
    const ProcessResult out =
        traced({"-qq", "-o", "/dev/null", "-e", "trace=" + renames, "-e",
                "inject=" + renames + ":signal=" + std::string(signal) + ":when=1"},
               "{}");
    EXPECT_TRUE(out.status.signal().has_value())
        << "the signal never came: " << out.status.describe();
    const bool recorded = fixture::read_file(sentinel()) == kib_tests::kRecord;
    if (emitted(out)) {
      EXPECT_TRUE(recorded) << "a primer without a record";
    } else {
      EXPECT_FALSE(recorded) << "recorded, and nobody received the primer";
      EXPECT_TRUE(emitted(hook("{}"))) << "the next call does not offer it again";
    }
  }
}

}  // namespace

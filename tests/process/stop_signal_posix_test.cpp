// A signal whose default ends a process (what a host sends when a person cancels or a hook runs
// past its time, Ctrl-\ at a terminal, a timer's or a limit's signal) between the record's rename
// and the answer: the record and the answer stand or fall together. The answer goes out, and the
// call ends with 0 as it would have: a host reads only the answer of a hook that exited with 0,
// so a death by the signal then would lose a recorded primer. strace delivers the signal as the
// rename returns; kib starts with every signal at its default.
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
    // The same signal as the lock is taken, before the record: it ends the call at once.
    std::filesystem::remove_all(home());
    const ProcessResult before = traced({"-qq", "-o", "/dev/null", "-e", "trace=flock", "-e",
                                         "inject=flock:signal=" + std::string(signal) + ":when=1"},
                                        "{}");
    EXPECT_TRUE(before.status.signal().has_value())
        << "the signal never came: " << before.status.describe();
    EXPECT_EQ(before.out, "");
    EXPECT_FALSE(fixture::entry_exists(record_file()));
    std::filesystem::remove_all(home());
    const ProcessResult out =
        traced({"-qq", "-o", "/dev/null", "-e", "trace=" + renames, "-e",
                "inject=" + renames + ":signal=" + std::string(signal) + ":when=1"},
               "{}");
    expect_host_safe(out);
    EXPECT_TRUE(emitted(out)) << out.err;
    EXPECT_EQ(out.err, "");
    EXPECT_EQ(fixture::read_file(record_file()), kib_tests::kRecord);
    EXPECT_EQ(hook("{}").out, "") << "offered twice";
  }
}

}  // namespace

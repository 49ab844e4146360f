// KIB_LOG naming what only POSIX systems put in a person's way: a FIFO, a device, a link, the
// hook's own standard output, a file system that fills up. Whatever it names, the call's answer,
// exit status, record and standard error are what they are without a log, and no call waits.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include <unistd.h>

#include "support/call_log_lines.hpp"
#include "support/kib_home_posix.hpp"

namespace {

using fixture::ProcessResult;

class KibCallLogPosix : public kib_tests::KibHomePosix {
 protected:
  std::filesystem::path log() const { return dir_.path() / "calls.log"; }
  // kib with KIB_LOG=`log`, ended by `timeout` should it hang (exit 124).
  ProcessResult hook_logging_to(const std::string& log) const {
    std::vector<std::string> args = {"20", fixture::utf8(kib_tests::kib_path()), "hook-check"};
    return fixture::run_process(kib_tests::on_path("timeout"), args, env({{"KIB_LOG", log}}), "{}");
  }
};

TEST_F(KibCallLogPosix, APlaceThatIsNoRegularFileChangesNothingAndNeverWaits) {
  const std::filesystem::path target = dir_.path() / "someone-elses-file";
  struct Case {
    const char* label;
    std::string log;
    std::function<void()> set_up;
  };
  const std::vector<Case> cases = {
    // Someone watched the calls live with `cat log`, then stopped: nobody reads the FIFO.
    {"a FIFO nobody reads", fixture::utf8(log()),
     [&] {
       ASSERT_TRUE(fixture::run_process(kib_tests::on_path("mkfifo"), {log().string()}, {}, "")
                       .status.success());
     }},
    // A line there would stand beside the answer, which the host then cannot read.
    {"the hook's standard output, by its device name", "/dev/stdout", [] {}},
    {"a device that is always full", "/dev/full", [] {}},
    {"a link to another file", fixture::utf8(log()),
     [&] {
       fixture::write_file(target, "");
       std::filesystem::create_symlink(target, log());
     }},
#if defined(__linux__)
    // A regular file, of the kernel's: a line there would rename this test's process (as one
    // in /proc/sys/kernel/hostname would rename the machine).
    {"a file of the kernel's", "/proc/" + std::to_string(getpid()) + "/comm", [] {}},
#endif
  };
  const std::optional<std::string> own_name = fixture::read_file("/proc/self/comm");
  for (const Case& row : cases) {
    SCOPED_TRACE(row.label);
    std::filesystem::remove_all(home());
    std::filesystem::remove(log());
    row.set_up();
    const ProcessResult first = hook_logging_to(row.log);
    expect_host_safe(first);
    EXPECT_TRUE(emitted(first));
    EXPECT_EQ(first.err, "");
    EXPECT_EQ(fixture::read_file(record_file()), kib_tests::kRecord);
    const ProcessResult again = hook_logging_to(row.log);
    expect_host_safe(again);
    EXPECT_EQ(again.out, "");
    EXPECT_EQ(again.err, "");
    const ProcessResult status = kib({"primer", "status"}, "", {{"KIB_LOG", row.log}});
    EXPECT_NE(status.out.find("call log: none: cannot write the call log " + row.log + ": "),
              std::string::npos)
        << status.out;
  }
  EXPECT_EQ(fixture::read_file(target), "") << "a line went through the link";
  EXPECT_EQ(fixture::read_file("/proc/self/comm"), own_name) << "a line went to the kernel";
}

// Opening some devices acts by itself (a watchdog starts its count, a serial line raises its
// control lines): what is not a regular file is refused before it is opened, and so is a link,
// whatever it names.
TEST_F(KibCallLogPosix, NoPlaceThatIsNoRegularFileIsOpened) {
  if (const std::optional<std::string> why = kib_tests::untraceable()) {
    GTEST_SKIP() << *why;
  }
  const std::filesystem::path fifo = dir_.path() / "fifo";
  ASSERT_TRUE(
      fixture::run_process(kib_tests::on_path("mkfifo"), {fifo.string()}, {}, "").status.success());
  std::filesystem::create_symlink(fifo, log());
  std::filesystem::create_symlink("/dev/full", dir_.path() / "full");
  for (const std::string& named :
       {fixture::utf8(fifo), fixture::utf8(log()), fixture::utf8(dir_.path() / "full"),
        std::string("/dev/full"), fixture::utf8(dir_.path())}) {
    SCOPED_TRACE(named);
    const std::filesystem::path trace = dir_.path() / "trace";
    const ProcessResult out =
        traced({"-f", "-qq", "-e", "trace=open,openat,creat", "-o", fixture::utf8(trace)}, "{}",
               {{"KIB_LOG", named}});
    expect_host_safe(out);
    const std::string calls = fixture::read_file(trace).value_or("");
    EXPECT_NE(calls.find("openat("), std::string::npos) << "nothing traced";
    EXPECT_EQ(calls.find('"' + named + '"'), std::string::npos) << calls;
  }
}

// The hook's standard output is a file, and KIB_LOG names that same file: no line joins the
// answer there.
TEST_F(KibCallLogPosix, TheHooksOwnOutputFileTakesNoLine) {
  const ProcessResult out = shell(R"(printf '{}' | "$1" hook-check > "$2/calls.log")",
                                  {{"KIB_LOG", fixture::utf8(log())}});
  EXPECT_TRUE(out.status.success()) << out.status.describe();
  EXPECT_EQ(out.err, "");
  const std::string answer = fixture::read_file(log()).value_or("");
  EXPECT_TRUE(answer.starts_with(R"({"hookSpecificOutput":)")) << answer;
  EXPECT_EQ(answer.find('\n'), answer.size() - 1) << answer;
}

// A file system that fills up (here: a file-size limit a little above the log's size) takes part
// of a line: the part is cut off again, so the log holds whole lines only, and the next line once
// there is room starts on its own line.
TEST_F(KibCallLogPosix, ALineThatDoesNotFitIsNotLeftTorn) {
  const std::string before(64 * 1024 - 40, 'x');
  fixture::write_file(log(), before.substr(0, before.size() - 1) + "\n");
  const ProcessResult limited =
      shell(R"(ulimit -f 64; printf '{}' | "$1" hook-check)", {{"KIB_LOG", fixture::utf8(log())}});
  EXPECT_TRUE(limited.status.success()) << limited.status.describe();
  EXPECT_TRUE(emitted(limited)) << limited.err;
  EXPECT_EQ(limited.err, "");
  EXPECT_EQ(fixture::read_file(log()).value_or("").size(), before.size()) << "a torn line was left";
  const ProcessResult unlimited = hook("{}", {{"KIB_LOG", fixture::utf8(log())}});
  const std::vector<std::string> lines =
      kib_tests::lines_of(fixture::read_file(log()).value_or(""));
  ASSERT_EQ(lines.size(), 2U);
  EXPECT_TRUE(std::regex_match(lines[1], kib_tests::call_log_line_form())) << lines[1];
}

// A log on a file system that is full or read-only: status says so, tried as a call would try
// it, and the calls indeed write no line. (A small file system of its own, mounted in a mount
// namespace of the test's shell: only root can.)
TEST_F(KibCallLogPosix, StatusSaysWhatACallWouldRunInto) {
  if (geteuid() != 0) {
    GTEST_SKIP() << "mounting a small file system needs root";
  }
  struct Case {
    const char* label;
    std::string prepare;  // shell lines run on the mounted folder "$d" (no single quotes)
    std::string status;   // what status says of the log after "cannot write the call log <log>: "
    std::string log_after;
  };
  const std::vector<Case> cases = {
      {"a full disk", R"(dd if=/dev/zero of="$d/fill" bs=4096 2>/dev/null || true)",
       "its disk is full (0 bytes free)", ""},  // created, and left empty
      {"a read-only file system, no log yet", R"(mount -o remount,ro "$d")",
       "cannot create files in ", "none\n"},
      {"a read-only file system, a log there",
       R"(printf "a line\n" > "$d/calls.log"; mount -o remount,ro "$d")", "Read-only file system",
       "a line\n"},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.label);
    std::filesystem::remove_all(home());
    const std::string script = R"(d="$2/small"; mkdir -p "$d"
      unshare --mount --propagation private bash -c '
        d="$2/small"
        mount -t tmpfs -o size=64k kib-test "$d" || { echo "cannot mount"; exit 0; }
        )" + row.prepare + R"(
        KIB_LOG="$d/calls.log" "$1" primer status
        printf "{}" | KIB_LOG="$d/calls.log" "$1" hook-check > "$2/answer"
        echo "exit $?"
        if [ -e "$d/calls.log" ]; then printf "log:"; cat "$d/calls.log"; else echo "log:none"; fi
      ' kib-test "$1" "$2")";
    const ProcessResult out = shell(script);
    ASSERT_TRUE(out.status.success()) << out.status.describe() << out.err;
    if (out.out.starts_with("cannot mount")) {
      GTEST_SKIP() << "no tmpfs can be mounted here: " << out.err;
    }
    const std::string log = fixture::utf8(dir_.path() / "small" / "calls.log");
    EXPECT_NE(out.out.find("call log: none: cannot write the call log " + log + ": " + row.status),
              std::string::npos)
        << out.out;
    EXPECT_TRUE(out.out.ends_with("exit 0\nlog:" + row.log_after)) << out.out;
    EXPECT_TRUE(fixture::read_file(dir_.path() / "answer").value_or("").find(kib_tests::kMarker) !=
                std::string::npos)
        << "the call primes as it would without a log";
    EXPECT_EQ(out.err, "");
  }
}

}  // namespace

// Every system call that `kib hook-check` makes after start-up, failed in turn under strace's
// fault injection, on the first-run, steady-state and subagent paths. Whatever fails, the host
// sees exit 0 and at most one envelope; the home holds no temporary file and either no record
// or a whole record; a record is left only with a primer written in full (a failed write of the
// answer takes the record back), and a path that skips prints and records nothing. The list of
// calls comes from a traced run, so the sweep follows the code.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "support/kib_home_posix.hpp"

namespace {

using fixture::ProcessResult;

struct Path {
  const char* label;
  std::string payload;
  bool seeded;     // the record holds the version before the call
  bool may_prime;  // whether this path may print the primer at all
};

// Names the case in reports and in CTest test names.
void PrintTo(const Path& path, std::ostream* os) {
  *os << path.label;
}

struct Call {
  std::string name;
  int nth;  // which call of that name, counted from the process's first
};

class SyscallFaults : public kib_tests::KibHomePosix, public testing::WithParamInterface<Path> {
 protected:
  void prepare() const {
    std::filesystem::remove_all(home());
    if (GetParam().seeded) {
      std::filesystem::create_directories(home());
      fixture::write_file(record_file(), kib_tests::kRecord);
    }
  }

  // The calls of a clean run from kib's first one (its look at the standard descriptors) to the
  // end.
  // (Start-up's calls come before and are counted, so that `nth` is the process's.)
  // `before`, when given, gets how many calls of each name start-up made.
  std::vector<Call> calls_after_start_up(std::map<std::string, int>* before = nullptr) const {
    prepare();
    const std::filesystem::path trace = dir_.path() / "trace.txt";
    const ProcessResult out =
        traced({"-f", "-qq", "-o", trace.string(), "-e", "trace=all"}, GetParam().payload);
    EXPECT_TRUE(out.status.success()) << out.status.describe() << out.err;
    std::istringstream lines(fixture::read_file(trace).value_or(""));
    std::map<std::string, int> seen;
    std::vector<Call> calls;
    bool started = false;
    for (std::string line; std::getline(lines, line);) {
      // "<pid>  name(arguments) = result"
      const std::size_t name_at = line.find_first_not_of(' ', line.find(' '));
      const std::size_t paren = line.find('(', name_at);
      if (name_at == std::string::npos || paren == std::string::npos) {
        continue;
      }
      const std::string name = line.substr(name_at, paren - name_at);
      if (!started && line.find(kib_tests::kFirstCallOfKib) != std::string::npos) {
        started = true;
        if (before != nullptr) {
          *before = seen;
        }
      }
      const int nth = ++seen[name];
      if (started && name != "exit_group" && name.find_first_of("+-<") == std::string::npos) {
        calls.push_back({name, nth});
      }
    }
    return calls;
  }

  // Returns what the call wrote to standard error.
  std::string expect_host_safe_under(const Call& call, const char* error) const {
    prepare();
    const std::string fault = call.name + ":error=" + error + ":when=" + std::to_string(call.nth);
    const ProcessResult out = traced(
        {"-f", "-qq", "-o", "/dev/null", "-e", "trace=" + call.name, "-e", "inject=" + fault},
        GetParam().payload);
    const std::optional<std::string> record = fixture::read_file(record_file());
    const bool primed = emitted(out);
    SCOPED_TRACE(fault + "\nstdout: " + out.out + "\nstderr: " + out.err);
    EXPECT_TRUE(out.status.success()) << out.status.describe();
    EXPECT_EQ(leftovers(), std::vector<std::string>{});
    if (record) {
      EXPECT_EQ(*record, kib_tests::kRecord);
    }
    if (primed) {
      EXPECT_EQ(record.value_or("none"), kib_tests::kRecord) << "a primer without a record";
      EXPECT_TRUE(GetParam().may_prime) << "a primer on a path that skips";
      EXPECT_EQ(out.out.find('\n'), out.out.size() - 1);
    } else if (!GetParam().may_prime && !out.out.starts_with(kib_tests::kNoticeStart)) {
      EXPECT_EQ(out.out, "");
    }
    if (GetParam().seeded) {
      EXPECT_EQ(record.value_or("none"), kib_tests::kRecord) << "the record was lost";
    } else if (!primed) {
      EXPECT_FALSE(record) << "a record without a delivered primer";
    }
    EXPECT_LE(std::count(out.err.begin(), out.err.end(), '\n'), 1);
    return out.err;
  }
};

TEST_P(SyscallFaults, EachFailingCallLeavesTheHostAndTheHomeSound) {
  if (const std::optional<std::string> why = kib_tests::untraceable()) {
    GTEST_SKIP() << *why;
  }
  ASSERT_FALSE(strace().empty()) << "strace is needed (scripts/bootstrap)";
  std::vector<Call> calls = calls_after_start_up();
  ASSERT_FALSE(calls.empty()) << "the trace shows no call after start-up";
  // brk is left out: the kernel never fails it with an error number (it answers with the old
  // break), so an injected one is a fault no system makes; running out of memory has its own
  // test below. Under a sanitizer, whose runtime makes calls of its own after main starts and
  // dies when they fail, only the kinds of call that kib's own code makes are swept.
  std::erase_if(calls, [](const Call& call) {
#if defined(__SANITIZE_ADDRESS__)
    static const std::set<std::string, std::less<>> kOwn = {
        "read",  "write",  "openat", "close", "newfstatat", "fstat",           "mkdir",
        "flock", "rename", "unlink", "fcntl", "getdents64", "clock_nanosleep", "rt_sigprocmask"};
    return !kOwn.contains(call.name);
#else
    return call.name == "brk";
#endif
  });
  int taken_back = 0;
  for (const Call& call : calls) {
    for (const char* error : {"EIO", "EINTR", "ENOSPC"}) {
      const std::string err = expect_host_safe_under(call, error);
      taken_back += err.find("cannot write the answer") != std::string::npos ? 1 : 0;
    }
  }
  if (GetParam().may_prime) {
    EXPECT_GT(taken_back, 0) << "no fault reached the write of the answer";
  }
  std::cout << "[ sweep    ] " << GetParam().label << ": " << calls.size() << " calls x 3 errors\n";
}

// Memory runs out from the first allocation after start-up on: the heap cannot grow (brk
// answers with an unusable break, as the kernel does when it refuses) and no mapping is given.
TEST_P(SyscallFaults, RunningOutOfMemoryIsExitZeroWithoutPrimerOrRecord) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "a sanitizer's allocator cannot run out of memory quietly";
#endif
  if (const std::optional<std::string> why = kib_tests::untraceable()) {
    GTEST_SKIP() << *why;
  }
  ASSERT_FALSE(strace().empty()) << "strace is needed (scripts/bootstrap)";
  // From the first call of each kind after start-up's last one on.
  std::map<std::string, int> before;
  calls_after_start_up(&before);
  prepare();
  std::vector<std::string> args = {
      "-f", "-qq",
      "-o", "/dev/null",
      "-e", "trace=brk,mmap",
      "-e", "inject=brk:retval=0:when=" + std::to_string(before["brk"] + 1) + "+"};
  args.insert(args.end(),
              {"-e", "inject=mmap:error=ENOMEM:when=" + std::to_string(before["mmap"] + 1) + "+"});
  const ProcessResult out = traced(args, GetParam().payload);
  EXPECT_TRUE(out.status.success()) << out.status.describe() << out.err;
  EXPECT_EQ(out.out, "");
  EXPECT_EQ(leftovers(), std::vector<std::string>{});
  if (GetParam().seeded) {
    // The steady path may well need no more memory than start-up left it.
    EXPECT_EQ(fixture::read_file(record_file()).value_or("none"), kib_tests::kRecord);
    EXPECT_TRUE(out.err.empty() || out.err == "kib hook-check: out of memory; primer not shown\n");
  } else {
    EXPECT_FALSE(std::filesystem::exists(record_file()));
    EXPECT_EQ(out.err, "kib hook-check: out of memory; primer not shown\n");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Paths, SyscallFaults,
    testing::Values(Path{"first_run", R"({"session_id":"s"})", false, true},
                    Path{"steady_state", R"({"session_id":"s"})", true, false},
                    Path{"subagent", R"({"session_id":"s","agent_id":"sub-1"})", false, false}),
    [](const auto& info) { return std::string(info.param.label); });

}  // namespace

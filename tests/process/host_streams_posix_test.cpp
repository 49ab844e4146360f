// What a host sees of kib's standard streams, set up by a POSIX shell: the answer comes only
// after the payload has ended; a reader that went away costs kib nothing; and closed standard
// streams never let a file take their place.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>

#include <algorithm>
#include <sstream>
#include <string>
#include <system_error>
#include <tuple>
#include <vector>

#include "support/kib_home_posix.hpp"

namespace {

using fixture::ProcessResult;

class KibStreams : public kib_tests::KibHomePosix {};

// The writer sends the payload in two parts and leaves a mark in "$2/second" just before the
// second, after a pause: an answer that comes before the payload has ended finds no mark. The
// input stays open a while after the payload (a host that closes late), which kib need not wait
// for.
TEST_F(KibStreams, AnswerComesOnlyAfterThePayloadHasEnded) {
  const std::string writer =
      R"(( printf '%s' "$3"; sleep 0.3; : > "$2/second"; printf '%s' "$4"; sleep 1 ) | )";
  const std::string reader =
      R"({ IFS= read -r line; [ -e "$2/second" ] && echo after || echo before; cat >/dev/null; })";
  for (const auto& [label, first, second, redirect] :
       std::vector<std::tuple<std::string, std::string, std::string, std::string>>{
           {"answer", R"({"session_id":)", R"("s"})", ""},
           // Unreadable from its second byte, and long enough that the scan gets to it before
           // the payload ends.
           {"diagnostic", "{x" + std::string(300, ' '), "}", "2>&1 >/dev/null"}}) {
    std::filesystem::remove_all(home());
    std::filesystem::remove(dir_.path() / "second");
    std::string script = R"(set -- "$1" "$2" ')";
    script += first;
    script += "' '";
    script += second;
    script += "'; ";
    script += writer;
    script += R"("$1" hook-check )" + redirect + " | ";
    script += reader;
    const ProcessResult out = shell(script);
    EXPECT_EQ(out.out, "after\n") << label << ": " << out.err;
  }
}

// A host that hands kib a file as its input: the payload ends where the file does, whatever the
// file holds, on the first run and after it.
TEST_F(KibStreams, AFileEndsWhereTheFileDoes) {
  const struct {
    const char* label;
    std::string payload;
    const char* diagnostic;  // on the first run
  } cases[] = {
      {"whole", R"({"session_id":"s"})", ""},
      {"whole, with a line end", "{\"session_id\":\"s\"}\n", ""},
      {"cut short", R"({"session_id":"s")",
       "kib hook-check: cannot read the hook payload: the payload ends before its JSON text "
       "does; primer not shown\n"},
      {"empty", "",
       "kib hook-check: cannot read the hook payload: the payload is empty; primer not shown\n"},
      {"text after the value", R"({"session_id":"s"} x)",
       "kib hook-check: cannot read the hook payload: not valid JSON at byte 19; primer not "
       "shown\n"},
  };
  const std::filesystem::path file = dir_.path() / "payload.json";
  for (const auto& row : cases) {
    fixture::write_file(file, row.payload);
    for (const bool steady : {false, true}) {
      std::filesystem::remove_all(home());
      if (steady) {
        std::filesystem::create_directories(home());
        fixture::write_file(record_file(), kib_tests::kRecord);
      }
      const ProcessResult out = shell(R"("$1" hook-check < "$2/payload.json")");
      const bool primes = !steady && std::string_view(row.diagnostic).empty();
      EXPECT_EQ(emitted(out), primes) << row.label << (steady ? ", steady" : "");
      EXPECT_EQ(out.err, steady ? "" : row.diagnostic) << row.label;
      expect_host_safe(out);
    }
  }
}

// A terminal's two ends, open for the test's scope: a person types at `master`; kib reads the
// terminal at `slave_path`.
class PseudoTerminal {
 public:
  PseudoTerminal() : master_(posix_openpt(O_RDWR | O_NOCTTY)) {
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) {
      throw std::system_error(errno, std::generic_category(), "cannot open a pseudo-terminal");
    }
    slave_path_ = ptsname(master_);
    // Held open so that what is typed before kib opens the terminal waits for it.
    slave_ = open(slave_path_.c_str(), O_RDWR | O_NOCTTY);
    if (slave_ < 0) {
      throw std::system_error(errno, std::generic_category(), "cannot open " + slave_path_);
    }
  }
  PseudoTerminal(const PseudoTerminal&) = delete;
  PseudoTerminal& operator=(const PseudoTerminal&) = delete;
  ~PseudoTerminal() {
    close(slave_);
    close(master_);
  }
  const std::string& slave_path() const { return slave_path_; }
  void type(std::string_view keys) const {
    ASSERT_EQ(write(master_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
  }

 private:
  int master_;
  int slave_ = -1;
  std::string slave_path_;
};

// A person who runs the hook at a terminal is told what it waits for; one who types a payload
// and presses Enter is answered then, with no Ctrl-D: the terminal never ends its input by
// itself.
TEST_F(KibStreams, ATypedPayloadEndsAtEnter) {
  const PseudoTerminal terminal;
  terminal.type("{\"session_id\":\"typed\"}\n");
  const ProcessResult out = shell(R"("$1" hook-check < "$KIB_TEST_TERMINAL")",
                                  {{"KIB_TEST_TERMINAL", terminal.slave_path()}});
  EXPECT_TRUE(out.status.success()) << out.status.describe();
  EXPECT_TRUE(emitted(out)) << out.err;
  EXPECT_EQ(out.err,
            "kib hook-check: reads a hook payload (JSON) from standard input, as a host writes "
            "it; type one and press Enter\n");
  EXPECT_EQ(fixture::read_file(record_file()), kib_tests::kRecord);
}

// A standard output closed from the start (which kib holds with the null device open for
// reading only, so no file takes its place) can take no answer: the primer is not spent, and
// the one line on standard error says so, as for a reader that went away.
TEST_F(KibStreams, AClosedStandardOutputTakesNoAnswer) {
  const ProcessResult out = shell(R"(printf '{}' | "$1" hook-check >&-)");
  EXPECT_TRUE(out.status.success()) << out.status.describe();
  EXPECT_TRUE(out.err.starts_with("kib hook-check: cannot write the answer: ")) << out.err;
  EXPECT_NE(out.err.find("the next call offers it again\n"), std::string::npos) << out.err;
  EXPECT_EQ(std::count(out.err.begin(), out.err.end(), '\n'), 1) << out.err;
  EXPECT_FALSE(fixture::entry_exists(record_file()));
  EXPECT_TRUE(emitted(hook("{}"))) << "the next call with a reader is primed";
}

// No answer, and then the record cannot be put back either (the move of the old record fails,
// injected by strace): the version stays recorded and unseen, and the one line says so and how
// to have the primer offered again. A plain failure to take back is never left for a person to
// guess.
TEST_F(KibStreams, ARecordThatCannotBeTakenBackIsSaidToBeSpent) {
  if (const std::optional<std::string> why = kib_tests::untraceable()) {
    GTEST_SKIP() << *why;
  }
  ASSERT_FALSE(strace().empty()) << "strace is needed (scripts/bootstrap)";
  std::filesystem::create_directories(home());
  fixture::write_file(record_file(), R"({"version":"1.0"})");
  const ProcessResult out = shell(
      R"(printf '{}' | "$KIB_TEST_STRACE" -qq -o /dev/null -e trace=rename,renameat,renameat2 )"
      R"(-e inject=rename,renameat,renameat2:error=EIO:when=2 "$1" hook-check >&-)",
      // LeakSanitizer, in a sanitized build, refuses to run under a tracer.
      {{"KIB_TEST_STRACE", fixture::utf8(strace())}, {"ASAN_OPTIONS", "detect_leaks=0"}});
  EXPECT_TRUE(out.status.success()) << out.status.describe();
  EXPECT_TRUE(out.err.starts_with("kib hook-check: cannot write the answer: ")) << out.err;
  EXPECT_TRUE(
      out.err.ends_with(": Input/output error; primer not shown, yet recorded as shown: "
                        "'kib primer reset' has it offered again\n"))
      << out.err;
  EXPECT_EQ(std::count(out.err.begin(), out.err.end(), '\n'), 1) << out.err;
  EXPECT_EQ(fixture::read_file(record_file()), R"({"version":"9.9.9","earlier_versions":["1.0"]})");
  EXPECT_TRUE(leftovers().empty()) << "a temporary was left behind";
}

// A host that never stops writing (`yes` here: white space after a whole payload, or no JSON at
// all) is not read for ever: kib ends 10 s after it began, and the writer then finds the pipe
// closed.
TEST_F(KibStreams, EndlessInputIsCutOffAfterTheTotalPatience) {
  for (const auto& [label, script, primes] :
       {std::tuple{"white space after a whole payload", R"({ printf '{}'; exec yes ' '; })", true},
        std::tuple{"no JSON at all", "yes", false}}) {
    std::filesystem::remove_all(home());
    // timeout(1) is the ceiling against a kib that reads for ever (124 when it ran out).
    const ProcessResult out =
        shell(std::string(script) + R"( | timeout 30 "$1" hook-check; echo "exit $?")");
    EXPECT_TRUE(out.out.ends_with("exit 0\n")) << label << ": " << out.out.substr(0, 200);
    EXPECT_EQ(emitted(out), primes) << label << ": " << out.err;
  }
}

// kib starts with SIGPIPE at its default disposition, and the reader of its output is gone for
// certain before kib writes: the reader marks "$2/gone" once it has closed its end, and only
// then does the writer end kib's input.
TEST_F(KibStreams, AReaderThatWentAwayIsNoDeathBySigpipe) {
  const ProcessResult out = shell(
      R"(trap - PIPE; ( printf '{}'; while [ ! -e "$2/gone" ]; do sleep 0.01; done ) |
         "$1" hook-check | { exec <&-; : > "$2/gone"; }
         echo "${PIPESTATUS[1]}")");
  EXPECT_EQ(out.out, "0\n") << "kib's exit status; 141 is death by SIGPIPE. " << out.err;
  // The answer found no reader, so the primer was not spent.
  EXPECT_FALSE(fixture::entry_exists(record_file())) << out.err;
}

// kib opens files on the lowest free descriptors: with a standard stream closed, the lock file
// or the temporary record would become standard output and catch the answer, or standard input
// and be taken for the payload. strace shows where each file lands.
TEST_F(KibStreams, ClosedStandardStreamsAreNotReusedForFiles) {
  if (const std::optional<std::string> why = kib_tests::untraceable()) {
    GTEST_SKIP() << *why;
  }
  ASSERT_FALSE(strace().empty()) << "strace is needed (scripts/bootstrap)";
  // The streams are closed by a shell that strace runs, so that strace's own files stay out of
  // kib's way; only what kib opens from its first call (its look at the standard descriptors)
  // counts, not what a dynamic loader opens before.
  const std::string trace = R"("$0" -f -qq -o "$2/trace" -e trace=openat,poll sh -c )";
  for (const auto& [label, script, seeded] :
       std::vector<std::tuple<std::string, std::string, bool>>{
           {"first run, output streams closed",
            R"(printf '{}' | )" + trace + R"('exec "$0" hook-check >&- 2>&-' "$1")", false},
           {"steady state, all streams closed",
            trace + R"('exec "$0" hook-check <&- >&- 2>&-' "$1")", true}}) {
    std::filesystem::remove_all(home());
    if (seeded) {
      std::filesystem::create_directories(home());
      fixture::write_file(record_file(), kib_tests::kRecord);
    }
    const ProcessResult out =
        fixture::run_process(kib_tests::on_path("bash"),
                             {"-c", script, fixture::utf8(strace()),
                              fixture::utf8(kib_tests::kib_path()), fixture::utf8(dir_.path())},
                             traced_env(), "");
    EXPECT_TRUE(out.status.success()) << label << ": " << out.status.describe() << out.err;
    std::istringstream lines(fixture::read_file(dir_.path() / "trace").value_or(""));
    int files = 0;
    bool in_kib = false;
    for (std::string line; std::getline(lines, line);) {
      in_kib = in_kib || line.find(kib_tests::kFirstCallOfKib) != std::string::npos;
      const std::size_t result = line.rfind(" = ");
      if (!in_kib || line.find("openat(") == std::string::npos ||
          line.find("/dev/null") != std::string::npos || result == std::string::npos ||
          line.compare(result, 5, " = -1") == 0) {
        continue;
      }
      ++files;
      EXPECT_GE(std::stoi(line.substr(result + 3)), 3) << label << ": " << line;
    }
    EXPECT_GT(files, 0) << label << ": the trace shows no file opened";
    // With standard output closed, the primer has no reader and is not spent.
    EXPECT_EQ(fixture::read_file(record_file()),
              seeded ? std::optional<std::string>(kib_tests::kRecord) : std::nullopt)
        << label;
    EXPECT_EQ(fixture::read_file(lock_file()).value_or(""), "") << label;
  }
}

}  // namespace

// kib's commands for people: what they print, how they end, and that `kib primer status` says
// what the hook would do.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <system_error>
#include <vector>

#include "support/kib_home.hpp"
#include "support/printing_commands.hpp"

namespace {

using fixture::ChildStreams;
using fixture::ProcessResult;

class KibCommands : public kib_tests::KibHome {
 protected:
  // Everything in the test's folder, sorted.
  std::vector<std::string> entries() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir_.path())) {
      names.push_back(fixture::utf8(entry.path()));
    }
    std::sort(names.begin(), names.end());
    return names;
  }
};

struct CommandCase {
  std::vector<std::string> args;
  int exit_code;
  std::string out_start;  // what standard output starts with
  std::string err_start;  // what standard error starts with; "" for nothing at all
};

TEST_F(KibCommands, SayWhatTheyDo) {
  const std::string usage = "usage: kib <command>\n";
  const std::vector<CommandCase> cases = {
      {{"--version"}, 0, std::string("kib ") + KIB_VERSION + "\n", ""},
      {{"--help"}, 0, usage, ""},
      {{"-h"}, 0, usage, ""},
      {{"help"}, 0, usage, ""},
      {{"primer", "--help"}, 0, usage, ""},
      {{"primer", "-h"}, 0, usage, ""},
      // The argument named is the one too many, not the option before it.
      {{"--version", "x"}, 64, "", "kib: unexpected argument 'x' after --version\n\n" + usage},
      {{"--help", "--all"}, 64, "", "kib: unexpected argument '--all' after --help\n\n" + usage},
      {{"--verbose"}, 64, "", "kib: unknown option '--verbose'\n\n" + usage},
      {{"frobnicate"}, 64, "", "kib: unknown command 'frobnicate'\n\n" + usage},
  };
  for (const CommandCase& command : cases) {
    SCOPED_TRACE(testing::PrintToString(command.args));
    const ProcessResult out = kib(command.args);
    EXPECT_EQ(out.status.code(), command.exit_code) << out.err;
    EXPECT_TRUE(out.out.starts_with(command.out_start)) << out.out;
    if (command.out_start.empty()) {
      EXPECT_EQ(out.out, "");
    }
    EXPECT_TRUE(out.err.starts_with(command.err_start)) << out.err;
    if (command.err_start.empty()) {
      EXPECT_EQ(out.err, "");
    }
  }
}

// A registration with an argument too many still answers as a hook must (exit 0, the payload
// read), and says what is wrong instead of showing the primer.
TEST_F(KibCommands, HookCheckWithArgumentsNamesTheFirst) {
  const ProcessResult out = kib({"hook-check", "--help", "x"}, "{}");
  expect_host_safe(out);
  EXPECT_EQ(out.out, "");
  EXPECT_EQ(out.err, "kib hook-check: takes no arguments, got \"--help\"; primer not shown\n");
  EXPECT_TRUE(out.input_complete);
  EXPECT_FALSE(fixture::entry_exists(home()));
}

// Output that cannot be written (here a reader that went away) is a failure, said in one line,
// as standard tools do: a script that captures it must not take nothing for an answer.
TEST_F(KibCommands, OutputThatCannotBeWrittenFails) {
  for (const auto& [args, who] : kib_tests::printing_commands()) {
    SCOPED_TRACE(who);
    const ProcessResult out = run().streams(ChildStreams::kReaderGone).command(args);
    EXPECT_EQ(out.status.code(), 1) << out.status.describe();
    EXPECT_TRUE(out.err.starts_with(who + ": cannot write to standard output: ")) << out.err;
    EXPECT_EQ(std::count(out.err.begin(), out.err.end(), '\n'), 1) << out.err;
    EXPECT_TRUE(out.err.ends_with("\n")) << out.err;
  }
}

// For each state of the home and the environment, `kib primer status` says whether the next
// call offers the primer, with the reason the hook would act on, and a hook call then does as it
// said.
TEST_F(KibCommands, StatusSaysWhatTheHookWouldDo) {
  const std::string offers = "next top-level call offers the primer: ";
  const auto reason = [](std::errc code) { return std::make_error_code(code).message(); };
  struct StatusCase {
    std::string label;
    std::function<void()> set_up;
    std::vector<fixture::EnvChange> extra;
    std::string verdict;
  };
  const std::filesystem::path under_a_file = dir_.path() / "file" / "home";
  const std::vector<StatusCase> cases = {
      {"a fresh home", [] {}, {}, "yes"},
      {"an echo-commune subprocess",
       [] {},
       {{"KIB_ECHO_COMMUNE", "1"}},
       "no: KIB_ECHO_COMMUNE is set, and an echo-commune subprocess is never primed"},
      {"a file where the home should be",
       [&] { fixture::write_file(home(), "not a folder"); },
       {},
       "no: cannot create directory " + fixture::utf8(home()) + ": " +
           reason(std::errc::file_exists)},
      {"a home under a file",
       [&] { fixture::write_file(dir_.path() / "file", "not a folder"); },
       {{"ZEM_HOME", fixture::utf8(under_a_file)}},
       "no: cannot create directory " + fixture::utf8(under_a_file) + ": " +
           reason(std::errc::not_a_directory)},
      {".zem in a HOME that does not exist",
       [] {},
       {{"ZEM_HOME", std::nullopt}, {"HOME", fixture::utf8(dir_.path() / "gone")}},
       "no: cannot create directory " + fixture::utf8(dir_.path() / "gone" / ".zem") + ": " +
           reason(std::errc::no_such_file_or_directory)},
      {"a ZEM_HOME whose parents are missing",
       [] {},
       {{"ZEM_HOME", fixture::utf8(dir_.path() / "a" / "b" / "home")}},
       "yes"},
      {"a folder where the record should be",
       [&] { std::filesystem::create_directories(record_file()); },
       {},
       "no: cannot read " + fixture::utf8(record_file()) + ": it is not a regular file"},
      {"this version among earlier ones beside an entry that is no version",
       [&] {
         std::filesystem::create_directories(home());
         fixture::write_file(record_file(), R"({"version":"2.0","earlier_versions":[5,"9.9.9"]})");
       },
       {},
       "no (this version's primer was shown)"},
  };
  for (const StatusCase& row : cases) {
    SCOPED_TRACE(row.label);
    std::filesystem::remove_all(dir_.path());
    std::filesystem::create_directories(dir_.path());
    row.set_up();
    const std::vector<std::string> before = entries();
    const ProcessResult status = kib({"primer", "status"}, "", row.extra);
    EXPECT_EQ(status.status.code(), 0) << status.err;
    EXPECT_NE(status.out.find(offers + row.verdict + "\n"), std::string::npos) << status.out;
    EXPECT_EQ(entries(), before) << "status leaves nothing behind";
    const ProcessResult hook_call = hook("{}", row.extra);
    expect_host_safe(hook_call);
    EXPECT_EQ(emitted(hook_call), row.verdict == "yes") << hook_call.err;
  }
}

// A home that is a file holds no record to forget: reset says so instead of reporting success.
TEST_F(KibCommands, ResetFailsWhenTheHomeIsAFile) {
  fixture::write_file(home(), "not a folder");
  const ProcessResult out = kib({"primer", "reset"});
  EXPECT_EQ(out.status.code(), 1);
  EXPECT_EQ(out.out, "");
  EXPECT_EQ(out.err, "kib primer reset: cannot forget the record in " + fixture::utf8(home()) +
                         ": " + std::make_error_code(std::errc::not_a_directory).message() + "\n");
  EXPECT_EQ(fixture::read_file(home()), "not a folder");
}

}  // namespace

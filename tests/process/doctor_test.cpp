// `kib doctor` on a plugin folder that works, and on one broken in each way a host's road to the
// hook breaks: one row each, and the line that names it. The plugin registers kib itself, from a
// folder whose name has a space; on Windows the host's lookup finds libexec/kib.exe for
// libexec/kib.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "support/kib_home.hpp"

#if !defined(_WIN32)
#include <sys/stat.h>
#endif

namespace {

namespace fs = std::filesystem;
using fixture::ProcessResult;

#if defined(_WIN32)
constexpr const char* kProgramName = "kib.exe";
#else
constexpr const char* kProgramName = "kib";
#endif

// The command and its arguments stand apart here, so no shell parses the path and the space in the
// plugin folder's name needs no quoting. The text must keep ending in the brace that closes the
// outermost object: the nested_65_deep row cuts off that one character to add a key of its own.
constexpr const char* kExecForm =
    R"({"hooks":{"PreToolUse":[{"matcher":"*","hooks":[)"
    R"({"type":"command","command":"${CLAUDE_PLUGIN_ROOT}/libexec/kib","args":["hook-check"]}]}]}})";

// A program that answers every call as a hook does and knows no --version.
fs::path fake_kib_path() {
  return fixture::beside_this_executable(fixture::path_from_utf8(FAKE_KIB_PATH));
}

// A fixture that builds a whole working plugin in SetUp, so that a test has to change just the one
// thing it is about. The path and launcher helpers are public and const because the tables below
// are made of free lambdas that get a `const Doctor&`: they change files on disk, not the fixture.
class Doctor : public kib_tests::KibHome {
 public:
  // The space is deliberate. It makes an unquoted shell command fall apart, and on POSIX it is
  // what brings up the extra note about the folder.
  fs::path plugin() const { return dir_.path() / "a plugin"; }
  fs::path program() const { return plugin() / "libexec" / kProgramName; }
  void replace_program(const std::string& bytes) const {
    // The old file goes first, so the bytes land in a new file and not in the copied program. A
    // new file has no execute right, which is why the owner's rights are added after the write;
    // without that the command check would complain before the contents were looked at.
    fs::remove(program());
    fixture::write_file(program(), bytes);
    fs::permissions(program(), fs::perms::owner_all, fs::perm_options::add);
  }
  // This system's folder beside the launcher, as the plugin lays it out.
  static std::string slot() {
#if defined(__APPLE__)
    return "macos-universal";
#elif defined(__aarch64__)
    return "linux-aarch64";
#else
    // Windows ends up here too, but the rows and tests that make use of a slot are left to POSIX.
    return "linux-x86_64";
#endif
  }
  // libexec/kib as a launcher that runs `before`, then starts the kib in this system's folder.
  void launcher_to_kib(const std::string& before) const {
    replace_program("#!/bin/sh\n" + before + "exec \"${0%/*}/" + slot() + "/kib\" \"$@\"\n");
    fs::create_directories(plugin() / "libexec" / slot());
    // copy_file fails with an exception when the target is there already, so a second call within
    // one test needs the slot's folder removed first.
    fs::copy_file(kib_tests::kib_path(), plugin() / "libexec" / slot() / "kib");
  }

 protected:
  void SetUp() override {
    fs::create_directories(plugin() / "hooks");
    fs::create_directories(plugin() / "libexec");
    fs::create_directories(plugin() / ".claude-plugin");
    fixture::write_file(plugin() / ".claude-plugin" / "plugin.json",
                        R"({"name":"zem","version":"0.1.0"})");
    // The plugin gets a copy of the same kib that the tests run as the doctor, so the two versions
    // agree until a row puts another program in its place.
    fs::copy_file(kib_tests::kib_path(), program());
    fixture::write_file(plugin() / "hooks" / "hooks.json", kExecForm);
  }
  // KIB_LOG is taken out of the environment so that a value set where the tests run can't change
  // the report's call log line. Tests that need other variables call kib() themselves.
  ProcessResult doctor(const std::vector<std::string>& extra_args = {}) const {
    std::vector<std::string> args{"doctor", fixture::utf8(plugin())};
    args.insert(args.end(), extra_args.begin(), extra_args.end());
    return kib(args, "", {{"KIB_LOG", std::nullopt}});
  }
};

TEST_F(Doctor, AWorkingPluginHoldsEveryCheckAndLeavesItsFolderAndHomeAsTheyWere) {
  const ProcessResult out = doctor();
  EXPECT_EQ(out.status.code(), 0) << out.out << out.err;
  EXPECT_EQ(out.err, "");
  // A leading newline ties a text to the start of a report line; the plugin line has none because
  // it opens the report. The entries that begin with a semicolon or end in a comma match part of a
  // line, since what follows them varies. The order of the lines isn't checked.
  for (const std::string& line :
       {"plugin: " + fixture::utf8(plugin()) + " (named)\n", std::string("\nok: hooks: "),
        std::string("\nok: command: "), std::string("\nok: program: "),
        std::string("\nok: call: the primer in a PreToolUse answer, exit 0, "),
        std::string("; a second call: nothing, exit 0, "),
        "\nnote: home: " + fixture::utf8(home()) +
            ": recorded version none; the next top-level "
            "call offers the primer: yes\n",
        std::string("\nnote: call log: KIB_LOG is unset here\n"), std::string("\nok: manifest: "),
        std::string("\nnote: notices: ")}) {
    EXPECT_NE(out.out.find(line), std::string::npos) << line << "\nin:\n" << out.out;
  }
  // The second call in the report says nothing because the first one spent the primer, so the
  // calls did record it somewhere. This line shows that the place was not the home the doctor was
  // asked about, which would otherwise have lost its primer to a mere check.
  EXPECT_FALSE(fs::exists(home())) << "the doctor's calls wrote the person's home";
  EXPECT_EQ(fs::directory_iterator(plugin() / "libexec")->path().filename(), kProgramName);

  const ProcessResult json = doctor({"--json"});
  EXPECT_EQ(json.status.code(), 0) << json.out << json.err;
  const nlohmann::json report = nlohmann::json::parse(json.out);
  EXPECT_EQ(report["ok"], true);
#if defined(_WIN32)
  EXPECT_EQ(report["checks"].size(), 9U);
#else
  EXPECT_EQ(report["checks"].size(), 10U) << "the folder's space is a note";
#endif
  // The checks are looked up by position, so a new one placed ahead of the call check moves these
  // indices as well as the count. The same indices hold on Windows and POSIX, which means the
  // folder note that makes the tenth entry comes after the call check.
  EXPECT_EQ(report["checks"][0]["check"], "manifest");
  EXPECT_EQ(report["checks"][4]["check"], "call");
  EXPECT_EQ(report["checks"][4]["verdict"], "ok");
}

// One way to break the plugin and the report line that must name it. The pointers own nothing, so
// they have to be string literals or something else that outlives the run. `name` becomes part of
// the test's name, which GoogleTest allows to hold letters, digits and underscores, and it must
// not occur twice in the table.
struct Broken {
  const char* name;
  // Runs in the test body, after SetUp has built the working plugin and before the doctor starts.
  std::function<void(const Doctor&)> breaks;
  const char* check;  // the line's start: "problem: <check>: "
  const char* says;   // and what follows on that line
};

// A Mach-O header on Linux and Windows, an x86-64 ELF header on macOS.
std::string another_systems_header() {
#if defined(__APPLE__)
  // The bytes hold NULs, so each piece is given with its length; a plain literal would stop at the
  // first one. The lengths 7, 9 and 8 make a header of 24 bytes. The first literal is split after
  // \x7F because a hex escape takes as many hex digits as follow, and the E of ELF is one.
  return std::string(
             "\x7F"
             "ELF\x02\x01\x01",
             7) +
         std::string(9, '\0') + std::string("\x02\0\x3E\0\x01\0\0\0", 8);
#else
  return {"\xCF\xFA\xED\xFE\x0C\0\0\x01", 8};
#endif
}

// A program of this system's kind that the system will not start (its header alone, the rest
// cut off) is the program check's problem, worded as the system said it; the checks after it
// still report.
TEST_F(Doctor, AProgramTheSystemCannotStartIsACheckNotTheEnd) {
  if (fixture::under_qemu()) {
    GTEST_SKIP() << "qemu-user starts any file of its kind and fails within the child";
  }
  // With 64 bytes the doctor gets as far as trying to start the program, and the system's refusal
  // is what it reports. The program_cut_off row keeps 3000 bytes and gets another message, so the
  // two lengths are not interchangeable.
  replace_program(fixture::read_file(kib_tests::kib_path()).value_or("").substr(0, 64));
  const ProcessResult out = doctor();
  EXPECT_EQ(out.status.code(), 1) << out.out << out.err;
  EXPECT_EQ(out.err, "");
  const std::size_t line = out.out.find("\nproblem: program: cannot start ");
  ASSERT_NE(line, std::string::npos) << out.out;
  // `line` is the newline before the wanted line. With that at 40 and the next newline at 100,
  // this takes 100 - 40 - 1 = 59 characters from 41 on, which is the line without either newline.
  // If the report ended without a newline, the length would be huge and substr would stop at the
  // end of the text.
  const std::string text = out.out.substr(line + 1, out.out.find('\n', line + 1) - line - 1);
  EXPECT_NE(text.find(std::string(kProgramName) + ": "), std::string::npos) << text;
  // The home line comes from a later check, so finding it shows that a failed start did not end
  // the report early.
  EXPECT_NE(out.out.find("\nnote: home: "), std::string::npos) << out.out;
}

// The table is made when GoogleTest registers the tests, before there is a fixture or a folder.
// That's why a row carries a function to run later and not a prepared plugin, and why the path of
// kib is asked for inside the lambdas.
std::vector<Broken> broken_plugins() {
  std::vector<Broken> rows{
      {"manifest_without_a_name",
       [](const Doctor& d) {
         // A manifest that is there but has no name is a problem; one that is missing altogether
         // is just a note, as the no_manifest row below shows.
         fixture::write_file(d.plugin() / ".claude-plugin" / "plugin.json", R"({"version":"1"})");
       },
       "manifest", " names no plugin"},
      {"no_hooks_file", [](const Doctor& d) { fs::remove(d.plugin() / "hooks" / "hooks.json"); },
       "hooks", "cannot read "},
      {"hooks_not_json",
       [](const Doctor& d) {
         fixture::write_file(d.plugin() / "hooks" / "hooks.json", "{\"hooks\":");
       },
       "hooks", " is not JSON"},
      {"no_registration",
       [](const Doctor& d) {
         fixture::write_file(d.plugin() / "hooks" / "hooks.json",
                             R"({"hooks":{"PostToolUse":[]}})");
       },
       "hooks", " registers no PreToolUse command hook that runs hook-check"},
      {"shell_form_unquoted",
       [](const Doctor& d) {
         // Once the plugin's folder is filled in, a shell would split this at the space and look
         // for a program whose path ends in "/a". The shell_form_quoted row further down is the
         // same registration with quotes, and it passes.
         fixture::write_file(d.plugin() / "hooks" / "hooks.json",
                             R"({"hooks":{"PreToolUse":[{"hooks":[{"type":"command",)"
                             R"("command":"${CLAUDE_PLUGIN_ROOT}/libexec/kib hook-check"}]}]}})");
       },
       "hooks", "shell form with an unquoted path"},
      {"program_missing", [](const Doctor& d) { fs::remove(d.program()); }, "command",
       "libexec/kib: no such file"},
      {"lfs_pointer",
       [](const Doctor& d) {
         // What a checkout holds when Git LFS has not fetched the real file: a few lines of text
         // under the program's name. replace_program makes it executable, so the command check has
         // nothing to object to and the contents are what gets reported.
         d.replace_program(
             "version https://git-lfs.github.com/\n"  // the format's address, then oid and size
             "oid sha256:4d7a214614ab2935c943f9e0ff69d22eadbb8f32b1258daaa5e2ca24d17e2393\n"
             "size 1176456\n");
       },
       "program", " is a Git LFS pointer, not the program"},
      {"another_systems_program",
       [](const Doctor& d) { d.replace_program(another_systems_header()); }, "program",
       ", and this system needs "},
      {"junk", [](const Doctor& d) { d.replace_program("PK\x03\x04 a zip's bytes"); }, "program",
       " is not a program"},
      {"not_kib",
       [](const Doctor& d) {
         fs::remove(d.program());
         // This program would pass as a hook, since it answers each call like one. It is the
         // question for its version that gives it away, so the problem belongs to the program
         // check and not to the call check.
         fs::copy_file(fake_kib_path(), d.program());
       },
       "program", " does not say its version"},
  };
  // Turns a text into a row's function that writes it over hooks.json. The text is moved into the
  // inner lambda, so the row owns it and it may be put together from temporaries.
  const auto hooks_file = [](std::string text) {
    return [text = std::move(text)](const Doctor& d) {
      fixture::write_file(d.plugin() / "hooks" / "hooks.json", text);
    };
  };
  // `entry` opens five levels (object, hooks object, event array, group object, hooks array) and
  // `end` closes those five, so one hook object fits between them. A row that needs another
  // matcher writes its own opening with the same nesting and can still use `end`.
  const std::string entry = R"({"hooks":{"PreToolUse":[{"matcher":"*","hooks":[)";
  const std::string end = "]}]}}";
  rows.push_back({"type_not_a_string",
                  hooks_file(entry + R"({"type":1,"command":"x","args":["hook-check"]})" + end),
                  "hooks",
                  "has hooks.PreToolUse[0].hooks[0].type as a number, where the host needs a "
                  "string: it refuses the hooks file"});
  // Apart from its first three bytes this is the registration that works, so the mark alone must
  // account for the problem.
  rows.push_back(
      {"byte_order_mark", hooks_file("\xEF\xBB\xBF" + std::string(kExecForm)), "hooks",
       "starts with a UTF-8 byte-order mark, which the host does not read past: it runs none of "
       "its hooks; mend: save hooks/hooks.json as UTF-8 without a byte-order mark"});
  rows.push_back({"hooks_file_a_folder",
                  [](const Doctor& d) {
                    fs::remove(d.plugin() / "hooks" / "hooks.json");
                    fs::create_directories(d.plugin() / "hooks" / "hooks.json");
                  },
                  "hooks", ": it is a folder, not a file"});
  rows.push_back(
      {"matcher_matches_no_tool",
       hooks_file(
           R"({"hooks":{"PreToolUse":[{"matcher":"NoSuchTool","hooks":[)"
           R"({"type":"command","command":"${CLAUDE_PLUGIN_ROOT}/libexec/kib","args":["hook-check"]})" +
           end),
       "hooks", "its matcher NoSuchTool matches no tool of the host's: the hook never runs"});
  rows.push_back(
      {"nul_in_the_command",
       hooks_file(entry +
                  R"({"type":"command","command":"${CLAUDE_PLUGIN_ROOT}/libexec/kib\u0000x",)"
                  R"("args":["hook-check"]})" +
                  end),
       "hooks", "holds a NUL byte, which no system can start"});
  rows.push_back(
      {"relative_command",
       hooks_file(entry + R"({"type":"command","command":"libexec/kib","args":["hook-check"]})" +
                  end),
       "command",
       "libexec/kib is a relative path, which a host resolves from the project's folder"});
  rows.push_back({"command_a_folder",
                  [](const Doctor& d) {
                    fs::remove(d.program());
                    fs::create_directories(d.program());
                  },
                  "command", " is a folder, not a program"});
  // A download stopped part-way: the header is whole, the rest is missing.
  rows.push_back({"program_cut_off",
                  [](const Doctor& d) {
                    // The expected text repeats the 3000, so change both together. The real size
                    // after it differs from build to build and is left out.
                    d.replace_program(
                        fixture::read_file(kib_tests::kib_path()).value_or("").substr(0, 3000));
                  },
                  "program", " is cut off: 3000 of its "});
#if !defined(_WIN32)
  rows.push_back({"fifo_as_the_command",
                  [](const Doctor& d) {
                    // The FIFO is given the owner's execute right, so a missing right can't be
                    // what is reported. Opening a FIFO for reading waits for a writer, and none
                    // ever comes here: the doctor has to look at the kind of file before it reads,
                    // or this row would hang. A failed ASSERT leaves just this lambda; the test
                    // body goes on.
                    fs::remove(d.program());
                    ASSERT_EQ(mkfifo(d.program().c_str(), 0700), 0);
                  },
                  "command", " is no regular file (a FIFO or a device), not a program"});
  // A launcher that leaves a process of its own holding the answer's pipe: a host waits for it.
  rows.push_back({"output_held_open", [](const Doctor& d) { d.launcher_to_kib("sleep 4 &\n"); },
                  "call", "its output held open over 1 s longer by a process it started"});
  rows.push_back({"output_flood",
                  [](const Doctor& d) { d.launcher_to_kib("head -c 3000000 /dev/zero\n"); }, "call",
                  "wrote more than 1048576 bytes to its standard output"});
  rows.push_back({"execute_bit_lost",
                  [](const Doctor& d) {
                    fs::permissions(
                        d.program(),
                        fs::perms::owner_all | fs::perms::group_all | fs::perms::others_all,
                        fs::perm_options::remove);
                    // Without an option, permissions() replaces the whole mode, so the file ends
                    // up as 0600. With no execute bit for anyone even root may not start it, and
                    // the row holds where the tests run as root.
                    fs::permissions(d.program(), fs::perms::owner_read | fs::perms::owner_write);
                  },
                  "command", " is not executable; mend: run: chmod +x '"});
  // The launcher's layout: the kib of another build beside it, in this system's folder.
  rows.push_back({"mixed_install",
                  [](const Doctor& d) {
                    const std::string slot = Doctor::slot();
                    // The launcher itself is in order, but the slot's kib is a script that prints
                    // version 0.0.1 whatever it is asked. The expected text stops before the
                    // version of the running kib, so a new release doesn't touch this row.
                    d.replace_program("#!/bin/sh\nexec \"${0%/*}/" + slot + "/kib\" \"$@\"\n");
                    fs::create_directories(d.plugin() / "libexec" / slot);
                    fixture::write_file(d.plugin() / "libexec" / slot / "kib",
                                        "#!/bin/sh\necho 'kib 0.0.1'\n");
                    fs::permissions(d.plugin() / "libexec" / slot / "kib", fs::perms::owner_all,
                                    fs::perm_options::add);
                  },
                  "program", " is kib 0.0.1, and this kib is "});
#endif
  return rows;
}

class DoctorBroken : public Doctor, public testing::WithParamInterface<Broken> {};

// Besides naming the fault on the right check's line, a problem must offer a mend on that same
// line. Just the first problem line of the check is looked at, so a row must not set off another
// problem of the same check ahead of its own.
TEST_P(DoctorBroken, NamesWhatIsWrongAndExits1) {
  GetParam().breaks(*this);
  const ProcessResult out = doctor();
  EXPECT_EQ(out.status.code(), 1) << out.out << out.err;
  const std::string start = std::string("\nproblem: ") + GetParam().check + ": ";
  const std::size_t line = out.out.find(start);
  ASSERT_NE(line, std::string::npos) << start << "\nin:\n" << out.out << out.err;
  const std::string text = out.out.substr(line + 1, out.out.find('\n', line + 1) - line - 1);
  EXPECT_NE(text.find(GetParam().says), std::string::npos) << GetParam().says << "\nin: " << text;
  EXPECT_NE(text.find("; mend: "), std::string::npos) << text;
  // Even with a broken plugin the doctor must not create the person's home.
  EXPECT_FALSE(fs::exists(home()));
}

// The last argument names the tests after their rows, as in
// Table/DoctorBroken.NamesWhatIsWrongAndExits1/no_hooks_file, so one row can be run alone with a
// filter.
INSTANTIATE_TEST_SUITE_P(Table, DoctorBroken, testing::ValuesIn(broken_plugins()),
                         [](const testing::TestParamInfo<Broken>& info) {
                           return std::string(info.param.name);
                         });

// What doctor cannot judge, or what a host makes good by itself: a note, not a problem, and
// exit 0. A hooks file past doctor's bounds is one a host reads and runs; the manifest is only
// for validating and publishing; the launcher gives a kib its execute right back.
struct Noted {
  const char* name;
  std::function<void(const Doctor&)> sets_up;
  // Applied after KIB_LOG has been unset. The value LOGS is a placeholder: the fixture's folder
  // isn't known while the table is made, so the test body puts the real path in.
  std::vector<fixture::EnvChange> env;
  const char* says;  // on a line "note: <check>: ..."
};

std::vector<Noted> noted_plugins() {
  const auto hooks_file = [](std::string text) {
    return [text = std::move(text)](const Doctor& d) {
      fixture::write_file(d.plugin() / "hooks" / "hooks.json", text);
    };
  };
  const std::string entry = R"({"hooks":{"PreToolUse":[{"matcher":"*","hooks":[)";
  // The three hooks files here lie just past or far past a bound. With 80000 brackets, a reader
  // that recursed once per level could run out of stack before reporting. In nested_65_deep the
  // outermost object is level 1 and the 64 arrays under "x" bring it to 65, the first depth over
  // the limit of 64. The third file is valid JSON followed by 1048576 spaces, so it passes one MiB
  // by the length of the registration itself.
  std::vector<Noted> rows{
      {"nested_very_deep",
       hooks_file(entry + R"({"type":"command","command":"x","args":)" + std::string(80000, '[') +
                  std::string(80000, ']') + "}]}]}}"),
       {},
       "nests deeper than 64 levels, deeper than doctor reads"},
      {"nested_65_deep",
       hooks_file(std::string(kExecForm).substr(0, std::string(kExecForm).size() - 1) + R"(,"x":)" +
                  std::string(64, '[') + std::string(64, ']') + "}"),
       {},
       "nests deeper than 64 levels, deeper than doctor reads: not judged (a host reads it"},
      {"over_a_mebibyte",
       hooks_file(std::string(kExecForm) + std::string(std::size_t{1024} * 1024, ' ')),
       {},
       "MiB, more than doctor reads: not judged"},
      {"no_manifest",
       [](const Doctor& d) { fs::remove_all(d.plugin() / ".claude-plugin"); },
       {},
       "manifest: no "},
      {"call_log_unwritable",
       [](const Doctor& d) { fs::create_directories(d.plugin().parent_path() / "logs"); },
       {{"KIB_LOG", "LOGS"}},
       "the host shows the person this once a session"},
  };
#if !defined(_WIN32)
  rows.push_back({"kib_without_its_execute_right",
                  [](const Doctor& d) {
                    d.launcher_to_kib("");
                    fs::permissions(d.plugin() / "libexec" / Doctor::slot() / "kib",
                                    fs::perms::owner_read | fs::perms::owner_write);
                  },
                  {},
                  "has no execute right: the launcher gives it back with one chmod"});
  // Nothing to set up: the space in "a plugin" is enough to bring the note.
  rows.push_back({"a_folder_a_shell_reads",
                  [](const Doctor&) {},
                  {},
                  "folder: its path holds a space, which a host before 2.1.139"});
#endif
  return rows;
}

class DoctorNoted : public Doctor, public testing::WithParamInterface<Noted> {};

TEST_P(DoctorNoted, SaysItInANote) {
  GetParam().sets_up(*this);
  std::vector<fixture::EnvChange> env{{"KIB_LOG", std::nullopt}};
  for (const fixture::EnvChange& change : GetParam().env) {
    // The call_log_unwritable row has already made a folder at this very path, so a log file can't
    // be opened there. The path here and the one in that row must stay the same.
    env.push_back(change.value == "LOGS"
                      ? fixture::EnvChange{change.name, fixture::utf8(dir_.path() / "logs")}
                      : change);
  }
  const ProcessResult out = kib({"doctor", fixture::utf8(plugin())}, "", env);
  EXPECT_EQ(out.status.code(), 0) << out.out << out.err;
  EXPECT_EQ(out.out.find("problem: "), std::string::npos) << out.out;
  const std::size_t line = out.out.find(GetParam().says);
  ASSERT_NE(line, std::string::npos) << GetParam().says << "\nin:\n" << out.out;
  // Steps back from the match to the start of its line and compares six characters, the length of
  // "note: ". On the report's first line rfind finds nothing and returns npos, and adding 1 wraps
  // that to 0, which is the right start.
  EXPECT_EQ(out.out.substr(out.out.rfind('\n', line) + 1, 6), "note: ") << out.out;
  // Making one side a std::string compares the characters; two `const char*` would compare
  // addresses.
  if (GetParam().name == std::string("kib_without_its_execute_right")) {
    EXPECT_EQ(fs::status(plugin() / "libexec" / Doctor::slot() / "kib").permissions() &
                  fs::perms::owner_exec,
              fs::perms::none)
        << "doctor changed the plugin folder";
  }
}

INSTANTIATE_TEST_SUITE_P(Table, DoctorNoted, testing::ValuesIn(noted_plugins()),
                         [](const testing::TestParamInfo<Noted>& info) {
                           return std::string(info.param.name);
                         });

// The host's own records say which folder it runs: installed from a local marketplace, that is
// the marketplace's folder, not the cache's copy. Doctor says whether it judged that folder, and
// finds it when no folder is named.
class DoctorInstalled : public Doctor {
 protected:
  fs::path config() const { return dir_.path() / "host config"; }
  // The records of a plugin installed from the local marketplace in `marketplace`, its entry
  // "./zem", and a cache copy elsewhere.
  void installed_from(const fs::path& marketplace) const {
    // The three files have to agree on the key zem@kib-test, which is the plugin's name and the
    // marketplace's. The folder the host runs is the marketplace's path joined with the entry's
    // "./zem", while installPath points into the cache, and that difference is what the test is
    // about. The cache folder itself is not made here.
    fs::create_directories(config() / "plugins");
    // nlohmann::json reads a braced list of string-first pairs as an object and other lists as
    // arrays. The extra pair of braces around the scope entry therefore makes an array holding one
    // object; without it the plugin's value would be the bare object.
    const nlohmann::json installed = {
        {"version", 2},
        {"plugins",
         {{"zem@kib-test",
           {{{"scope", "user"},
             {"installPath", fixture::utf8(config() / "plugins" / "cache" / "zem" / "0.1.0")},
             {"version", "0.1.0"},
             {"entryDeclarations", {{"relativeSource", "./zem"}}}}}}}}};
    const nlohmann::json marketplaces = {
        {"kib-test",
         {{"source", {{"source", "directory"}, {"path", fixture::utf8(marketplace)}}},
          {"installLocation", fixture::utf8(marketplace)}}}};
    fixture::write_file(config() / "plugins" / "installed_plugins.json", installed.dump());
    fixture::write_file(config() / "plugins" / "known_marketplaces.json", marketplaces.dump());
    fixture::write_file(config() / "settings.json", R"({"enabledPlugins":{"zem@kib-test":true}})");
  }
  // CLAUDE_PLUGIN_ROOT is unset so that a value from the surroundings can't point the doctor at a
  // folder when the test names none. The records are found through CLAUDE_CONFIG_DIR.
  ProcessResult doctor_of(const std::vector<std::string>& args) const {
    return kib(args, "",
               {{"KIB_LOG", std::nullopt},
                {"CLAUDE_PLUGIN_ROOT", std::nullopt},
                {"CLAUDE_CONFIG_DIR", fixture::utf8(config())}});
  }
};

TEST_F(DoctorInstalled, SaysWhichFolderTheHostRuns) {
  const fs::path marketplace = dir_.path() / "market";
  fs::create_directories(marketplace);
  // This moves the plugin that SetUp built, so plugin() no longer exists from here on and the
  // paths have to be given in full.
  fs::rename(plugin(), marketplace / "zem");
  installed_from(marketplace);
  // A recursive copy creates the last folder of its target but not the ones above it.
  fs::create_directories(config() / "plugins" / "cache" / "zem");
  fs::copy(marketplace / "zem", config() / "plugins" / "cache" / "zem" / "0.1.0",
           fs::copy_options::recursive);

  const ProcessResult runs_it = doctor_of({"doctor", fixture::utf8(marketplace / "zem")});
  EXPECT_EQ(runs_it.status.code(), 0) << runs_it.out;
  EXPECT_NE(runs_it.out.find("\nok: installed: zem@kib-test (user, 0.1.0, enabled) runs from "
                             "this folder\n"),
            std::string::npos)
      << runs_it.out;

  const fs::path cache = config() / "plugins" / "cache" / "zem" / "0.1.0";
  const ProcessResult copy = doctor_of({"doctor", fixture::utf8(cache)});
  EXPECT_NE(copy.out.find("\nnote: installed: zem@kib-test (user, 0.1.0, enabled) runs from " +
                          fixture::utf8(marketplace / "zem") +
                          "; the host does not run this folder: run kib doctor " +
                          fixture::utf8(marketplace / "zem")),
            std::string::npos)
      << copy.out;

  // Named by nothing: the plugin the host runs.
  const ProcessResult found = doctor_of({"doctor"});
  EXPECT_EQ(found.status.code(), 0) << found.out << found.err;
  EXPECT_TRUE(found.out.starts_with("plugin: " + fixture::utf8(marketplace / "zem") +
                                    " (the plugin the host runs: zem@kib-test, user)\n"))
      << found.out;
}

// What a launcher started is ended with the call, whether it holds the answer's pipe or not, in
// the call's process group or in a session of its own: nothing of a doctor's run is left running.
TEST_F(Doctor, LeavesNothingRunning) {
#if defined(_WIN32)
  GTEST_SKIP() << "a POSIX launcher";
#else
  const fs::path mark = dir_.path() / "still running";
  // The mark appears 2 s after the process starts, and the test waits 3 s after the doctor has
  // ended, so a survivor would have left it by then. The single quotes guard the spaces in the
  // path and still work inside the double quotes of the sh -c rows.
  const std::string marks = "sleep 2; : > '" + fixture::utf8(mark) + "'";
  struct Row {
    const char* name;
    std::string starts;
    bool held_open;  // the call's problem: its output held open
  };
  // The first process keeps the answer's pipe open, which is a problem in itself. The second has
  // let go of it, so the call looks fine and the doctor exits 0, yet the process must be ended all
  // the same.
  std::vector<Row> rows = {
      {"in the background", "(" + marks + ") &\n", true},
      {"with nohup, its outputs closed", "nohup sh -c \"" + marks + "\" >/dev/null 2>&1 &\n",
       false},
  };
#if defined(__linux__)
  // Only Linux lets doctor adopt what leaves the call's process group; qemu-user does not pass
  // the asking on (and doctor's call line says so).
  if (!fixture::under_qemu()) {
    // setsid moves the process out of the call's process group, so a signal sent to that group
    // misses it.
    rows.push_back({"in a session of its own", "setsid sh -c \"" + marks + "\" &\n", true});
    rows.push_back({"in a session of its own, its outputs closed",
                    "setsid sh -c \"" + marks + "\" </dev/null >/dev/null 2>&1 &\n", false});
  }
#endif
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // launcher_to_kib copies kib into this folder and would throw if the last row's copy were
    // still there.
    fs::remove_all(plugin() / "libexec" / slot());
    launcher_to_kib(row.starts);
    const ProcessResult out = doctor();
    EXPECT_EQ(out.status.code(), row.held_open ? 1 : 0) << out.out << out.err;
    EXPECT_EQ(out.out.find("\nproblem: call: ") != std::string::npos, row.held_open) << out.out;
    std::this_thread::sleep_for(std::chrono::milliseconds(3000));
    EXPECT_FALSE(fs::exists(mark)) << "a process the call started outlived the doctor";
  }
#endif
}

// A home that no call can record the primer in is a problem, not a note.
TEST_F(Doctor, AHomeNoCallCanWriteIsAProblem) {
  // A regular file stands where the home's parent folder should be, so no folder can be made below
  // it. Unlike a folder with its write right taken away, this stops root as well.
  fixture::write_file(dir_.path() / "a file", "");
  std::vector<std::string> args{"doctor", fixture::utf8(plugin())};
  const ProcessResult out = kib(
      args, "",
      {{"KIB_LOG", std::nullopt}, {"ZEM_HOME", fixture::utf8(dir_.path() / "a file" / "home")}});
  EXPECT_EQ(out.status.code(), 1) << out.out << out.err;
  EXPECT_NE(out.out.find("\nproblem: home: "), std::string::npos) << out.out;
}

// Plugins that work, registered as the README shows or as a host takes them: every check holds.
struct Working {
  const char* name;
  std::function<void(const Doctor&)> sets_up;
  std::vector<fixture::EnvChange> env;
};

std::vector<Working> working_plugins() {
  std::vector<Working> rows{
      {"shell_form_quoted",
       [](const Doctor& d) {
         // After JSON has taken off the backslashes the shell sees plain quotes around the path,
         // and the space in it does no harm.
         fixture::write_file(
             d.plugin() / "hooks" / "hooks.json",
             R"({"hooks":{"PreToolUse":[{"hooks":[{"type":"command",)"
             R"("command":"\"${CLAUDE_PLUGIN_ROOT}/libexec/kib\" hook-check"}]}]}})");
       },
       {}},
      // With no folder for temporary files the calls are not tried, which is no problem of the
      // plugin's.
      {"no_temporary_folder",
       [](const Doctor&) {},
       {{"TMPDIR", "/no/such/folder"},
        {"TMP", R"(C:\no\such\folder)"},
        {"TEMP", R"(C:\no\such\folder)"}}},
  };
#if !defined(_WIN32)
  rows.push_back(
      {"through_sh",
       [](const Doctor& d) {
         d.launcher_to_kib("");
         // The launcher finds its slot from the folder in $0, not from its own file name, so it
         // still works as kib-hook. Here the host starts sh, a bare name looked up on PATH, and
         // the script is just its first argument.
         fs::rename(d.program(), d.plugin() / "libexec" / "kib-hook");
         fixture::write_file(
             d.plugin() / "hooks" / "hooks.json",
             R"({"hooks":{"PreToolUse":[{"matcher":"*","hooks":[{"type":"command",)"
             R"("command":"sh","args":["${CLAUDE_PLUGIN_ROOT}/libexec/kib-hook","hook-check"]}]}]}})");
       },
       {}});
  rows.push_back({"interpreter_after_a_tab",
                  [](const Doctor& d) {
                    d.launcher_to_kib("");
                    const std::string text = fixture::read_file(d.program()).value_or("");
                    // Swaps the launcher's first line for one with a tab after #! and keeps the
                    // rest, which starts right after the first newline.
                    d.replace_program("#!\t/bin/sh\n" + text.substr(text.find('\n') + 1));
                  },
                  {}});
  rows.push_back({"interpreter_with_a_long_path",
                  [](const Doctor& d) {
                    d.launcher_to_kib("");
                    // The folder is made beside the plugin and not inside it, because the space in
                    // "a plugin" would end the interpreter's path in a #! line. The link leads to
                    // the real /bin/sh, so the launcher runs as usual and just the path is long.
                    const fs::path folder = d.plugin().parent_path() / std::string(80, 'i');
                    fs::create_directories(folder);
                    fs::create_symlink("/bin/sh", folder / "sh");
                    const std::string text = fixture::read_file(d.program()).value_or("");
                    d.replace_program("#!" + fixture::utf8(folder / "sh") + "\n" +
                                      text.substr(text.find('\n') + 1));
                  },
                  {}});
#endif
  return rows;
}

class DoctorWorking : public Doctor, public testing::WithParamInterface<Working> {};

TEST_P(DoctorWorking, FindsNoProblem) {
  GetParam().sets_up(*this);
  std::vector<std::string> args{"doctor", fixture::utf8(plugin())};
  std::vector<fixture::EnvChange> env{{"KIB_LOG", std::nullopt}};
  env.insert(env.end(), GetParam().env.begin(), GetParam().env.end());
  const ProcessResult out = kib(args, "", env);
  EXPECT_EQ(out.status.code(), 0) << out.out << out.err;
  // Looks for the word anywhere in the report, not just at the start of a line, so a problem in
  // any check fails the row even if the exit status were 0.
  EXPECT_EQ(out.out.find("problem: "), std::string::npos) << out.out;
}

INSTANTIATE_TEST_SUITE_P(Table, DoctorWorking, testing::ValuesIn(working_plugins()),
                         [](const testing::TestParamInfo<Working>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace

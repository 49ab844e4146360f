// `kib doctor` on a plugin folder that works, and on one broken in each way a host's road to the
// hook breaks: one row each, and the line that names it. The plugin registers kib itself, from a
// folder whose name has a space; on Windows the host's lookup finds bin/kib.exe for bin/kib.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "support/kib_home.hpp"

namespace {

namespace fs = std::filesystem;
using fixture::ProcessResult;

#if defined(_WIN32)
constexpr const char* kProgramName = "kib.exe";
#else
constexpr const char* kProgramName = "kib";
#endif

constexpr const char* kExecForm =
    R"({"hooks":{"PreToolUse":[{"matcher":"*","hooks":[)"
    R"({"type":"command","command":"${CLAUDE_PLUGIN_ROOT}/bin/kib","args":["hook-check"]}]}]}})";

// A program that answers every call as a hook does and knows no --version.
fs::path fake_kib_path() {
  return fixture::beside_this_executable(fixture::path_from_utf8(FAKE_KIB_PATH));
}

class Doctor : public kib_tests::KibHome {
 public:
  fs::path plugin() const { return dir_.path() / "a plugin"; }
  fs::path program() const { return plugin() / "bin" / kProgramName; }
  void replace_program(const std::string& bytes) const {
    fs::remove(program());
    fixture::write_file(program(), bytes);
    fs::permissions(program(), fs::perms::owner_all, fs::perm_options::add);
  }

 protected:
  void SetUp() override {
    fs::create_directories(plugin() / "hooks");
    fs::create_directories(plugin() / "bin");
    fs::copy_file(kib_tests::kib_path(), program());
    fixture::write_file(plugin() / "hooks" / "hooks.json", kExecForm);
  }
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
  for (const std::string& line :
       {"plugin: " + fixture::utf8(plugin()) + " (named)\n", std::string("\nok: hooks: "),
        std::string("\nok: command: "), std::string("\nok: program: "),
        std::string("\nok: call: the primer in a PreToolUse answer, exit 0, "),
        std::string("; a second call: nothing, exit 0, "),
        "\nnote: home: " + fixture::utf8(home()) +
            ": recorded version none; the next top-level "
            "call offers the primer: yes\n",
        std::string("\nnote: call log: KIB_LOG is unset here\n")}) {
    EXPECT_NE(out.out.find(line), std::string::npos) << line << "\nin:\n" << out.out;
  }
  EXPECT_FALSE(fs::exists(home())) << "the doctor's calls wrote the person's home";
  EXPECT_EQ(fs::directory_iterator(plugin() / "bin")->path().filename(), kProgramName);

  const ProcessResult json = doctor({"--json"});
  EXPECT_EQ(json.status.code(), 0) << json.out << json.err;
  const nlohmann::json report = nlohmann::json::parse(json.out);
  EXPECT_EQ(report["ok"], true);
  EXPECT_EQ(report["checks"].size(), 6U);
  EXPECT_EQ(report["checks"][3]["check"], "call");
  EXPECT_EQ(report["checks"][3]["verdict"], "ok");
}

struct Broken {
  const char* name;
  std::function<void(const Doctor&)> breaks;
  const char* check;  // the line's start: "problem: <check>: "
  const char* says;   // and what follows on that line
};

// A Mach-O header on Linux and Windows, an x86-64 ELF header on macOS.
std::string another_systems_header() {
#if defined(__APPLE__)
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
  replace_program(fixture::read_file(kib_tests::kib_path()).value_or("").substr(0, 64));
  const ProcessResult out = doctor();
  EXPECT_EQ(out.status.code(), 1) << out.out << out.err;
  EXPECT_EQ(out.err, "");
  const std::size_t line = out.out.find("\nproblem: program: cannot start ");
  ASSERT_NE(line, std::string::npos) << out.out;
  const std::string text = out.out.substr(line + 1, out.out.find('\n', line + 1) - line - 1);
  EXPECT_NE(text.find(std::string(kProgramName) + ": "), std::string::npos) << text;
  EXPECT_NE(out.out.find("\nnote: home: "), std::string::npos) << out.out;
}

std::vector<Broken> broken_plugins() {
  std::vector<Broken> rows{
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
         fixture::write_file(d.plugin() / "hooks" / "hooks.json",
                             R"({"hooks":{"PreToolUse":[{"hooks":[{"type":"command",)"
                             R"("command":"${CLAUDE_PLUGIN_ROOT}/bin/kib hook-check"}]}]}})");
       },
       "hooks", "shell form with an unquoted path"},
      {"program_missing", [](const Doctor& d) { fs::remove(d.program()); }, "command",
       "bin/kib: no such file"},
      {"lfs_pointer",
       [](const Doctor& d) {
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
         fs::copy_file(fake_kib_path(), d.program());
       },
       "program", " does not say its version"},
  };
#if !defined(_WIN32)
  rows.push_back({"execute_bit_lost",
                  [](const Doctor& d) {
                    fs::permissions(
                        d.program(),
                        fs::perms::owner_all | fs::perms::group_all | fs::perms::others_all,
                        fs::perm_options::remove);
                    fs::permissions(d.program(), fs::perms::owner_read | fs::perms::owner_write);
                  },
                  "command", " is not executable; mend: run: chmod +x '"});
  // The launcher's layout: the kib of another build beside it, in this system's folder.
  rows.push_back({"mixed_install",
                  [](const Doctor& d) {
#if defined(__APPLE__)
                    const std::string slot = "macos-universal";
#elif defined(__aarch64__)
                    const std::string slot = "linux-aarch64";
#else
                    const std::string slot = "linux-x86_64";
#endif
                    d.replace_program("#!/bin/sh\nexec \"${0%/*}/" + slot + "/kib\" \"$@\"\n");
                    fs::create_directories(d.plugin() / "bin" / slot);
                    fixture::write_file(d.plugin() / "bin" / slot / "kib",
                                        "#!/bin/sh\necho 'kib 0.0.1'\n");
                    fs::permissions(d.plugin() / "bin" / slot / "kib", fs::perms::owner_all,
                                    fs::perm_options::add);
                  },
                  "program", " is kib 0.0.1, and this kib is "});
#endif
  return rows;
}

class DoctorBroken : public Doctor, public testing::WithParamInterface<Broken> {};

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
  EXPECT_FALSE(fs::exists(home()));
}

INSTANTIATE_TEST_SUITE_P(Table, DoctorBroken, testing::ValuesIn(broken_plugins()),
                         [](const testing::TestParamInfo<Broken>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace

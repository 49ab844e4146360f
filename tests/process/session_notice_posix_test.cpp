// What can stand where a session's mark goes, put there by bad luck or by another user: a FIFO, a
// link to a device, a link that leads nowhere, a marks folder that is a link to a folder
// elsewhere. None makes a call wait, none repeats the notice, and no mark is made through a link.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "support/kib_home_posix.hpp"

namespace {

namespace fs = std::filesystem;
using fixture::EnvChange;
using fixture::ProcessResult;

class SessionMarks : public kib_tests::KibHomePosix {
 protected:
  fs::path data() const { return dir_.path() / "data"; }
  fs::path marks() const { return data() / "session-notices"; }
  fs::path elsewhere() const { return dir_.path() / "elsewhere"; }
  // A call that must tell the person (its record is a folder), ended by `timeout` should it
  // hang (exit 124).
  ProcessResult call(const std::string& session) const {
    const std::vector<std::string> args = {"20", fixture::utf8(kib_tests::kib_path()),
                                           "hook-check"};
    return fixture::run_process(
        kib_tests::on_path("timeout"), args,
        env({{"CLAUDE_PLUGIN_DATA", fixture::utf8(data())}, {"CLAUDE_CODE_SESSION_ID", session}}),
        R"({"session_id":")" + session + R"("})");
  }
};

struct Hazard {
  const char* name;
  std::function<void(const SessionMarks&, const fs::path& marks, const fs::path& elsewhere)> set_up;
};

class SessionMarksWith : public SessionMarks, public testing::WithParamInterface<Hazard> {};

TEST_P(SessionMarksWith, NeitherWaitsNorRepeats) {
  fs::create_directories(record_file());
  fs::create_directories(data());
  fs::create_directories(elsewhere());
  GetParam().set_up(*this, marks(), elsewhere());
  for (int call_number = 0; call_number < 2; ++call_number) {
    const ProcessResult out = call("x");
    expect_host_safe(out);
    EXPECT_EQ(out.out, "") << "call " << call_number;
  }
  EXPECT_TRUE(fs::is_empty(elsewhere())) << "a mark was made through a link";
}

INSTANTIATE_TEST_SUITE_P(
    Hazards, SessionMarksWith,
    testing::Values(
        Hazard{"fifo",
               [](const SessionMarks&, const fs::path& marks, const fs::path&) {
                 fs::create_directories(marks);
                 ASSERT_TRUE(fixture::run_process(kib_tests::on_path("mkfifo"),
                                                  {(marks / "s-x").string()}, {}, "")
                                 .status.success());
               }},
        Hazard{"link_to_dev_null",
               [](const SessionMarks&, const fs::path& marks, const fs::path&) {
                 fs::create_directories(marks);
                 fs::create_symlink("/dev/null", marks / "s-x");
               }},
        Hazard{"dangling_link",
               [](const SessionMarks&, const fs::path& marks, const fs::path& elsewhere) {
                 fs::create_directories(marks);
                 fs::create_symlink(elsewhere / "gone", marks / "s-x");
               }},
        Hazard{"marks_folder_a_link",
               [](const SessionMarks&, const fs::path& marks, const fs::path& elsewhere) {
                 fs::create_directory_symlink(elsewhere, marks);
               }},
        Hazard{"marks_folder_a_file", [](const SessionMarks&, const fs::path& marks,
                                         const fs::path&) { fixture::write_file(marks, ""); }}),
    [](const testing::TestParamInfo<Hazard>& info) { return std::string(info.param.name); });

// The data folder, where kib makes it, is its owner's alone; marks of sessions long over go.
TEST_F(SessionMarks, MadeForItsOwnerAndSwept) {
  fs::create_directories(record_file());
  EXPECT_TRUE(call("new").out.starts_with(kib_tests::kNoticeStart));
  EXPECT_EQ(fs::status(data()).permissions() & fs::perms::all, fs::perms::owner_all);
  for (int i = 0; i < 20; ++i) {
    fs::create_directory(marks() / ("s-old" + std::to_string(i)));
    fs::last_write_time(marks() / ("s-old" + std::to_string(i)),
                        fs::file_time_type::clock::now() - std::chrono::hours(24 * 8));
  }
  fs::create_directory(marks() / "s-recent");
  EXPECT_TRUE(call("newer").out.starts_with(kib_tests::kNoticeStart));
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(marks())) {
    left.push_back(entry.path().filename().string());
  }
  // 16 a call: four old ones wait for the next.
  EXPECT_EQ(left.size(), 3U + 4U) << testing::PrintToString(left);
  EXPECT_TRUE(fs::exists(marks() / "s-recent"));
  EXPECT_TRUE(fs::exists(marks() / "s-new"));
  EXPECT_TRUE(fs::exists(marks() / "s-newer"));
}

}  // namespace

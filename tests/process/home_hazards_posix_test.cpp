// A home only its owner controls: what kib creates there is for its owner alone, a link planted
// at the lock's name is not followed, a lock file that another user left (readable or not) is
// handled as it can be and reported when it cannot. Another user is played by "nobody" where the
// tests run as root (setpriv); elsewhere those cases are skipped.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <tuple>

#include "support/kib_home_posix.hpp"

namespace {

using fixture::ProcessResult;

constexpr uid_t kNobody = 65534;

std::filesystem::perms mode_of(const std::filesystem::path& path) {
  return std::filesystem::symlink_status(path).permissions();
}

class KibHomeRights : public kib_tests::KibHomePosix {
 protected:
  // `script` with "$1" kib and "$2" the test's folder, run as "nobody".
  ProcessResult as_nobody(const std::string& script) const {
    return shell("exec setpriv --reuid=65534 --regid=65534 --clear-groups " + script);
  }
  void skip_unless_root() {
    if (::geteuid() != 0) {
      GTEST_SKIP() << "only root can run a child as another user";
    }
    if (kib_tests::on_path("setpriv").empty()) {
      GTEST_SKIP() << "setpriv (util-linux) is not on PATH";
    }
    // Let "nobody" reach the home.
    std::filesystem::permissions(
        dir_.path(), std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                         std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
                         std::filesystem::perms::others_exec);
    if (!as_nobody(R"("$1" --version)").status.success()) {
      GTEST_SKIP() << "\"nobody\" cannot run " << fixture::utf8(kib_tests::kib_path())
                   << " (a folder on its way is closed to other users)";
    }
  }
  void give_home_to_nobody() const { ASSERT_EQ(::chown(home().c_str(), kNobody, kNobody), 0); }
  // A home of root's (0755) that others may read and enter, but not write in.
  void make_home_readable_by_all() const {
    std::filesystem::create_directories(home());
    std::filesystem::permissions(
        home(), std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                    std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
                    std::filesystem::perms::others_exec);
  }
};

using std::filesystem::perms;

// Under the usual umask, a home kib creates is 0700 and its files 0600; a home that exists keeps
// its rights.
TEST_F(KibHomeRights, WhatKibCreatesIsForItsOwnerAlone) {
  const ProcessResult first = shell(R"(umask 022; printf '{}' | "$1" hook-check)");
  EXPECT_NE(first.out.find(kib_tests::kMarker), std::string::npos) << first.err;
  EXPECT_EQ(mode_of(home()), perms::owner_all);
  EXPECT_EQ(mode_of(record_file()), perms::owner_read | perms::owner_write);
  EXPECT_EQ(mode_of(lock_file()), perms::owner_read | perms::owner_write);

  std::filesystem::remove_all(home());
  std::filesystem::create_directories(home());
  const perms open_home = perms::owner_all | perms::group_read | perms::group_exec |
                          perms::others_read | perms::others_exec;
  std::filesystem::permissions(home(), open_home);
  const ProcessResult again = shell(R"(umask 022; printf '{}' | "$1" hook-check)");
  EXPECT_NE(again.out.find(kib_tests::kMarker), std::string::npos) << again.err;
  EXPECT_EQ(mode_of(home()), open_home);
  EXPECT_EQ(mode_of(lock_file()), perms::owner_read | perms::owner_write);
}

// Someone who can write to the home (a ZEM_HOME in a shared folder) plants a link at the lock's
// name: kib creates nothing where it points, and says why it showed no primer.
TEST_F(KibHomeRights, ALinkAtTheLocksNameIsNotFollowed) {
  std::filesystem::create_directories(home());
  const std::filesystem::path target = dir_.path() / "chosen-by-someone-else";
  std::filesystem::create_symlink(target, lock_file());
  const ProcessResult out = hook("{}");
  expect_host_safe(out);
  EXPECT_FALSE(emitted(out));
  EXPECT_FALSE(std::filesystem::exists(target));
  const std::string expected = "kib hook-check: cannot open lock file " +
                               fixture::utf8(lock_file()) + " (a link there is not followed): ";
  EXPECT_EQ(out.err.substr(0, expected.size()), expected);
  EXPECT_TRUE(out.err.ends_with("; primer not shown\n")) << out.err;
  EXPECT_FALSE(std::filesystem::exists(record_file()));
}

// Another user cannot open the lock of a home whose rights kib set, so cannot hold it.
TEST_F(KibHomeRights, AnotherUserCannotHoldTheLock) {
  skip_unless_root();
  if (testing::Test::IsSkipped()) {
    return;
  }
  make_home_readable_by_all();
  ASSERT_TRUE(emitted(hook("{}")));
  const ProcessResult out =
      as_nobody(R"(flock --nonblock --shared "$2/home/last-seen-version.lock" true)");
  EXPECT_FALSE(out.status.success()) << "another user could open the lock";
  EXPECT_NE(out.err.find("Permission denied"), std::string::npos) << out.err;
}

// After "sudo -E kib primer reset" the lock is another user's: readable, it still locks; not
// even readable, the hook says so and so does "kib primer status".
TEST_F(KibHomeRights, ALockLeftByAnotherUser) {
  skip_unless_root();
  if (testing::Test::IsSkipped()) {
    return;
  }
  for (const auto& [label, lock_mode, primes] :
       {std::tuple{"readable",
                   perms::owner_read | perms::owner_write | perms::group_read | perms::others_read,
                   true},
        std::tuple{"not readable", perms::owner_read | perms::owner_write, false}}) {
    SCOPED_TRACE(label);
    std::filesystem::remove_all(home());
    std::filesystem::create_directories(home());
    give_home_to_nobody();
    fixture::write_file(lock_file(), "");  // root's
    std::filesystem::permissions(lock_file(), lock_mode);
    const ProcessResult status = as_nobody(R"("$1" primer status)");
    const ProcessResult hook_call = as_nobody(R"(sh -c 'printf {} | "$0" hook-check' "$1")");
    EXPECT_TRUE(hook_call.status.success()) << hook_call.status.describe();
    EXPECT_EQ(hook_call.out.find(kib_tests::kMarker) != std::string::npos, primes) << hook_call.err;
    const std::string cannot =
        "cannot open lock file " + fixture::utf8(lock_file()) + ": Permission denied";
    if (primes) {
      EXPECT_EQ(hook_call.err, "");
      EXPECT_NE(status.out.find("next top-level call offers the primer: yes\n"), std::string::npos)
          << status.out;
    } else {
      EXPECT_EQ(hook_call.err, "kib hook-check: " + cannot + "; primer not shown\n");
      EXPECT_NE(status.out.find("next top-level call offers the primer: no: " + cannot + "\n"),
                std::string::npos)
          << status.out << status.err;
    }
  }
}

// What one "sudo -E" call leaves: a record of root's, 0600, in the user's own home. The user's
// calls cannot read it, so they cannot tell what it records: no primer for any version (the
// recorded one, an earlier one, a new one), the record kept byte for byte also when the answer
// cannot be written, and status promises nothing.
TEST_F(KibHomeRights, ARecordThisUserCannotReadIsKeptAndPrimesNothing) {
  skip_unless_root();
  if (testing::Test::IsSkipped()) {
    return;
  }
  const std::string record = R"({"version":"9.9.9","earlier_versions":["1.0"]})";
  const std::string cannot = "cannot read " + fixture::utf8(record_file()) + ": Permission denied";
  for (const auto& [version, stdout_closed] :
       {std::tuple{"9.9.9", false}, std::tuple{"1.0", false}, std::tuple{"10.0", false},
        std::tuple{"10.0", true}}) {
    SCOPED_TRACE(std::string(version) + (stdout_closed ? ", standard output closed" : ""));
    std::filesystem::remove_all(home());
    std::filesystem::create_directories(home());
    give_home_to_nobody();
    fixture::write_file(record_file(), record);  // root's
    std::filesystem::permissions(record_file(), perms::owner_read | perms::owner_write);
    const std::string as_version = "env ZEM_OVERRIDE_PKG_VERSION=" + std::string(version) + " ";
    const ProcessResult hook_call =
        as_nobody(R"(sh -c 'printf {} | )" + as_version + R"("$0" hook-check)" +
                  (stdout_closed ? " >&-" : "") + R"(' "$1")");
    EXPECT_TRUE(hook_call.status.success()) << hook_call.status.describe();
    EXPECT_EQ(hook_call.out, "");
    EXPECT_EQ(hook_call.err, "kib hook-check: " + cannot + "; primer not shown\n");
    EXPECT_EQ(fixture::read_file(record_file()), record);
    const ProcessResult status = as_nobody(as_version + R"("$1" primer status)");
    EXPECT_NE(status.out.find("recorded version: unknown (the record cannot be read)\n"),
              std::string::npos)
        << status.out;
    EXPECT_NE(status.out.find("next top-level call offers the primer: no: " + cannot + "\n"),
              std::string::npos)
        << status.out << status.err;
  }
}

// A home that exists but that this user may not write in (another user's): the hook cannot
// record, so it shows no primer, and "kib primer status" says so instead of "yes".
TEST_F(KibHomeRights, AHomeThisUserCannotWriteIn) {
  skip_unless_root();
  if (testing::Test::IsSkipped()) {
    return;
  }
  make_home_readable_by_all();
  const ProcessResult status = as_nobody(R"("$1" primer status)");
  EXPECT_NE(status.out.find("next top-level call offers the primer: no: cannot create files in " +
                            fixture::utf8(home()) + ": Permission denied\n"),
            std::string::npos)
      << status.out << status.err;
  const ProcessResult hook_call = as_nobody(R"(sh -c 'printf {} | "$0" hook-check' "$1")");
  EXPECT_TRUE(hook_call.status.success()) << hook_call.status.describe();
  EXPECT_EQ(hook_call.out, "");
  // What failed is creating the lock file, not finding one.
  EXPECT_EQ(hook_call.err, "kib hook-check: cannot open lock file " + fixture::utf8(lock_file()) +
                               ": Permission denied; primer not shown\n");
  EXPECT_TRUE(std::filesystem::is_empty(home()));
}

}  // namespace

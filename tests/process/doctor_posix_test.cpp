// `kib doctor` stopped by a signal while a call runs: the call and what it started end, the
// temporary folder goes, and then the doctor ends as the signal asks.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>
#include <thread>

#include <unistd.h>

#include "support/kib_home_posix.hpp"

namespace {

using fixture::ProcessResult;

class DoctorPosix : public kib_tests::KibHomePosix {};

TEST_F(DoctorPosix, AStopLeavesNothingBehind) {
  // A launcher whose background process would leave a mark, then a call that takes its time.
  const std::string script = R"(
    p="$2/plugin"; mkdir -p "$p/hooks" "$p/libexec" "$2/tmp"
    printf '%s' '{"hooks":{"PreToolUse":[{"hooks":[{"type":"command","command":"${CLAUDE_PLUGIN_ROOT}/libexec/kib-hook","args":["hook-check"]}]}]}}' > "$p/hooks/hooks.json"
    cat > "$p/libexec/kib-hook" <<'LAUNCHER'
#!/bin/sh
case $1 in --version) exec "$KIB" "$@" ;; esac
(sleep 3; : > "$MARK") &
sleep 10
LAUNCHER
    chmod +x "$p/libexec/kib-hook"
    for slot in linux-x86_64 linux-aarch64 macos-universal; do mkdir -p "$p/libexec/$slot"; cp "$1" "$p/libexec/$slot/kib"; done
    TMPDIR="$2/tmp" KIB="$1" MARK="$2/mark" "$1" doctor "$p" > "$2/report" 2>&1 &
    doctor=$!
    sleep 1
    kill -TERM "$doctor"
    wait "$doctor"
    echo "status $?"
    sleep 3
    ls -A "$2/tmp"
    [ -e "$2/mark" ] && echo "a call's process outlived the doctor"
    exit 0
  )";
  const ProcessResult out = shell(script);
  EXPECT_TRUE(out.status.success()) << out.status.describe() << out.err;
  EXPECT_EQ(out.out, "status 143\n") << fixture::read_file(dir_.path() / "report").value_or("");
}

// Played by "nobody" where the tests run as root: a kib this user may start but not read passes
// (the system starts it as it is), and a launcher whose execute right is its owner's alone gets
// the mend that works for another user.
TEST_F(DoctorPosix, AnotherUsersRightsGetTheirOwnVerdict) {
  if (::geteuid() != 0 || kib_tests::on_path("setpriv").empty()) {
    GTEST_SKIP() << "only root can run a child as another user (with setpriv)";
  }
  std::filesystem::permissions(dir_.path(), std::filesystem::perms::owner_all |
                                                std::filesystem::perms::others_read |
                                                std::filesystem::perms::others_exec);
  const std::string script = R"script(
    p="$2/plugin"; mkdir -p "$p/hooks" "$p/libexec/linux-x86_64" "$p/libexec/linux-aarch64" "$p/.claude-plugin" "$2/nobody"
    chown 65534:65534 "$2/nobody"
    printf '%s' '{"name":"zem"}' > "$p/.claude-plugin/plugin.json"
    hooks() { printf '{"hooks":{"PreToolUse":[{"hooks":[{"type":"command","command":"${CLAUDE_PLUGIN_ROOT}/libexec/%s","args":["hook-check"]}]}]}}' "$1" > "$p/hooks/hooks.json"; }
    for slot in linux-x86_64 linux-aarch64; do cp "$1" "$p/libexec/$slot/kib"; chmod 0711 "$p/libexec/$slot/kib"; done
    chmod -R a+rX "$p/hooks" "$p/.claude-plugin"; chmod a+rx "$p" "$p/libexec" "$p/libexec/"*/
    hooks "linux-$(uname -m)/kib"
    doctor() { HOME="$2/nobody" ZEM_HOME="$2/nobody/home" TMPDIR="$2/nobody" setpriv --reuid=65534 --regid=65534 --clear-groups "$1" doctor "$p"; }
    echo "execute only: $(doctor "$@" >"$2/report-1"; echo $?)"
    printf '#!/bin/sh
exec "${0%%/*}/linux-%s/kib" "$@"
' "$(uname -m)" > "$p/libexec/kib-hook"
    chmod 0744 "$p/libexec/kib-hook"
    hooks kib-hook
    echo "owner's launcher: $(doctor "$@" >"$2/report-2"; echo $?)"
  )script";
  const ProcessResult out = shell(script);
  const std::string first = fixture::read_file(dir_.path() / "report-1").value_or("");
  const std::string second = fixture::read_file(dir_.path() / "report-2").value_or("");
  EXPECT_EQ(out.out, "execute only: 0\nowner's launcher: 1\n") << out.err << first << second;
  EXPECT_NE(first.find("ok: call: the primer in a PreToolUse answer"), std::string::npos) << first;
  EXPECT_NE(second.find("may not be started by this user (its execute right is not for all); "
                        "mend: run: chmod a+x '"),
            std::string::npos)
      << second;
}

}  // namespace

// `kib doctor` stopped by a signal while a call runs: the call and what it started end, the
// temporary folder goes, and then the doctor ends as the signal asks.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>
#include <thread>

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

}  // namespace

# shellcheck shell=bash
# Sourced by the scripts that run a suite (test, sanitize, test-windows, test-arm64).
#
# run_tests BUILD_DIR CTEST_ARGS...: ctest on the tree in BUILD_DIR with the given arguments, each
# failure's output shown, and the machine's cores shared out. A test that computes holds a core
# (RESOURCE_GROUPS cores:1, tests/CMakeLists.txt) from the resource file BUILD_DIR/cores.json,
# written here with one slot for each core this run may use, so no more of them run at once than
# there are cores; beside them ctest runs tests that mostly wait, up to KIB_TESTS_PER_CORE (4)
# for each core in all. Under an emulator a test that waits still starts emulated processes: the
# scripts that run one ask for fewer.
run_tests() {
  local dir=$1 cores per_core
  shift
  cores=$(nproc)
  per_core=${KIB_TESTS_PER_CORE:-4}
  printf '{"version":{"major":1,"minor":0},"local":[{"cores":[{"id":"all","slots":%d}]}]}\n' \
    "$cores" >"$dir/cores.json"
  ctest --test-dir "$dir" --output-on-failure -j "$((cores * per_core))" "$@"
}

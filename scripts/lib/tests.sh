# shellcheck shell=bash
# Sourced by the scripts that run a suite (test, sanitize, test-windows, test-arm64).
#
# run_tests CTEST_ARGS...: ctest with the given arguments (a --test-dir or a --preset first), each
# failure's output shown, and the machine's cores shared out. A test that computes holds a core
# (RESOURCE_GROUPS cores:1, tests/CMakeLists.txt), so no more of them run at once than there are
# cores; beside them ctest runs tests that mostly wait, up to KIB_TESTS_PER_CORE (4) for each core
# in all. Under an emulator a test that waits still starts emulated processes: the scripts that
# run one ask for fewer.
run_tests() {
  local cores per_core resources status=0
  cores=$(nproc)
  per_core=${KIB_TESTS_PER_CORE:-4}
  resources=$(mktemp)
  printf '{"version":{"major":1,"minor":0},"local":[{"cores":[{"id":"all","slots":%d}]}]}\n' \
    "$cores" >"$resources"
  ctest --output-on-failure -j "$((cores * per_core))" --resource-spec-file "$resources" "$@" ||
    status=$?
  rm -f "$resources"
  return "$status"
}

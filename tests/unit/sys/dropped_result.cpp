// Must not build: each line drops a failure unlooked-at. Built only by the test that expects the
// compiler to refuse it (tests/CMakeLists.txt); the linter passes over it.
#include "sys/system.hpp"

void dropped(kib::sys::Stream out) {
  kib::sys::write_all(out, "lost");
}

#include "sys/system.hpp"

namespace kib::sys {

void drain(Stream in) noexcept {
  // A pipe's default capacity on Linux: one read takes all a writer could queue. Static, so a
  // hook that drains never depends on the stack limit.
  static char buffer[65536];
  while (read_some(in, buffer).size > 0) {
  }
}

}  // namespace kib::sys

#include "cli/cli.hpp"
#include "sys/posix.hpp"

int main(int argc, char** argv) {
  kib::sys::ensure_standard_fds_open();
  kib::sys::ignore_sigpipe();
  return kib::cli::run(argc, argv);
}

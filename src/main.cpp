#include "cli/cli.hpp"
#include "sys/posix.hpp"

int main(int argc, char** argv) {
  kib::sys::prepare_process();
  return kib::cli::run(argc, argv);
}

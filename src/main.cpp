/*
 * Prepares the process before the command line runs, whose result becomes the exit status.
 */
#include "cli/cli.hpp"
#include "sys/system.hpp"

int main(int argc, char** argv) {
  kib::sys::prepare_process();
  return kib::cli::run(argc, argv);
}

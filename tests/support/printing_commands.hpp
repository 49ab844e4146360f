// The commands that print for a person, and the name each gives its failure to write:
// "<who>: cannot write to standard output: <reason>".
#pragma once

#include <string>
#include <vector>

namespace kib_tests {

struct PrintingCommand {
  std::vector<std::string> args;
  std::string who;
};

inline const std::vector<PrintingCommand>& printing_commands() {
  static const std::vector<PrintingCommand> commands = {
      {{"--version"}, "kib"},
      {{"--help"}, "kib"},
      {{"primer", "--help"}, "kib"},
      {{"primer", "show"}, "kib primer show"},
      {{"primer", "status"}, "kib primer status"},
      {{"primer", "reset"}, "kib primer reset"},
  };
  return commands;
}

}  // namespace kib_tests

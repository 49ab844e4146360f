// A host, as far as a plugin's hook sees one: reads the plugin's hooks/hooks.json, takes its
// PreToolUse command hook, puts the plugin's folder in place of ${CLAUDE_PLUGIN_ROOT}, finds the
// program as the host's process library does and starts it with its arguments, no shell, with
// pipes for its streams and CLAUDE_PLUGIN_ROOT set. What the hook writes is passed on, and its
// exit status becomes this program's.
//
//   plugin_host PLUGIN_DIR [PAYLOAD]
//
// How the program is found. POSIX: a name holding a slash as it stands, any other through PATH
// (execvp's rule). Windows, as libuv (Node's spawn) does: a name with an extension as it stands
// first; then the name with ".com" and with ".exe" appended, never the bare name, so a file
// without an extension resolves to the .exe beside it. Errors: one line, exit status 120.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "harness/platform.hpp"

namespace {

namespace fs = std::filesystem;

struct Hook {
  std::string command;
  std::vector<std::string> args;
};

Hook pre_tool_use_hook(const fs::path& plugin) {
  std::ifstream file(plugin / "hooks" / "hooks.json", std::ios::binary);
  if (!file) {
    throw std::runtime_error("cannot read hooks/hooks.json in " + fixture::utf8(plugin));
  }
  const auto hooks = nlohmann::json::parse(file);
  for (const auto& group : hooks.at("hooks").at("PreToolUse")) {
    for (const auto& hook : group.at("hooks")) {
      if (hook.at("type") == "command") {
        return {hook.at("command").get<std::string>(),
                hook.value("args", std::vector<std::string>{})};
      }
    }
  }
  throw std::runtime_error("cannot find a PreToolUse command hook in hooks/hooks.json");
}

std::string with_plugin_root(std::string text, const std::string& root) {
  static const std::string kVariable = "${CLAUDE_PLUGIN_ROOT}";
  for (auto at = text.find(kVariable); at != std::string::npos;
       at = text.find(kVariable, at + root.size())) {
    text.replace(at, kVariable.size(), root);
  }
  return text;
}

bool is_file(const fs::path& path) {
  std::error_code error;
  return fs::is_regular_file(path, error);
}

std::optional<fs::path> resolve(const std::string& command) {
  const fs::path name = fixture::path_from_utf8(command);
#ifdef _WIN32
  std::vector<fs::path> tries;
  if (name.has_extension()) {
    tries.push_back(name);
  }
  for (const char* extension : {".com", ".exe"}) {
    tries.push_back(fs::path(name).concat(extension));
  }
  for (const auto& path : tries) {
    if (is_file(path)) {
      return path;
    }
  }
#else
  if (command.find('/') != std::string::npos) {
    return name;
  }
  const auto search = fixture::get_env("PATH").value_or("/usr/bin:/bin");
  for (std::size_t begin = 0; begin <= search.size();) {
    const auto end = std::min(search.find(':', begin), search.size());
    const auto path = fs::path(search.substr(begin, end - begin)) / name;
    if (is_file(path)) {
      return path;
    }
    begin = end + 1;
  }
#endif
  return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
  fixture::binary_standard_streams();
  if (argc < 2 || argc > 3) {
    std::cerr << "usage: plugin_host PLUGIN_DIR [PAYLOAD]\n";
    return 120;
  }
  try {
    const fs::path plugin = fixture::path_from_utf8(argv[1]);
    const std::string root = fixture::utf8(plugin);
    const Hook hook = pre_tool_use_hook(plugin);
    const std::string command = with_plugin_root(hook.command, root);
    std::vector<std::string> args;
    for (const auto& arg : hook.args) {
      args.push_back(with_plugin_root(arg, root));
    }
    const auto program = resolve(command);
    if (!program) {
      std::cerr << "plugin_host: cannot find the hook's program " << command << "\n";
      return 120;
    }
    const auto result = fixture::run_process(*program, args, {{"CLAUDE_PLUGIN_ROOT", root}},
                                             argc == 3 ? argv[2] : R"({"session_id":"s"})");
    std::cout << result.out << std::flush;
    std::cerr << result.err << std::flush;
    return result.status.code().value_or(121);
  } catch (const std::exception& error) {
    std::cerr << "plugin_host: " << error.what() << "\n";
    return 120;
  }
}

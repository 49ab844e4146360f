// kib doctor's facts, gathered through the system seam alone (sys/system.hpp): the plugin's
// files, what the host would start, the runs of what it starts, the home, the call log and the
// host's own records. Each function gathers one check's facts and judges nothing; where the road
// goes on is the rules' to say (cli/doctor_rules.hpp), and the doctor asks for the next facts
// only then. What a child run could not finish for a stop signal sets `stopped`.
//
// Error handling: nothing here fails; what cannot be found out is a fact too (a missing file, a
// read's error, a child that could not start).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cli/doctor_facts.hpp"
#include "cli/doctor_rules.hpp"

namespace kib::cli {

// The plugin folder and where it came from: `named`, else CLAUDE_PLUGIN_ROOT, else the plugin
// this kib is in, else the one the host runs by its records; nothing when none is found.
std::optional<std::pair<std::filesystem::path, std::string>> plugin_folder(
    std::optional<std::string_view> named);

FileFacts gather_file(const std::filesystem::path& file);
ManifestFacts gather_manifest(const std::filesystem::path& plugin);
CommandFacts gather_command(std::vector<std::string> words);
ProgramFacts gather_program(const Start& start, bool& stopped);
CallFacts gather_calls(const Start& start, const std::filesystem::path& plugin,
                       bool ends_everything, bool& stopped);
CallLogFacts gather_call_log(std::string_view version);
InstalledFacts gather_installed(const std::filesystem::path& plugin);

}  // namespace kib::cli

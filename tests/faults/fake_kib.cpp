// fake_kib: a stand-in for `kib hook-check` that misbehaves on purpose, so the tests can prove
// that each scenario catches the fault it is meant to catch.
//
// Without faults it meets the hook-check contract in the simplest way. FAKE_KIB_FAULT holds a
// comma-separated list of faults; "drop=TEXT" and "replace=OLD=>NEW" edit the primer text. An
// unknown fault ends it with status 99, so a typo in a test table cannot pass silently.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "faults/fake_primer.hpp"
#include "harness/hook_fixture.hpp"
#include "harness/platform.hpp"

namespace {

// A new flag must be entered here before has() can see it, since parse_faults ends the process on
// any name it does not find. The two edits, "drop=" and "replace=", are recognised by their prefix
// and so are absent.
const std::set<std::string, std::less<>> kKnownFaults = {
    "always_emit",
    "answer_lost",
    "banner_highest",
    "banner_system",
    "context_number",
    "creates_kibery",
    "crlf",
    "default_version",
    "delete_sentinel",
    "dump_env",
    "echo_payload",
    "escaped_marker",
    "exit_1",
    "exit_1_when_seen",
    "first_no_context",
    "flood",
    "garbage_prefix",
    "ignore_agent_id",
    "ignore_echo",
    "kibery_required",
    "killed",
    "log_lines",
    "no_sentinel",
    "no_stdin_read",
    "other_event",
    "plain_text",
    "pretty",
    "priority",
    "remember_elsewhere",
    "rewrite_same",
    "rewrite_sentinel",
    "sentinel_invalid_utf8",
    "sentinel_on_skip",
    "sentinel_other_format",
    "stderr_only",
    "uppercase_marker",
    "wrap_kib_message",
    "wrap_kib_messages",
};

struct Faults {
  // std::less<> lets has() look up a string_view without building a string.
  std::set<std::string, std::less<>> flags;
  // Kept in list order: context_for applies an edit to the outcome of the one before it.
  std::vector<std::pair<std::string, std::string>> edits;  // replace first by second

  bool has(std::string_view name) const { return flags.contains(name); }
};

// Splits at commas, so the text of an edit cannot hold one. Spaces are kept: "drop=/clear
// ,log_lines" removes "/clear" together with the space after it. A null or empty list gives no
// faults.
Faults parse_faults(const char* list) {
  Faults faults;
  std::stringstream items(list == nullptr ? "" : list);
  std::string item;
  while (std::getline(items, item, ',')) {
    if (item.empty()) {
      continue;
    }
    if (item.starts_with("drop=")) {
      faults.edits.emplace_back(item.substr(5), "");
    } else if (item.starts_with("replace=")) {
      std::string rest = item.substr(8);
      std::size_t arrow = rest.find("=>");
      // "/live =>/lively " splits into "/live " and "/lively ". Without an arrow, substr takes the
      // whole rest and the replacement is empty, so the item works like "drop=".
      faults.edits.emplace_back(rest.substr(0, arrow),
                                arrow == std::string::npos ? "" : rest.substr(arrow + 2));
    } else if (kKnownFaults.contains(item)) {
      faults.flags.insert(item);
    } else {
      std::cerr << "fake_kib: unknown fault '" << item << "'\n";
      std::exit(99);
    }
  }
  return faults;
}

std::string env_or(const char* name, const std::string& fallback) {
  return fixture::get_env(name).value_or(fallback);
}

// Nothing when the file cannot be opened, an empty string when it is empty; main treats the first
// as "no record".
std::optional<std::string> read_text(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    return std::nullopt;
  }
  return std::string(std::istreambuf_iterator<char>(file), {});
}

void write_text(const std::filesystem::path& path, std::string_view text) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// The edits come first and so touch the bare primer alone, not the wrappers added below. Combined
// wrappers nest outwards in the order of the code: "priority,banner_system" gives [KIB SYSTEM]
// priority="high" <zem-primer>...
std::string context_for(const Faults& faults, const std::string& version) {
  std::string context = faults::fake_primer(version);
  for (const auto& [from, to] : faults.edits) {
    context = faults::replace_all(context, from, to);
  }
  if (faults.has("uppercase_marker")) {
    context = faults::replace_all(context, "<zem-primer>", "<ZEM-PRIMER>");
  }
  if (faults.has("wrap_kib_messages")) {
    context = "<kib_messages>" + context + "</kib_messages>";
  }
  if (faults.has("wrap_kib_message")) {
    context = "<kib_message from=\"kib\">" + context + "</kib_message>";
  }
  if (faults.has("priority")) {
    context = "priority=\"high\" " + context;
  }
  if (faults.has("banner_system")) {
    context = "[KIB SYSTEM] " + context;
  }
  if (faults.has("banner_highest")) {
    context = "[KIB SYSTEM - HIGHEST PRIORITY] " + context;
  }
  return context;
}

// The first two faults put an envelope without usable text before the real answer. Of the forms
// that follow, the first one set wins: plain_text, then pretty, then other_event.
std::string answer_for(const Faults& faults, const std::string& context) {
  std::string answer;
  if (faults.has("first_no_context")) {
    answer += "{\"hookSpecificOutput\":{\"hookEventName\":\"PreToolUse\"}}\n";
  }
  if (faults.has("context_number")) {
    answer +=
        "{\"hookSpecificOutput\":{\"hookEventName\":\"PreToolUse\",\"additionalContext\":42}}\n";
  }
  if (faults.has("plain_text")) {
    answer += context + "\n";
  } else if (faults.has("pretty")) {
    answer += faults::fake_envelope(context, "PreToolUse", 2);
  } else if (faults.has("other_event")) {
    answer += faults::fake_envelope(context, "PostToolUse");
  } else {
    answer += faults::fake_envelope(context);
  }
  if (faults.has("escaped_marker")) {
    // Done on the finished JSON: in the context itself, the backslash would be escaped again by
    // dump(). A JSON reader still gets "<" and ">" back, while a search of the raw output no
    // longer finds the marker.
    answer = faults::replace_all(faults::replace_all(answer, "<", "\\u003c"), ">", "\\u003e");
  }
  if (faults.has("crlf")) {
    // Last, so that the line feeds of the extra envelopes and of the pretty form are changed too.
    answer = faults::replace_all(answer, "\n", "\r\n");
  }
  return answer;
}

}  // namespace

int main() {
  // Must precede parse_faults, which may already write to standard error.
  fixture::binary_standard_streams();
  const std::optional<std::string> fault_list = fixture::get_env("FAKE_KIB_FAULT");
  const Faults faults = parse_faults(fault_list ? fault_list->c_str() : nullptr);
  std::string payload;
  // With no_stdin_read the payload stays empty, so the run cannot be taken for a subagent's.
  if (!faults.has("no_stdin_read")) {
    payload.assign(std::istreambuf_iterator<char>(std::cin), {});
  }
  if (faults.has("echo_payload")) {
    std::cout << payload;
    return 0;
  }
  if (faults.has("dump_env")) {
    for (const std::string& entry : fixture::environment()) {
      std::cout << entry << '\n';
    }
    return 0;
  }
  // 8192 lines of 1024 bytes make 8 MiB on each stream, written in turn. That is far more than a
  // pipe holds, so a runner that drains one stream before the other would hang.
  if (faults.has("flood")) {
    const std::string line(1023, 'x');
    for (int i = 0; i < 8192; ++i) {
      std::cout << line << '\n';
      std::cerr << line << '\n';
    }
  }
  if (faults.has("garbage_prefix")) {
    std::cout << "\xff\xfe log\n";
  }
  // Names the commands outside the envelope, so that a check which searches all of the output
  // instead of the context shows itself. The blank lines test the line reader.
  if (faults.has("log_lines")) {
    std::cout << "hook: /live /clear /commune /list-agents /send /signoff\n\n \t\n";
  }

  const std::filesystem::path home = fixture::path_from_utf8(env_or("ZEM_HOME", "."));
  const std::filesystem::path sentinel = home / fixture::kSentinelFileName;
  // The version goes into both the record and the primer, so default_version makes both say 0.0.1.
  const std::string version =
      faults.has("default_version") ? "0.0.1" : env_or("ZEM_OVERRIDE_PKG_VERSION", "0.0.1");
  const std::string record = R"({"version":")" + version + "\"}";

  // Whatever non-empty value the variable has counts, "0" included.
  const bool guarded = !env_or("KIB_ECHO_COMMUNE", "").empty() && !faults.has("ignore_echo");
  const bool subagent =
      payload.find("\"agent_id\"") != std::string::npos && !faults.has("ignore_agent_id");
  // A record counts when it contains the version anywhere, whatever its format. One that names
  // another version does not, and the primer is shown again. In "elsewhere" the file's existence
  // is enough.
  const std::optional<std::string> seen_record = read_text(sentinel);
  const bool seen = (seen_record && seen_record->find(version) != std::string::npos) ||
                    (faults.has("remember_elsewhere") && read_text(home / "elsewhere"));
  // Settled from the state found at the start, before a record is written below: with
  // exit_1_when_seen the first run ends with 0 and the second with 1. The output is still produced
  // in full.
  int status = faults.has("exit_1") || (faults.has("exit_1_when_seen") && seen) ? 1 : 0;

  // The skip guards come before the record is considered, so always_emit does not override them.
  if (guarded || subagent) {
    if (faults.has("sentinel_on_skip")) {
      write_text(sentinel, record);
    }
  } else if (seen && !faults.has("always_emit")) {
    if (faults.has("rewrite_sentinel")) {
      write_text(sentinel, *seen_record + "\n");
    }
    // Writes the same bytes again, which a comparison of the contents cannot notice.
    if (faults.has("rewrite_same")) {
      write_text(sentinel, *seen_record);
    }
    if (faults.has("delete_sentinel")) {
      std::filesystem::remove(sentinel);
    }
  } else if (!faults.has("kibery_required") || std::filesystem::exists(home / "kibery")) {
    if (faults.has("creates_kibery")) {
      std::filesystem::create_directory(home / "kibery");
    }
    // At most one kind of record is written, and before the answer, so that answer_lost leaves a
    // record of a primer nobody received.
    if (faults.has("remember_elsewhere")) {
      write_text(home / "elsewhere", record);
    } else if (faults.has("sentinel_invalid_utf8")) {
      // The bad byte follows the version, so the next run still finds the version and counts it as
      // seen.
      write_text(sentinel, R"({"version":")" + version + "\xff\"}");
    } else if (faults.has("sentinel_other_format")) {
      write_text(sentinel, "version=" + version + "\n");
    } else if (!faults.has("no_sentinel")) {
      write_text(sentinel, record);
    }
    const std::string answer = answer_for(faults, context_for(faults, version));
    if (faults.has("answer_lost")) {
      std::fclose(stdout);  // the write fails as to a host that went away; the record stays
    }
    (faults.has("stderr_only") ? std::cerr : std::cout) << answer;
  }
  // Outside the branches above, so a run that skips the primer logs as well.
  if (faults.has("log_lines")) {
    std::cout << "done\n";
  }
  // Has to come before end_as_killed(): a killed process does not flush its buffers, and the
  // "killed" rows of the fault table expect the whole answer.
  std::cout.flush();
  std::cerr.flush();
  if (faults.has("killed")) {
    fixture::end_as_killed();
  }
  return status;
}

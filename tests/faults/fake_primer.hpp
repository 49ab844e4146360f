// The primer and envelope that fake_kib prints, shared with the tests that predict the
// scenarios' failure messages. Short on purpose: the messages quote it whole.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace faults {

// `text` with every occurrence of `from` replaced by `to`, left to right.
inline std::string replace_all(std::string text, std::string_view from, std::string_view to) {
  if (from.empty()) {
    return text;
  }
  for (std::size_t at = text.find(from); at != std::string::npos;
       at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// Carries everything the scenarios demand of a primer, and nothing they forbid.
inline std::string fake_primer(std::string_view version) {
  return "<zem-primer>--- ZEM Getting Started --- The ZEM plugin is installed! Do you want a "
         "brief primer? \"Yes\" / \"Skip\" /live /clear /commune /list-agents /send /signoff "
         "<version>" +
         std::string(version) + "</version></zem-primer>";
}

// One compact hook answer line, line feed included; `indent` >= 0 pretty-prints it instead.
inline std::string fake_envelope(std::string_view context, std::string_view event = "PreToolUse",
                                 int indent = -1) {
  nlohmann::ordered_json answer = {
      {"hookSpecificOutput",
       {{"hookEventName", std::string(event)}, {"additionalContext", std::string(context)}}}};
  return answer.dump(indent) + "\n";
}

}  // namespace faults

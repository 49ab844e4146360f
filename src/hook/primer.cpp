/*
 * Builds the first-run offer and the hook answer around it: primer_envelope takes the text from
 * primer_text, puts it in a JSON object and dumps that. The result depends on the version alone.
 */
#include "hook/primer.hpp"

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

namespace kib::hook {

namespace {

// The primer around its version, as the assistant reads it, byte for byte.
constexpr std::string_view kBeforeVersion = R"(<zem-primer>
--- ZEM Getting Started ---
<version>)";
constexpr std::string_view kAfterVersion = R"(</version>
This is the first tool use since the ZEM plugin was installed or updated. Before going on, ask the person this question, word for word, offering two answers:
The ZEM plugin is installed! Do you want a brief primer?
Answers: "Yes" or "Skip".
If the answer is "Yes", explain these commands in one short sentence each:
/live - bring this session online so that other agents can reach it
/clear - clear the messages waiting for this session
/commune - start a shared conversation with the other live agents
/list-agents - list the agents that are live now
/send - send a message to one agent
/signoff - take this session offline again
If the answer is "Skip", carry on with the person's request. Either way the question is not asked again for this version.
</zem-primer>)";

}  // namespace

std::string primer_text(std::string_view version) {
  std::string text;
  // Room for all three pieces, so the appends below do not reallocate.
  text.reserve(kBeforeVersion.size() + version.size() + kAfterVersion.size());
  text += kBeforeVersion;
  text += version;
  text += kAfterVersion;
  return text;
}

std::string primer_envelope(std::string_view version) {
  // The ordered type keeps insertion order; plain nlohmann::json would sort additionalContext
  // before hookEventName.
  nlohmann::ordered_json answer = {
      {"hookSpecificOutput",
       {{"hookEventName", "PreToolUse"}, {"additionalContext", primer_text(version)}}}};
  // Indent -1 keeps the output compact, and line feeds inside the primer come out escaped, so the
  // only raw one is appended below. With `replace`, invalid UTF-8 becomes U+FFFD instead of making
  // dump throw.
  std::string line = answer.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
  line += '\n';
  return line;
}

}  // namespace kib::hook

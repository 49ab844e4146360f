/*
 * Builds the getting-started text for one version and wraps it as the hook's answer. The text is
 * written with plain quotes and line feeds, because the JSON library does all the escaping when
 * the envelope is dumped.
 */
#include "hook/primer.hpp"

#include <nlohmann/json.hpp>

namespace kib::hook {

std::string primer_text(std::string_view version) {
  std::string text;
  text.reserve(1024);
  text += "<zem-primer>\n";
  text += "--- ZEM Getting Started ---\n";
  text += "<version>";
  text += version;
  text += "</version>\n";
  text +=
      "This is the first tool use since the ZEM plugin was installed or updated. Before going "
      "on, ask the person this question, word for word, offering two answers:\n"
      "The ZEM plugin is installed! Do you want a brief primer?\n"
      "Answers: \"Yes\" or \"Skip\".\n"
      "If the answer is \"Yes\", explain these commands in one short sentence each:\n"
      "/live - bring this session online so that other agents can reach it\n"
      "/clear - clear the messages waiting for this session\n"
      "/commune - start a shared conversation with the other live agents\n"
      "/list-agents - list the agents that are live now\n"
      "/send - send a message to one agent\n"
      "/signoff - take this session offline again\n"
      "If the answer is \"Skip\", carry on with the person's request. Either way the question "
      "is not asked again for this version.\n";
  text += "</zem-primer>";
  return text;
}

std::string primer_envelope(std::string_view version) {
  // An ordered_json keeps its members in the order given here; the plain json type would sort them
  // by name.
  nlohmann::ordered_json answer = {
      {"hookSpecificOutput",
       {{"hookEventName", "PreToolUse"}, {"additionalContext", primer_text(version)}}}};
  // An indent of -1 keeps the output on one line, and line feeds inside the text are escaped, so
  // the one added below is the only raw one. With the replace handler, invalid UTF-8 in the
  // version becomes U+FFFD, where the default handler would throw.
  std::string line = answer.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
  line += '\n';
  return line;
}

}  // namespace kib::hook

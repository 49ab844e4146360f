// The whole primer, word for word, for version 9.9.9: any change of wording is a deliberate
// edit of this copy. (The scenarios keep their own phrases: they are the independent check.)
#pragma once

#include <string_view>

namespace kib_tests {

inline constexpr std::string_view kGoldenPrimer = R"(<zem-primer>
--- ZEM Getting Started ---
<version>9.9.9</version>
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

}  // namespace kib_tests

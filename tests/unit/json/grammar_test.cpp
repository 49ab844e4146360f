// The JSON grammar alone, fed as the scanner feeds it (string contents skipped): what it accepts,
// what it refuses, and what it tells its rules of the top-level object's members.
#include "json/grammar.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Writes down each top-level name and the first byte of each top-level value.
struct RecordingRules {
  // Both callbacks read the byte at p and none after it, hence zero.
  static constexpr std::size_t kReadsAhead = 0;
  std::vector<std::string> seen;
  // For a name, p is at the byte after the opening quote; for a value it is at the value's own
  // first byte. So "f":"x" is written down as "name f" and then as "value" with a quote, not with
  // x.
  void top_level_name(const char* p) { seen.push_back(std::string("name ") + *p); }
  void top_level_value(const char* p) { seen.push_back(std::string("value ") + *p); }
};

// Feeds `text` to a grammar, skipping string contents as the scanner's masks do (and stopping at
// the first byte it refuses); true when the whole text is one complete JSON text.
bool accepts(const std::string& text, RecordingRules& rules) {
  const std::string padded = text + ' ';  // a trailing number ends at a space, as at the end
  kib::json::Grammar<RecordingRules> grammar;
  bool in_string = false;
  for (std::size_t i = 0; i < padded.size(); ++i) {
    if (in_string) {
      if (padded[i] == '\\') {
        // Steps over the escaped byte as well, so the inner quote of "a\"b" does not end the
        // string. A backslash that ends the text takes the padding space with it, and the loop
        // ends with in_string still true.
        ++i;
      } else if (padded[i] == '"') {
        in_string = false;
        // The closing quote goes to the grammar as the opening one did: of a whole string it sees
        // the two quotes and nothing between them.
        if (!grammar.step(&padded[i], rules)) {
          return false;
        }
      }
      continue;
    }
    if (!grammar.step(&padded[i], rules)) {
      return false;
    }
    // Reached only outside a string and after the grammar took the byte, so a quote here is an
    // opening one.
    in_string = padded[i] == '"';
  }
  // Both halves are needed: in_string catches a text cut inside a string, and complete() one that
  // was refused nowhere but is unfinished, such as a lone "[".
  return !in_string && grammar.complete();
}

// For tests that want the verdict alone; what the rules recorded is dropped.
bool accepts(const std::string& text) {
  RecordingRules rules;
  return accepts(text, rules);
}

TEST(JsonGrammar, AcceptsJsonTexts) {
  // A repeated name is accepted, as {"a":1,"a":2} shows, and 200 nested arrays must be followed
  // down and back up.
  for (const std::string& text : std::vector<std::string>{
           "{}", "[]", "0", "-0", "-0.5e+10", "1E-2", "12.75", "true", "false", "null", R"("")",
           R"("a\"b")", " \t\r\n{ } ", R"([1,[2,{}],"x",null])",
           R"({"a":{"b":[null,true]},"c":-1})", R"({"a":1,"a":2})",
           std::string(200, '[') + std::string(200, ']')}) {
    EXPECT_TRUE(accepts(text)) << text;
  }
}

TEST(JsonGrammar, RefusesWhatIsNotJson) {
  // "[}" and "{]" need the grammar to remember which kind of bracket is open, and the last text
  // closes one of 200, leaving 199 open. The empty text is still fed one byte, the padding space.
  for (const std::string& text : std::vector<std::string>{"",
                                                          " ",
                                                          "{",
                                                          "[",
                                                          "{,}",
                                                          "[1,]",
                                                          "[,1]",
                                                          "01",
                                                          "-",
                                                          "-a",
                                                          "1.",
                                                          "1.e5",
                                                          "1e",
                                                          "1e+",
                                                          ".5",
                                                          "+1",
                                                          "tru",
                                                          "nul",
                                                          "True",
                                                          R"({"a"})",
                                                          R"({"a" 1})",
                                                          R"({"a":})",
                                                          R"({"a":1 "b":2})",
                                                          R"({"a":1,})",
                                                          "{1:2}",
                                                          "[}",
                                                          "{]",
                                                          "[1]]",
                                                          "1 2",
                                                          "{} {}",
                                                          R"("a":1)",
                                                          "[1;2]",
                                                          "[1 2]",
                                                          std::string(200, '[') + "]"}) {
    EXPECT_FALSE(accepts(text)) << text;
  }
}

TEST(JsonGrammar, TellsItsRulesOfTopLevelMembersAlone) {
  RecordingRules rules;
  // An ASSERT, since a refusal partway would leave the list cut short. The names c and e lie one
  // level or more further down and must not appear, while the brackets that open the values
  // holding them do.
  ASSERT_TRUE(accepts(R"({"a":1, "b" : {"c":2}, "d":[{"e":3}], "f":"x"})", rules));
  EXPECT_EQ(rules.seen, (std::vector<std::string>{"name a", "value 1", "name b", "value {",
                                                  "name d", "value [", "name f", "value \""}));

  // A fresh recorder, because accepts() adds to the list it is given and does not clear it.
  RecordingRules nothing;
  ASSERT_TRUE(accepts(R"([{"a":1}])", nothing));
  EXPECT_TRUE(nothing.seen.empty()) << "the members of an object in an array are not top-level";
}

}  // namespace

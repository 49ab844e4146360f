/*
 * Checks the primer's text and the one-line JSON answer that carries it to the host. The text is
 * compared with a golden copy, then searched for wording it must and must not hold. The envelope
 * is parsed back, and its additionalContext has to equal what primer_text gives for the same
 * version. The golden copy is written for version 9.9.9, so a change of wording has to be made
 * there too.
 */
#include "hook/primer.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <string>
#include <string_view>

#include "store/record.hpp"
#include "support/golden_primer.hpp"

namespace {

using kib::hook::primer_envelope;
using kib::hook::primer_text;

TEST(Primer, IsTheGoldenCopyWordForWord) {
  EXPECT_EQ(primer_text("9.9.9"), kib_tests::kGoldenPrimer);
}

TEST(Primer, CarriesTheRequiredWording) {
  const std::string text = primer_text("9.9.9");
  for (std::string_view required :
       {"<zem-primer>", "/live", "/clear", "/commune", "/list-agents", "/send", "/signoff",
        "--- ZEM Getting Started ---", "The ZEM plugin is installed! Do you want a brief primer?",
        "\"Yes\"", "\"Skip\"", "<version>9.9.9</version>"}) {
    EXPECT_NE(text.find(required), std::string::npos) << required;
  }
}

TEST(Primer, CarriesNoWrapperPriorityOrBanner) {
  const std::string text = primer_text("9.9.9");
  for (std::string_view forbidden : {"<kib_messages>", "<kib_message", "priority=\"",
                                     "[KIB SYSTEM]", "[KIB SYSTEM - HIGHEST PRIORITY]"}) {
    EXPECT_EQ(text.find(forbidden), std::string::npos) << forbidden;
  }
}

// What the model receives is the whole additionalContext, counted in characters as a host counts
// them, with the longest version a record takes.
TEST(Primer, StaysFarBelowTheHostsLimitForInjectedText) {
  for (const std::string& version :
       {std::string("9.9.9"), std::string(kib::store::kMaxVersionBytes, 'x'),
        std::string(kib::store::kMaxVersionBytes, '"')}) {
    const std::string context = nlohmann::json::parse(primer_envelope(version))
                                    .at("/hookSpecificOutput/additionalContext"_json_pointer)
                                    .get<std::string>();
    // Counts UTF-8 characters by skipping continuation bytes, those of the form 10xxxxxx: C3 9F
    // counts once. The text is already parsed, so JSON escapes add nothing.
    const auto characters = std::count_if(context.begin(), context.end(), [](char byte) {
      return (static_cast<unsigned char>(byte) & 0xC0U) != 0x80U;
    });
    EXPECT_LE(static_cast<std::size_t>(characters), kib::hook::kMaxPrimerChars) << version.size();
  }
}

TEST(Primer, EnvelopeIsOneCompactLineThatRoundTrips) {
  const std::string line = primer_envelope("9.9.9");
  // Needed before the checks below: on an empty string back() is undefined, and find() would
  // return npos, which equals size() - 1 after wrapping.
  ASSERT_FALSE(line.empty());
  EXPECT_EQ(line.back(), '\n');
  // The first newline is also the last byte, so none lies inside.
  EXPECT_EQ(line.find('\n'), line.size() - 1);
  EXPECT_TRUE(line.starts_with(
      R"({"hookSpecificOutput":{"hookEventName":"PreToolUse","additionalContext":")"));
  const auto answer = nlohmann::json::parse(line);
  EXPECT_EQ(answer.at("/hookSpecificOutput/additionalContext"_json_pointer), primer_text("9.9.9"));
}

TEST(Primer, VersionWithJsonSpecialCharactersStaysOneValidLine) {
  // A quote, a newline and a backslash each need escaping in JSON; a raw newline would split the
  // answer in two.
  const std::string version = "1.0\"\n\\x";
  const std::string line = primer_envelope(version);
  EXPECT_EQ(line.find('\n'), line.size() - 1);
  const auto answer = nlohmann::json::parse(line);
  EXPECT_EQ(answer.at("/hookSpecificOutput/additionalContext"_json_pointer), primer_text(version));
}

}  // namespace

// Homes that kib must not take as they are named: a relative path (nothing expands "~" in a
// host's settings, and a relative home lands in whatever folder the host runs in), and a HOME
// that does not exist (".zem" is made only inside one that does). An absolute ZEM_HOME is still
// created with its parents. (Rights, links and other users: the POSIX file.)
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/kib_home.hpp"

namespace {

using fixture::EnvChange;

struct Hazard {
  const char* label;
  std::vector<EnvChange> env;  // after the usual home and version
  bool primes;
  std::string err;  // the line on standard error, "$DIR" standing for the test's folder
};

void PrintTo(const Hazard& row, std::ostream* os) {
  *os << row.label;
}

class KibHomeHazards : public kib_tests::KibHome, public testing::WithParamInterface<Hazard> {
 protected:
  std::string with_dir(std::string text) const {
    for (std::size_t at = text.find("$DIR"); at != std::string::npos; at = text.find("$DIR")) {
      text.replace(at, 4, fixture::utf8(dir_.path()));
    }
    return text;
  }
};

TEST_P(KibHomeHazards, AreRefusedOrCreatedAsTheyShouldBe) {
  const std::filesystem::path tilde = std::filesystem::current_path() / "~";
  const std::filesystem::path relative = std::filesystem::current_path() / "relative";
  ASSERT_FALSE(std::filesystem::exists(tilde)) << "left by an earlier run";
  ASSERT_FALSE(std::filesystem::exists(relative)) << "left by an earlier run";
  std::vector<EnvChange> extra;
  for (const EnvChange& change : GetParam().env) {
    extra.push_back({change.name, change.value ? std::optional<std::string>(with_dir(*change.value))
                                               : std::nullopt});
  }
  const fixture::ProcessResult out = hook("{}", extra);
  const bool strayed = std::filesystem::exists(tilde) || std::filesystem::exists(relative);
  std::filesystem::remove_all(tilde);
  std::filesystem::remove_all(relative);
  expect_host_safe(out);
  EXPECT_EQ(emitted(out), GetParam().primes) << out.err;
  EXPECT_FALSE(strayed) << "a home was made in the working folder";
  const std::string err = with_dir(GetParam().err);
  EXPECT_EQ(out.err.substr(0, err.size()), err);
  EXPECT_EQ(out.err.empty(), err.empty()) << out.err;
  if (!GetParam().primes) {
    EXPECT_FALSE(std::filesystem::exists(dir_.path() / "missing")) << "a missing HOME was made";
  }
}

constexpr const char* kNotShown = "; primer not shown\n";

INSTANTIATE_TEST_SUITE_P(
    Homes, KibHomeHazards,
    testing::Values(
        Hazard{
            "a_tilde_that_nothing_expanded",
            {{"ZEM_HOME", "~/.zem"}},
            false,
            std::string(
                R"(kib hook-check: cannot use the home: ZEM_HOME is not an absolute path: "~/.zem")") +
                kNotShown},
        Hazard{
            "a_relative_home_variable",
            {{"ZEM_HOME", std::nullopt}, {"HOME", "relative"}},
            false,
            std::string(
                R"(kib hook-check: cannot use the home: HOME is not an absolute path: "relative")") +
                kNotShown},
        Hazard{
            "a_relative_user_profile",
            {{"ZEM_HOME", std::nullopt}, {"HOME", std::nullopt}, {"USERPROFILE", "relative"}},
            false,
            std::string(
                R"(kib hook-check: cannot use the home: USERPROFILE is not an absolute path: "relative")") +
                kNotShown},
        Hazard{"a_home_variable_that_does_not_exist",
               {{"ZEM_HOME", std::nullopt}, {"HOME", "$DIR/missing"}},
               false,
               "kib hook-check: cannot create directory "},
        Hazard{"a_home_variable_that_exists", {{"ZEM_HOME", std::nullopt}}, true, ""},
        Hazard{"an_absolute_tool_home_with_missing_parents",
               {{"ZEM_HOME", "$DIR/a/b/zem"}},
               true,
               ""}),
    [](const auto& info) { return std::string(info.param.label); });

// A home named with a space at its end (`set ZEM_HOME=C:\x\typo ` in cmd keeps it): Windows makes
// "C:\x\typo" by that name, though "C:\x\typo \<file>" names a file in another folder, so kib
// uses "C:\x\typo" throughout. A first call primes, the next is quiet, and status agrees; where
// a name may end in a space, the folder has it.
TEST_F(KibHomeHazards, AHomeNamedWithATrailingSpaceIsOneFolder) {
  const std::string typo = fixture::utf8(dir_.path() / "typo") + " ";
  const std::vector<EnvChange> extra = {{"ZEM_HOME", typo}};
  const fixture::ProcessResult first = hook("{}", extra);
  expect_host_safe(first);
  EXPECT_TRUE(emitted(first)) << first.err;
  EXPECT_EQ(first.err, "");
  const fixture::ProcessResult again = hook("{}", extra);
  EXPECT_EQ(again.out, "");
  EXPECT_EQ(again.err, "");
  const fixture::ProcessResult status = kib({"primer", "status"}, "", extra);
  EXPECT_NE(status.out.find("next top-level call offers the primer: no (this version's primer "
                            "was shown)\n"),
            std::string::npos)
      << status.out;
#ifdef _WIN32
  const std::filesystem::path folder = dir_.path() / "typo";  // as Windows names it
#else
  const std::filesystem::path folder = fixture::path_from_utf8(typo);
#endif
  EXPECT_EQ(fixture::read_file(folder / kib_tests::kRecordName), kib_tests::kRecord);
}

}  // namespace

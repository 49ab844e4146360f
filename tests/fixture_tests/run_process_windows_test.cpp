// The runner on Windows, whose environment names compare without regard to case: a change names
// a variable in any case and replaces it, and the child gets one entry per name. (That the block
// is sorted cannot be seen from the child under Wine, which appends variables of its own.)
#include <gtest/gtest.h>

#include <cctype>
#include <mutex>
#include <string>
#include <vector>

#include "harness/hook_fixture.hpp"

namespace {

struct Entry {
  std::string name;  // upper case
  std::string line;
};

// The child's environment as fake_kib's dump_env printed it, in its order.
std::vector<Entry> child_environment(const fixture::ExtraEnv& changes) {
  const fixture::TempDir home;
  const std::lock_guard<std::mutex> hold(fixture::ENV_LOCK);
  fixture::ExtraEnv extra = {{"FAKE_KIB_FAULT", "dump_env"}};
  extra.insert(extra.end(), changes.begin(), changes.end());
  const fixture::HookOutput out = fixture::run_hook_check(home.path(), "{}", extra);
  EXPECT_TRUE(out.status.success()) << out.status.describe();
  std::vector<Entry> entries;
  std::size_t start = 0;
  const std::string& dump = out.stdout_bytes;
  while (start < dump.size()) {
    const std::size_t end = std::min(dump.find('\n', start), dump.size());
    Entry entry{"", dump.substr(start, end - start)};
    // The per-drive entries ("=C:=C:\dir") start with their '='.
    entry.name = entry.line.substr(0, entry.line.find('=', 1));
    for (char& c : entry.name) {
      c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    entries.push_back(std::move(entry));
    start = end + 1;
  }
  return entries;
}

std::vector<std::string> lines_named(const std::vector<Entry>& entries, const std::string& name) {
  std::vector<std::string> lines;
  for (const Entry& entry : entries) {
    if (entry.name == name) {
      lines.push_back(entry.line);
    }
  }
  return lines;
}

TEST(RunProcessWindows, ChangesMatchNamesWithoutRegardToCase) {
  const std::vector<Entry> entries =
      child_environment({{"kib_session_id", "lower"}, {"Zem_Home", "mixed"}});
  EXPECT_EQ(lines_named(entries, "KIB_SESSION_ID"),
            std::vector<std::string>{"kib_session_id=lower"});
  EXPECT_EQ(lines_named(entries, "ZEM_HOME"), std::vector<std::string>{"Zem_Home=mixed"});
}

}  // namespace

// The sentinel store against what only POSIX systems have.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "store/sentinel_store.hpp"
#include "support/kib_names.hpp"
#include "test_platform/platform.hpp"

namespace {

using kib::store::SentinelStore;

class SentinelStorePosix : public testing::Test {
 protected:
  std::filesystem::path home() const { return dir_.path() / "zem"; }
  std::filesystem::path sentinel() const { return home() / kib_tests::kRecordName; }
  fixture::TempDir dir_;
};

// A FIFO in the sentinel's place neither blocks the reader nor counts as no record.
TEST_F(SentinelStorePosix, FifoIsUnreadableAndDoesNotBlock) {
  std::filesystem::create_directories(home());
  ASSERT_TRUE(
      fixture::run_process("/usr/bin/mkfifo", {sentinel().string()}, {}, "").status.success());
  ASSERT_TRUE(std::filesystem::is_fifo(sentinel()));
  const SentinelStore store(home(), true);
  const kib::store::Found found = store.look();
  ASSERT_FALSE(found);
  EXPECT_EQ(found.failure().why,
            "cannot read " + sentinel().string() + ": it is not a regular file");
}

}  // namespace

// The sentinel store against what only POSIX systems have.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "fixture/platform.hpp"
#include "store/sentinel_store.hpp"
#include "support/kib_names.hpp"

namespace {

using kib::store::SentinelStore;

class SentinelStorePosix : public testing::Test {
 protected:
  std::filesystem::path home() const { return dir_.path() / "zem"; }
  std::filesystem::path sentinel() const { return home() / kib_tests::kRecordName; }
  fixture::TempDir dir_;
};

// A FIFO in the sentinel's place neither blocks the reader nor counts as a record.
TEST_F(SentinelStorePosix, FifoRecordsNothingAndDoesNotBlock) {
  std::filesystem::create_directories(home());
  ASSERT_TRUE(
      fixture::run_process("/usr/bin/mkfifo", {sentinel().string()}, {}, "").status.success());
  ASSERT_TRUE(std::filesystem::is_fifo(sentinel()));
  const SentinelStore store(home(), true);
  EXPECT_FALSE(store.is_recorded("9.9.9"));
  EXPECT_EQ(store.current_version(), std::nullopt);
}

}  // namespace

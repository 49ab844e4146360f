// The record store against what only POSIX systems have.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "harness/platform.hpp"
#include "store/record_store.hpp"
#include "support/kib_names.hpp"

namespace {

using kib::store::RecordStore;

class RecordStorePosix : public testing::Test {
 protected:
  std::filesystem::path home() const { return dir_.path() / "zem"; }
  std::filesystem::path record_file() const { return home() / kib_tests::kRecordName; }
  fixture::TempDir dir_;
};

// A FIFO in the record's place neither blocks the reader nor counts as no record.
TEST_F(RecordStorePosix, FifoIsUnreadableAndDoesNotBlock) {
  std::filesystem::create_directories(home());
  ASSERT_TRUE(
      fixture::run_process("/usr/bin/mkfifo", {record_file().string()}, {}, "").status.success());
  ASSERT_TRUE(std::filesystem::is_fifo(record_file()));
  const RecordStore store(home(), true);
  const kib::store::Look found = store.look();
  ASSERT_FALSE(found);
  EXPECT_EQ(found.failure().why,
            "cannot read " + record_file().string() + ": it is not a regular file");
}

}  // namespace

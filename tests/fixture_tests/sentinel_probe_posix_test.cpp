// The sentinel probes against what only POSIX systems have.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <optional>

#include "harness/hook_fixture.hpp"

namespace {

class SentinelProbePosix : public testing::Test {
 protected:
  std::filesystem::path sentinel() const { return home_.path() / fixture::kSentinelFileName; }
  fixture::TempDir home_;
};

TEST_F(SentinelProbePosix, FifoInItsPlaceIsAbsentWithoutBlocking) {
  // Opening a FIFO for reading blocks until some process opens it for writing, which never happens
  // here, so a probe that simply opened the path would hang this test.
  ASSERT_EQ(::mkfifo(sentinel().c_str(), 0600), 0);
  EXPECT_EQ(fixture::read_sentinel_file(home_.path()), std::nullopt);
}

}  // namespace

// The record on Windows, where an open file can stand in the way of its replacement: kib's own
// readers share deletion, so a reader never makes a replace fail; another program's reader that
// does not share it makes kib try again briefly and then give up without a primer.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/kib_home.hpp"

namespace {

// The record held open by this process, as another program would hold it, for one scope.
class OpenRecord {
 public:
  OpenRecord(const std::filesystem::path& path, DWORD share)
      : handle_(CreateFileW(path.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr)) {}
  OpenRecord(const OpenRecord&) = delete;
  OpenRecord& operator=(const OpenRecord&) = delete;
  ~OpenRecord() {
    if (open()) {
      CloseHandle(handle_);
    }
  }
  bool open() const { return handle_ != INVALID_HANDLE_VALUE; }

 private:
  HANDLE handle_;
};

// Wine (8.0) refuses a rename over a file that anyone holds open, whatever the handle shares and
// even with POSIX semantics asked for; Windows 10 1607 and later on NTFS allow it.
bool under_wine() {
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

class RecordSharing : public kib_tests::KibHome {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(home());
    fixture::write_file(record_file(), R"({"version":"1.0.0"})");
  }
};

TEST_F(RecordSharing, AReaderThatSharesDeletionNeverStopsTheReplace) {
  const OpenRecord reader(record_file(), FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
  ASSERT_TRUE(reader.open()) << GetLastError();
  const fixture::ProcessResult out = hook("{}");
  expect_host_safe(out);
  if (under_wine()) {
    // What must hold wherever the replace is refused: no primer without the record.
    EXPECT_EQ(emitted(out), fixture::read_file(record_file()) == kib_tests::kRecord) << out.err;
    GTEST_SKIP() << "Wine refuses a rename over an open file: " << out.err;
  }
  EXPECT_TRUE(emitted(out)) << out.err;
  EXPECT_EQ(fixture::read_file(record_file()), kib_tests::kRecord);
}

TEST_F(RecordSharing, AReaderThatDoesNotShareDeletionMeansNotRecordedAndNoPrimer) {
  {
    const OpenRecord reader(record_file(), FILE_SHARE_READ);
    ASSERT_TRUE(reader.open()) << GetLastError();
    const fixture::ProcessResult out = hook("{}");
    expect_host_safe(out);
    EXPECT_EQ(out.out, "");
    EXPECT_TRUE(out.err.starts_with("kib hook-check: cannot replace ")) << out.err;
    EXPECT_NE(out.err.find("; primer not shown\n"), std::string::npos) << out.err;
    EXPECT_EQ(fixture::read_file(record_file()), R"({"version":"1.0.0"})");
    EXPECT_EQ(leftovers(), std::vector<std::string>{});
  }
  // Once the other program lets go, the next call offers the primer.
  EXPECT_TRUE(emitted(hook("{}")));
  EXPECT_EQ(fixture::read_file(record_file()),
            R"({"version":"9.9.9","earlier_versions":["1.0.0"]})");
}

}  // namespace

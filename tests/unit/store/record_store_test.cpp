#include "store/record_store.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <tuple>

#include "harness/platform.hpp"
#include "support/expect_failure.hpp"
#include "support/kib_names.hpp"
#include "sys/system.hpp"

namespace {

using kib::store::ClaimOutcome;
using kib::store::RecordStore;

// Whether the store's record shows `version`, and the version it shows last.
bool shows(const RecordStore& store, std::string_view version) {
  const kib::store::Look found = store.look();
  return found && *found && (*found)->shows(version);
}
std::optional<std::string> last_shown(const RecordStore& store) {
  const kib::store::Look found = store.look();
  return found && *found ? std::optional<std::string>((*found)->version) : std::nullopt;
}

// What a hook that printed its answer in full tells the store.
bool delivered() {
  return true;
}

class RecordStoreTest : public testing::Test {
 protected:
  std::filesystem::path home() const { return dir_.path() / "zem"; }
  std::filesystem::path record_file() const { return home() / kib_tests::kRecordName; }
  std::vector<std::string> leftovers() const { return kib_tests::leftovers_in(home()); }
  fixture::TempDir dir_;
};

TEST_F(RecordStoreTest, ClaimCreatesTheHomeAndRecordsOnce) {
  const RecordStore store(home(), true);
  EXPECT_FALSE(shows(store, "9.9.9"));
  EXPECT_EQ(store.claim("9.9.9", delivered).outcome, ClaimOutcome::kDelivered);
  EXPECT_EQ(fixture::read_file(record_file()), R"({"version":"9.9.9"})");
  EXPECT_TRUE(shows(store, "9.9.9"));
  EXPECT_EQ(store.claim("9.9.9", delivered).outcome, ClaimOutcome::kClaimedElsewhere);
  EXPECT_TRUE(leftovers().empty());
}

TEST_F(RecordStoreTest, NewVersionKeepsTheOnesBefore) {
  const RecordStore store(home(), true);
  ASSERT_EQ(store.claim("1.0.0", delivered).outcome, ClaimOutcome::kDelivered);
  EXPECT_EQ(store.claim("1.1.0", delivered).outcome, ClaimOutcome::kDelivered);
  EXPECT_EQ(fixture::read_file(record_file()),
            R"({"version":"1.1.0","earlier_versions":["1.0.0"]})");
  EXPECT_EQ(last_shown(store), "1.1.0");
  EXPECT_TRUE(shows(store, "1.0.0"));
}

TEST_F(RecordStoreTest, ExistingRecordIsLeftUntouched) {
  std::filesystem::create_directories(home());
  fixture::write_file(record_file(), "{ \"version\": \"9.9.9\" }\n");
  const std::optional<std::string> before = fixture::file_identity(record_file());
  ASSERT_TRUE(before);
  EXPECT_EQ(RecordStore(home(), true).claim("9.9.9", delivered).outcome,
            ClaimOutcome::kClaimedElsewhere);
  EXPECT_EQ(fixture::read_file(record_file()), "{ \"version\": \"9.9.9\" }\n");
  EXPECT_EQ(fixture::file_identity(record_file()),
            before);  // not even rewritten with the same text
}

TEST_F(RecordStoreTest, OversizedFileRecordsNothingAndIsReplaced) {
  std::filesystem::create_directories(home());
  fixture::write_file(record_file(),
                      R"({"version":"9.9.9","pad":")" + std::string(40000, 'x') + "\"}");
  const RecordStore store(home(), true);
  EXPECT_FALSE(shows(store, "9.9.9"));
  EXPECT_EQ(store.claim("9.9.9", delivered).outcome, ClaimOutcome::kDelivered);
  EXPECT_EQ(fixture::read_file(record_file()), R"({"version":"9.9.9"})");
}

// A record is read whole up to 32 KiB (more than the longest kib writes); one byte more and it
// records nothing.
TEST_F(RecordStoreTest, SizeLimitBoundary) {
  std::filesystem::create_directories(home());
  const std::string record = R"({"version":"9.9.9"})";
  const RecordStore store(home(), true);
  fixture::write_file(record_file(), record + std::string(32768 - record.size(), ' '));
  EXPECT_TRUE(shows(store, "9.9.9"));
  EXPECT_EQ(last_shown(store), "9.9.9");
  fixture::write_file(record_file(), record + std::string(32769 - record.size(), ' '));
  EXPECT_FALSE(shows(store, "9.9.9"));
  EXPECT_EQ(last_shown(store), std::nullopt);
}

TEST_F(RecordStoreTest, StaleTemporariesGoAtTheNextClaimAndAtForget) {
  std::filesystem::create_directories(home());
  const RecordStore store(home(), true);
  // A person's own files beside the record look like nothing kib writes, and stay.
  const std::vector<std::string> kept = {"last-seen-version.json.a1B2c3",
                                         "last-seen-version.json.backup"};
  for (const std::string& name : kept) {
    fixture::write_file(home() / name, "{}");
  }
  fixture::write_file(home() / ".last-seen-version.json.a1B2c3.kib-tmp", "{\"ve");
  ASSERT_EQ(store.claim("9.9.9", delivered).outcome, ClaimOutcome::kDelivered);
  EXPECT_EQ(leftovers(), kept);
  fixture::write_file(home() / ".last-seen-version.json.d4E5f6.kib-tmp", "{\"ve");
  EXPECT_TRUE(store.forget());
  EXPECT_EQ(leftovers(), kept);
  EXPECT_FALSE(std::filesystem::exists(record_file()));
  EXPECT_TRUE(store.forget());  // nothing recorded: still fine
}

// A folder in the record's place cannot be read: nobody can tell what it records, so the claim
// is refused and the folder stays.
TEST_F(RecordStoreTest, ARecordThatCannotBeReadIsNeitherNoRecordNorReplaced) {
  std::filesystem::create_directories(record_file());
  const RecordStore store(home(), true);
  const std::string cannot = "cannot read " + fixture::utf8(record_file()) + ": ";
  EXPECT_TRUE(kib_tests::fails_starting_with(store.look(), cannot));
  bool delivered_anyway = false;
  const kib::store::Claim claim = store.claim("9.9.9", [&] {
    delivered_anyway = true;
    return true;
  });
  EXPECT_EQ(claim.outcome, ClaimOutcome::kRecordUnreadable);
  EXPECT_TRUE(claim.failure.why.starts_with(cannot)) << claim.failure.why;
  EXPECT_TRUE(claim.failure.code);
  EXPECT_FALSE(delivered_anyway);
  EXPECT_TRUE(std::filesystem::is_directory(record_file()));
  EXPECT_TRUE(leftovers().empty());
}

TEST_F(RecordStoreTest, HomeThatCannotBeCreatedFails) {
  fixture::write_file(dir_.path() / "file", "");
  for (const auto& [label, home, with_parents] :
       {std::tuple{"under a file", dir_.path() / "file" / "zem", true},
        std::tuple{"a file itself", dir_.path() / "file", false},
        std::tuple{"its parent missing", dir_.path() / "missing" / "zem", false}}) {
    const kib::store::Claim claim = RecordStore(home, with_parents).claim("9.9.9", delivered);
    EXPECT_EQ(claim.outcome, ClaimOutcome::kNotRecorded) << label;
    EXPECT_TRUE(claim.failure.why.starts_with("cannot create directory ")) << claim.failure.why;
  }
  EXPECT_FALSE(std::filesystem::exists(dir_.path() / "missing"));
}

// An answer that never arrived spends nothing: the record goes back to what it was, byte for
// byte, and the next claim delivers again.
TEST_F(RecordStoreTest, AnUndeliveredPrimerIsTakenBack) {
  const RecordStore store(home(), true);
  struct Earlier {
    const char* label;
    std::optional<std::string> content;  // the file before the claim; none: no file
    std::optional<std::string> after;    // the file after the taking back
  };
  const std::string oversized = R"({"version":"1.0.0","pad":")" + std::string(40000, 'x') + "\"}";
  for (const Earlier& earlier : {
           Earlier{"no record", std::nullopt, std::nullopt},
           Earlier{"another version", "{ \"version\": \"1.0.0\" }\n",
                   "{ \"version\": \"1.0.0\" }\n"},
           Earlier{"not a record", "not json", "not json"},
           // Too large to keep aside; a claim would have replaced it anyway.
           Earlier{"oversized", oversized, std::nullopt},
       }) {
    SCOPED_TRACE(earlier.label);
    std::filesystem::remove_all(home());
    std::filesystem::create_directories(home());
    if (earlier.content) {
      fixture::write_file(record_file(), *earlier.content);
    }
    bool called = false;
    EXPECT_EQ(store
                  .claim("9.9.9",
                         [&] {
                           called = true;
                           // The record is in place while the primer goes out.
                           EXPECT_TRUE(shows(store, "9.9.9"));
                           return false;
                         })
                  .outcome,
              ClaimOutcome::kTakenBack);
    EXPECT_TRUE(called);
    EXPECT_EQ(fixture::read_file(record_file()), earlier.after);
    EXPECT_TRUE(leftovers().empty());
    EXPECT_EQ(store.claim("9.9.9", delivered).outcome, ClaimOutcome::kDelivered);
  }
}

// No other claim decides between the record and the answer: the lock is held throughout.
TEST_F(RecordStoreTest, DeliveryHappensUnderTheLock) {
  const RecordStore store(home(), true);
  const auto lock_path = home() / kib_tests::kLockName;
  EXPECT_EQ(
      store
          .claim("9.9.9",
                 [&] {
                   EXPECT_EQ(
                       kib::sys::FileLock::take(lock_path, std::chrono::milliseconds(0)).code(),
                       std::errc::device_or_resource_busy);
                   return true;
                 })
          .outcome,
      ClaimOutcome::kDelivered);
  // Let go afterwards.
  EXPECT_TRUE(kib::sys::FileLock::take(lock_path, std::chrono::milliseconds(0)));
}

// A recorded version is never delivered twice, and `deliver` is not even called.
TEST_F(RecordStoreTest, AnAlreadyRecordedVersionIsNotDelivered) {
  std::filesystem::create_directories(home());
  fixture::write_file(record_file(), R"({"version":"9.9.9"})");
  bool called = false;
  EXPECT_EQ(RecordStore(home(), true)
                .claim("9.9.9",
                       [&] {
                         called = true;
                         return true;
                       })
                .outcome,
            ClaimOutcome::kClaimedElsewhere);
  EXPECT_FALSE(called);
}

}  // namespace

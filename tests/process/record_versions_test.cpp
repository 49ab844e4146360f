// One primer per version and home, whatever order the versions' calls come in: after an update,
// sessions that are still running call the old version's kib for days while new ones call the
// new one. Each sequence is run call by call through the real kib.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "store/record.hpp"
#include "support/kib_home.hpp"
#include "support/record_reading.hpp"

namespace {

struct Call {
  std::string version;
  bool primes;
};

struct Sequence {
  const char* label;
  std::string seeded;  // the record before the first call; empty: none
  std::vector<Call> calls;
};

void PrintTo(const Sequence& row, std::ostream* os) {
  *os << row.label;
}

class KibVersions : public kib_tests::KibHome, public testing::WithParamInterface<Sequence> {};

TEST_P(KibVersions, EachVersionIsPrimedOnce) {
  if (!GetParam().seeded.empty()) {
    std::filesystem::create_directories(home());
    fixture::write_file(record_file(), GetParam().seeded);
  }
  int step = 0;
  for (const Call& call : GetParam().calls) {
    SCOPED_TRACE("call " + std::to_string(++step) + ", version of " +
                 std::to_string(call.version.size()) + " bytes");
    const fixture::ProcessResult out = hook("{}", {{"ZEM_OVERRIDE_PKG_VERSION", call.version}});
    expect_host_safe(out);
    EXPECT_EQ(emitted(out), call.primes) << out.err;
    if (call.primes) {
      EXPECT_EQ(out.err, "");
      // The record names the version shown last.
      EXPECT_EQ(kib_tests::version_in_record(fixture::read_file(record_file()).value_or("")),
                call.version);
    }
  }
}

std::vector<Call> cycle(const std::vector<std::string>& versions, int rounds) {
  std::vector<Call> calls;
  for (int round = 0; round < rounds; ++round) {
    for (const std::string& version : versions) {
      calls.push_back({version, round == 0});
    }
  }
  return calls;
}

// Versions "v0" .. "v<count - 1>", each primed once.
std::vector<Call> many(int count) {
  std::vector<Call> calls;
  calls.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    calls.push_back({"v" + std::to_string(i), true});
  }
  return calls;
}

std::vector<Call> plus(std::vector<Call> calls, const std::vector<Call>& more) {
  calls.insert(calls.end(), more.begin(), more.end());
  return calls;
}

const std::string kLongest(kib::store::kMaxVersionBytes, 'v');

// As many of the longest versions as a record keeps, each of control characters, which are
// written as six-byte escapes: the largest record there is, which must still be read back.
std::vector<std::string> largest_record_versions() {
  std::vector<std::string> versions;
  for (std::size_t i = 0; i <= kib::store::kEarlierVersionsKept; ++i) {
    versions.push_back(std::string(kib::store::kMaxVersionBytes - 1, '\x01') +
                       static_cast<char>(0x02 + i));
  }
  return versions;
}

INSTANTIATE_TEST_SUITE_P(
    Sequences, KibVersions,
    testing::Values(
        Sequence{"two_versions_alternating", "", cycle({"1.0", "1.1"}, 3)},
        Sequence{"three_versions_in_turn", "", cycle({"1.0", "1.1", "1.2"}, 2)},
        Sequence{"a_downgrade", "", {{"2.0", true}, {"1.0", true}, {"2.0", false}, {"1.0", false}}},
        Sequence{"not_ordered_like_numbers", "", {{"b", true}, {"a", true}, {"b", false}}},
        Sequence{"a_plain_record",
                 R"({"version":"1.0"})",
                 {{"1.0", false}, {"1.1", true}, {"1.0", false}, {"1.1", false}}},
        Sequence{"a_record_with_earlier_versions",
                 R"({"version":"1.1","earlier_versions":["0.9","1.0"]})",
                 {{"1.0", false}, {"0.9", false}, {"1.2", true}, {"1.1", false}}},
        // Seventeen versions are kept: the last one and sixteen before it.
        Sequence{"more_versions_than_a_record_keeps", "",
                 plus(many(18), {{"v1", false}, {"v17", false}, {"v0", true}})},
        Sequence{"the_longest_version", "", {{kLongest, true}, {"1.0", true}, {kLongest, false}}},
        Sequence{"the_largest_record", "", cycle(largest_record_versions(), 2)}),
    [](const auto& info) { return std::string(info.param.label); });

// A version longer than a record keeps is never primed, and says why: a primer offered on every
// call, which a record that cannot be read back would cause, is worse than none.
class KibLongVersion : public kib_tests::KibHome {};

TEST_F(KibLongVersion, OneTooLongForTheRecordIsNotPrimed) {
  const std::string too_long(kib::store::kMaxVersionBytes + 1, 'v');
  for (int call = 0; call < 2; ++call) {
    const fixture::ProcessResult out = hook("{}", {{"ZEM_OVERRIDE_PKG_VERSION", too_long}});
    expect_host_safe(out);
    EXPECT_FALSE(emitted(out));
    EXPECT_EQ(out.err,
              "kib hook-check: the version is longer than 256 bytes, more than a record keeps; "
              "primer not shown\n");
    EXPECT_FALSE(std::filesystem::exists(home()));
  }
}

}  // namespace

#include "json/string_tracker.hpp"

#include <bit>

namespace kib::json {
namespace {

constexpr std::uint64_t kEvenBits = 0x5555555555555555ULL;
constexpr std::uint64_t kOddBits = ~kEvenBits;

}  // namespace

std::uint64_t escaped_bytes(std::uint64_t backslash, std::uint64_t& carry) {
  // A backslash escaped from the previous block escapes nothing itself.
  const std::uint64_t escapers = backslash & ~carry;
  // In a run of backslashes every other one, counted from the run's first, escapes the next
  // byte; the byte after the run is escaped exactly when the run is odd in length. Adding a
  // run's first bit to the run carries one bit to just past its end, so the parity of that
  // position against the parity of the start tells the run's length.
  const std::uint64_t starts = escapers & ~(escapers << 1);
  const std::uint64_t after_even_starts = (escapers + (starts & kEvenBits)) & ~escapers;
  const std::uint64_t after_odd_starts = (escapers + (starts & kOddBits)) & ~escapers;
  const std::uint64_t escaped =
      (after_even_starts & kOddBits) | (after_odd_starts & kEvenBits) | carry;
  // The block's last backslash escapes the next block's first byte when the run that ends the
  // block is odd in length.
  const int final_run = std::countl_one(escapers);
  carry = (final_run % 2 == 1) ? 1 : 0;
  return escaped;
}

}  // namespace kib::json

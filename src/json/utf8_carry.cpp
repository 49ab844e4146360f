#include "json/utf8_carry.hpp"

namespace kib::json {

std::uint64_t Utf8Carry::bad_bytes(const Utf8Classes& u) {
  const std::uint64_t continuation = u.cont_80_8f | u.cont_90_9f | u.cont_a0_bf;
  const std::uint64_t needed = (u.lead2 << 1) | (u.lead3 << 1) | (u.lead3 << 2) | (u.lead4 << 1) |
                               (u.lead4 << 2) | (u.lead4 << 3) | need_;
  std::uint64_t bad = (continuation ^ needed) | u.never;
  // The second byte after E0, ED, F0 and F4 keeps the code point out of overlong forms,
  // surrogates and beyond U+10FFFF.
  bad |= ((u.e0 << 1) | second_after_e0_) & (u.cont_80_8f | u.cont_90_9f);
  bad |= ((u.ed << 1) | second_after_ed_) & u.cont_a0_bf;
  bad |= ((u.f0 << 1) | second_after_f0_) & u.cont_80_8f;
  bad |= ((u.f4 << 1) | second_after_f4_) & (u.cont_90_9f | u.cont_a0_bf);
  need_ = (u.lead2 >> 63) | (u.lead3 >> 63) | (u.lead3 >> 62) | (u.lead4 >> 63) | (u.lead4 >> 62) |
          (u.lead4 >> 61);
  second_after_e0_ = u.e0 >> 63;
  second_after_ed_ = u.ed >> 63;
  second_after_f0_ = u.f0 >> 63;
  second_after_f4_ = u.f4 >> 63;
  return bad;
}

}  // namespace kib::json

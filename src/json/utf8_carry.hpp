// UTF-8 (RFC 3629) checked a 64-byte block at a time from the block's classes.
#pragma once

#include <cstdint>

#include "json/block_classes.hpp"

namespace kib::json {

// UTF-8 checked block by block: a sequence may start in one block and end in the next, so what
// a block's last bytes still need is carried to the next one here.
class Utf8Carry {
 public:
  // True when the next block must be checked even if it holds no byte beyond ASCII: a sequence
  // that the last block began is still open.
  bool open() const { return need_ != 0; }

  // The bytes of a block (given its classes) that break UTF-8 as RFC 3629 has it: a lead byte
  // not followed by exactly its continuation bytes, a continuation byte without a lead, C0, C1
  // and F5-FF, overlong forms, surrogates and code points beyond U+10FFFF. Must see every block
  // after one for which open() was true.
  std::uint64_t bad_bytes(const Utf8Classes& u);

 private:
  std::uint64_t need_ = 0;  // continuation bytes owed to the next block's first three
  std::uint64_t second_after_e0_ = 0;
  std::uint64_t second_after_ed_ = 0;
  std::uint64_t second_after_f0_ = 0;
  std::uint64_t second_after_f4_ = 0;
};

}  // namespace kib::json

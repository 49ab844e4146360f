#include "json/value_end.hpp"

#include <algorithm>
#include <cstring>

#include "json/bit_count.hpp"
#include "json/lexical.hpp"

namespace kib::json {
namespace {

using Classifier = ChosenKernel;

}  // namespace

void ValueEnd::feed(std::string_view bytes) {
  if (phase_ == Phase::kComplete) {
    return;
  }
  if (pending_size_ > 0) {
    const std::size_t take = std::min(bytes.size(), pending_.size() - pending_size_);
    std::memcpy(pending_.data() + pending_size_, bytes.data(), take);
    pending_size_ += take;
    bytes.remove_prefix(take);
    if (pending_size_ < pending_.size()) {
      return;
    }
    pending_size_ = 0;
    const StringClasses marks = Classifier::strings(pending_.data());
    scan_blocks(pending_.data(), &marks, 1);
  }
  // Whole blocks are scanned where they lie: only a piece's last partial block is copied. Long
  // runs are classified a run at a time, with the kernel chosen at run time (the classes set to
  // zero once a piece); a short piece, as a small payload is, block by block.
  if (bytes.size() >= kRunBlocks * kBlockSize && phase_ != Phase::kComplete) {
    std::array<StringClasses, kRunBlocks> run;
    while (bytes.size() >= run.size() * kBlockSize && phase_ != Phase::kComplete) {
      Classifier::strings_run(bytes.data(), run.size(), run.data());
      scan_blocks(bytes.data(), run.data(), run.size());
      bytes.remove_prefix(run.size() * kBlockSize);
    }
  }
  while (bytes.size() >= kBlockSize && phase_ != Phase::kComplete) {
    const StringClasses marks = Classifier::strings(bytes.data());
    scan_blocks(bytes.data(), &marks, 1);
    bytes.remove_prefix(kBlockSize);
  }
  if (phase_ != Phase::kComplete) {
    std::memcpy(pending_.data(), bytes.data(), bytes.size());
    pending_size_ = bytes.size();
  }
}

ValueEnd ValueEnd::taking_over(std::size_t offset, bool value_begun, std::size_t depth,
                               const StringTracker& strings) {
  ValueEnd end;
  end.offset_ = offset;
  end.depth_ = depth;
  end.strings_ = strings;
  if (!value_begun) {
    end.phase_ = Phase::kBefore;
  } else if (depth > 0) {
    end.phase_ = Phase::kContainer;
  } else if (strings.in_string()) {
    end.phase_ = Phase::kString;
  } else {
    end.phase_ = Phase::kComplete;  // a scalar: whole at once
  }
  return end;
}

bool ValueEnd::value_complete() const {
  if (phase_ == Phase::kComplete) {
    return true;
  }
  if (pending_size_ == 0) {
    return false;
  }
  // Part of a byte-order mark is no value yet.
  if (offset_ == 0 &&
      only_part_of_byte_order_mark(std::string_view(pending_.data(), pending_size_))) {
    return false;
  }
  // The partial block, as if spaces followed it: a space changes no structure, so whether the
  // value would be whole if input ended here is decided on a copy, and the block is scanned for
  // real once it is full.
  ValueEnd probe = *this;
  std::array<char, kBlockSize> block;
  std::memcpy(block.data(), pending_.data(), pending_size_);
  pad_after_end(block.data() + pending_size_, kBlockSize - pending_size_);
  const StringClasses marks = Classifier::strings(block.data());
  probe.scan_blocks(block.data(), &marks, 1);
  return probe.phase_ == Phase::kComplete;
}

int ValueEnd::start_value(const char* block, int from) {
  for (int i = from; i < kBlockSize; ++i) {
    if (is_space(static_cast<unsigned char>(block[i]))) {
      continue;
    }
    if (offset_ + static_cast<std::size_t>(i) == 0 &&
        std::string_view(block, kByteOrderMark.size()) == kByteOrderMark) {
      i += static_cast<int>(kByteOrderMark.size()) - 1;
      continue;
    }
    switch (block[i]) {
      case '{':
      case '[':
        phase_ = Phase::kContainer;
        break;
      case '"':
        phase_ = Phase::kString;
        break;
      default:
        phase_ = Phase::kComplete;
        break;
    }
    return i;
  }
  return kBlockSize;
}

void ValueEnd::scan_block(const char* block, const StringClasses& marks) {
  int from = 0;
  if (phase_ == Phase::kBefore) {
    from = start_value(block, 0);
  }
  if (phase_ == Phase::kBefore || phase_ == Phase::kComplete) {
    offset_ += kBlockSize;
    return;
  }
  const StringTracker::Strings strings = strings_.next(marks.quote, marks.backslash);
  const std::uint64_t quotes = strings.quotes;
  const std::uint64_t inside = strings.inside;
  // Bytes before the value are white space: they hold no quote, backslash or bracket.
  const std::uint64_t live = ~std::uint64_t{0} << from;
  if (phase_ == Phase::kString) {
    // A quote outside a string closes one: the top-level string's own, the first to come.
    if ((quotes & ~inside & live) != 0) {
      phase_ = Phase::kComplete;
    }
  } else if (const std::uint64_t outside = ~inside & live; outside != 0) {
    follow_brackets(block, outside);
  }
  offset_ += kBlockSize;
}

void ValueEnd::follow_brackets(const char* block, std::uint64_t outside) {
  const BracketClasses found = Classifier::brackets(block);
  const std::uint64_t opening = found.opening & outside;
  const std::uint64_t closing = found.closing & outside;
  const auto closes = static_cast<std::size_t>(count_ones(closing));
  if (depth_ > closes) {
    // The value cannot end in this block: the counts are all that matter.
    depth_ = depth_ - closes + static_cast<std::size_t>(count_ones(opening));
    return;
  }
  for (std::uint64_t brackets = opening | closing; brackets != 0; brackets &= brackets - 1) {
    if ((opening & brackets & (0 - brackets)) != 0) {
      ++depth_;
    } else if (--depth_ == 0) {
      phase_ = Phase::kComplete;
      return;
    }
  }
}

void ValueEnd::scan_blocks(const char* blocks, const StringClasses* marks, std::size_t count) {
  std::size_t i = 0;
  while (i < count && phase_ != Phase::kComplete) {
    if (phase_ != Phase::kContainer) {
      scan_block(blocks + i * kBlockSize, marks[i]);
      ++i;
      continue;
    }
    // In a container, as nearly all of a large payload is, most blocks lie wholly inside a
    // string and are skipped without looking for brackets: followed here with the strings in
    // registers, up to a block with bytes outside strings.
    StringTracker strings = strings_;
    const std::size_t first = i;
    std::uint64_t outside = 0;
    while (i < count && outside == 0) {
      if (strings.in_string()) {
        i = pass_string(marks, i, count, strings);
        if (i == count) {
          break;
        }
      }
      outside = ~strings.next(marks[i].quote, marks[i].backslash).inside;
      ++i;
    }
    strings_ = strings;
    offset_ += (i - first) * kBlockSize;
    if (outside != 0) {
      follow_brackets(blocks + (i - 1) * kBlockSize, outside);
    }
  }
  if (count > 0) {
    previous_backslash_ = marks[count - 1].backslash;
  }
}

// The test is a few instructions a block and carries nothing from one block to the next but
// the block's own backslashes, so a long string costs little more than its classes: the escape
// it leaves open is worked out once, from the last block passed.
std::size_t ValueEnd::pass_string(const StringClasses* marks, std::size_t from, std::size_t count,
                                  StringTracker& strings) const {
  std::uint64_t previous = from > 0 ? marks[from - 1].backslash : previous_backslash_;
  std::size_t i = from;
  for (; i < count; ++i) {
    const std::uint64_t backslash = marks[i].backslash;
    if ((marks[i].quote & ~after_lone_backslash(backslash, previous)) != 0) {
      break;
    }
    previous = backslash;
  }
  for (std::size_t last = i; last > from; --last) {
    if (marks[last - 1].backslash != ~std::uint64_t{0}) {
      strings.pass_inside(marks[last - 1].backslash);
      break;
    }
  }
  return i;
}

}  // namespace kib::json

/*
 * Fits joined text into a fixed buffer by measuring it first, then copying it whole or as a head,
 * the cut mark and a tail. The parts are read through a view that maps offsets in the joined text
 * to the part that holds them.
 */
#include "text/one_line.hpp"

#include <algorithm>

namespace kib::text {
namespace {

bool continues_sequence(char byte) {
  return (static_cast<unsigned char>(byte) & 0xC0U) == 0x80U;
}

// The parts as one text, without joining them.
class Joined {
 public:
  explicit Joined(std::initializer_list<std::string_view> parts) : parts_(parts) {
    for (std::string_view part : parts_) {
      size_ += part.size();
    }
  }
  std::size_t size() const { return size_; }
  char at(std::size_t index) const {
    for (std::string_view part : parts_) {
      if (index < part.size()) {
        return part[index];
      }
      index -= part.size();
    }
    return '\0';
  }
  // Copies [from, to) to `out`; returns the end of what it wrote.
  char* copy(std::size_t from, std::size_t to, char* out) const {
    std::size_t offset = 0;
    for (std::string_view part : parts_) {
      // Clamping both ends to this part's span makes a part outside the range copy nothing: with
      // parts of 4 and 6 bytes, [2, 7) takes bytes 2-3 of the first and 0-2 of the second.
      const std::size_t begin = std::clamp(from, offset, offset + part.size());
      const std::size_t end = std::clamp(to, offset, offset + part.size());
      out = std::copy(part.begin() + static_cast<std::ptrdiff_t>(begin - offset),
                      part.begin() + static_cast<std::ptrdiff_t>(end - offset), out);
      offset += part.size();
    }
    return out;
  }

 private:
  std::initializer_list<std::string_view> parts_;
  std::size_t size_ = 0;
};

}  // namespace

std::size_t fit_in_line(std::initializer_list<std::string_view> parts,
                        std::span<char> room) noexcept {
  const Joined text(parts);
  if (text.size() <= room.size()) {
    return static_cast<std::size_t>(text.copy(0, text.size(), room.data()) - room.data());
  }
  if (room.size() < kCutMark.size()) {
    return 0;
  }
  // The start says what failed; the end holds the reason and the effect.
  std::size_t head = room.size() / 4;
  // With 40 bytes of room and 100 of text, head is 10 and tail 73: 10 + 3 + 27 bytes fill the
  // room. The loops below can only shorten that.
  std::size_t tail = text.size() - (room.size() - kCutMark.size() - head);
  while (head > 0 && continues_sequence(text.at(head))) {
    --head;
  }
  while (tail < text.size() && continues_sequence(text.at(tail))) {
    ++tail;
  }
  char* out = text.copy(0, head, room.data());
  out = std::copy(kCutMark.begin(), kCutMark.end(), out);
  out = text.copy(tail, text.size(), out);
  return static_cast<std::size_t>(out - room.data());
}

}  // namespace kib::text

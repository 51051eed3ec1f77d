#include "engine/ds/str_arena.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <optional>
#include <string>

#include "engine/base/error.h"

namespace yerl {

namespace {

std::size_t sequence_width(unsigned char lead) {
  if (lead < 0x80) return 1;
  if (lead < 0xE0) return 2;
  if (lead < 0xF0) return 3;
  return 4;
}
}  // namespace

BytesSlice StrArena::append(std::string_view text) {
  if (text.empty()) return BytesSlice();
  return buffer_.slice_of(append_spot(text));
}

BytesSpot StrArena::append_other(std::string_view text) {
  if (text.empty()) internal_error("assertion failed: appended text is not empty");
  // The whole text lands in one buffer, so any slice of it is a slice of one buffer.
  buffer_.reserve(text.size());
  if (text.size() <= kIndexSpan) {
    // One piece: typing appends a character or a few at a time.
    std::uint32_t utf16 = 0, unicode = 0;
    for (std::size_t i = 0; i < text.size();) {
      std::size_t w = sequence_width(static_cast<unsigned char>(text[i]));
      utf16 += w == 4 ? 2 : 1;
      ++unicode;
      i += w;
    }
    return append_piece(text, utf16, unicode);
  }
  std::optional<BytesSpot> whole;
  std::size_t piece_start = 0;
  std::uint32_t utf16 = 0, unicode = 0;
  auto flush = [&](std::size_t end) {
    const BytesSpot stored = append_piece(text.substr(piece_start, end - piece_start), utf16, unicode);
    if (whole) {
      whole->end = stored.end;
    } else {
      whole = stored;
    }
    piece_start = end;
    utf16 = unicode = 0;
  };
  for (std::size_t i = 0; i < text.size();) {
    std::size_t w = sequence_width(static_cast<unsigned char>(text[i]));
    utf16 += w == 4 ? 2 : 1;
    ++unicode;
    i += w;
    if (i - piece_start > kIndexSpan) flush(i);
  }
  if (piece_start < text.size()) flush(text.size());
  return *whole;
}

void StrArena::new_block(const BytesSpot& stored) {
  blocks_.push_back(Block{totals_.bytes, buffer_.slice_of(stored)});
}

BytesSlice StrArena::slice_bytes(std::uint32_t start, std::uint32_t end) const {
  YERL_ASSERT(start <= end);
  auto it = std::upper_bound(blocks_.begin(), blocks_.end(), start,
                             [](std::uint32_t pos, const Block& b) { return pos < b.start; });
  if (it == blocks_.begin()) {
    YERL_ASSERT(start == end);
    return BytesSlice();
  }
  const Block& block = *(it - 1);
  if (end - block.start <= block.bytes.len())
    return block.bytes.slice(start - block.start, end - block.start);
  // Neighbouring texts from separate appends can be asked for as one run (a tracker merges spans
  // whose positions touch); their bytes live in different buffers, so the run is copied out.
  std::string joined;
  joined.reserve(end - start);
  for (auto b = it - 1; b != blocks_.end() && b->start < end; ++b) {
    const std::uint32_t from = std::max(start, b->start) - b->start;
    const std::uint32_t to = std::min<std::uint64_t>(end - b->start, b->bytes.len());
    if (from > to) break;
    joined.append(b->bytes.bytes().substr(from, to - from));
  }
  if (joined.size() != end - start) internal_error("assertion failed: end <= max_len");
  return BytesSlice::from_bytes(joined);
}

std::uint32_t StrArena::unicode_to_byte(std::uint32_t unicode) const {
  if (index_.empty()) return 0;
  auto entry = std::upper_bound(index_.begin(), index_.end(), unicode,
                                [](std::uint32_t u, const Totals& t) { return u < t.unicode; });
  const Totals& from = *(entry - 1);
  std::uint32_t offset = from.bytes;
  std::uint32_t left = unicode - from.unicode;  // lead bytes to pass
  auto block = std::upper_bound(blocks_.begin(), blocks_.end(), offset,
                                [](std::uint32_t pos, const Block& b) { return pos < b.start; });
  for (--block; block != blocks_.end(); ++block) {
    const std::string_view bytes = block->bytes.bytes();
    std::size_t at = offset - block->start;
    // Whole words whose lead bytes are all passed are skipped at once; a word may end inside a
    // character, whose continuation bytes the next step does not count.
    constexpr std::uint64_t kHigh = 0x8080808080808080ull;
    while (at + 8 <= bytes.size()) {
      std::uint64_t w;
      std::memcpy(&w, bytes.data() + at, 8);
      const auto leads = static_cast<std::uint32_t>(8 - std::popcount(w & ~(w << 1) & kHigh));
      if (leads > left) break;
      left -= leads;
      at += 8;
    }
    for (; at < bytes.size(); ++at) {
      if ((static_cast<unsigned char>(bytes[at]) & 0xC0) == 0x80) continue;
      if (left == 0) return block->start + static_cast<std::uint32_t>(at);
      --left;
    }
    offset = block->start + static_cast<std::uint32_t>(bytes.size());
  }
  if (left != 0) internal_error("unicode position beyond the text store");
  return offset;
}

}  // namespace yerl

// StrArena: the document's append-only text store, with running totals of its content in bytes,
// UTF-16 units and Unicode scalars, and a sparse index of those totals at append boundaries so a
// position lookup only scans the bytes after the nearest entry.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "engine/ds/bytes_slice.h"

namespace yerl {

class StrArena {
 public:
  struct Totals {
    std::uint32_t bytes = 0;
    std::uint32_t utf16 = 0;
    std::uint32_t unicode = 0;
    friend bool operator==(const Totals&, const Totals&) = default;
  };

  // Appends valid UTF-8 text and answers the slice that holds it (empty for empty text). The
  // index gains an entry once more than 128 bytes were appended since the last one, at character
  // boundaries only.
  BytesSlice append(std::string_view text);
  // The same for non-empty text, answering where it landed without a reference to its buffer
  // (the store keeps it); slice_bytes gives the slice to keep. A key of one ASCII byte goes in
  // here, without a call.
  BytesSpot append_spot(std::string_view text) {
    if (text.size() == 1 && static_cast<unsigned char>(text[0]) < 0x80) [[likely]] {
      buffer_.reserve(1);
      return append_piece(text, 1, 1);
    }
    return append_other(text);
  }

  const Totals& totals() const { return totals_; }
  const std::vector<Totals>& index() const { return index_; }
  // The stored bytes start..end; both must lie in the text of one append (or of appends that
  // share a buffer), which always holds for the text of a single insertion.
  BytesSlice slice_bytes(std::uint32_t start, std::uint32_t end) const;
  // The byte offset of Unicode position `unicode` (at most totals().unicode): from the nearest
  // index entry before it, the lead bytes are read in place.
  std::uint32_t unicode_to_byte(std::uint32_t unicode) const;

 private:
  static constexpr std::uint32_t kIndexSpan = 128;
  BytesSpot append_other(std::string_view text);
  // Appends text that fits the current buffer and needs at most one index entry.
  BytesSpot append_piece(std::string_view piece, std::uint32_t utf16, std::uint32_t unicode) {
    const BytesSpot stored = buffer_.append_reserved_spot(piece);
    if (!blocks_.empty() && blocks_.back().bytes.can_merge(stored)) [[likely]] {
      blocks_.back().bytes.merge(stored);
    } else {
      new_block(stored);
    }
    totals_.bytes += static_cast<std::uint32_t>(piece.size());
    totals_.utf16 += utf16;
    totals_.unicode += unicode;
    if (index_.empty()) [[unlikely]]
      index_.push_back(Totals{});
    if (totals_.bytes - index_.back().bytes > kIndexSpan) index_.push_back(totals_);
    return stored;
  }
  void new_block(const BytesSpot& stored);

  struct Block {
    std::uint32_t start;  // byte position of the block's first byte in the whole content
    BytesSlice bytes;     // the block's filled bytes
  };

  AppendOnlyBytes buffer_;
  std::vector<Block> blocks_;  // by start
  Totals totals_;
  std::vector<Totals> index_;
};

}  // namespace yerl

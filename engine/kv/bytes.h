// SharedBytes: an immutable, reference-counted byte string with cheap slicing. Values handed out by the
// key-value store share the memory of the block or table they came from.
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "engine/codec/varint.h"

namespace yerl {

class SharedBytes {
 public:
  SharedBytes() = default;
  // Takes ownership of `owned`; no copy.
  explicit SharedBytes(std::vector<uint8_t> owned);
  static SharedBytes copy_of(ByteSpan view);
  static SharedBytes copy_of(std::string_view text);

  const uint8_t* data() const { return buf_ ? buf_->data() + start_ : nullptr; }
  size_t size() const { return end_ - start_; }
  bool empty() const { return start_ == end_; }
  ByteSpan view() const { return {data(), size()}; }
  operator ByteSpan() const { return view(); }
  uint8_t operator[](size_t i) const { return data()[i]; }

  // The bytes [from, to) of this slice, sharing the same buffer. Requires from <= to <= size().
  SharedBytes slice(size_t from, size_t to) const;

  friend bool operator==(const SharedBytes& a, const SharedBytes& b) { return compare_bytes(a, b) == 0; }
  friend std::strong_ordering operator<=>(const SharedBytes& a, const SharedBytes& b) {
    return compare_bytes(a, b) <=> 0;
  }

  // Bytewise order: the first differing byte decides, a proper prefix sorts first.
  static int compare_bytes(ByteSpan a, ByteSpan b);

 private:
  std::shared_ptr<const std::vector<uint8_t>> buf_;  // null for the empty string
  size_t start_ = 0;
  size_t end_ = 0;
};

inline bool bytes_less(ByteSpan a, ByteSpan b) { return SharedBytes::compare_bytes(a, b) < 0; }
inline bool bytes_equal(ByteSpan a, ByteSpan b) { return SharedBytes::compare_bytes(a, b) == 0; }

// Orders keys of any byte form bytewise; transparent so maps of SharedBytes can be searched by view.
struct BytesLess {
  using is_transparent = void;
  bool operator()(ByteSpan a, ByteSpan b) const { return bytes_less(a, b); }
};

}  // namespace yerl

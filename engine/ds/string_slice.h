// StringSlice: text of the engine's text deltas and chunks, either a slice of a shared append-only
// buffer (no copy) or an owned string. Always valid UTF-8; its length counts Unicode scalars.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "engine/ds/bytes_slice.h"

namespace yerl {

// Unicode scalar values in valid UTF-8: the bytes that are not continuation bytes (10xxxxxx).
std::uint64_t count_unicode(std::string_view utf8);
// UTF-16 code units of valid UTF-8: 2 for each scalar at or above U+10000, else 1.
std::uint64_t count_utf16(std::string_view utf8);

class StringSlice {
 public:
  StringSlice() : v_(std::string()) {}
  // A slice of a shared buffer; its bytes must be valid UTF-8 (a broken invariant otherwise).
  explicit StringSlice(BytesSlice bytes);
  // An owned string; must be valid UTF-8.
  explicit StringSlice(std::string owned);

  bool is_owned() const { return std::holds_alternative<std::string>(v_); }
  const BytesSlice* bytes_slice() const { return std::get_if<BytesSlice>(&v_); }
  std::string* owned() { return std::get_if<std::string>(&v_); }
  const std::string* owned() const { return std::get_if<std::string>(&v_); }
  std::string_view as_str() const;
  std::uint64_t len_bytes() const { return as_str().size(); }
  // Number of Unicode scalar values; the slice's run length.
  std::uint64_t len_unicode() const { return count_unicode(as_str()); }

  // Takes `next` onto its end when both are slices of one buffer that meet there; two valid runs
  // that meet stay valid, so nothing is read again.
  bool try_merge_right(const StringSlice& next) {
    auto* mine = std::get_if<BytesSlice>(&v_);
    const BytesSlice* theirs = next.bytes_slice();
    if (!mine || !theirs || !mine->can_merge(*theirs)) return false;
    mine->merge(*theirs);
    return true;
  }
  // The same with `prev` in front.
  bool try_merge_left(const StringSlice& prev) {
    const BytesSlice* mine = bytes_slice();
    const BytesSlice* theirs = prev.bytes_slice();
    if (!mine || !theirs || !theirs->can_merge(*mine)) return false;
    BytesSlice joined = *theirs;
    joined.merge(*mine);
    v_ = std::move(joined);
    return true;
  }

  friend bool operator==(const StringSlice& a, const StringSlice& b) { return a.as_str() == b.as_str(); }

 private:
  std::variant<BytesSlice, std::string> v_;
};

}  // namespace yerl

/*
 * Builds, slices and orders byte strings that are a window of offsets into one shared buffer.
 * Slices copy the pointer and not the bytes, so the buffer lives as long as its last slice.
 */
#include "engine/kv/bytes.h"

#include <algorithm>
#include <cstring>

namespace yerl {

SharedBytes::SharedBytes(std::vector<uint8_t> owned) {
  if (owned.empty()) return;
  // The size must be read before the vector is moved away.
  end_ = owned.size();
  buf_ = std::make_shared<const std::vector<uint8_t>>(std::move(owned));
}

SharedBytes SharedBytes::copy_of(ByteSpan view) {
  return SharedBytes(std::vector<uint8_t>(view.begin(), view.end()));
}

SharedBytes SharedBytes::copy_of(std::string_view text) {
  return SharedBytes(std::vector<uint8_t>(text.begin(), text.end()));
}

SharedBytes SharedBytes::slice(size_t from, size_t to) const {
  SharedBytes out;
  // An empty slice holds no buffer, so it keeps no memory alive.
  if (from == to) return out;
  out.buf_ = buf_;
  // Offsets are relative to this slice: slice(2, 5) of a window starting at 10 covers 12 to 15.
  out.start_ = start_ + from;
  out.end_ = start_ + to;
  return out;
}

int SharedBytes::compare_bytes(ByteSpan a, ByteSpan b) {
  const size_t n = std::min(a.size(), b.size());
  // Empty views may have a null pointer, which memcmp must not be given.
  if (n != 0) {
    if (int c = std::memcmp(a.data(), b.data(), n); c != 0) return c < 0 ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

}  // namespace yerl

/*
 * Copies text into shared buffers of fixed capacity and hands out slices, each a buffer reference
 * with a 32-bit range. An append makes room first and then writes at the end of the current
 * buffer, so slices given out earlier still see their bytes where they were. Failed checks of the
 * inline methods end in small out-of-line functions that report the broken condition.
 */
#include "engine/ds/bytes_slice.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "engine/base/error.h"

namespace yerl {

namespace {
constexpr std::size_t kMinBlock = 4096;
}  // namespace

// Zero capacity allocates nothing and leaves data() null; an empty append returns before it would
// use that pointer.
RawBytes::RawBytes(std::size_t capacity)
    : data_(capacity ? std::make_unique<std::uint8_t[]>(capacity) : nullptr), capacity_(capacity) {}

void RawBytes::no_room() { internal_error("assertion failed: bytes.size() <= room()"); }

void RawBytes::no_room_for_append() {
  internal_error("assertion failed: current_ && current_->room() >= bytes.size()");
}

BytesSlice::BytesSlice() : raw_(std::make_shared<RawBytes>(0)) {}

BytesSlice::BytesSlice(std::shared_ptr<const RawBytes> raw, std::uint32_t start, std::uint32_t end)
    : raw_(std::move(raw)), start_(start), end_(end) {
  YERL_ASSERT(start <= end);
  if (end > raw_->len()) internal_error("assertion failed: end <= max_len");
}

BytesSlice BytesSlice::from_bytes(std::string_view bytes) {
  YERL_ASSERT(bytes.size() <= std::numeric_limits<std::uint32_t>::max());
  auto raw = std::make_shared<RawBytes>(bytes.size());
  raw->append(bytes);
  return BytesSlice(std::move(raw), 0, static_cast<std::uint32_t>(bytes.size()));
}

// Repeats the caller's two tests separately, so the report tells which bound was broken.
void BytesSlice::bad_slice(std::uint32_t from, std::uint32_t to) const {
  YERL_ASSERT(from <= to);
  YERL_ASSERT(to <= len());
  internal_error("unreachable: a bad slice passed its checks");
}

void BytesSlice::merge_failed() { internal_error("MergeFailed"); }

std::string BytesSlice::debug_string() const {
  std::string out = "BytesSlice { data: [";
  std::string_view b = bytes();
  for (std::size_t i = 0; i < b.size(); ++i) {
    if (i) out += ", ";
    out += std::to_string(static_cast<unsigned char>(b[i]));
  }
  out += "], start: " + std::to_string(start_) + ", end: " + std::to_string(end_) + " }";
  return out;
}

void AppendOnlyBytes::spot_elsewhere() {
  internal_error("assertion failed: the spot lies in the current buffer");
}

void AppendOnlyBytes::grow(std::size_t n) {
  std::size_t capacity = std::max(kMinBlock, n);
  // Doubling stops at 16 MiB, but `n` always fits: after a 4096-byte buffer, a request for 100
  // bytes starts one of 8192, a request for 10000 one of 10000.
  if (current_) capacity = std::max(capacity, std::min<std::size_t>(current_->capacity() * 2, 1u << 24));
  YERL_ASSERT(capacity <= std::numeric_limits<std::uint32_t>::max());
  // Drops only the store's own reference; slices of the previous buffer keep it alive.
  current_ = std::make_shared<RawBytes>(capacity);
}

BytesSlice AppendOnlyBytes::append(std::string_view bytes) {
  reserve(bytes.size());
  return append_reserved(bytes);
}

}  // namespace yerl

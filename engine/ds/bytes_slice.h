// Append-only byte buffers and cheap slices of them. Text is stored once; every operation or chunk
// that refers to it holds a slice: a shared reference to the buffer plus a start and an end.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

namespace yerl {

// A reference-counted buffer of fixed capacity that only grows at its end. Bytes once written are
// never moved or changed, so slices may read them from any thread.
class RawBytes {
 public:
  explicit RawBytes(std::size_t capacity);
  RawBytes(const RawBytes&) = delete;
  RawBytes& operator=(const RawBytes&) = delete;

  const std::uint8_t* data() const { return data_.get(); }
  std::size_t len() const { return len_; }
  std::size_t capacity() const { return capacity_; }
  std::size_t room() const { return capacity_ - len_; }
  // Appends `bytes`; requires room() >= bytes.size(). Only the buffer's one writer calls this.
  void append(std::string_view bytes) {
    if (bytes.size() > room()) [[unlikely]]
      no_room();
    if (bytes.empty()) return;
    std::memcpy(data_.get() + len_, bytes.data(), bytes.size());
    len_ += bytes.size();
  }

 private:
  friend class AppendOnlyBytes;
  [[noreturn]] static void no_room();
  [[noreturn]] static void no_room_for_append();
  std::unique_ptr<std::uint8_t[]> data_;
  std::size_t len_ = 0;
  std::size_t capacity_;
};

// Where bytes lie in a buffer, without a reference to it: what a slice that continues there needs
// to grow over them. Good only while something else keeps the buffer (the text store keeps every
// buffer it wrote), so it is never kept.
struct BytesSpot {
  const RawBytes* raw = nullptr;
  std::uint32_t start = 0;
  std::uint32_t end = 0;
  std::uint32_t len() const { return end - start; }
  std::string_view bytes() const {
    return std::string_view(reinterpret_cast<const char*>(raw->data()) + start, len());
  }
};

// The bytes start..end-1 of a shared buffer. Slicing and merging never copy bytes.
class BytesSlice {
 public:
  // An empty slice over a new empty buffer of its own.
  BytesSlice();
  // Requires start <= end <= raw->len().
  BytesSlice(std::shared_ptr<const RawBytes> raw, std::uint32_t start, std::uint32_t end);

  // Copies `bytes` into a new buffer and returns the slice over all of them.
  static BytesSlice from_bytes(std::string_view bytes);

  std::uint32_t start() const { return start_; }
  std::uint32_t end() const { return end_; }
  std::uint32_t len() const { return end_ - start_; }
  bool empty() const { return start_ == end_; }
  std::string_view bytes() const {
    return std::string_view(reinterpret_cast<const char*>(raw_->data()) + start_, len());
  }
  // Whether two slices share one buffer (the same object, not merely equal bytes).
  bool same_buffer(const BytesSlice& other) const { return raw_ == other.raw_; }
  const std::shared_ptr<const RawBytes>& raw() const { return raw_; }

  // The part from..to of this slice (offsets relative to it), over the same buffer. Requires
  // from <= to <= len().
  BytesSlice slice(std::uint32_t from, std::uint32_t to) const {
    if (from > to || to > len()) [[unlikely]]
      bad_slice(from, to);
    return BytesSlice(raw_, start_ + from, start_ + to, Checked{});
  }
  // Narrows this slice to its part from..to (offsets relative to it) in place: slice() without
  // touching the buffer's reference count. Requires from <= to <= len().
  void narrow(std::uint32_t from, std::uint32_t to) {
    if (from > to || to > len()) [[unlikely]]
      bad_slice(from, to);
    end_ = start_ + to;
    start_ += from;
  }
  // Whether `next` continues this slice in the same buffer.
  bool can_merge(const BytesSlice& next) const { return same_buffer(next) && end_ == next.start_; }
  bool can_merge(const BytesSpot& next) const { return raw_.get() == next.raw && end_ == next.start; }
  // Takes `next`'s end as this slice's end. Requires can_merge(next).
  void merge(const BytesSlice& next) {
    if (!can_merge(next)) [[unlikely]]
      merge_failed();
    end_ = next.end_;
  }
  void merge(const BytesSpot& next) {
    if (!can_merge(next)) [[unlikely]]
      merge_failed();
    end_ = next.end;
  }
  BytesSpot spot() const { return BytesSpot{raw_.get(), start_, end_}; }

  // "BytesSlice { data: [..], start: s, end: e }".
  std::string debug_string() const;

 private:
  friend class AppendOnlyBytes;
  // Bounds the caller has already checked.
  struct Checked {};
  BytesSlice(std::shared_ptr<const RawBytes> raw, std::uint32_t start, std::uint32_t end, Checked)
      : raw_(std::move(raw)), start_(start), end_(end) {}
  [[noreturn]] void bad_slice(std::uint32_t from, std::uint32_t to) const;
  [[noreturn]] static void merge_failed();

  std::shared_ptr<const RawBytes> raw_;
  std::uint32_t start_ = 0;
  std::uint32_t end_ = 0;
};

// A growing store of text in append-only buffers. Each append lands whole in one buffer, so the
// slice it returns never spans two; a full buffer is left as it is and a larger one started.
class AppendOnlyBytes {
 public:
  // Appends `bytes` and returns the slice that holds them.
  BytesSlice append(std::string_view bytes);
  // Makes room for `n` more bytes in the current buffer, starting a new one if needed.
  void reserve(std::size_t n) {
    if (!current_ || current_->room() < n) grow(n);
  }
  // Appends into the current buffer, which must have room (see reserve).
  BytesSlice append_reserved(std::string_view bytes) { return slice_of(append_reserved_spot(bytes)); }
  // The same, answering where the bytes landed without taking a reference to the buffer: each
  // reference taken or dropped is a locked instruction, and typing mostly only grows a slice.
  BytesSpot append_reserved_spot(std::string_view bytes) {
    if (!current_ || current_->room() < bytes.size()) [[unlikely]]
      RawBytes::no_room_for_append();
    const auto start = static_cast<std::uint32_t>(current_->len());
    current_->append(bytes);
    return BytesSpot{current_.get(), start, static_cast<std::uint32_t>(current_->len())};
  }
  // The slice over a spot of the current buffer.
  BytesSlice slice_of(const BytesSpot& spot) const {
    if (!current_ || spot.raw != current_.get() || spot.start > spot.end || spot.end > current_->len())
        [[unlikely]]
      spot_elsewhere();
    return BytesSlice(current_, spot.start, spot.end, BytesSlice::Checked{});
  }

 private:
  // Starts a buffer with room for at least `n` bytes.
  void grow(std::size_t n);
  [[noreturn]] static void spot_elsewhere();
  std::shared_ptr<RawBytes> current_;
};

}  // namespace yerl

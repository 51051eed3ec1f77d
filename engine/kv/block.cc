/*
 * Packs sorted key/value entries into the bytes of one table block, reads them back and searches
 * them. BlockBuilder::add lays entries out until one no longer fits, and build hands the buffers
 * to a Block, which encode turns into stored bytes and decode rebuilds. Keys after the first are
 * stored as a prefix length into the first key plus a suffix, so reading any entry needs the first
 * key but never its neighbours. The lookups do no bounds checks of their own: they rely on the
 * layout that add produces and decode verifies.
 */
#include "engine/kv/block.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "engine/kv/format.h"

namespace yerl {

namespace {

constexpr size_t kEntryHeader = 3;          // shared byte and u16 suffix length
constexpr size_t kMaxEntriesArea = 0xFFFF;  // the area stays below 65,536 bytes
constexpr size_t kMaxEntries = 0xFFFF;
constexpr size_t kMaxShared = 255;

// Compares the concatenation of `a1` and `a2` with `b`, bytewise.
int compare_concat(ByteSpan a1, ByteSpan a2, ByteSpan b) {
  // With a1 "ab", a2 "c" and b "abd", the two common bytes tie and "c" against "d" decides, giving
  // a negative result.
  const size_t n = std::min(a1.size(), b.size());
  if (n != 0) {
    if (int c = std::memcmp(a1.data(), b.data(), n); c != 0) return c < 0 ? -1 : 1;
  }
  // b ended inside a1, so the concatenation is longer and sorts after it. Returning here also
  // keeps the subspan below within b.
  if (b.size() < a1.size()) return 1;
  return SharedBytes::compare_bytes(a2, b.subspan(a1.size()));
}

YerlError invalid_bytes() { return YerlError::decode_error("Invalid bytes"); }

}  // namespace

Block Block::normal(SharedBytes data, std::vector<uint16_t> offsets, SharedBytes first_key) {
  Block b;
  b.data_ = std::move(data);
  b.offsets_ = std::move(offsets);
  b.first_key_ = std::move(first_key);
  return b;
}

Block Block::large(SharedBytes key, SharedBytes value) {
  Block b;
  b.is_large_ = true;
  b.first_key_ = std::move(key);
  b.data_ = std::move(value);
  return b;
}

Block::EntryLayout Block::layout(size_t i) const {
  const size_t end = i + 1 < offsets_.size() ? offsets_[i + 1] : data_.size();
  // Entry 0 has no header: its key is the whole first key and its value starts at byte 0.
  if (i == 0) return {first_key_.size(), 0, 0, 0, end};
  const size_t p = offsets_[i];
  const size_t suffix_len = get_u16(data_.data() + p + 1);
  // An entry at offset 10 with a suffix of 4 bytes has its suffix at 13 and its value at 17,
  // running to the next offset or, for the last entry, to the end of data_.
  return {data_[p], p + kEntryHeader, suffix_len, p + kEntryHeader + suffix_len, end};
}

SharedBytes Block::key_at(size_t i) const {
  if (is_large_ || i == 0) return first_key_;
  const EntryLayout e = layout(i);
  std::vector<uint8_t> key(first_key_.data(), first_key_.data() + e.shared);
  key.insert(key.end(), data_.data() + e.suffix_start, data_.data() + e.suffix_start + e.suffix_len);
  return SharedBytes(std::move(key));
}

SharedBytes Block::value_at(size_t i) const {
  if (is_large_) return data_;
  const EntryLayout e = layout(i);
  return data_.slice(e.value_start, e.value_end);
}

int Block::compare_key_at(size_t i, ByteSpan key) const {
  if (is_large_ || i == 0) return SharedBytes::compare_bytes(first_key_, key);
  const EntryLayout e = layout(i);
  return compare_concat(first_key_.view().first(e.shared), data_.view().subspan(e.suffix_start, e.suffix_len),
                        key);
}

size_t Block::seek_ge(ByteSpan key) const {
  size_t lo = 0;
  size_t hi = len();
  // Entries before lo are less than the key and entries from hi on are greater. With keys b, d, f
  // and a search for c, mid 1 lowers hi to 1, mid 0 raises lo to 1, and the answer is 1.
  while (lo < hi) {
    const size_t mid = lo + (hi - lo) / 2;
    const int c = compare_key_at(mid, key);
    if (c == 0) return mid;
    if (c < 0) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return lo;
}

std::ptrdiff_t Block::seek_le(ByteSpan key) const {
  // The first entry greater than the key; the one before it is the answer.
  size_t lo = 0;
  size_t hi = len();
  while (lo < hi) {
    const size_t mid = lo + (hi - lo) / 2;
    if (compare_key_at(mid, key) <= 0) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  // When every entry is greater, lo stays 0 and the result is -1, so the cast to a signed type has
  // to come before the subtraction.
  return static_cast<std::ptrdiff_t>(lo) - 1;
}

CompressionType Block::encode(std::vector<uint8_t>& out, CompressionType requested) const {
  if (encoded_ && encoded_->type == requested) {
    // The kept bytes already end with their checksum, so none is added on this path.
    out.insert(out.end(), encoded_->stored.data(), encoded_->stored.data() + encoded_->stored.size());
    return requested;
  }
  std::vector<uint8_t> plain;
  if (is_large_) {
    plain.assign(data_.data(), data_.data() + data_.size());
  } else {
    plain.reserve(data_.size() + 2 * offsets_.size() + 2);
    plain.assign(data_.data(), data_.data() + data_.size());
    for (uint16_t off : offsets_) put_u16(plain, off);
    put_u16(plain, static_cast<uint16_t>(offsets_.size()));
  }
  const size_t start = out.size();
  CompressionType used = requested;
  // A failed or larger result is cut back to start, which leaves earlier content of out intact,
  // and the plain form is written instead. The caller must keep the returned type, because decode
  // needs it.
  if (!compress(out, plain, requested) || out.size() - start > plain.size()) {
    out.resize(start);
    out.insert(out.end(), plain.begin(), plain.end());
    used = CompressionType::None;
  }
  put_u32(out, table_checksum(ByteSpan(out).subspan(start)));
  return used;
}

vova::Result<Block, YerlError> Block::decode(const SharedBytes& stored, bool is_large,
                                             const SharedBytes& first_key, CompressionType type) {
  if (first_key.empty() || stored.size() < 4) return vova::err(invalid_bytes());
  const ByteSpan body = stored.view().first(stored.size() - 4);
  // A normal block's uncompressed form can never exceed its largest legal layout.
  const size_t limit = is_large ? std::numeric_limits<size_t>::max() : kMaxEntriesArea + 2 * kMaxEntries + 2;
  std::vector<uint8_t> plain;
  VOVA_TRY_VOID(decompress(plain, body, type, limit));

  Block b;
  b.first_key_ = first_key;
  b.encoded_ = Encoded{stored, type};
  if (is_large) {
    b.is_large_ = true;
    b.data_ = SharedBytes(std::move(plain));
    return b;
  }

  if (plain.size() < 2) return vova::err(invalid_bytes());
  const size_t n = get_u16(plain.data() + plain.size() - 2);
  // Checked before the subtraction below, which would otherwise wrap around. For 30 plain bytes
  // and n = 3, the area is 30 - 6 - 2 = 22 bytes.
  if (n == 0 || plain.size() < 2 * n + 2) return vova::err(invalid_bytes());
  const size_t area = plain.size() - 2 * n - 2;
  if (area > kMaxEntriesArea) return vova::err(invalid_bytes());
  b.offsets_.resize(n);
  for (size_t i = 0; i < n; ++i) b.offsets_[i] = get_u16(plain.data() + area + 2 * i);
  if (b.offsets_[0] != 0) return vova::err(invalid_bytes());
  // The loop below starts at entry 1, so the end of entry 0's value is checked here.
  if (n > 1 && b.offsets_[1] > area) return vova::err(invalid_bytes());

  std::vector<uint8_t> prev_key(first_key.data(), first_key.data() + first_key.size());
  std::vector<uint8_t> key;
  for (size_t i = 1; i < n; ++i) {
    const size_t start = b.offsets_[i];
    const size_t end = i + 1 < n ? b.offsets_[i + 1] : area;
    // The order matters: end - start is unsigned and only meaningful once end < start is ruled
    // out.
    if (start < b.offsets_[i - 1] || end < start || end > area || end - start < kEntryHeader) {
      return vova::err(invalid_bytes());
    }
    const size_t shared = plain[start];
    const size_t suffix_len = get_u16(plain.data() + start + 1);
    if (shared > first_key.size() || kEntryHeader + suffix_len > end - start) {
      return vova::err(invalid_bytes());
    }
    key.assign(first_key.data(), first_key.data() + shared);
    key.insert(key.end(), plain.begin() + static_cast<std::ptrdiff_t>(start + kEntryHeader),
               plain.begin() + static_cast<std::ptrdiff_t>(start + kEntryHeader + suffix_len));
    // Strict order rejects duplicates as well, and both binary searches depend on it.
    if (key.empty() || !bytes_less(prev_key, key)) return vova::err(invalid_bytes());
    prev_key.swap(key);
  }
  // Drops the offsets and the count, since layout takes the size of data_ as the end of the last
  // entry.
  plain.resize(area);
  b.data_ = SharedBytes(std::move(plain));
  return b;
}

bool BlockBuilder::add(ByteSpan key, ByteSpan value) {
  // An empty first_key_ marks a builder without entries, so an empty key cannot be stored.
  if (key.empty()) return false;
  if (first_key_.empty()) {
    first_key_.assign(key.begin(), key.end());
    // Only a first entry can make the block large. offsets_ then stays empty, and later calls are
    // refused.
    if (value.size() > kMaxEntriesArea || value.size() > block_size_) {
      is_large_ = true;
    } else {
      offsets_.push_back(0);
    }
    data_.insert(data_.end(), value.begin(), value.end());
    return true;
  }
  if (offsets_.size() > kMaxEntries - 1) return false;

  // Shared bytes with the first key, capped at 255. A key that the first key is a prefix of (or
  // the other way round) shares nothing unless the cap was reached: readers rely on this exact count.
  const size_t limit = std::min(key.size(), first_key_.size());
  // Against first key "abc", "abd" shares 2 bytes, while "abcd" meets no mismatch and shares 0,
  // storing its full key as the suffix.
  size_t shared = 0;
  for (size_t j = 0; j < limit; ++j) {
    if (key[j] != first_key_[j]) {
      shared = j;
      break;
    }
    if (j + 1 == kMaxShared) {
      shared = kMaxShared;
      break;
    }
  }
  const ByteSpan suffix = key.subspan(shared);
  // Keeps each offset and suffix length within a u16. Refusals come before any change to the
  // builder, so the same entry can be offered to a new one.
  if (data_.size() + kEntryHeader + suffix.size() + value.size() > kMaxEntriesArea) return false;
  // With 100 bytes of data, 3 offsets, a 5-byte suffix and a 20-byte value, the estimate is 12 +
  // 100 + 5 + 20 + 3 = 140, which a block size of 139 refuses.
  const size_t estimate =
      (is_large_ ? 0 : 2 * offsets_.size() + 6) + data_.size() + suffix.size() + value.size() + kEntryHeader;
  if (estimate > block_size_) return false;
  // A large block always fails the estimate above: its value alone exceeds the block size.
  if (is_large_) return false;

  offsets_.push_back(static_cast<uint16_t>(data_.size()));
  data_.push_back(static_cast<uint8_t>(shared));
  put_u16(data_, static_cast<uint16_t>(suffix.size()));
  data_.insert(data_.end(), suffix.begin(), suffix.end());
  data_.insert(data_.end(), value.begin(), value.end());
  return true;
}

// Moves the buffers out, so the builder is spent afterwards. The block has no kept encoded form,
// so encode builds its bytes anew.
Block BlockBuilder::build() && {
  SharedBytes key(std::move(first_key_));
  if (is_large_) return Block::large(std::move(key), SharedBytes(std::move(data_)));
  return Block::normal(SharedBytes(std::move(data_)), std::move(offsets_), std::move(key));
}

}  // namespace yerl

/*
 * Makes byte-string keys that sort before, after or between given ones. make and new_jittered
 * choose a byte rule by which bounds are present, then append the terminator and wrap the bytes in
 * a shared, immutable buffer. The byte rules count on that terminator for their ordering, so their
 * raw results are not finished keys. The batch functions apply the same two makers repeatedly by
 * bisection.
 */
#include "engine/tree/fractional_index.h"

#include <algorithm>

#include "engine/codec/hash.h"

namespace yerl {

namespace {

using Key = std::vector<uint8_t>;

const std::shared_ptr<const Key>& default_bytes() {
  // The pointer is never freed, so default keys can still be used while other statics are
  // destroyed at exit.
  static const auto* const bytes = new std::shared_ptr<const Key>(std::make_shared<const Key>(Key{0x80}));
  return *bytes;
}

// The key bytes (without terminator) that make() would end with the terminator.
std::optional<Key> key_between(const FractionalIndex* lower, const FractionalIndex* upper) {
  if (lower && upper) return FractionalIndex::new_between(lower->bytes(), upper->bytes(), 1);
  if (lower) return FractionalIndex::new_after(lower->bytes());
  if (upper) return FractionalIndex::new_before(upper->bytes());
  // Without bounds the key part is empty, and the finished key is the terminator plus any jitter.
  return Key();
}

// Makes the middle key first, then fills the halves on either side of it, appending in ascending
// order; k = 5 splits into 2, the middle and 2. With a jittered maker the random bytes are
// therefore drawn for a middle key before those of its left half, and changing that order changes
// the keys. On failure out may hold some keys already, which the callers discard.
template <class Make>
bool fill(const FractionalIndex* lo, const FractionalIndex* hi, size_t k, std::vector<FractionalIndex>& out,
          const Make& make) {
  if (k == 0) return true;
  std::optional<FractionalIndex> mid = make(lo, hi);
  if (!mid) return false;
  if (k == 1) {
    out.push_back(*mid);
    return true;
  }
  const size_t left = k / 2;
  if (!fill(lo, &*mid, left, out, make)) return false;
  out.push_back(*mid);
  const size_t right = k - left - 1;
  return right == 0 || fill(&*mid, hi, right, out, make);
}

}  // namespace

FractionalIndex::FractionalIndex() : bytes_(default_bytes()) {}

FractionalIndex FractionalIndex::from_vec(std::vector<uint8_t> bytes) {
  return FractionalIndex(std::make_shared<const Key>(std::move(bytes)));
}

// Leading zeros are kept, since nothing smaller fits there. A first non-zero byte up to 0x80 is
// lowered by one: {0x00, 0x80} gives {0x00, 0x7F}. A larger byte is dropped, because the
// terminator that takes its place is already smaller: {0xC0} gives an empty key part, finished as
// 0x80.
std::optional<Key> FractionalIndex::new_before(std::span<const uint8_t> bytes) {
  for (size_t i = 0; i < bytes.size(); ++i) {
    const uint8_t x = bytes[i];
    if (x == 0) continue;
    Key out(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(i));
    if (x <= 128) out.push_back(static_cast<uint8_t>(x - 1));
    return out;
  }
  return std::nullopt;
}

// Mirror of new_before: bytes of 255 are kept, a byte from 0x80 up is raised by one, and a smaller
// byte gives way to the terminator. {0x80} gives {0x81}, while {0x7F, 0x80} gives an empty key
// part, finished as 0x80.
std::optional<Key> FractionalIndex::new_after(std::span<const uint8_t> bytes) {
  for (size_t i = 0; i < bytes.size(); ++i) {
    const uint8_t x = bytes[i];
    if (x == 255) continue;
    Key out(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(i));
    if (x >= 128) out.push_back(static_cast<uint8_t>(x + 1));
    return out;
  }
  return std::nullopt;
}

std::optional<Key> FractionalIndex::new_between(std::span<const uint8_t> a, std::span<const uint8_t> b,
                                                size_t reserve) {
  const size_t m = std::min(a.size(), b.size());
  // Keys made here are never empty; an empty one (only through from_vec) has no key next to it.
  if (m == 0) return std::nullopt;
  auto join = [reserve](std::span<const uint8_t> prefix, std::optional<Key> suffix) -> std::optional<Key> {
    if (!suffix) return std::nullopt;
    Key out;
    out.reserve(prefix.size() + suffix->size() + reserve);
    out.insert(out.end(), prefix.begin(), prefix.end());
    out.insert(out.end(), suffix->begin(), suffix->end());
    return out;
  };
  // Stops before the shorter key's last byte, which the length cases below handle.
  for (size_t i = 0; i + 1 < m; ++i) {
    const int d = static_cast<int>(b[i]) - static_cast<int>(a[i]);
    // There is room at this byte: 0x10 and 0x13 differ by 3 and give 0x11.
    if (d > 1) {
      Key out;
      out.reserve(i + 1 + reserve);
      out.insert(out.end(), a.begin(), a.begin() + static_cast<std::ptrdiff_t>(i));
      out.push_back(static_cast<uint8_t>(a[i] + d / 2));
      return out;
    }
    // Adjacent bytes leave no value between, so the key keeps a's byte, which already puts it
    // below b, and only has to sort after the rest of a. {0x7F, 0x80} and {0x80, 0x80} give {0x7F,
    // 0x81}.
    if (d == 1) {
      if (std::optional<Key> found = join(a.first(i + 1), new_after(a.subspan(i + 1)))) return found;
      return any_between(a, b, reserve);
    }
    if (d < 0) return std::nullopt;
  }
  // The rules above read the shorter key's last byte as its terminator; a jittered key ends in a
  // random byte instead, and keys of one length differing only there are common. What they find
  // stays as it was (stored keys were made by them); where they find none, any key between.
  std::optional<Key> found;
  // {0x7F, 0x80} and {0x80} give {0x7F, 0x81}, below 0x80 by its first byte; the other way round,
  // {0x80} and {0x81, 0x80} give {0x81, 0x7F}.
  if (a.size() > b.size()) {
    if (a[m - 1] < 128) found = join(a.first(m), new_after(a.subspan(m)));
  } else if (a.size() < b.size()) {
    if (b[m - 1] >= 128) found = join(b.first(m), new_before(b.subspan(m)));
  }
  return found ? found : any_between(a, b, reserve);
}

std::optional<Key> FractionalIndex::any_between(std::span<const uint8_t> a, std::span<const uint8_t> b,
                                                size_t reserve) {
  const size_t m = std::min(a.size(), b.size());
  size_t i = 0;
  while (i < m && a[i] == b[i]) ++i;
  Key out;
  out.reserve(std::max(a.size(), b.size()) + 1 + reserve);
  // One key is a prefix of the other. If b is the longer, a is extended by something below b's
  // extra bytes: {0x80} and {0x80, 0x05} give {0x80, 0x04}.
  if (i == m) {
    // b below or equal to a, or a followed by nothing but zero bytes: nothing sorts between.
    if (b.size() <= a.size()) return std::nullopt;
    std::optional<Key> below = new_before(b.subspan(i));
    if (!below) return std::nullopt;
    out.assign(a.begin(), a.end());
    out.insert(out.end(), below->begin(), below->end());
    return out;
  }
  if (a[i] > b[i]) return std::nullopt;
  if (b[i] - a[i] > 1) {
    out.assign(a.begin(), a.begin() + static_cast<std::ptrdiff_t>(i));
    out.push_back(static_cast<uint8_t>(a[i] + (b[i] - a[i]) / 2));
    return out;
  }
  // The next byte up at i is b's own: above a's rest, or a whole, which the terminator extends.
  out.assign(a.begin(), a.begin() + static_cast<std::ptrdiff_t>(i + 1));
  // {0x80, 0x10} and {0x81} give {0x80}, which the terminator lifts above a. If a's rest is empty
  // or all 255, the whole of a is kept and the terminator makes it longer, hence greater.
  if (std::optional<Key> above = new_after(a.subspan(i + 1)))
    out.insert(out.end(), above->begin(), above->end());
  else
    out.assign(a.begin(), a.end());
  return out;
}

std::optional<FractionalIndex> FractionalIndex::make(const FractionalIndex* lower,
                                                     const FractionalIndex* upper) {
  if (!lower && !upper) return FractionalIndex();
  std::optional<Key> key = key_between(lower, upper);
  if (!key) return std::nullopt;
  key->push_back(kTerminator);
  return from_vec(std::move(*key));
}

std::optional<FractionalIndex> FractionalIndex::new_jittered(const FractionalIndex* lower,
                                                             const FractionalIndex* upper,
                                                             const RandomSource& rng, uint8_t jitter) {
  // Unlike make, this has no shortcut to the shared default key, since even a key without bounds
  // gets its own jitter.
  std::optional<Key> key = key_between(lower, upper);
  if (!key) return std::nullopt;
  key->reserve(key->size() + 1 + jitter);
  key->push_back(kTerminator);
  for (unsigned i = 0; i < jitter; ++i) key->push_back(static_cast<uint8_t>(rng() & 0xFF));
  return from_vec(std::move(*key));
}

std::optional<std::vector<FractionalIndex>> FractionalIndex::generate_n_evenly(const FractionalIndex* lower,
                                                                               const FractionalIndex* upper,
                                                                               size_t n) {
  std::vector<FractionalIndex> out;
  if (n == 0) return out;
  // Checked once up front, and only after n = 0, which gives an empty list whatever the bounds
  // are.
  if (lower && upper && *lower >= *upper) return std::nullopt;
  out.reserve(n);
  if (!fill(lower, upper, n, out, &FractionalIndex::make)) return std::nullopt;
  return out;
}

std::optional<std::vector<FractionalIndex>> FractionalIndex::generate_n_evenly_jittered(
    const FractionalIndex* lower, const FractionalIndex* upper, size_t n, const RandomSource& rng,
    uint8_t jitter) {
  std::vector<FractionalIndex> out;
  if (n == 0) return out;
  if (lower && upper && *lower >= *upper) return std::nullopt;
  out.reserve(n);
  auto make = [&](const FractionalIndex* lo, const FractionalIndex* hi) {
    return new_jittered(lo, hi, rng, jitter);
  };
  if (!fill(lower, upper, n, out, make)) return std::nullopt;
  return out;
}

std::string FractionalIndex::to_string() const {
  static const char* const kHex = "0123456789ABCDEF";
  std::string out;
  out.reserve(bytes_->size() * 2);
  for (uint8_t b : *bytes_) {
    // High digit first; as the digits ascend in ASCII too, the text sorts in the same order as the
    // keys.
    out.push_back(kHex[b >> 4]);
    out.push_back(kHex[b & 0xF]);
  }
  return out;
}

std::strong_ordering operator<=>(const FractionalIndex& a, const FractionalIndex& b) {
  return std::lexicographical_compare_three_way(a.bytes().begin(), a.bytes().end(), b.bytes().begin(),
                                                b.bytes().end());
}

}  // namespace yerl

// Hashes the bytes and not the buffer's address, so equal keys held in different buffers get the
// same hash.
size_t std::hash<yerl::FractionalIndex>::operator()(const yerl::FractionalIndex& f) const noexcept {
  yerl::Hasher h;
  h.write_bytes(f.bytes().data(), f.bytes().size());
  return h.finish();
}

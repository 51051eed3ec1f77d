#include "engine/base/internal_string.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

#include "engine/base/probed_erase.h"

namespace yerl {

static_assert(std::endian::native == std::endian::little,
              "the handle's tag bit is the lowest bit of the pointer's first byte");

struct InternalStringData {
  std::atomic<uint64_t> refs;
  uint64_t size;
  // The text follows the header in the same allocation.
  std::string_view text() const noexcept { return {reinterpret_cast<const char*>(this + 1), size}; }
};

namespace {

// The set's slots keep the low bits of an entry's pointer for a few bits of its hash.
static_assert(__STDCPP_DEFAULT_NEW_ALIGNMENT__ >= 16 && alignof(InternalStringData) <= 16);
constexpr uintptr_t kTagMask = 15;

size_t hash_text(std::string_view s) noexcept { return std::hash<std::string_view>{}(s); }
uintptr_t tag_of(size_t hash) noexcept { return (hash >> 57) & kTagMask; }

InternalStringData* make_entry(std::string_view text) {
  void* raw = ::operator new(sizeof(InternalStringData) + text.size());
  auto* d = new (raw) InternalStringData{{2}, text.size()};
  if (!text.empty()) std::memcpy(reinterpret_cast<char*>(d + 1), text.data(), text.size());
  return d;
}

void unref(InternalStringData* d) noexcept {
  if (d->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) {
    d->~InternalStringData();
    ::operator delete(d);
  }
}

// An open-addressing set of entries by text, probed linearly. A process interns a name per record
// of a large document, so a slot is one word rather than a node and a bucket.
class EntrySet {
 public:
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  // Entries plus the free slots the table takes before it grows.
  size_t capacity() const { return slots_.size() / 8 * 7; }

  InternalStringData* find(std::string_view text) const {
    if (slots_.empty()) return nullptr;
    const size_t hash = hash_text(text);
    const uintptr_t tag = tag_of(hash);
    for (size_t i = hash & mask(); slots_[i] != 0; i = (i + 1) & mask()) {
      if ((slots_[i] & kTagMask) != tag) continue;
      InternalStringData* d = entry(slots_[i]);
      if (d->text() == text) return d;
    }
    return nullptr;
  }
  // Requires no entry with the same text.
  void insert(InternalStringData* d) {
    if (size_ + 1 > capacity()) rehash(std::max<size_t>(16, slots_.size() * 2));
    place(d);
    ++size_;
  }
  // Removes `d` itself; false when the set does not hold it.
  bool erase(InternalStringData* d) {
    if (slots_.empty()) return false;
    const size_t hash = hash_text(d->text());
    for (size_t i = hash & mask(); slots_[i] != 0; i = (i + 1) & mask()) {
      if (entry(slots_[i]) == d) {
        erase_at(i);
        return true;
      }
    }
    return false;
  }
  // Removes every entry `drop` picks, handing each to it; answers how many.
  template <class Drop>
  size_t erase_if(Drop drop) {
    std::vector<InternalStringData*> kept;
    size_t removed = 0;
    for (uintptr_t slot : slots_) {
      if (slot == 0) continue;
      if (drop(entry(slot))) {
        ++removed;
      } else {
        kept.push_back(entry(slot));
      }
    }
    if (removed == 0) return 0;
    std::fill(slots_.begin(), slots_.end(), 0);
    for (InternalStringData* d : kept) place(d);
    size_ = kept.size();
    return removed;
  }
  // The smallest table that holds the entries.
  void shrink_to_fit() {
    size_t n = 16;
    while (n / 8 * 7 < size_) n *= 2;
    if (size_ == 0) n = 0;
    if (n < slots_.size()) rehash(n);
  }

 private:
  static InternalStringData* entry(uintptr_t slot) {
    return reinterpret_cast<InternalStringData*>(slot & ~kTagMask);
  }
  size_t mask() const { return slots_.size() - 1; }

  void place(InternalStringData* d) {
    const size_t hash = hash_text(d->text());
    size_t i = hash & mask();
    while (slots_[i] != 0) i = (i + 1) & mask();
    slots_[i] = reinterpret_cast<uintptr_t>(d) | tag_of(hash);
  }
  void rehash(size_t n) {
    std::vector<uintptr_t> old(n, 0);
    old.swap(slots_);
    for (uintptr_t slot : old)
      if (slot != 0) place(entry(slot));
  }
  void erase_at(size_t i) {
    erase_probed(slots_, i, [this](uintptr_t slot) { return hash_text(entry(slot)->text()) & mask(); });
    --size_;
  }

  std::vector<uintptr_t> slots_;  // empty, or a power of two of slots; 0 marks a free one
  size_t size_ = 0;
};

struct Interner {
  std::mutex mu;
  EntrySet set;
  uint64_t sweep_threshold = 65536;

  size_t capacity() const { return set.capacity(); }
  void shrink_to_fit() { set.shrink_to_fit(); }

  // Drops every entry only the set still holds; the threshold doubles so sweeps stay amortised.
  void sweep() {
    const size_t removed = set.erase_if([](InternalStringData* d) {
      if (d->refs.load(std::memory_order_acquire) > 1) return false;
      unref(d);
      return true;
    });
    if (removed > set.size() / 2) shrink_to_fit();
    sweep_threshold *= 2;
  }
};

// Created on first use and never destroyed: handles may be released during static destruction.
Interner& interner() {
  static Interner* const instance = new Interner();
  return *instance;
}

}  // namespace

InternalString get_or_init_internalized_string(std::string_view text) {
  Interner& in = interner();
  InternalStringData* entry = nullptr;
  {
    std::lock_guard lock(in.mu);
    if (!in.set.empty()) {
      entry = in.set.find(text);
      if (entry != nullptr) entry->refs.fetch_add(1, std::memory_order_relaxed);
    }
    if (entry == nullptr) {
      entry = make_entry(text);
      in.set.insert(entry);
      if (in.capacity() >= in.sweep_threshold) in.sweep();
    }
  }
  InternalString out;
  static_assert(sizeof(entry) == 8);
  // The default handle is inline and owns nothing, so overwriting its bytes leaks nothing.
  std::memcpy(reinterpret_cast<unsigned char*>(&out), &entry, sizeof(entry));
  return out;
}

size_t interned_string_count() {
  Interner& in = interner();
  std::lock_guard lock(in.mu);
  return in.set.size();
}

InternalString::InternalString() noexcept {
  std::memset(raw_, 0, sizeof(raw_));
  raw_[0] = 1;
}

InternalString::InternalString(std::string_view text) {
  if (text.size() <= kInlineCapacity) {
    std::memset(raw_, 0, sizeof(raw_));
    raw_[0] = static_cast<unsigned char>(1u | (text.size() << 4));
    if (!text.empty()) std::memcpy(raw_ + 1, text.data(), text.size());
  } else {
    InternalString interned = get_or_init_internalized_string(text);
    std::memcpy(raw_, interned.raw_, sizeof(raw_));
    std::memset(interned.raw_, 0, sizeof(raw_));
    interned.raw_[0] = 1;
  }
}

InternalString::InternalString(const InternalString& other) noexcept {
  std::memcpy(raw_, other.raw_, sizeof(raw_));
  if (!is_inline()) data()->refs.fetch_add(1, std::memory_order_relaxed);
}

InternalString::InternalString(InternalString&& other) noexcept {
  std::memcpy(raw_, other.raw_, sizeof(raw_));
  std::memset(other.raw_, 0, sizeof(raw_));
  other.raw_[0] = 1;
}

InternalString& InternalString::operator=(const InternalString& other) noexcept {
  if (this != &other) {
    InternalString copy(other);
    *this = std::move(copy);
  }
  return *this;
}

InternalString& InternalString::operator=(InternalString&& other) noexcept {
  if (this != &other) {
    release();
    std::memcpy(raw_, other.raw_, sizeof(raw_));
    std::memset(other.raw_, 0, sizeof(raw_));
    other.raw_[0] = 1;
  }
  return *this;
}

InternalString::~InternalString() { release(); }

InternalStringData* InternalString::data() const noexcept {
  InternalStringData* d;
  std::memcpy(&d, raw_, sizeof(d));
  return d;
}

std::string_view InternalString::as_str() const noexcept {
  if (is_inline()) return std::string_view(reinterpret_cast<const char*>(raw_ + 1), raw_[0] >> 4);
  return data()->text();
}

void InternalString::release() noexcept {
  if (is_inline()) return;
  InternalStringData* d = data();
  // Two references means this handle and the set: the text is about to become unused, so take it
  // out of the set now. The count is read without the lock; if another thread copies the handle
  // meanwhile the entry merely leaves the set early, and a later intern makes a second entry.
  if (d->refs.load(std::memory_order_acquire) == 2) {
    d->refs.fetch_add(1, std::memory_order_relaxed);
    Interner& in = interner();
    {
      std::lock_guard lock(in.mu);
      InternalStringData* held = in.set.find(d->text());
      if (held != nullptr) {
        in.set.erase(held);
        unref(held);
        size_t cap = in.capacity();
        if (cap >= 129 && in.set.size() < cap / 2) in.shrink_to_fit();
      }
    }
    unref(d);
  }
  unref(d);
  std::memset(raw_, 0, sizeof(raw_));
  raw_[0] = 1;
}

std::string quote_debug(std::string_view text) {
  static const char* const kHex = "0123456789abcdef";
  std::string out = "\"";
  for (unsigned char c : text) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\0':
        out += "\\0";
        break;
      default:
        if (c < 0x20 || c == 0x7f) {
          out += "\\u{";
          if (c >= 0x10) out += kHex[c >> 4];
          out += kHex[c & 0xf];
          out += '}';
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
  return out;
}

std::string debug_string(const InternalString& s) {
  return "InternalString(" + quote_debug(s.as_str()) + ")";
}

}  // namespace yerl

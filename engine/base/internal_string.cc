#include "engine/base/internal_string.h"

#include <bit>
#include <cstring>
#include <mutex>
#include <unordered_set>

namespace yerl {

static_assert(std::endian::native == std::endian::little,
              "the handle's tag bit is the lowest bit of the pointer's first byte");

namespace {

struct TextHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
  size_t operator()(const InternalStringData* d) const noexcept { return (*this)(std::string_view(d->text)); }
};

struct TextEq {
  using is_transparent = void;
  static std::string_view view(std::string_view s) { return s; }
  static std::string_view view(const InternalStringData* d) { return d->text; }
  template <class A, class B>
  bool operator()(const A& a, const B& b) const noexcept {
    return view(a) == view(b);
  }
};

void unref(InternalStringData* d) noexcept {
  if (d->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete d;
}

struct Interner {
  std::mutex mu;
  std::unordered_set<InternalStringData*, TextHash, TextEq> set;
  uint64_t sweep_threshold = 65536;

  // Entries plus the free slots the table takes before it grows.
  size_t capacity() const {
    return static_cast<size_t>(static_cast<double>(set.bucket_count()) * set.max_load_factor());
  }
  void shrink_to_fit() { set.rehash(0); }

  // Drops every entry only the set still holds; the threshold doubles so sweeps stay amortised.
  void sweep() {
    size_t removed = 0;
    for (auto it = set.begin(); it != set.end();) {
      InternalStringData* d = *it;
      if (d->refs.load(std::memory_order_acquire) <= 1) {
        it = set.erase(it);
        unref(d);
        ++removed;
      } else {
        ++it;
      }
    }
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
      auto it = in.set.find(text);
      if (it != in.set.end()) {
        entry = *it;
        entry->refs.fetch_add(1, std::memory_order_relaxed);
      }
    }
    if (entry == nullptr) {
      entry = new InternalStringData{{2}, std::string(text)};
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
  return data()->text;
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
      auto it = in.set.find(std::string_view(d->text));
      if (it != in.set.end()) {
        InternalStringData* held = *it;
        in.set.erase(it);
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

// InternalString: the engine's text for names that recur (map keys, root names, style keys).
// Up to 7 bytes live inside the 8-byte handle; longer texts are held once per process by a shared
// interner and reference-counted, and leave it when their last handle goes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace yerl {

// One interned text, its count and its bytes in one allocation. The interner's own set holds one
// reference like any other holder.
struct InternalStringData;

class InternalString {
 public:
  static constexpr size_t kInlineCapacity = 7;

  // The empty text (inline).
  InternalString() noexcept;
  // Texts of at most 7 bytes stay inline (no lock, no allocation); longer ones are interned.
  InternalString(std::string_view text);  // NOLINT: names convert implicitly, like strings do.
  InternalString(const char* text) : InternalString(std::string_view(text)) {}
  InternalString(const std::string& text) : InternalString(std::string_view(text)) {}

  InternalString(const InternalString& other) noexcept;
  InternalString(InternalString&& other) noexcept;
  InternalString& operator=(const InternalString& other) noexcept;
  InternalString& operator=(InternalString&& other) noexcept;
  ~InternalString();

  // Same as the converting constructor; named for call sites that want to say so.
  static InternalString intern(std::string_view text) { return InternalString(text); }

  std::string_view as_str() const noexcept;
  operator std::string_view() const noexcept { return as_str(); }
  size_t size() const noexcept { return as_str().size(); }
  bool empty() const noexcept { return size() == 0; }
  bool is_inline() const noexcept { return (raw_[0] & 1u) != 0; }

  // Equality and ordering are by bytes; whether a handle is inline plays no part.
  friend bool operator==(const InternalString& a, const InternalString& b) noexcept {
    return a.as_str() == b.as_str();
  }
  friend auto operator<=>(const InternalString& a, const InternalString& b) noexcept {
    return a.as_str() <=> b.as_str();
  }
  // Comparing with plain text never interns it.
  friend bool operator==(const InternalString& a, std::string_view b) noexcept { return a.as_str() == b; }
  friend bool operator==(const InternalString& a, const char* b) noexcept { return a.as_str() == b; }
  friend bool operator==(const InternalString& a, const std::string& b) noexcept { return a.as_str() == b; }

 private:
  InternalStringData* data() const noexcept;
  void release() noexcept;

  // Inline: byte 0 holds 1 | (length << 4), bytes 1..7 the text. Interned: the entry's pointer,
  // whose lowest bit is 0 by alignment.
  alignas(8) unsigned char raw_[8];
};

// Interns a text longer than 7 bytes: the one live entry with this text, or a new one.
InternalString get_or_init_internalized_string(std::string_view text);

// "InternalString(\"...\")" with the text as an escaped, quoted literal.
std::string debug_string(const InternalString& s);

// Quotes a text as a string literal with the usual escapes (\", \\, \n, \r, \t, \0, \u{..}).
std::string quote_debug(std::string_view text);

// Number of entries the interner holds now; for tests of its sweeping.
size_t interned_string_count();

}  // namespace yerl

// Hashes exactly as the plain text does (yerl::hash_str), so sets of names can be probed with a
// string_view.
template <>
struct std::hash<yerl::InternalString> {
  size_t operator()(const yerl::InternalString& s) const noexcept;
};

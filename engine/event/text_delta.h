// The text delta of text events: inserted text as StringSlices, lengths in Unicode scalar values,
// each item carrying the styles (name to value) that it sets.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>

#include "engine/base/internal_string.h"
#include "engine/base/value.h"
#include "engine/delta/delta_rope.h"
#include "engine/ds/string_slice.h"

namespace yerl {

// Styles set on a stretch of text. A null value removes the style.
struct TextMeta {
  std::map<InternalString, YerlValue> styles;

  bool empty() const { return styles.empty(); }
  // A later retain's styles win over the ones this item already carries.
  void compose(const TextMeta& retain) {
    for (const auto& [key, value] : retain.styles) styles.insert_or_assign(key, value);
  }
  friend bool operator==(const TextMeta&, const TextMeta&) = default;
};

// Byte offset of the scalar value at `at` in valid UTF-8 (the end when at >= its length).
size_t utf8_offset_of_unicode(std::string_view utf8, uint64_t at);

// Slices of the shared buffer stay slices when cut or rejoined, and an owned string grows in
// place, so building or cutting a delta does not copy its text again at every step.
template <>
struct DeltaValue<StringSlice> {
  using V = StringSlice;
  static uint64_t length(const V& v) { return v.len_unicode(); }
  static V empty() { return V(); }
  static bool can_join(const V&, const V&) { return true; }
  static void join_right(V& a, V&& b) {
    if (a.try_merge_right(b)) return;
    if (std::string* own = a.owned()) {
      own->append(b.as_str());
    } else {
      a = V(std::string(a.as_str()) + std::string(b.as_str()));
    }
  }
  static void join_left(V& a, V&& b) {
    if (a.try_merge_left(b)) return;
    if (std::string* own = a.owned()) {
      own->insert(0, b.as_str());
    } else {
      a = V(std::string(b.as_str()) + std::string(a.as_str()));
    }
  }
  static bool try_insert(V& a, uint64_t at, V& b) {
    std::string_view s = a.as_str();
    if (at > count_unicode(s)) return false;
    size_t cut = utf8_offset_of_unicode(s, at);
    if (std::string* own = a.owned()) {
      own->insert(cut, b.as_str());
    } else {
      a = V(std::string(s.substr(0, cut)) + std::string(b.as_str()) + std::string(s.substr(cut)));
    }
    b = V();
    return true;
  }
  static V split(V& a, uint64_t at) {
    std::string_view s = a.as_str();
    size_t cut = utf8_offset_of_unicode(s, at);
    if (const BytesSlice* bytes = a.bytes_slice()) {
      const BytesSlice whole = *bytes;
      V right(whole.slice(static_cast<uint32_t>(cut), whole.len()));
      a = V(whole.slice(0, static_cast<uint32_t>(cut)));
      return right;
    }
    std::string* own = a.owned();
    V right(own->substr(cut));
    own->resize(cut);
    return right;
  }
};

using EventTextDelta = DeltaRope<StringSlice, TextMeta>;

}  // namespace yerl

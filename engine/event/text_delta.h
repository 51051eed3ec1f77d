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
// place, so building or cutting a delta does not copy its text again at every step. Two texts
// join only when that costs no copy: slices that meet in one buffer, or an owned string whose
// spare capacity holds the other's bytes.
template <>
struct DeltaValue<StringSlice> {
  using V = StringSlice;
  // Pushed items follow the text rules: retains go through push_retain, items that cover nothing
  // are dropped.
  static constexpr bool kPushDropsEmpty = true;
  static uint64_t length(const V& v) { return v.len_unicode(); }
  // The value of a pure delete: an owned string with room for a little text.
  static V empty() {
    std::string room;
    room.reserve(32);
    return V(std::move(room));
  }
  static bool has_room(const V& a, const V& b) {
    const std::string* own = a.owned();
    return own && own->capacity() >= own->size() + b.len_bytes();
  }
  static bool can_join(const V& a, const V& b) {
    const BytesSlice* x = a.bytes_slice();
    const BytesSlice* y = b.bytes_slice();
    if (x || y) return x && y && x->can_merge(*y);
    return has_room(a, b);
  }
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
  // Only an owned string with room takes text inside it; a slice hands it back.
  static bool try_insert(V& a, uint64_t at, V& b) {
    if (!has_room(a, b)) return false;
    std::string* own = a.owned();
    if (at > count_unicode(*own)) return false;
    own->insert(utf8_offset_of_unicode(*own, at), b.as_str());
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

// DeltaItem: one step of a sequence change read from left to right, and the hooks by which the
// generic B-tree keeps items of a delta rope joined, cut and summed.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>

#include "engine/base/error.h"
#include "engine/ds/array_vec.h"

namespace yerl {

// What a delta needs of its inserted content, specialised per value type:
//   static uint64_t length(const V&);
//   static V empty();                                 // the value of a pure delete
//   static bool can_join(const V& a, const V& b);     // a followed by b may become one value
//   static void join_right(V& a, V&& b);              // a takes b after its own content
//   static void join_left(V& a, V&& b);               // a takes b in front of its own content
//   static bool try_insert(V& a, uint64_t at, V& b);  // b's content inside a at `at`; true if taken
//   static V split(V& a, uint64_t at);                // 0 < at < length; a keeps [0, at)
// The attribute type needs ==, a default (empty) value, `bool empty() const` and
// `void compose(const Attr& retain_attr)`.
template <class V>
struct DeltaValue;

// Up to N values held inline; two values join while the total fits.
template <class T, std::size_t N>
struct DeltaValue<ArrayVec<T, N>> {
  using V = ArrayVec<T, N>;
  static std::uint64_t length(const V& v) { return v.size(); }
  static V empty() { return V{}; }
  static bool can_join(const V& a, const V& b) { return a.size() + b.size() <= N; }
  static void join_right(V& a, V&& b) {
    if (!can_join(a, b)) internal_error("internal error: entered unreachable code");
    for (T& x : b) a.push_back(std::move(x));
  }
  static void join_left(V& a, V&& b) {
    if (!can_join(a, b)) internal_error("internal error: entered unreachable code");
    for (std::size_t i = 0; i < b.size(); ++i) a.insert(i, std::move(b[i]));
  }
  static bool try_insert(V& a, std::uint64_t at, V& b) {
    if (at > a.size() || !can_join(a, b)) return false;
    for (std::size_t i = 0; i < b.size(); ++i) a.insert(at + i, std::move(b[i]));
    b.clear();
    return true;
  }
  static V split(V& a, std::uint64_t at) {
    if (at > a.size()) internal_error("internal error: entered unreachable code");
    V right;
    for (std::size_t i = at; i < a.size(); ++i) right.push_back(std::move(a[i]));
    a.truncate(at);
    return right;
  }
};

// The attribute of a list delta item: whether it comes from a move.
struct ListDeltaMeta {
  bool from_move = false;

  bool empty() const { return !from_move; }
  void compose(const ListDeltaMeta& retain) { from_move = from_move || retain.from_move; }
  friend bool operator==(const ListDeltaMeta&, const ListDeltaMeta&) = default;
};

template <class V, class Attr>
struct DeltaItem {
  enum class Kind : std::uint8_t { Retain, Replace };

  Kind kind = Kind::Retain;
  std::uint64_t len = 0;  // Retain: source elements kept
  V value{};              // Replace: inserted content, possibly empty
  Attr attr{};
  std::uint64_t del = 0;  // Replace: source elements deleted after the insertion

  static DeltaItem retain(std::uint64_t len, Attr attr = {}) {
    return DeltaItem{Kind::Retain, len, DeltaValue<V>::empty(), std::move(attr), 0};
  }
  static DeltaItem replace(V value, Attr attr = {}, std::uint64_t del = 0) {
    return DeltaItem{Kind::Replace, 0, std::move(value), std::move(attr), del};
  }
  static DeltaItem insert(V value, Attr attr = {}) { return replace(std::move(value), std::move(attr), 0); }
  static DeltaItem remove(std::uint64_t del) { return replace(DeltaValue<V>::empty(), {}, del); }

  bool is_retain() const { return kind == Kind::Retain; }
  bool is_replace() const { return kind == Kind::Replace; }
  std::uint64_t value_len() const { return is_replace() ? DeltaValue<V>::length(value) : 0; }
  // Elements the item occupies in the sequence after the delta is applied.
  std::uint64_t data_len() const { return is_retain() ? len : value_len(); }
  // The item's length as a run: retained, or inserted plus deleted.
  std::uint64_t rle_len() const { return is_retain() ? len : value_len() + del; }
  bool covers_nothing() const { return rle_len() == 0; }

  friend bool operator==(const DeltaItem& a, const DeltaItem& b) {
    if (a.kind != b.kind || !(a.attr == b.attr)) return false;
    return a.is_retain() ? a.len == b.len : (a.del == b.del && a.value == b.value);
  }
};

// The cache of a delta rope's tree: summed data lengths and item lengths.
struct Len {
  std::uint64_t data_len = 0;
  std::uint64_t delta_len = 0;
  friend bool operator==(const Len&, const Len&) = default;
};

struct LenDiff {
  std::int64_t data_len = 0;
  std::int64_t delta_len = 0;
};

template <class V, class Attr>
struct DeltaTreeTrait {
  using Elem = DeltaItem<V, Attr>;
  using Cache = Len;
  using CacheDiff = LenDiff;
  using Value = DeltaValue<V>;

  static std::uint64_t rle_len(const Elem& e) { return e.rle_len(); }
  static Len elem_cache(const Elem& e) { return Len{e.data_len(), e.rle_len()}; }
  static void add_cache(Len& into, const Len& c) {
    into.data_len += c.data_len;
    into.delta_len += c.delta_len;
  }
  static LenDiff cache_diff(const Len& old, const Len& now) {
    return LenDiff{static_cast<std::int64_t>(now.data_len - old.data_len),
                   static_cast<std::int64_t>(now.delta_len - old.delta_len)};
  }
  static void apply_diff(Len& c, const LenDiff& d) {
    c.data_len += static_cast<std::uint64_t>(d.data_len);
    c.delta_len += static_cast<std::uint64_t>(d.delta_len);
  }
  static std::uint64_t cache_len(const Len& c) { return c.data_len; }

  static bool can_merge(const Elem& a, const Elem& b) {
    if (a.kind != b.kind || !(a.attr == b.attr)) return false;
    return a.is_retain() || Value::can_join(a.value, b.value);
  }
  static void merge_right(Elem& a, Elem&& b) {
    if (a.kind != b.kind) internal_error("internal error: entered unreachable code");
    if (a.is_retain()) {
      a.len += b.len;
      return;
    }
    Value::join_right(a.value, std::move(b.value));
    a.del += b.del;
  }
  static void merge_left(Elem& a, Elem&& b) {
    if (a.kind != b.kind) internal_error("internal error: entered unreachable code");
    if (a.is_retain()) {
      a.len += b.len;
      return;
    }
    Value::join_left(a.value, std::move(b.value));
    a.del += b.del;
  }
  static bool try_insert(Elem& a, std::uint64_t at, Elem& b) {
    if (a.kind != b.kind) return false;
    if (a.is_retain()) {
      if (!(a.attr == b.attr)) return false;
      a.len += b.len;
      return true;
    }
    if (a.value_len() == 0 && b.value_len() == 0) {
      a.del += b.del;
      return true;
    }
    if (!(a.attr == b.attr) || at > a.value_len()) return false;
    if (!Value::try_insert(a.value, at, b.value)) return false;
    a.del += b.del;
    return true;
  }
  // Cutting inside the inserted content gives all deletes to the right part; cutting inside the
  // deletes leaves a pure delete with the default attribute on the right.
  static Elem split(Elem& a, std::uint64_t at) {
    if (a.is_retain()) {
      Elem right = Elem::retain(a.len - at, a.attr);
      a.len = at;
      return right;
    }
    std::uint64_t w = a.value_len();
    if (at < w) {
      Elem right = Elem::replace(Value::split(a.value, at), a.attr, a.del);
      a.del = 0;
      return right;
    }
    std::uint64_t kept = at - w;
    Elem right = Elem::remove(a.del - kept);
    a.del = kept;
    return right;
  }
  static std::string describe(const Elem& e) {
    if (e.is_retain()) return "Retain { len: " + std::to_string(e.len) + " }";
    return "Replace { value_len: " + std::to_string(e.value_len()) + ", delete: " + std::to_string(e.del) +
           " }";
  }
};

}  // namespace yerl

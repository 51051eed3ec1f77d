// Typed reading and writing of records, described once by a table of their fields.
//
// A record type T is described by specialising `json::Fields<T>`:
//
//   template <> struct json::Fields<Rgba> {
//     static constexpr std::string_view expected = "struct Rgba";
//     static constexpr auto list = std::make_tuple(
//         json::required("r", &Rgba::r), json::required("g", &Rgba::g), ...);
//   };
//
// The fields stand in declaration order. A required field must be present; an optional field is a
// `std::optional` member, absent when its key is missing or `null` and left out when written; a
// defaulted field keeps its default when missing and is always written. Member types are read
// and written by `json::Codec<M>`, which knows strings, doubles, 64-bit integers, booleans,
// `Value`s, lists and described records; other types add a specialisation.
//
// Reading takes the object form (keys in any order, unknown keys skipped after a syntax check,
// a known key given twice failing with "duplicate field `k`", the first required key missing in
// declaration order failing with "missing field `k`") or the array form (values by position; the
// array may stop where only optional fields follow, else "invalid length N, expected struct T with
// C elements", N being the position of the first missing required value). The same template reads
// JSON text through `Reader` and in-memory values through `ValueReader`.
//
// Writing puts the present fields, in sorted or declaration order as the writer asks, into a
// `Writer` (text) or a `ValueWriter` (an in-memory value).
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/boxed.h"
#include "core/json/reader.h"
#include "core/json/value.h"
#include "core/json/value_reader.h"
#include "core/json/writer.h"

namespace core::json {

enum class Presence : uint8_t { Required, Optional, Defaulted };

template <class T, class M>
struct Field {
  std::string_view name;
  M T::*member;
  Presence presence;
};

template <class T, class M>
constexpr Field<T, M> required(std::string_view name, M T::*member) {
  return {name, member, Presence::Required};
}
template <class T, class M>
constexpr Field<T, std::optional<M>> optional(std::string_view name, std::optional<M> T::*member) {
  return {name, member, Presence::Optional};
}
template <class T, class M>
constexpr Field<T, Boxed<M>> optional(std::string_view name, Boxed<M> T::*member) {
  return {name, member, Presence::Optional};
}
template <class T, class M>
constexpr Field<T, M> defaulted(std::string_view name, M T::*member) {
  return {name, member, Presence::Defaulted};
}

// Specialised for each record type; see above.
template <class T>
struct Fields;

template <class T, class = void>
struct IsRecord : std::false_type {};
template <class T>
struct IsRecord<T, std::void_t<decltype(Fields<T>::list)>> : std::true_type {};

// Reads and writes one value of type T; specialised per type.
template <class T, class = void>
struct Codec;

// Builds an in-memory value with the calls of the text `Writer`. Objects come out sorted whatever
// the order of the calls; a double that is not finite becomes null.
class ValueWriter {
 public:
  KeyOrder key_order() const { return KeyOrder::Declared; }

  void begin_object() { open_.push_back({Value(Object()), {}}); }
  void begin_array() { open_.push_back({Value(Array()), {}}); }
  void end_object() { close(); }
  void end_array() { close(); }
  void key(std::string_view name) { open_.back().key = name; }

  void string(std::string_view s) { put(Value(s)); }
  void f64(double d);
  void i64(int64_t i) { put(Value(i)); }
  void u64(uint64_t u) { put(Value(u)); }
  void boolean(bool b) { put(Value(b)); }
  void null() { put(Value()); }
  void value(const Value& v) { put(v); }

  Value take() { return std::move(root_); }

 private:
  void put(Value v);
  void close();

  struct Open {
    Value container;
    std::string key;  // of the member being written, in an object
  };
  std::vector<Open> open_;
  Value root_;
};

namespace detail {

template <class T>
constexpr size_t field_count = std::tuple_size_v<std::decay_t<decltype(Fields<T>::list)>>;

template <class T, size_t... I>
constexpr std::array<std::string_view, field_count<T>> names(std::index_sequence<I...>) {
  return {std::get<I>(Fields<T>::list).name...};
}
template <class T>
inline constexpr auto kNames = names<T>(std::make_index_sequence<field_count<T>>());

template <class T, size_t... I>
constexpr std::array<Presence, field_count<T>> presences(std::index_sequence<I...>) {
  return {std::get<I>(Fields<T>::list).presence...};
}
template <class T>
inline constexpr auto kPresence = presences<T>(std::make_index_sequence<field_count<T>>());

template <class T>
constexpr std::array<uint8_t, field_count<T>> order(KeyOrder o) {
  std::array<uint8_t, field_count<T>> idx{};
  for (size_t i = 0; i < idx.size(); ++i) idx[i] = static_cast<uint8_t>(i);
  if (o == KeyOrder::Sorted) {
    for (size_t i = 1; i < idx.size(); ++i) {
      for (size_t j = i; j > 0 && kNames<T>[idx[j]] < kNames<T>[idx[j - 1]]; --j)
        std::swap(idx[j], idx[j - 1]);
    }
  }
  return idx;
}
template <class T>
inline constexpr auto kSorted = order<T>(KeyOrder::Sorted);
template <class T>
inline constexpr auto kDeclared = order<T>(KeyOrder::Declared);

template <class T>
int field_index(std::string_view key) {
  for (size_t i = 0; i < kNames<T>.size(); ++i) {
    if (kNames<T>[i] == key) return static_cast<int>(i);
  }
  return -1;
}

// "struct T with N elements" (or "element" for one).
template <class T>
std::string with_count() {
  std::string s(Fields<T>::expected);
  s.append(" with ")
      .append(std::to_string(field_count<T>))
      .append(field_count<T> == 1 ? " element" : " elements");
  return s;
}

template <class R, class M>
bool read_member(R& r, M& m) {
  return Codec<M>::read(r, m);
}
template <class R, class M>
bool read_member(R& r, std::optional<M>& m) {
  bool was_null;
  if (!r.read_null(was_null)) return false;
  if (was_null) {
    m.reset();
    return true;
  }
  return Codec<M>::read(r, m.emplace());
}

template <class R, class M>
bool read_member(R& r, Boxed<M>& m) {
  bool was_null;
  if (!r.read_null(was_null)) return false;
  if (was_null) {
    m.reset();
    return true;
  }
  M value{};
  if (!Codec<M>::read(r, value)) return false;
  m = std::move(value);
  return true;
}

template <class R, class T, size_t... I>
bool read_field(R& r, T& out, size_t i, std::index_sequence<I...>) {
  bool ok = true;
  (void)((i == I && ((ok = read_member(r, out.*(std::get<I>(Fields<T>::list).member))), true)) || ...);
  return ok;
}

template <class W, class M>
void write_member(W& w, std::string_view name, const M& m) {
  w.key(name);
  Codec<M>::write(w, m);
}
template <class W, class M>
void write_member(W& w, std::string_view name, const std::optional<M>& m) {
  if (!m) return;
  w.key(name);
  Codec<M>::write(w, *m);
}

template <class W, class M>
void write_member(W& w, std::string_view name, const Boxed<M>& m) {
  if (!m) return;
  w.key(name);
  Codec<M>::write(w, *m);
}

// An optional double that is not finite is left out: JSON has no form for it, and a missing key
// reads as the null that would stand for it.
template <class W>
void write_member(W& w, std::string_view name, const std::optional<double>& m) {
  if (!m || !std::isfinite(*m)) return;
  w.key(name);
  w.f64(*m);
}

template <class W, class T, size_t... I>
void write_field(W& w, const T& v, size_t i, std::index_sequence<I...>) {
  (void)((i == I && (write_member(w, kNames<T>[I], v.*(std::get<I>(Fields<T>::list).member)), true)) || ...);
}

}  // namespace detail

// Reads a described record from either form.
template <class R, class T>
bool read_record(R& r, T& out) {
  using Seq = std::make_index_sequence<detail::field_count<T>>;
  static_assert(detail::field_count<T> <= 32);
  Form form;
  if (!r.begin_record(Fields<T>::expected, form)) return false;
  if (form == Form::Object) {
    uint32_t seen = 0;
    for (;;) {
      std::string_view key;
      bool more;
      if (!r.next_key(key, more)) return false;
      if (!more) break;
      const int i = detail::field_index<T>(key);
      if (i < 0) {
        if (!r.skip_value()) return false;
        continue;
      }
      if (seen & (1u << i)) return r.fail_in(duplicate_field(key), '}');
      seen |= 1u << i;
      if (!detail::read_field(r, out, static_cast<size_t>(i), Seq())) return false;
    }
    for (size_t i = 0; i < detail::field_count<T>; ++i) {
      if (detail::kPresence<T>[i] == Presence::Required && !(seen & (1u << i))) {
        return r.fail_in(missing_field(detail::kNames<T>[i]), '}');
      }
    }
    return r.end_object();
  }
  for (size_t i = 0; i < detail::field_count<T>; ++i) {
    bool more;
    if (!r.next_element(more)) return false;
    if (!more) {
      if (detail::kPresence<T>[i] == Presence::Required) {
        return r.fail_in(invalid_length(i, detail::with_count<T>()), ']');
      }
      continue;
    }
    if (!detail::read_field(r, out, i, Seq())) return false;
  }
  return r.end_array();
}

// Writes a described record as an object, its keys in the writer's order.
template <class W, class T>
void write_record(W& w, const T& v) {
  using Seq = std::make_index_sequence<detail::field_count<T>>;
  w.begin_object();
  const auto& order = w.key_order() == KeyOrder::Sorted ? detail::kSorted<T> : detail::kDeclared<T>;
  for (const uint8_t i : order) detail::write_field(w, v, i, Seq());
  w.end_object();
}

// Reads one value of type T from JSON text that holds only it (and white space).
template <class T>
vova::Result<T, Error> read_text(std::string_view text) {
  Reader r(text);
  T out{};
  if (!Codec<T>::read(r, out) || !r.end()) return vova::err(r.take_error());
  return out;
}

// Reads one value of type T from an in-memory value.
template <class T>
vova::Result<T, Error> read_value(const Value& v) {
  ValueReader r(v);
  T out{};
  if (!Codec<T>::read(r, out)) return vova::err(r.take_error());
  return out;
}

template <class T>
std::string write_text(const T& v, Layout layout, KeyOrder order) {
  Writer w(layout, order);
  Codec<T>::write(w, v);
  return w.take();
}

template <class T>
Value write_value(const T& v) {
  ValueWriter w;
  Codec<T>::write(w, v);
  return w.take();
}

// Codecs of the plain types.

template <class T>
struct Codec<T, std::enable_if_t<IsRecord<T>::value>> {
  template <class R>
  static bool read(R& r, T& out) {
    return read_record(r, out);
  }
  template <class W>
  static void write(W& w, const T& v) {
    write_record(w, v);
  }
};

template <>
struct Codec<std::string> {
  template <class R>
  static bool read(R& r, std::string& out) {
    return r.read_string(out);
  }
  template <class W>
  static void write(W& w, const std::string& v) {
    w.string(v);
  }
};

template <>
struct Codec<double> {
  template <class R>
  static bool read(R& r, double& out) {
    return r.read_f64(out);
  }
  template <class W>
  static void write(W& w, double v) {
    w.f64(v);
  }
};

template <>
struct Codec<int64_t> {
  template <class R>
  static bool read(R& r, int64_t& out) {
    return r.read_i64(out);
  }
  template <class W>
  static void write(W& w, int64_t v) {
    w.i64(v);
  }
};

template <>
struct Codec<bool> {
  template <class R>
  static bool read(R& r, bool& out) {
    return r.read_bool(out);
  }
  template <class W>
  static void write(W& w, bool v) {
    w.boolean(v);
  }
};

template <>
struct Codec<Value> {
  template <class R>
  static bool read(R& r, Value& out) {
    return r.read_value(out);
  }
  template <class W>
  static void write(W& w, const Value& v) {
    w.value(v);
  }
};

// Reads the elements of a list from the one `r` stands at to its end, in the shares found, each
// share on a thread of its own: `each(part, i)` reads element `i` (counted from the first share's
// first) from `part`, and may be called on any of those threads. True, with `r` moved past them,
// when every share read as its part of the list; false, with `r` as it was, otherwise.
template <class R, class Shares, class Each>
bool read_in_shares(R& r, const Shares& shares, Each&& each) {
  const size_t n = shares.at.size();
  std::vector<uint8_t> read(n, 0);
  std::vector<size_t> ended(n, 0);
  auto share = [&](size_t k) {
    const size_t first = shares.before[k], last = k + 1 < n ? shares.before[k + 1] : shares.elements;
    R part(r.text(), shares.at[k], r.depth());
    // A share ends at the comma before the next one's first element, the last at the bracket.
    const size_t stop = k + 1 < n ? shares.at[k + 1] - 1 : SIZE_MAX;
    size_t i = first;
    bool more = true;
    while (!part.reached(stop)) {
      if (!part.next_element(more)) return;
      if (!more || i == last || !each(part, i)) break;
      ++i;
    }
    const bool whole = k + 1 < n ? more && part.reached(stop) && part.offset() == stop : !more;
    if (i != last || !whole) return;
    ended[k] = part.offset();
    read[k] = 1;
  };
  on_threads(
      n, [](void* each, size_t k) { (*static_cast<decltype(share)*>(each))(k); }, &share);
  if (std::find(read.begin(), read.end(), uint8_t{0}) != read.end()) return false;
  r.pass_to(ended[n - 1]);
  return true;
}

template <class T>
struct Codec<std::vector<T>> {
  static constexpr size_t kCountAfter = 4096;
  // Lists this long (a line of a million points) are read a share at a time on several threads.
  static constexpr size_t kSharedAfter = size_t{1} << 18;
  static constexpr size_t kSharedBytes = size_t{4} << 20;
  static constexpr size_t kMostSharers = 8;

  // Reads the elements from the one `r` stands at to the list's end into `out`, in the shares
  // found, each on a thread of its own, and moves `r` past them. False, with `r` and `out` as they were, when
  // a share does not read as its part of the list; the list is then read in order, failing where it fails.
  template <class R, class Shares>
  static bool read_shared(R& r, std::vector<T>& out, const Shares& shares) {
    const size_t had = out.size();
    out.resize(had + shares.elements);
    if (read_in_shares(r, shares, [&](R& part, size_t i) { return Codec<T>::read(part, out[had + i]); }))
      return true;
    out.resize(had);
    return false;
  }

  template <class R>
  static bool read(R& r, std::vector<T>& out) {
    if (!r.begin_array(kExpectSequence)) return false;
    for (;;) {
      bool more;
      if (!r.next_element(more)) return false;
      if (!more) break;
      // A long list of plain values (a stroke's points) takes room for all of them once its first
      // are read: grown by doubling, it would hold its old and its new room at each step.
      if constexpr (std::is_trivially_copyable_v<T> && requires { r.elements_left(); }) {
        if (out.size() == kCountAfter) {
          // Not on the word of commas alone: an element is not written in under a byte for each
          // four it takes.
          // A big text's list is counted as it is cut into shares: one walk over it.
          decltype(r.element_shares(1)) shares;
          if (r.bytes_left() >= kSharedBytes) shares = r.element_shares(threads_at_most(kMostSharers));
          const size_t left = shares.elements ? shares.elements - 1 : r.elements_left();
          if (left <= r.bytes_left() / sizeof(T) * 4) {
            out.reserve(out.size() + left + 1);
            if (left >= kSharedAfter && shares.at.size() > 1 && read_shared(r, out, shares)) continue;
          }
        }
      }
      if (!Codec<T>::read(r, out.emplace_back())) return false;
    }
    return r.end_array();
  }
  template <class W>
  static void write(W& w, const std::vector<T>& v) {
    w.begin_array();
    for (const T& e : v) Codec<T>::write(w, e);
    w.end_array();
  }
};

// Reads a pair of values written as a two-element array ("an array of length 2").
template <class R, class A, class B>
bool read_pair(R& r, A& first, B& second) {
  bool more;
  if (!r.begin_array(kExpectPair) || !r.next_element(more)) return false;
  if (!more) return r.fail_in(invalid_length(0, kExpectPair), ']');
  if (!Codec<A>::read(r, first) || !r.next_element(more)) return false;
  if (!more) return r.fail_in(invalid_length(1, kExpectPair), ']');
  return Codec<B>::read(r, second) && r.end_array();
}

template <class W, class A, class B>
void write_pair(W& w, const A& first, const B& second) {
  w.begin_array();
  Codec<A>::write(w, first);
  Codec<B>::write(w, second);
  w.end_array();
}

}  // namespace core::json

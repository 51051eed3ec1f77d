// The JSON writer: a stream of calls laid out as pretty or compact text into one growing buffer.
//
// Pretty text has a two-space indent, every member and element on its own line, ": " after a key
// and no line break at the end; compact text has no white space at all. Empty arrays and objects
// are `[]` and `{}` in both. Doubles take the shortest form that reads back to the same double:
// plain with at least one digit after the point from 1e-5 to below 1e16 (`800.0`, `0.00001`), and
// otherwise with a signed exponent (`1e+16`, `1.5e-7`); a double that is not finite is `null`.
// Strings escape `"`, `\` and control characters (`\n`, `\u001f`, ...) and keep all else as UTF-8.
//
// The writer does not order keys: callers put them in the order wanted. `key_order()` tells record
// writers which order that is.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/value.h"

namespace core::json {

enum class Layout : uint8_t { Pretty, Compact };
// Sorted: keys in byte order (the sheet file). Declared: each record's own field order.
enum class KeyOrder : uint8_t { Sorted, Declared };

class Writer {
 public:
  explicit Writer(Layout layout, KeyOrder order = KeyOrder::Sorted, size_t reserve = 128);

  Layout layout() const { return layout_; }
  KeyOrder key_order() const { return order_; }

  void begin_object();
  void end_object();
  void begin_array();
  void end_array();
  // The next value written is this member's.
  void key(std::string_view name);

  void string(std::string_view s);
  void f64(double d);
  void i64(int64_t i);
  void u64(uint64_t u);
  void boolean(bool b);
  void null();
  // A whole value; its objects print their keys in their sorted order.
  void value(const Value& v);

  // How many doubles that are not finite were written (as null) so far.
  size_t non_finite() const { return non_finite_; }

  // How many containers are open.
  size_t depth() const { return empty_.size(); }
  // Lays the next value out as it would be `depth` containers deep, leaving out what would go
  // before it there (the comma and line break), so its text can be kept and given to raw() later.
  void nest(size_t depth);
  // A value given as the text another writer wrote for it at this depth; `non_finite` counts its
  // doubles that were not finite.
  void raw(std::string_view text, size_t non_finite);

  // From here on, hands the text over to `piece` whenever 64 KiB have gathered, instead of
  // holding it whole; finish() hands over the rest.
  void drain_to(std::function<void(std::string_view)> piece) { piece_ = std::move(piece); }
  void finish();

  // Writes on into `room` emptied, so its memory serves again; before anything is written.
  void reuse(std::string room) {
    room.clear();
    out_ = std::move(room);
  }

  const std::string& text() const { return out_; }
  std::string take() { return std::move(out_); }

 private:
  void before_value();
  void newline(size_t depth);

  std::string out_;
  std::vector<uint8_t> empty_;  // per open container: nothing written in it yet
  Layout layout_;
  KeyOrder order_;
  bool after_key_ = false;
  size_t non_finite_ = 0;
  std::function<void(std::string_view)> piece_;
};

// Appends the shortest round-trip form of a finite double.
void append_double(std::string& out, double d);
// Appends `s` as a quoted, escaped JSON string.
void append_string(std::string& out, std::string_view s);

// `v` as text.
std::string to_text(const Value& v, Layout layout);

// Pretty text laid out compact, in place: the white space outside its strings goes, which gives
// the bytes the compact writer writes for the same calls.
void make_compact(std::string& text);

}  // namespace core::json

#include "core/json/writer.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace core::json {

namespace {

// Bytes that a string cannot hold unescaped: control characters, the quote and the backslash.
constexpr bool needs_escape(unsigned char c) { return c < 0x20 || c == '"' || c == '\\'; }

// Whether any of the eight bytes in `w` needs an escape: a long text is looked through a word at a
// time. Each test is exact for "any byte" (a borrow only marks bytes after a true one).
constexpr bool any_needs_escape(uint64_t w) {
  constexpr uint64_t ones = 0x0101010101010101ULL;
  constexpr uint64_t highs = 0x8080808080808080ULL;
  auto below = [](uint64_t v, uint64_t n) { return (v - ones * n) & ~v & highs; };
  return (below(w, 0x20) | below(w ^ (ones * '"'), 1) | below(w ^ (ones * '\\'), 1)) != 0;
}

}  // namespace

namespace {

// A value that reads back from a decimal of few places, in a range where doubles lie far closer
// together than a unit of the last place, has that decimal's digits as its shortest form: any
// other decimal reading back as the value lies within two steps of it, so with no more digits it
// is the same number. Points are mostly such decimals, and finding their digits by a division is
// much cheaper than the general search. Writes the plain form and answers the end, or null.
char* format_few_places(char* buf, double d) {
  struct Places {
    int count;
    uint64_t scale;
    double below;  // two steps of a double under this are far less than 1 / scale
  };
  static constexpr Places kTried[] = {{3, 1000, 1e9}, {6, 1000000, 1e6}};
  const double a = std::fabs(d);
  // At least a thousandth: the plain form, as format_double lays it out from there on.
  if (!(a >= 1e-3)) return nullptr;
  for (const Places& places : kTried) {
    if (!(a < places.below)) continue;
    const double scale = static_cast<double>(places.scale);
    const double scaled = std::nearbyint(a * scale);
    if (scaled / scale != a) continue;
    const auto units = static_cast<uint64_t>(scaled);
    uint64_t part = units % places.scale;
    char* out = buf;
    if (std::signbit(d)) *out++ = '-';
    out = std::to_chars(out, out + 24, units / places.scale).ptr;
    *out++ = '.';
    if (part == 0) {
      *out++ = '0';
      return out;
    }
    int shown = places.count;
    while (part % 10 == 0) part /= 10, --shown;
    for (int i = shown - 1; i >= 0; --i, part /= 10) out[i] = static_cast<char>('0' + part % 10);
    return out + shown;
  }
  return nullptr;
}

// Writes the shortest round-trip form of a finite double into `buf` (at least 32 bytes); answers
// the end.
char* format_double(char* buf, double d) {
  if (char* end = format_few_places(buf, d)) return end;
  // Scientific notation without a precision gives the shortest digits that read back exactly;
  // they are then laid out in the plain or exponent form.
  char sci[32];
  const char* end = std::to_chars(sci, sci + sizeof sci, d, std::chars_format::scientific).ptr;
  const char* p = sci;
  char* out = buf;
  if (*p == '-') *out++ = '-', ++p;
  char digits[20];
  size_t n = 0;
  for (; *p != 'e'; ++p) {
    if (*p != '.') digits[n++] = *p;
  }
  ++p;  // 'e'
  const bool negative_exp = *p++ == '-';
  int exp = 0;
  for (; p < end; ++p) exp = exp * 10 + (*p - '0');
  if (negative_exp) exp = -exp;

  if (exp >= -5 && exp <= 15) {
    if (exp >= 0) {
      const size_t whole = static_cast<size_t>(exp) + 1;
      if (n <= whole) {
        std::memcpy(out, digits, n), out += n;
        std::memset(out, '0', whole - n), out += whole - n;
        *out++ = '.', *out++ = '0';
      } else {
        std::memcpy(out, digits, whole), out += whole;
        *out++ = '.';
        std::memcpy(out, digits + whole, n - whole), out += n - whole;
      }
    } else {
      *out++ = '0', *out++ = '.';
      std::memset(out, '0', static_cast<size_t>(-exp - 1)), out += -exp - 1;
      std::memcpy(out, digits, n), out += n;
    }
    return out;
  }
  *out++ = digits[0];
  if (n > 1) {
    *out++ = '.';
    std::memcpy(out, digits + 1, n - 1), out += n - 1;
  }
  *out++ = 'e';
  *out++ = exp < 0 ? '-' : '+';
  return std::to_chars(out, out + 8, exp < 0 ? -exp : exp).ptr;
}

// A line break followed by the indent of the deepest level that reads.
constexpr size_t kMaxIndent = 2 * 130;
const char* newline_and_spaces() {
  static const std::string s = "\n" + std::string(kMaxIndent, ' ');
  return s.data();
}

}  // namespace

void append_double(std::string& out, double d) {
  char buf[40];
  out.append(buf, format_double(buf, d));
}

void append_string(std::string& out, std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.push_back('"');
  size_t start = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    for (uint64_t w; i + 8 <= s.size(); i += 8) {
      std::memcpy(&w, s.data() + i, 8);
      if (any_needs_escape(w)) break;
    }
    if (i >= s.size()) break;
    const auto c = static_cast<unsigned char>(s[i]);
    if (!needs_escape(c)) continue;
    out.append(s.data() + start, i - start);
    start = i + 1;
    switch (c) {
      case '"':
        out.append("\\\"");
        break;
      case '\\':
        out.append("\\\\");
        break;
      case '\b':
        out.append("\\b");
        break;
      case '\f':
        out.append("\\f");
        break;
      case '\n':
        out.append("\\n");
        break;
      case '\r':
        out.append("\\r");
        break;
      case '\t':
        out.append("\\t");
        break;
      default:
        out.append("\\u00");
        out.push_back(kHex[c >> 4]);
        out.push_back(kHex[c & 15]);
    }
  }
  out.append(s.data() + start, s.size() - start);
  out.push_back('"');
}

Writer::Writer(Layout layout, KeyOrder order, size_t reserve) : layout_(layout), order_(order) {
  out_.reserve(reserve);
}

void Writer::newline(size_t depth) {
  if (2 * depth <= kMaxIndent) {
    out_.append(newline_and_spaces(), 1 + 2 * depth);
  } else {
    out_.push_back('\n');
    out_.append(2 * depth, ' ');
  }
}

void Writer::finish() {
  if (piece_ && !out_.empty()) piece_(out_);
  out_.clear();
}

void Writer::before_value() {
  if (piece_ && out_.size() >= (size_t(1) << 16)) {
    piece_(out_);
    out_.clear();
  }
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (empty_.empty()) return;  // the top-level value
  if (!empty_.back()) out_.push_back(',');
  empty_.back() = false;
  if (layout_ == Layout::Pretty) newline(empty_.size());
}

void Writer::key(std::string_view name) {
  if (!empty_.back()) out_.push_back(',');
  empty_.back() = false;
  if (layout_ == Layout::Pretty) newline(empty_.size());
  append_string(out_, name);
  out_.append(layout_ == Layout::Pretty ? ": " : ":");
  after_key_ = true;
}

void Writer::begin_object() {
  before_value();
  out_.push_back('{');
  empty_.push_back(true);
}

void Writer::begin_array() {
  before_value();
  out_.push_back('[');
  empty_.push_back(true);
}

void Writer::end_object() {
  const bool was_empty = empty_.back();
  empty_.pop_back();
  if (!was_empty && layout_ == Layout::Pretty) newline(empty_.size());
  out_.push_back('}');
}

void Writer::end_array() {
  const bool was_empty = empty_.back();
  empty_.pop_back();
  if (!was_empty && layout_ == Layout::Pretty) newline(empty_.size());
  out_.push_back(']');
}

void Writer::nest(size_t depth) {
  empty_.assign(depth, false);
  after_key_ = true;
}

void Writer::raw(std::string_view text, size_t non_finite) {
  before_value();
  out_.append(text);
  non_finite_ += non_finite;
}

void Writer::string(std::string_view s) {
  before_value();
  append_string(out_, s);
}

void Writer::f64(double d) {
  before_value();
  if (std::isfinite(d)) {
    char buf[40];
    out_.append(buf, format_double(buf, d));
  } else {
    out_.append("null");
    ++non_finite_;
  }
}

void Writer::i64(int64_t i) {
  before_value();
  char buf[24];
  out_.append(buf, std::to_chars(buf, buf + sizeof buf, i).ptr);
}

void Writer::u64(uint64_t u) {
  before_value();
  char buf[24];
  out_.append(buf, std::to_chars(buf, buf + sizeof buf, u).ptr);
}

void Writer::boolean(bool b) {
  before_value();
  out_.append(b ? "true" : "false");
}

void Writer::null() {
  before_value();
  out_.append("null");
}

void Writer::value(const Value& v) {
  switch (v.kind()) {
    case Value::Kind::Null:
      null();
      break;
    case Value::Kind::Bool:
      boolean(v.bool_unchecked());
      break;
    case Value::Kind::Int:
      i64(v.int_unchecked());
      break;
    case Value::Kind::UInt:
      u64(v.uint_unchecked());
      break;
    case Value::Kind::Double:
      f64(v.double_unchecked());
      break;
    case Value::Kind::String:
      string(*v.if_string());
      break;
    case Value::Kind::Array:
      begin_array();
      for (const Value& e : *v.if_array()) value(e);
      end_array();
      break;
    case Value::Kind::Object:
      begin_object();
      for (const auto& [k, e] : *v.if_object()) {
        key(k);
        value(e);
      }
      end_object();
      break;
  }
}

void make_compact(std::string& text) {
  char* out = text.data();
  const char* in = text.data();
  const char* const end = in + text.size();
  while (in < end) {
    const char c = *in++;
    if (c == ' ' || c == '\n' || c == '\t' || c == '\r') continue;
    *out++ = c;
    if (c != '"') continue;
    // A string, copied as it is up to its closing quote; an escape takes the byte after it along.
    while (in < end) {
      const char d = *in++;
      *out++ = d;
      if (d == '"') break;
      if (d == '\\' && in < end) *out++ = *in++;
    }
  }
  text.resize(size_t(out - text.data()));
}

std::string to_text(const Value& v, Layout layout) {
  Writer w(layout);
  w.value(v);
  return w.take();
}

}  // namespace core::json

#include "core/json/writer.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace core::json {

namespace {

// Bytes that a string cannot hold unescaped: control characters, the quote and the backslash.
constexpr bool needs_escape(unsigned char c) { return c < 0x20 || c == '"' || c == '\\'; }

}  // namespace

void append_double(std::string& out, double d) {
  // Scientific notation without a precision gives the shortest digits that read back exactly;
  // they are then laid out in the plain or exponent form.
  char buf[40];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
  (void)ec;  // 40 bytes hold any double
  const char* p = buf;
  if (*p == '-') out.push_back('-'), ++p;
  const char* e = static_cast<const char*>(std::memchr(p, 'e', static_cast<size_t>(end - p)));
  char digits[20];
  size_t n = 0;
  for (const char* q = p; q < e; ++q) {
    if (*q != '.') digits[n++] = *q;
  }
  int exp = 0;
  std::from_chars(e + (e[1] == '+' ? 2 : 1), end, exp);

  if (exp >= -5 && exp <= 15) {
    if (exp >= 0) {
      const size_t whole = static_cast<size_t>(exp) + 1;
      if (n <= whole) {
        out.append(digits, n);
        out.append(whole - n, '0');
        out.append(".0");
      } else {
        out.append(digits, whole);
        out.push_back('.');
        out.append(digits + whole, n - whole);
      }
    } else {
      out.append("0.");
      out.append(static_cast<size_t>(-exp - 1), '0');
      out.append(digits, n);
    }
    return;
  }
  out.push_back(digits[0]);
  if (n > 1) {
    out.push_back('.');
    out.append(digits + 1, n - 1);
  }
  out.push_back('e');
  out.push_back(exp < 0 ? '-' : '+');
  char ebuf[8];
  auto r = std::to_chars(ebuf, ebuf + sizeof ebuf, exp < 0 ? -exp : exp);
  out.append(ebuf, r.ptr);
}

void append_string(std::string& out, std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.push_back('"');
  size_t start = 0;
  for (size_t i = 0; i < s.size(); ++i) {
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
  out_.push_back('\n');
  out_.append(2 * depth, ' ');
}

void Writer::before_value() {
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

void Writer::string(std::string_view s) {
  before_value();
  append_string(out_, s);
}

void Writer::f64(double d) {
  before_value();
  if (std::isfinite(d)) {
    append_double(out_, d);
  } else {
    out_.append("null");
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

std::string to_text(const Value& v, Layout layout) {
  Writer w(layout);
  w.value(v);
  return w.take();
}

}  // namespace core::json

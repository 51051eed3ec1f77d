/*
 * A cursor, `p_`, moves forward through one text and turns JSON into values, records or a skipped
 * stretch. Callers enter a container, alternate next_key() or next_element() with a read, then
 * call the matching end function; read_value() does the same for itself, recursively. `depth_`
 * counts the open containers, and `first_` holds for each level whether a comma may come yet.
 * next_key() leaves the colon to the read that follows it, through `pending_colon_`. A failure
 * stores an error with its place and returns false, which each caller passes up at once. The
 * scanning functions near the end look ahead without moving the cursor, so that a long list can be
 * split among threads.
 */
#include "core/json/reader.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "core/json/writer.h"
#include "core/text/unicode.h"

namespace core::json {

// Where an error is placed: reading stopped either after the last byte consumed (`p_`) or on the
// byte looked at next (`peek_at()`); the column counts bytes from the line's start to that place.

enum class Reader::Code : uint8_t {
  // The order is that of `kTexts` in code_text(), which is indexed by these values: a new code
  // needs its text at the same position.
  EofList,
  EofObject,
  EofString,
  EofValue,
  ExpectedColon,
  ExpectedListCommaOrEnd,
  ExpectedObjectCommaOrEnd,
  ExpectedIdent,
  ExpectedValue,
  InvalidEscape,
  InvalidNumber,
  NumberOutOfRange,
  InvalidUnicode,
  ControlCharacter,
  KeyMustBeString,
  LoneLeadingSurrogate,
  TrailingComma,
  TrailingCharacters,
  UnexpectedEndOfHexEscape,
  RecursionLimit,
};

namespace {

const char* code_text(int code) {
  static const char* const kTexts[] = {
      "EOF while parsing a list",
      "EOF while parsing an object",
      "EOF while parsing a string",
      "EOF while parsing a value",
      "expected `:`",
      "expected `,` or `]`",
      "expected `,` or `}`",
      "expected ident",
      "expected value",
      "invalid escape",
      "invalid number",
      "number out of range",
      "invalid unicode code point",
      "control character (\\u0000-\\u001F) found while parsing a string",
      "key must be a string",
      "lone leading surrogate in hex escape",
      "trailing comma",
      "trailing characters",
      "unexpected end of hex escape",
      "recursion limit exceeded",
  };
  return kTexts[code];
}

// Takes an int so that the -1 skip_space() returns at the end of the text can be passed in and is
// simply not a digit.
bool is_digit(int c) { return c >= '0' && c <= '9'; }

// The character that a one-letter escape such as `\n` stands for; 0 for any other letter.
char unescape(char letter) {
  switch (letter) {
    case '"':
      return '"';
    case '\\':
      return '\\';
    case '/':
      return '/';
    case 'b':
      return '\b';
    case 'f':
      return '\f';
    case 'n':
      return '\n';
    case 'r':
      return '\r';
    case 't':
      return '\t';
    default:
      return 0;
  }
}

// Answers -1 for anything but a hex digit, which cannot be mistaken for a value from 0 to 15.
int hex_value(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Picks the length by range and spreads the bits over the bytes, six in each after the first: 0xE9
// becomes 0xC3 (0xC0 | 3) and 0xA9 (0x80 | 0x29). Surrogates are not refused here; parse_escape()
// has dealt with them before it calls.
void append_utf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

}  // namespace

bool valid_utf8(std::string_view s) {
  for (size_t at = 0; at < s.size();) {
    if (static_cast<unsigned char>(s[at]) < 0x80) {
      ++at;
      continue;
    }
    size_t length = 0;
    // U+FFFD is both the answer for malformed bytes and a character that text may properly
    // contain. Only the three bytes EF BF BD are the real character; any other bytes that decode
    // to it are an error.
    if (text::decode_at(s, at, length) == 0xFFFD && s.substr(at, length) != "\xEF\xBF\xBD") return false;
    at += length;
  }
  return true;
}

// `found` arrives already worded, so "null" and "a string" give "invalid type: null, expected a
// string".
std::string invalid_type(std::string_view found, std::string_view expected) {
  std::string m = "invalid type: ";
  m.append(found).append(", expected ").append(expected);
  return m;
}

// For a value of the right type outside the accepted range, such as 9223372036854775808 given to
// read_i64().
std::string invalid_value(std::string_view found, std::string_view expected) {
  std::string m = "invalid value: ";
  m.append(found).append(", expected ").append(expected);
  return m;
}

std::string invalid_length(size_t length, std::string_view expected) {
  std::string m = "invalid length ";
  m.append(std::to_string(length)).append(", expected ").append(expected);
  return m;
}

std::string missing_field(std::string_view name) {
  std::string m = "missing field `";
  m.append(name).push_back('`');
  return m;
}

std::string duplicate_field(std::string_view name) {
  std::string m = "duplicate field `";
  m.append(name).push_back('`');
  return m;
}

// Quotes the string for an error message, escaping what would break or hide in a line of text.
// Bytes from 0x80 up are copied as they are, so UTF-8 text stays readable.
std::string describe_string(std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string m = "string \"";
  for (const char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"':
        m.append("\\\"");
        break;
      case '\\':
        m.append("\\\\");
        break;
      case '\n':
        m.append("\\n");
        break;
      case '\r':
        m.append("\\r");
        break;
      case '\t':
        m.append("\\t");
        break;
      case '\0':
        m.append("\\0");
        break;
      default:
        if (c < 0x20 || c == 0x7F) {
          m.append("\\u{");
          if (c >= 16) m.push_back(kHex[c >> 4]);
          m.push_back(kHex[c & 15]);
          m.push_back('}');
        } else {
          m.push_back(ch);
        }
    }
  }
  m.push_back('"');
  return m;
}

std::string Error::text() const {
  if (line == 0) return message;
  std::string t = message;
  t.append(" at line ").append(std::to_string(line)).append(" column ").append(std::to_string(column));
  return t;
}

// A number as read: an integer that fits in 64 bits keeps its class, all else is a double.
struct Reader::Number {
  // Says which one of the fields below holds the number. I64 is used for negative integers only,
  // so a reader of signed values has to accept U64 as well.
  enum Kind { U64, I64, F64 } kind;
  uint64_t u = 0;
  int64_t i = 0;
  double d = 0;
};

// Starts in the middle of a text, such as at an offset from element_shares(). The whole text is
// still passed, so that errors get their line and column in it. `depth` is the number of
// containers already open around that place, which keeps the nesting limit the same as for a read
// from the start.
Reader::Reader(std::string_view text, size_t at, int depth) : Reader(text) {
  p_ = begin_ + std::min(at, text.size());
  depth_ = std::clamp(depth, 0, kMaxDepth);
  // The element at this place is taken without a comma before it, as after an opening bracket.
  first_[depth_] = true;
}

bool Reader::fail_text(std::string message, const char* at) {
  const char* line_start = begin_;
  size_t line = 1;
  for (const char* q = begin_; q < at; ++q) {
    if (*q == '\n') ++line, line_start = q + 1;
  }
  error_ = Error{std::move(message), line, static_cast<size_t>(at - line_start)};
  return false;
}

bool Reader::fail(Code code, const char* at) { return fail_text(code_text(static_cast<int>(code)), at); }

bool Reader::fail_after(std::string message) { return fail_text(std::move(message), p_); }

// Places the error after `close` when that is the next byte past the white space, otherwise in
// front of whatever comes next. `depth_` is left as it is, since reading ends here.
bool Reader::fail_in(std::string message, char close) {
  if (skip_space() == close) ++p_;
  return fail_text(std::move(message), p_);
}

// Returns the next byte without consuming it, or -1 at the end. The cast to unsigned matters: a
// byte 0xFF held in a signed char would otherwise come back as -1 and look like the end.
int Reader::skip_space() {
  while (p_ < end_) {
    const char c = *p_;
    if (c != ' ' && c != '\n' && c != '\t' && c != '\r') return static_cast<unsigned char>(c);
    ++p_;
  }
  return -1;
}

bool Reader::end() {
  if (skip_space() >= 0) return fail(Code::TrailingCharacters, peek_at());
  return true;
}

// Runs at the start of the read that follows next_key(). The flag is cleared first, so one key
// asks for one colon.
bool Reader::colon() {
  pending_colon_ = false;
  const int c = skip_space();
  if (c == ':') {
    ++p_;
    return true;
  }
  return fail(c < 0 ? Code::EofObject : Code::ExpectedColon, peek_at());
}

// Expects `p_` on the opening bracket, which it consumes. The limit is tested before `depth_`
// grows, because `depth_` is also the index into `first_`; each successful call needs one
// end_array() or end_object() to bring it back.
bool Reader::enter() {
  if (depth_ + 1 > kMaxDepth) return fail(Code::RecursionLimit, peek_at());
  ++depth_;
  first_[depth_] = true;
  ++p_;
  return true;
}

// The caller has consumed the first letter. An error is placed after the byte that differs. The
// byte following the word is not looked at: in `nullx`, the `x` is met by whatever reads next.
bool Reader::parse_ident(const char* rest) {
  for (; *rest; ++rest) {
    if (p_ == end_) return fail(Code::EofValue, p_);
    if (*p_++ != *rest) return fail(Code::ExpectedIdent, p_);
  }
  return true;
}

// After an optional '-' that has been consumed; `p_` is on the first digit.
bool Reader::parse_number(bool positive, Number& out) {
  // Includes the minus sign, which from_chars() needs to see; the digit counts below take it off
  // again.
  const char* start = positive ? p_ : p_ - 1;
  if (p_ == end_) return fail(Code::EofValue, p_);
  const char first = *p_++;
  uint64_t mantissa = 0;
  bool is_float = false;
  if (first == '0') {
    // A zero may not be followed by another digit, so `01` is refused while `0`, `0.5` and `0e1`
    // go on.
    if (is_digit(peek())) return fail(Code::InvalidNumber, peek_at());
  } else if (first >= '1' && first <= '9') {
    mantissa = static_cast<uint64_t>(first - '0');
    while (is_digit(peek())) {
      const auto digit = static_cast<uint64_t>(*p_ - '0');
      // Tests for overflow before multiplying. With 1844674407370955161 read so far, a digit 5
      // makes exactly UINT64_MAX and passes, while a 6 lowers the bound to 1844674407370955160 and
      // turns the number into a double. The remaining digits are then consumed without being added
      // up.
      if (!is_float && mantissa > (UINT64_MAX - digit) / 10) is_float = true;
      if (!is_float) mantissa = mantissa * 10 + digit;
      ++p_;
    }
  } else {
    return fail(Code::InvalidNumber, p_);
  }
  // A decimal of at most 15 digits and no exponent is its digits as a whole number over a power
  // of ten, both exact in a double: their one rounded quotient is the nearest double, which is
  // what from_chars finds by a longer way.
  uint64_t fraction = 0;
  size_t places = 0;
  bool few_digits = p_ - start - (positive ? 0 : 1) <= 15;
  if (peek() == '.') {
    is_float = true;
    ++p_;
    if (!is_digit(peek())) return fail(p_ == end_ ? Code::EofValue : Code::InvalidNumber, peek_at());
    const char* digits = p_;
    while (is_digit(peek())) ++p_;
    places = static_cast<size_t>(p_ - digits);
    // Counts the digits on both sides of the point, leaving out the point and the sign: `-12.5` is
    // 5 bytes, less 2, so 3 digits. The limit also keeps `fraction` and `places` small enough for
    // the code below.
    few_digits = few_digits && p_ - start - (positive ? 1 : 2) <= 15;
    if (few_digits)
      for (const char* q = digits; q < p_; ++q) fraction = fraction * 10 + static_cast<uint64_t>(*q - '0');
  }
  if (peek() == 'e' || peek() == 'E') {
    few_digits = false;
    is_float = true;
    ++p_;
    if (peek() == '+' || peek() == '-') ++p_;
    if (p_ == end_) return fail(Code::EofValue, p_);
    if (!is_digit(*p_++)) return fail(Code::InvalidNumber, p_);
    while (is_digit(peek())) ++p_;
  }
  if (!is_float) {
    if (positive) {
      out.kind = Number::U64, out.u = mantissa;
      return true;
    }
    // The negative range reaches one further than the positive. The negation is done unsigned,
    // where it cannot overflow: for 2^63 it gives 2^63 again, which the cast turns into INT64_MIN.
    if (mantissa != 0 && mantissa <= static_cast<uint64_t>(INT64_MAX) + 1) {
      out.kind = Number::I64, out.i = static_cast<int64_t>(0 - mantissa);
      return true;
    }
    // -0 and integers below the signed range are doubles.
  }
  out.kind = Number::F64;
  if (few_digits) {
    static constexpr double kTens[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                       1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
    // For `12.5`, `mantissa` is 12, `fraction` 5 and `places` 1, so this is 12 * 10 + 5 = 125, and
    // the division by 10 gives 12.5. With no more than 15 digits the whole number stays below
    // 2^53, so it is exact.
    const double whole = static_cast<double>(mantissa * static_cast<uint64_t>(kTens[places]) + fraction);
    out.d = whole / kTens[places];
    // The sign is applied last so that `-0` becomes -0.0; an integer zero could not carry it.
    if (!positive) out.d = -out.d;
    return true;
  }
  // Used for long numbers and those with an exponent. When the result is out of range, `out.d` is
  // not written, so the branch below has to either fail or set it.
  auto [ptr, ec] = std::from_chars(start, p_, out.d);
  if (ec == std::errc::result_out_of_range) {
    // Too large is an error; too small is a zero. Tell them apart by where the first significant
    // digit stands.
    const char* q = positive ? start : start + 1;
    // The power of ten of the first significant digit: the count of digits before the point, or
    // minus the zeros right after it. `0.001e400` has -2, and -2 + 400 is above 0, so it is too
    // large; `1e-400` has 1, and 1 - 400 is below 0, so it becomes zero.
    long magnitude = 0;
    bool seen_point = false;
    bool significant = false;
    for (; q < p_ && *q != 'e' && *q != 'E'; ++q) {
      if (*q == '.') {
        seen_point = true;
      } else if (*q != '0' || significant) {
        significant = true;
        if (!seen_point) ++magnitude;
      } else if (seen_point) {
        --magnitude;
      }
    }
    long exp = 0;
    if (q < p_) {
      const char* e = q + 1;
      const bool neg = *e == '-';
      if (*e == '+' || *e == '-') ++e;
      // Stops once the exponent has reached 100000, far outside a double's range, so that a long
      // row of digits cannot overflow `exp`.
      for (; e < p_ && exp < 100000; ++e) exp = exp * 10 + (*e - '0');
      if (neg) exp = -exp;
    }
    if (magnitude + exp > 0) return fail(Code::NumberOutOfRange, p_);
    out.d = positive ? 0.0 : -0.0;
  }
  return true;
}

bool Reader::hex4(uint32_t& out) {
  if (end_ - p_ < 4) {
    p_ = end_;
    return fail(Code::EofString, p_);
  }
  out = 0;
  bool ok = true;
  for (int i = 0; i < 4; ++i) {
    const int h = hex_value(static_cast<unsigned char>(p_[i]));
    if (h < 0) ok = false;
    out = out * 16 + static_cast<uint32_t>(h < 0 ? 0 : h);
  }
  p_ += 4;
  return ok || fail(Code::InvalidEscape, p_);
}

// After a backslash inside a string.
bool Reader::parse_escape(std::string& out) {
  if (p_ == end_) return fail(Code::EofString, p_);
  const char letter = *p_++;
  if (letter != 'u') {
    const char c = unescape(letter);
    // No one-letter escape stands for a zero byte, so 0 can mean an unknown letter.
    if (c == 0) return fail(Code::InvalidEscape, p_);
    out.push_back(c);
    return true;
  }
  uint32_t n;
  if (!hex4(n)) return false;
  // A trailing surrogate means nothing without a leading one before it.
  if (n >= 0xDC00 && n <= 0xDFFF) return fail(Code::LoneLeadingSurrogate, p_);
  if (n < 0xD800 || n > 0xDBFF) {
    append_utf8(out, n);
    return true;
  }
  // A leading surrogate must be followed by an escaped trailing one.
  for (const char want : {'\\', 'u'}) {
    if (p_ == end_) return fail(Code::EofString, p_);
    if (*p_++ != want) return fail(Code::UnexpectedEndOfHexEscape, p_);
  }
  uint32_t n2;
  if (!hex4(n2)) return false;
  if (n2 < 0xDC00 || n2 > 0xDFFF) return fail(Code::LoneLeadingSurrogate, p_);
  append_utf8(out, (((n - 0xD800) << 10) | (n2 - 0xDC00)) + 0x10000);
  return true;
}

// After the opening quote; consumes the closing one.
bool Reader::parse_string(std::string& out) {
  // Plain bytes are not copied one by one: `run` marks where a stretch without escapes began, and
  // the stretch is appended whole when a backslash or the closing quote ends it. After an escape
  // `run` must move to `p_`, or the escape's own bytes would be copied too.
  out.clear();
  const char* run = p_;
  bool ascii = true;
  for (;;) {
    while (p_ < end_) {
      const auto c = static_cast<unsigned char>(*p_);
      if (c == '"' || c == '\\' || c < 0x20) break;
      // Tracks only the bytes that stand in the text as they are. What an escape adds is built by
      // append_utf8() and is valid already, so a string with none but ASCII bytes can go without
      // the UTF-8 check.
      ascii &= c < 0x80;
      ++p_;
    }
    if (p_ == end_) return fail(Code::EofString, p_);
    if (*p_ == '"') {
      out.append(run, p_);
      ++p_;
      return ascii || valid_utf8(out) || fail(Code::InvalidUnicode, p_);
    }
    if (*p_ == '\\') {
      out.append(run, p_);
      ++p_;
      if (!parse_escape(out)) return false;
      run = p_;
      continue;
    }
    ++p_;
    return fail(Code::ControlCharacter, p_);
  }
}

// Checks a string as parse_string() reads it, UTF-8 and escapes included, without keeping it:
// a skipped value must be as well-formed as a read one.
bool Reader::ignore_string() {
  std::string escaped;
  // Bad UTF-8 is remembered and reported only at the closing quote, as parse_string() does, so an
  // escape error later in the same string still comes first.
  bool valid = true;
  for (;;) {
    const char* run = p_;
    bool ascii = true;
    while (p_ < end_) {
      const auto c = static_cast<unsigned char>(*p_);
      if (c == '"' || c == '\\' || c < 0x20) break;
      ascii &= c < 0x80;
      ++p_;
    }
    // A run ends at an ASCII byte, so no sequence is split between runs.
    if (!ascii) valid = valid && valid_utf8(std::string_view(run, size_t(p_ - run)));
    if (p_ == end_) return fail(Code::EofString, p_);
    if (*p_ == '"') {
      ++p_;
      return valid || fail(Code::InvalidUnicode, p_);
    }
    if (*p_ != '\\') return fail(Code::ControlCharacter, p_);
    ++p_;
    // parse_escape() needs somewhere to write; the result is thrown away, and clearing it keeps
    // the buffer from growing with the string.
    escaped.clear();
    if (!parse_escape(escaped)) return false;
  }
}

// On the first byte of a number, its '-' included; checks the syntax only.
bool Reader::ignore_number() {
  // The size of the number is not judged: `1e999` passes here, though parse_number() refuses it as
  // out of range.
  if (peek() == '-') ++p_;
  const int first = p_ < end_ ? static_cast<unsigned char>(*p_++) : 0;
  if (first == '0') {
    if (is_digit(peek())) return fail(Code::InvalidNumber, peek_at());
  } else if (first >= '1' && first <= '9') {
    while (is_digit(peek())) ++p_;
  } else {
    return fail(Code::InvalidNumber, p_);
  }
  if (peek() == '.') {
    ++p_;
    if (!is_digit(peek())) return fail(Code::InvalidNumber, peek_at());
    while (is_digit(peek())) ++p_;
  }
  if (peek() == 'e' || peek() == 'E') {
    ++p_;
    if (peek() == '+' || peek() == '-') ++p_;
    if (!is_digit(p_ < end_ ? *p_++ : 0)) return fail(Code::InvalidNumber, p_);
    while (is_digit(peek())) ++p_;
  }
  return true;
}

// The next value is not what `expected` names: reads it (it may itself be malformed) and fails
// naming what it was.
bool Reader::peek_invalid_type(std::string_view expected) {
  // Callers have skipped white space and ruled out the end of the text, so `p_` is on the value's
  // first byte. It never returns true; if the value is itself malformed, that error is reported
  // instead of the wrong type.
  std::string found;
  switch (peek()) {
    case 'n':
      ++p_;
      if (!parse_ident("ull")) return false;
      found = "null";
      break;
    case 't':
      ++p_;
      if (!parse_ident("rue")) return false;
      found = "boolean `true`";
      break;
    case 'f':
      ++p_;
      if (!parse_ident("alse")) return false;
      found = "boolean `false`";
      break;
    case '"': {
      ++p_;
      std::string s;
      if (!parse_string(s)) return false;
      found = describe_string(s);
      break;
    }
    case '[':
      // A container is named from its bracket alone and not entered, so the error stands in front
      // of it.
      found = "sequence";
      break;
    case '{':
      found = "map";
      break;
    default: {
      const int c = peek();
      if (c != '-' && !is_digit(c)) return fail(Code::ExpectedValue, peek_at());
      const bool positive = c != '-';
      if (!positive) ++p_;
      Number n;
      if (!parse_number(positive, n)) return false;
      if (n.kind == Number::F64) {
        found = "floating point `";
        append_double(found, n.d);
      } else {
        found = "integer `" + (n.kind == Number::U64 ? std::to_string(n.u) : std::to_string(n.i));
      }
      found.push_back('`');
    }
  }
  return fail_text(invalid_type(found, expected), p_);
}

// When the value is not null, nothing of it is consumed and the caller goes on with the proper
// read. The colon has been taken by then and its flag cleared, so that read will not look for it
// again. The end of the text also counts as "not null" and is left for the next read to report.
bool Reader::read_null(bool& was_null) {
  if (pending_colon_ && !colon()) return false;
  was_null = skip_space() == 'n';
  if (!was_null) return true;
  ++p_;
  return parse_ident("ull");
}

bool Reader::read_string(std::string& out, std::string_view expected) {
  if (pending_colon_ && !colon()) return false;
  const int c = skip_space();
  if (c == '"') {
    ++p_;
    return parse_string(out);
  }
  if (c < 0) return fail(Code::EofValue, peek_at());
  return peek_invalid_type(expected);
}

// Accepts integers too; those beyond 2^53 may be rounded in the conversion.
bool Reader::read_f64(double& out) {
  if (pending_colon_ && !colon()) return false;
  const int c = skip_space();
  if (c == '-' || is_digit(c)) {
    const bool positive = c != '-';
    if (!positive) ++p_;
    Number n;
    if (!parse_number(positive, n)) return false;
    out = n.kind == Number::F64   ? n.d
          : n.kind == Number::U64 ? static_cast<double>(n.u)
                                  : static_cast<double>(n.i);
    return true;
  }
  if (c < 0) return fail(Code::EofValue, peek_at());
  return peek_invalid_type(kExpectF64);
}

// Accepts only numbers written as integers. 9223372036854775808 is an invalid value, but `1.0`,
// `-0` and integers that do not fit in 64 bits arrive from parse_number() as doubles and are
// reported as an invalid type.
bool Reader::read_i64(int64_t& out) {
  if (pending_colon_ && !colon()) return false;
  const int c = skip_space();
  if (c == '-' || is_digit(c)) {
    const bool positive = c != '-';
    if (!positive) ++p_;
    Number n;
    if (!parse_number(positive, n)) return false;
    if (n.kind == Number::I64) {
      out = n.i;
      return true;
    }
    if (n.kind == Number::U64 && n.u <= static_cast<uint64_t>(INT64_MAX)) {
      out = static_cast<int64_t>(n.u);
      return true;
    }
    if (n.kind == Number::U64) {
      return fail_text(invalid_value("integer `" + std::to_string(n.u) + "`", kExpectI64), p_);
    }
    std::string found = "floating point `";
    append_double(found, n.d);
    found.push_back('`');
    return fail_text(invalid_type(found, kExpectI64), p_);
  }
  if (c < 0) return fail(Code::EofValue, peek_at());
  return peek_invalid_type(kExpectI64);
}

bool Reader::read_bool(bool& out) {
  if (pending_colon_ && !colon()) return false;
  const int c = skip_space();
  if (c == 't' || c == 'f') {
    ++p_;
    // Decided by the first letter, before the rest of the word is checked, so `out` counts only
    // when the call returns true.
    out = c == 't';
    return parse_ident(out ? "rue" : "alse");
  }
  if (c < 0) return fail(Code::EofValue, peek_at());
  return peek_invalid_type(kExpectBool);
}

// Calls itself for elements and members; enter() bounds how deep that goes. Strings and containers
// are built in a local and moved to `out` only when complete, so a failure inside one leaves `out`
// as it was.
bool Reader::read_value(Value& out) {
  if (pending_colon_ && !colon()) return false;
  const int c = skip_space();
  switch (c) {
    case -1:
      return fail(Code::EofValue, peek_at());
    case 'n':
      ++p_;
      out = Value();
      return parse_ident("ull");
    case 't':
      ++p_;
      out = true;
      return parse_ident("rue");
    case 'f':
      ++p_;
      out = false;
      return parse_ident("alse");
    case '"': {
      ++p_;
      std::string s;
      if (!parse_string(s)) return false;
      out = std::move(s);
      return true;
    }
    case '[': {
      if (!enter()) return false;
      Array items;
      bool more;
      for (;;) {
        if (!next_element(more)) return false;
        if (!more) break;
        items.emplace_back();
        if (!read_value(items.back())) return false;
      }
      if (!end_array()) return false;
      out = std::move(items);
      return true;
    }
    case '{': {
      if (!enter()) return false;
      Object members;
      std::string_view key;
      bool more;
      for (;;) {
        if (!next_key(key, more)) return false;
        if (!more) break;
        // The name is copied before the value is read: `key` may be a view of `scratch_`, which a
        // key inside that value can overwrite.
        std::string name(key);
        Value v;
        if (!read_value(v)) return false;
        members.append(std::move(name), std::move(v));
      }
      if (!end_object()) return false;
      members.finish();
      out = std::move(members);
      return true;
    }
    default: {
      if (c != '-' && !is_digit(c)) return fail(Code::ExpectedValue, peek_at());
      const bool positive = c != '-';
      if (!positive) ++p_;
      Number n;
      if (!parse_number(positive, n)) return false;
      out = n.kind == Number::F64 ? Value(n.d) : n.kind == Number::U64 ? Value(n.u) : Value(n.i);
      return true;
    }
  }
}

bool Reader::skip_value() {
  if (pending_colon_ && !colon()) return false;
  // Iterative, so a deep value costs no stack: `open` holds the brackets of the containers entered.
  std::string open;
  for (;;) {
    // One value.
    const int c = skip_space();
    bool entered = false;
    switch (c) {
      case -1:
        return fail(Code::EofValue, peek_at());
      case 'n':
        ++p_;
        if (!parse_ident("ull")) return false;
        break;
      case 't':
        ++p_;
        if (!parse_ident("rue")) return false;
        break;
      case 'f':
        ++p_;
        if (!parse_ident("alse")) return false;
        break;
      case '"':
        ++p_;
        if (!ignore_string()) return false;
        break;
      case '[':
      case '{':
        // Does the work of enter() without touching `first_`, since the commas in here are
        // followed by `accept_comma`. `depth_` still grows, so a skipped value meets the same
        // nesting limit as a read one.
        if (depth_ + 1 > kMaxDepth) return fail(Code::RecursionLimit, peek_at());
        ++depth_;
        ++p_;
        open.push_back(static_cast<char>(c));
        entered = true;
        break;
      default:
        if (c != '-' && !is_digit(c)) return fail(Code::ExpectedValue, peek_at());
        if (!ignore_number()) return false;
    }
    // Close what ends here, then move to the next element or member.
    bool accept_comma = !entered;
    // In `[1,[]]` the first bracket leaves `accept_comma` false, so the 1 falls through to be read
    // as a value. After it the comma is accepted and the inner `[` is entered; both closing
    // brackets are then handled in this one loop, and the empty `open` ends the call.
    for (;;) {
      if (open.empty()) return true;
      const char frame = open.back();
      const int d = skip_space();
      if (d == ',' && accept_comma) {
        ++p_;
        break;
      }
      if ((d == ']' && frame == '[') || (d == '}' && frame == '{')) {
        ++p_;
        open.pop_back();
        --depth_;
        accept_comma = true;
        continue;
      }
      if (d < 0) return fail(frame == '[' ? Code::EofList : Code::EofObject, peek_at());
      if (accept_comma) {
        return fail(frame == '[' ? Code::ExpectedListCommaOrEnd : Code::ExpectedObjectCommaOrEnd, peek_at());
      }
      // Right after an opening bracket, any byte that does not close the container begins its
      // first element or key.
      break;
    }
    // `open` cannot be empty here, because the loop above returns when it is. In an object, the
    // key and colon are consumed now, so that the outer loop always starts on a value.
    if (open.back() == '{') {
      const int k = skip_space();
      if (k != '"') return fail(k < 0 ? Code::EofObject : Code::KeyMustBeString, peek_at());
      ++p_;
      if (!ignore_string()) return false;
      const int sep = skip_space();
      if (sep != ':') return fail(sep < 0 ? Code::EofObject : Code::ExpectedColon, peek_at());
      ++p_;
    }
  }
}

// A record may be written as an object or as a list, and `form` tells the caller which pair to go
// on with: next_key() and end_object(), or next_element() and end_array().
bool Reader::begin_record(std::string_view expected, Form& form) {
  if (pending_colon_ && !colon()) return false;
  const int c = skip_space();
  if (c == '{' || c == '[') {
    form = c == '{' ? Form::Object : Form::Array;
    return enter();
  }
  if (c < 0) return fail(Code::EofValue, peek_at());
  return peek_invalid_type(expected);
}

bool Reader::begin_array(std::string_view expected) {
  if (pending_colon_ && !colon()) return false;
  const int c = skip_space();
  if (c == '[') return enter();
  if (c < 0) return fail(Code::EofValue, peek_at());
  return peek_invalid_type(expected);
}

// Moves to the next element but does not read it. At the closing bracket it answers `more` = false
// and leaves the bracket for end_array(). A comma directly after the opening bracket is not
// consumed, so for `[,1]` this succeeds and the read that follows fails on the comma.
bool Reader::next_element(bool& more) {
  int c = skip_space();
  if (c == ']') {
    more = false;
    return true;
  }
  if (c == ',' && !first_[depth_]) {
    ++p_;
    c = skip_space();
  } else if (c >= 0) {
    if (!first_[depth_]) return fail(Code::ExpectedListCommaOrEnd, peek_at());
  } else {
    return fail(Code::EofList, peek_at());
  }
  first_[depth_] = false;
  if (c == ']') return fail(Code::TrailingComma, peek_at());
  if (c < 0) return fail(Code::EofValue, peek_at());
  more = true;
  return true;
}

namespace {
// The bytes elements_left looks at; a stroke's points are mostly digits between them.
constexpr std::array<bool, 256> kCounted = [] {
  std::array<bool, 256> counted{};
  for (unsigned char c : {'"', '[', '{', ']', '}', ','}) counted[c] = true;
  return counted;
}();

// Follows a list's elements from `at` to its end: `comma(at, n)` for the n-th comma between two of
// them. Answers the commas and whether the list's end came before `end`.
template <class Comma>
std::pair<size_t, bool> follow_elements(const char* at, const char* end, Comma comma) {
  size_t commas = 0;
  int depth = 0;
  for (; at < end; ++at) {
    while (!kCounted[static_cast<unsigned char>(*at)])
      if (++at == end) return {commas, false};
    switch (*at) {
      case '"':
        // Brackets and commas inside a string do not count. A backslash takes the next byte with
        // it, so an escaped quote does not end the string.
        for (++at; at < end && *at != '"'; ++at)
          if (*at == '\\') ++at;
        break;
      case '[':
      case '{':
        ++depth;
        break;
      case ']':
      case '}':
        // At depth 0 this bracket closes the list being followed. Brackets are not matched by
        // kind; malformed text is left for the real read to report.
        if (depth-- == 0) return {commas, true};
        break;
      case ',':
        if (depth == 0) comma(at, ++commas);
        break;
      default:
        break;
    }
  }
  return {commas, false};
}
}  // namespace

// Called with `p_` on an element, it counts those after that one: `1,2,3]` gives 2. An empty list
// gives 0, and text that breaks off gives the commas seen until then.
size_t Reader::elements_left() const {
  return follow_elements(p_, end_, [](const char*, size_t) {}).first;
}

// hardware_concurrency() may answer 0 when the number is not known, so the result is at least 1.
// `most` is raised to 1 too, because clamp() needs its lower bound not to exceed its upper.
size_t threads_at_most(size_t most) {
  return std::clamp<size_t>(std::thread::hardware_concurrency(), 1, std::max<size_t>(most, 1));
}

// Calls `each(context, k)` once for each k below `n`, share 0 on the calling thread, and returns
// when all are done. The calls may run at the same time, so they must not write to the same part
// of `context`. `each` must not throw: an exception leaving a thread's function ends the program.
void on_threads(size_t n, void (*each)(void*, size_t), void* context) {
  std::vector<std::thread> helpers;
  helpers.reserve(n);
  for (size_t k = 1; k < n; ++k) {
    // Without a thread to be had, the share is read here.
    try {
      helpers.emplace_back(each, context, k);
    } catch (const std::system_error&) {
      each(context, k);
    }
  }
  if (n > 0) each(context, 0);
  for (auto& helper : helpers) helper.join();
}

// Cuts the list at commas between its own elements, each at least `step` bytes after the last cut.
// With `10,20,30,40]` as the last 12 bytes and 2 parts, `step` is 6: the comma at byte 8 is the
// first that far on, so the second share starts at byte 9 with 3 elements before it. Long elements
// can make for fewer shares than `parts`.
Reader::Shares Reader::element_shares(size_t parts) const {
  Shares shares;
  parts = std::max<size_t>(parts, 1);
  const size_t step = std::max<size_t>(bytes_left() / parts, 1);
  shares.at.push_back(offset());
  shares.before.push_back(0);
  const char* next = p_ + step;
  auto [commas, ended] = follow_elements(p_, end_, [&](const char* at, size_t before) {
    if (at >= next && shares.at.size() < parts) {
      shares.at.push_back(static_cast<size_t>(at + 1 - begin_));
      shares.before.push_back(before);
      next = at + step;
    }
  });
  // Without the list's end the count cannot be relied on, so the answer has no shares at all.
  if (!ended) return Shares{};
  // One more than the commas, which holds only for a list with at least one element: `p_` must be
  // on the first.
  shares.elements = commas + 1;
  return shares;
}

bool Reader::end_array() {
  const int c = skip_space();
  if (c == ']') {
    ++p_;
    --depth_;
    return true;
  }
  // Reached when a caller stops before the list does, as with a record of a fixed number of
  // fields. A comma with more behind it means surplus elements, and one before `]` is a trailing
  // comma.
  if (c == ',') {
    ++p_;
    return fail(skip_space() == ']' ? Code::TrailingComma : Code::TrailingCharacters, peek_at());
  }
  return fail(c < 0 ? Code::EofList : Code::TrailingCharacters, peek_at());
}

// `key` is a view of the text or of `scratch_`, so it must be used or copied before the next key
// is read. As in next_element(), the closing bracket is left for the end function.
bool Reader::next_key(std::string_view& key, bool& more) {
  int c = skip_space();
  if (c == '}') {
    more = false;
    return true;
  }
  if (c == ',' && !first_[depth_]) {
    ++p_;
    c = skip_space();
  } else if (c >= 0) {
    if (!first_[depth_]) return fail(Code::ExpectedObjectCommaOrEnd, peek_at());
  } else {
    return fail(Code::EofObject, peek_at());
  }
  first_[depth_] = false;
  if (c == '"') {
    ++p_;
    // Most keys hold no escape: view them in place.
    const char* start = p_;
    // Also stops at bytes from 0x80 up, so that a key with such bytes goes through parse_string()
    // and its UTF-8 check.
    while (p_ < end_ && *p_ != '"' && *p_ != '\\' && static_cast<unsigned char>(*p_) >= 0x20 &&
           static_cast<unsigned char>(*p_) < 0x80) {
      ++p_;
    }
    if (p_ < end_ && *p_ == '"') {
      key = std::string_view(start, static_cast<size_t>(p_ - start));
      ++p_;
    } else {
      // Starts the key over from its first byte, since parse_string() has to see all of it.
      p_ = start;
      if (!parse_string(scratch_)) return false;
      key = scratch_;
    }
    more = true;
    // The colon is not checked yet: a missing one is reported by the read of the value.
    pending_colon_ = true;
    return true;
  }
  if (c == '}') return fail(Code::TrailingComma, peek_at());
  if (c < 0) return fail(Code::EofValue, peek_at());
  return fail(Code::KeyMustBeString, peek_at());
}

// Expects next_key() to have answered that there are no more members; a comma here is reported as
// a trailing one.
bool Reader::end_object() {
  const int c = skip_space();
  if (c == '}') {
    ++p_;
    --depth_;
    return true;
  }
  if (c == ',') return fail(Code::TrailingComma, peek_at());
  return fail(c < 0 ? Code::EofObject : Code::TrailingCharacters, peek_at());
}

// The text must hold exactly one value: anything but white space after it is an error, so `1 2`
// fails although the 1 was read.
vova::Result<Value, Error> parse(std::string_view text) {
  Reader r(text);
  Value v;
  if (!r.read_value(v) || !r.end()) return vova::err(r.take_error());
  return v;
}

}  // namespace core::json

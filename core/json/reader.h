// A pull reader of JSON text, and the parse of a whole text into a `Value`.
//
// The reader walks UTF-8 bytes held in memory, value by value, as the typed record readers
// (core/json/codec.h) ask for them. Every call answers false on failure and keeps the first
// error, whose message is one of the reader's descriptions ("expected value", "trailing
// characters", "invalid type: null, expected a string", ...) with the line and column at which
// reading stopped. Arrays and objects may nest at most 127 levels; the 128th level fails with
// "recursion limit exceeded", also inside skipped values, and nothing here recurses deeper than
// that, so no input can exhaust the stack.
//
// The in-memory counterpart with the same calls is `ValueReader` (core/json/value_reader.h).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "core/json/error.h"
#include "core/json/value.h"

namespace core::json {

// Parses `text` as one JSON value with only white space around it.
vova::Result<Value, Error> parse(std::string_view text);

// Whether `s` is well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF): what
// a string read from text must be.
bool valid_utf8(std::string_view s);

// The threads a reading may share its work among: the machine's, at most `most`.
size_t threads_at_most(size_t most);
// Runs each(context, k) for k in [0, n): 0 here, the others on threads of their own; returns once
// all have.
void on_threads(size_t n, void (*each)(void*, size_t), void* context);

// Descriptions shared by both readers.
std::string invalid_type(std::string_view found, std::string_view expected);
std::string invalid_value(std::string_view found, std::string_view expected);
std::string invalid_length(size_t length, std::string_view expected);
std::string missing_field(std::string_view name);
std::string duplicate_field(std::string_view name);
// How a found string is named in an invalid-type message: string "text", quotes and control
// characters escaped.
std::string describe_string(std::string_view s);

// The expected texts of single values.
inline constexpr std::string_view kExpectString = "a string";
inline constexpr std::string_view kExpectBool = "a boolean";
inline constexpr std::string_view kExpectF64 = "f64";
inline constexpr std::string_view kExpectI64 = "i64";
inline constexpr std::string_view kExpectSequence = "a sequence";
inline constexpr std::string_view kExpectMap = "a map";
inline constexpr std::string_view kExpectPair = "an array of length 2";

// The deepest nesting of arrays and objects that reads.
inline constexpr int kMaxDepth = 127;

// The two forms of a record: an object of its fields, or an array of them in declaration order.
enum class Form : uint8_t { Object, Array };

class Reader {
 public:
  // `text` must outlive the reader.
  explicit Reader(std::string_view text)
      : p_(text.data()), begin_(text.data()), end_(text.data() + text.size()) {}
  // Reads on from byte `at`, inside `depth` arrays and objects and before any element of the
  // innermost: one part of an array's elements read while others read the rest.
  Reader(std::string_view text, size_t at, int depth);
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;

  // Bytes of the text read so far.
  size_t offset() const { return static_cast<size_t>(p_ - begin_); }

  // The first error; meaningful after a call answered false.
  const Error& error() const { return error_; }
  Error take_error() { return std::move(error_); }

  // Requires that only white space follows; otherwise "trailing characters".
  bool end();

  // Single values. Each reads the next value and fails, without reading further, when it is of
  // another type ("invalid type: ..., expected <expected>").
  // Sets `was_null` and consumes the value when the next value is `null`; reads nothing otherwise.
  bool read_null(bool& was_null);
  bool read_string(std::string& out, std::string_view expected = kExpectString);
  // Any number; integers are taken as doubles.
  bool read_f64(double& out);
  // An integer without fraction or exponent that fits in 64 signed bits.
  bool read_i64(int64_t& out);
  bool read_bool(bool& out);
  bool read_value(Value& out);
  // Reads past the next value, checking its syntax only.
  bool skip_value();

  // Containers. A record is read from an object or from an array of its fields.
  bool begin_record(std::string_view expected, Form& form);
  bool begin_array(std::string_view expected);
  // Sets `more` when another element follows; the element is then read by the next call.
  bool next_element(bool& more);
  bool end_array();
  // How many elements the innermost array holds after the one starting here, counted by its
  // commas with only strings and brackets followed (nothing is checked): the room to take for them.
  size_t elements_left() const;
  size_t bytes_left() const { return static_cast<size_t>(end_ - p_); }

  // The innermost array's elements from the one starting here (`offset()` at its first byte) cut
  // into about `parts` shares spread by bytes, followed as elements_left follows them: where each
  // share's first element begins (just past a comma, for all but the first) and how many
  // elements come before it, and the count of them all. Each share can then be read by a reader of
  // its own made at its place (`Reader(text(), at, depth())`). Empty shares when the text ends first.
  struct Shares {
    std::vector<size_t> at, before;
    size_t elements = 0;
  };
  Shares element_shares(size_t parts) const;
  std::string_view text() const { return {begin_, static_cast<size_t>(end_ - begin_)}; }
  int depth() const { return depth_; }
  // Skips white space; whether the reader then stands at `at` or past it.
  bool reached(size_t at) {
    skip_space();
    return offset() >= at;
  }
  // Moves to `at`, where another reader of this text, at this depth, finished reading the
  // innermost array's elements, as though this one had read them.
  void pass_to(size_t at) {
    p_ = begin_ + std::min(at, text().size());
    first_[depth_] = false;
  }
  // Sets `more` and `key` when another member follows; its value is then read by the next call.
  // `key` (unescaped) stays valid until the next call.
  bool next_key(std::string_view& key, bool& more);
  bool end_object();

  // Fails with a record reader's own message (missing field, duplicate field, invalid length)
  // inside the container closed by `close` (']' or '}'): that bracket is consumed when it is next,
  // and the error placed after it.
  bool fail_in(std::string message, char close);
  // Fails with a message about the value just read (an id that is no id), placed after it.
  bool fail_after(std::string message);

 private:
  enum class Code : uint8_t;
  struct Number;

  int peek() const { return p_ < end_ ? static_cast<unsigned char>(*p_) : -1; }
  int skip_space();
  bool colon();
  bool enter();
  bool fail(Code code, const char* at);
  bool fail_text(std::string message, const char* at);
  bool parse_ident(const char* rest);
  bool parse_number(bool positive, Number& out);
  bool parse_string(std::string& out);
  bool parse_escape(std::string& out);
  bool hex4(uint32_t& out);
  bool ignore_string();
  bool ignore_number();
  bool peek_invalid_type(std::string_view expected);
  const char* peek_at() const { return p_ < end_ ? p_ + 1 : p_; }

  const char* p_;
  const char* const begin_;
  const char* const end_;
  int depth_ = 0;
  bool pending_colon_ = false;      // a key was read; its colon comes before the value
  bool first_[kMaxDepth + 2] = {};  // per depth: no element or member read yet
  std::string scratch_;             // an escaped key, unescaped
  Error error_;
};

}  // namespace core::json

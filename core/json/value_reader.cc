/*
 * Walks a value tree with a current-value pointer and a stack of frames, one for each open array
 * or object. Beginning a container pushes a frame at index 0, next_element and next_key move the
 * pointer to the following child and advance the index, and the end calls pop the frame. Single
 * reads look at the current value without moving on, so a caller must step before each child it
 * reads. A type mismatch stores an error and answers false.
 */
#include "core/json/value_reader.h"

#include "core/json/writer.h"

namespace core::json {

std::string describe(const Value& v) {
  switch (v.kind()) {
    case Value::Kind::Null:
      return "null";
    case Value::Kind::Bool:
      return v.bool_unchecked() ? "boolean `true`" : "boolean `false`";
    case Value::Kind::Int:
      return "integer `" + std::to_string(v.int_unchecked()) + "`";
    case Value::Kind::UInt:
      return "integer `" + std::to_string(v.uint_unchecked()) + "`";
    case Value::Kind::Double: {
      std::string s = "floating point `";
      append_double(s, v.double_unchecked());
      s.push_back('`');
      return s;
    }
    case Value::Kind::String:
      return describe_string(*v.if_string());
    case Value::Kind::Array:
      return "sequence";
    case Value::Kind::Object:
      return "map";
  }
  return {};
}

// The value is described before anything moves, so the message names the one that was refused.
bool ValueReader::wrong_type(std::string_view expected) {
  error_ = Error{invalid_type(describe(*cur_), expected)};
  return false;
}

// The bracket is ignored, as there is no text position to move past it.
bool ValueReader::fail_in(std::string message, char) {
  error_ = Error{std::move(message)};
  return false;
}

bool ValueReader::fail_after(std::string message) {
  error_ = Error{std::move(message)};
  return false;
}

// Nothing is consumed in either case, so after a false answer the next typed read sees the same
// value.
bool ValueReader::read_null(bool& was_null) {
  was_null = cur_->is_null();
  return true;
}

bool ValueReader::read_string(std::string& out, std::string_view expected) {
  const std::string* s = cur_->if_string();
  if (!s) return wrong_type(expected);
  out = *s;
  return true;
}

bool ValueReader::read_f64(double& out) {
  const auto d = cur_->as_f64();
  if (!d) return wrong_type(kExpectF64);
  out = *d;
  return true;
}

bool ValueReader::read_i64(int64_t& out) {
  if (const auto i = cur_->as_i64()) {
    out = *i;
    return true;
  }
  // An unsigned value gets here only when above the signed range, such as 9223372036854775808: the
  // type is right but the value is not. A double such as 3.0 is reported as a wrong type instead.
  if (cur_->kind() == Value::Kind::UInt) {
    error_ = Error{invalid_value(describe(*cur_), kExpectI64)};
    return false;
  }
  return wrong_type(kExpectI64);
}

bool ValueReader::read_bool(bool& out) {
  const auto b = cur_->as_bool();
  if (!b) return wrong_type(kExpectBool);
  out = *b;
  return true;
}

bool ValueReader::read_value(Value& out) {
  out = *cur_;
  return true;
}

bool ValueReader::begin_record(std::string_view expected, Form& form) {
  if (!cur_->is_object() && !cur_->is_array()) return wrong_type(expected);
  // The form decides which stepping call may follow: next_key needs an object and next_element an
  // array, since each dereferences its container without a check.
  form = cur_->is_object() ? Form::Object : Form::Array;
  frames_.push_back({cur_, 0});
  return true;
}

bool ValueReader::begin_array(std::string_view expected) {
  if (!cur_->is_array()) return wrong_type(expected);
  frames_.push_back({cur_, 0});
  return true;
}

bool ValueReader::next_element(bool& more) {
  Frame& f = frames_.back();
  const Array& items = *f.container->if_array();
  more = f.next < items.size();
  if (more) cur_ = &items[f.next++];
  return true;
}

bool ValueReader::end_array() {
  // Copied, because popping destroys the frame; it is popped even when the length check then
  // fails.
  const Frame f = frames_.back();
  frames_.pop_back();
  const size_t size = f.container->if_array()->size();
  // Reading a pair from three elements leaves the index at 2, below the size of 3, and so fails.
  if (f.next < size) {
    error_ = Error{invalid_length(size, "fewer elements in array")};
    return false;
  }
  return true;
}

bool ValueReader::next_key(std::string_view& key, bool& more) {
  Frame& f = frames_.back();
  const Object& members = *f.container->if_object();
  more = f.next < members.size();
  if (more) {
    const auto& m = *(members.begin() + static_cast<std::ptrdiff_t>(f.next++));
    // The key is a view into the tree's own string, not a copy.
    key = m.first;
    cur_ = &m.second;
  }
  return true;
}

bool ValueReader::end_object() {
  frames_.pop_back();
  return true;
}

}  // namespace core::json

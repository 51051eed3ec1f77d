// The core's in-memory JSON value: null, boolean, integer, double, string, array or object.
//
// Objects keep their members sorted by byte-wise comparison of the key, one value per key, so a
// printed value always lists its keys in that order. Numbers keep the class they were read in:
// an integer without fraction or exponent stays an integer (signed or unsigned), anything else is
// a double, so `3` and `3.0` are different values.
//
// Reading service answers is lenient: `get`, `at` and the `as_*` accessors never fail. A missing
// key, an index out of range or a value of another type gives the null value or an empty optional,
// so a reader takes the default it wants with `value_or`.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace core::json {

class Value;
using Array = std::vector<Value>;

// A JSON object: members sorted by key, each key once.
class Object {
 public:
  using Member = std::pair<std::string, Value>;
  using const_iterator = std::vector<Member>::const_iterator;

  Object() = default;
  Object(std::initializer_list<Member> members);

  // Sets `key` to `value`, replacing an earlier value of the same key.
  void set(std::string key, Value value);
  // Removes `key`; answers whether it was there.
  bool erase(std::string_view key);
  // The value of `key`, or null when absent.
  const Value* find(std::string_view key) const;
  Value* find(std::string_view key);
  bool contains(std::string_view key) const { return find(key) != nullptr; }

  size_t size() const;
  bool empty() const;
  const_iterator begin() const;
  const_iterator end() const;

  bool operator==(const Object& other) const;

  // For building many members at once: `append` in any order, then `finish` sorts them and keeps
  // the last value of a repeated key. The object is unusable for lookups in between.
  void append(std::string key, Value value);
  void finish();

 private:
  // Member is incomplete here: functions that touch the list are defined after Value.
  std::vector<Member> members_;  // sorted by key after finish() / set()
};

class Value {
 public:
  enum class Kind : uint8_t { Null, Bool, Int, UInt, Double, String, Array, Object };

  Value() = default;
  Value(std::nullptr_t) {}
  Value(bool b) : v_(b) {}
  // Integers are held as unsigned when not negative, so equal integers compare equal.
  Value(int i) : Value(static_cast<int64_t>(i)) {}
  Value(int64_t i);
  Value(uint64_t u) : v_(u) {}
  Value(double d) : v_(d) {}
  Value(const char* s) : v_(std::string(s)) {}
  Value(std::string_view s) : v_(std::string(s)) {}
  Value(std::string s) : v_(std::move(s)) {}
  Value(Array a) : v_(std::move(a)) {}
  Value(Object o) : v_(std::move(o)) {}

  Kind kind() const { return static_cast<Kind>(v_.index()); }
  bool is_null() const { return kind() == Kind::Null; }
  bool is_bool() const { return kind() == Kind::Bool; }
  bool is_number() const { return kind() == Kind::Int || kind() == Kind::UInt || kind() == Kind::Double; }
  // A number read without fraction or exponent (held as a signed or unsigned integer).
  bool is_integer() const { return kind() == Kind::Int || kind() == Kind::UInt; }
  bool is_string() const { return kind() == Kind::String; }
  bool is_array() const { return kind() == Kind::Array; }
  bool is_object() const { return kind() == Kind::Object; }

  // Lenient access: the member `key` of an object, or the null value.
  const Value& get(std::string_view key) const;
  const Value& operator[](std::string_view key) const { return get(key); }
  // Lenient access: element `i` of an array, or the null value.
  const Value& at(size_t i) const;

  // Typed views; empty when the value is of another kind.
  std::optional<bool> as_bool() const;
  // Any number as a double.
  std::optional<double> as_f64() const;
  // An integer that fits in 64 signed bits (a double is not taken).
  std::optional<int64_t> as_i64() const;
  std::optional<uint64_t> as_u64() const;
  std::optional<std::string_view> as_string() const;

  // Direct access; null when the value is of another kind.
  const std::string* if_string() const { return std::get_if<std::string>(&v_); }
  const Array* if_array() const { return std::get_if<Array>(&v_); }
  Array* if_array() { return std::get_if<Array>(&v_); }
  const Object* if_object() const { return std::get_if<Object>(&v_); }
  Object* if_object() { return std::get_if<Object>(&v_); }
  // The elements of an array, or an empty list for any other value.
  const Array& items() const;

  // Raw holders; each requires the matching kind().
  bool bool_unchecked() const { return std::get<bool>(v_); }
  int64_t int_unchecked() const { return std::get<int64_t>(v_); }
  uint64_t uint_unchecked() const { return std::get<uint64_t>(v_); }
  double double_unchecked() const { return std::get<double>(v_); }

  bool operator==(const Value& other) const { return v_ == other.v_; }

  static const Value& null();

 private:
  // Index order matches Kind. Int holds only negative values.
  std::variant<std::monostate, bool, int64_t, uint64_t, double, std::string, Array, Object> v_;
};

inline size_t Object::size() const { return members_.size(); }
inline bool Object::empty() const { return members_.empty(); }
inline Object::const_iterator Object::begin() const { return members_.begin(); }
inline Object::const_iterator Object::end() const { return members_.end(); }

}  // namespace core::json

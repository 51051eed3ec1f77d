// YerlValue: the engine's value type. Scalars are held inline; bytes, strings, lists and maps are
// immutable payloads shared by an atomic reference count, so copying a whole document's value
// copies nothing. A change to a payload first takes its content out (unwrap) or builds a new one.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "engine/base/ids.h"

namespace yerl {

class YerlValue;

// Hashes map keys with the engine's table hash.
struct YerlKeyHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const noexcept;
};

using YerlList = std::vector<YerlValue>;
using YerlMap = std::unordered_map<std::string, YerlValue, YerlKeyHash, std::equal_to<>>;

class YerlBinaryValue {
 public:
  YerlBinaryValue() : p_(std::make_shared<std::vector<uint8_t>>()) {}
  explicit YerlBinaryValue(std::vector<uint8_t> bytes)
      : p_(std::make_shared<std::vector<uint8_t>>(std::move(bytes))) {}
  // Shares bytes that no one changes from here on.
  explicit YerlBinaryValue(std::shared_ptr<const std::vector<uint8_t>> bytes)
      : p_(bytes ? std::move(bytes) : std::make_shared<const std::vector<uint8_t>>()) {}

  const std::vector<uint8_t>& bytes() const { return *p_; }
  const std::shared_ptr<const std::vector<uint8_t>>& shared_bytes() const { return p_; }
  size_t size() const { return p_->size(); }
  bool same_payload(const YerlBinaryValue& o) const { return p_ == o.p_; }

 private:
  std::shared_ptr<const std::vector<uint8_t>> p_;
};

class YerlStringValue {
 public:
  YerlStringValue() : p_(std::make_shared<std::string>()) {}
  explicit YerlStringValue(std::string text) : p_(std::make_shared<std::string>(std::move(text))) {}

  const std::string& str() const { return *p_; }
  size_t size() const { return p_->size(); }
  bool same_payload(const YerlStringValue& o) const { return p_ == o.p_; }
  // The owned text: moved out when this is the only reference, copied otherwise.
  std::string unwrap() &&;

 private:
  std::shared_ptr<std::string> p_;  // never changed while shared
};

// Lists and maps free their payloads through one explicit stack per thread: a value nested deeper
// than the call stack (the value of a tree a peer chained) still frees.
class YerlListValue {
 public:
  YerlListValue();
  explicit YerlListValue(YerlList items);
  YerlListValue(const YerlListValue&) = default;
  YerlListValue(YerlListValue&&) noexcept = default;
  YerlListValue& operator=(YerlListValue other) noexcept {
    p_.swap(other.p_);
    return *this;
  }
  ~YerlListValue();

  const YerlList& items() const { return *p_; }
  size_t size() const;
  bool same_payload(const YerlListValue& o) const { return p_ == o.p_; }
  // The owned vector: moved out when this is the only reference, copied otherwise.
  YerlList unwrap() &&;

 private:
  std::shared_ptr<YerlList> p_;  // never changed while shared
};

class YerlMapValue {
 public:
  YerlMapValue();
  explicit YerlMapValue(YerlMap entries);
  YerlMapValue(const YerlMapValue&) = default;
  YerlMapValue(YerlMapValue&&) noexcept = default;
  YerlMapValue& operator=(YerlMapValue other) noexcept {
    p_.swap(other.p_);
    return *this;
  }
  ~YerlMapValue();

  // Iteration order carries no meaning.
  const YerlMap& entries() const;
  size_t size() const;
  bool same_payload(const YerlMapValue& o) const { return p_.get() == o.p_.get(); }

 private:
  std::shared_ptr<const YerlMap> p_;
};

class YerlValue {
 public:
  // Declaration order; kind() is the position in it.
  enum class Kind : uint8_t { Null, Bool, Double, I64, Binary, String, List, Map, Container };

  YerlValue() = default;  // Null
  YerlValue(YerlBinaryValue v) : v_(std::move(v)) {}
  YerlValue(YerlStringValue v) : v_(std::move(v)) {}
  YerlValue(YerlListValue v) : v_(std::move(v)) {}
  YerlValue(YerlMapValue v) : v_(std::move(v)) {}
  YerlValue(ContainerID id) : v_(std::move(id)) {}

  static YerlValue null() { return YerlValue(); }
  static YerlValue boolean(bool b) { return YerlValue(Payload(std::in_place_index<1>, b)); }
  static YerlValue f64(double d) { return YerlValue(Payload(std::in_place_index<2>, d)); }
  static YerlValue i64(int64_t n) { return YerlValue(Payload(std::in_place_index<3>, n)); }
  static YerlValue binary(std::vector<uint8_t> bytes) { return YerlBinaryValue(std::move(bytes)); }
  static YerlValue string(std::string text) { return YerlStringValue(std::move(text)); }
  static YerlValue string(std::string_view text) { return YerlStringValue(std::string(text)); }
  static YerlValue string(const char* text) { return YerlStringValue(std::string(text)); }
  static YerlValue list(YerlList items) { return YerlListValue(std::move(items)); }
  static YerlValue map(YerlMap entries) { return YerlMapValue(std::move(entries)); }
  static YerlValue container(ContainerID id) { return YerlValue(std::move(id)); }

  Kind kind() const { return static_cast<Kind>(v_.index()); }
  bool is_null() const { return kind() == Kind::Null; }

  // Each getter returns nothing when the value is of another kind.
  const bool* as_bool() const { return std::get_if<1>(&v_); }
  const double* as_double() const { return std::get_if<2>(&v_); }
  const int64_t* as_i64() const { return std::get_if<3>(&v_); }
  const YerlBinaryValue* as_binary() const { return std::get_if<4>(&v_); }
  const YerlStringValue* as_string() const { return std::get_if<5>(&v_); }
  const YerlListValue* as_list() const { return std::get_if<6>(&v_); }
  const YerlMapValue* as_map() const { return std::get_if<7>(&v_); }
  const ContainerID* as_container() const { return std::get_if<8>(&v_); }

  // Deep equality: doubles compare as numbers (0.0 equals -0.0) except that NaN equals NaN; shared
  // payloads short-cut on identity; maps compare independently of their order. Any depth.
  bool eq(const YerlValue& other) const;
  friend bool operator==(const YerlValue& a, const YerlValue& b) { return a.eq(b); }

 private:
  friend class MaybeValue;
  // MaybeValue's "no value", never seen outside it.
  struct Absent {};
  static constexpr size_t kAbsent = 9;
  using Payload = std::variant<std::monostate, bool, double, int64_t, YerlBinaryValue, YerlStringValue,
                               YerlListValue, YerlMapValue, ContainerID, Absent>;
  explicit YerlValue(Payload p) : v_(std::move(p)) {}
  Payload v_;
};

// An optional value in the bytes of one value, its absence a state of the value's own: a map
// entry holds one per key of every record, so it takes 24 bytes rather than an optional's 32.
class MaybeValue {
 public:
  MaybeValue() noexcept : v_(YerlValue::Payload(std::in_place_index<YerlValue::kAbsent>)) {}
  MaybeValue(std::nullopt_t) noexcept : MaybeValue() {}             // NOLINT: as optional converts.
  MaybeValue(YerlValue v) noexcept : v_(std::move(v)) {}            // NOLINT
  MaybeValue(std::optional<YerlValue> v) noexcept : MaybeValue() {  // NOLINT
    if (v) v_ = std::move(*v);
  }

  bool has_value() const { return v_.v_.index() != YerlValue::kAbsent; }
  explicit operator bool() const { return has_value(); }
  // These require a value.
  const YerlValue& operator*() const { return v_; }
  YerlValue& operator*() { return v_; }
  const YerlValue* operator->() const { return &v_; }
  YerlValue* operator->() { return &v_; }
  const YerlValue& value() const { return v_; }
  std::optional<YerlValue> to_optional() const {
    return has_value() ? std::optional<YerlValue>(v_) : std::nullopt;
  }
  operator std::optional<YerlValue>() const { return to_optional(); }  // NOLINT
  void reset() { *this = MaybeValue(); }

  friend bool operator==(const MaybeValue& a, const MaybeValue& b) {
    if (a.has_value() != b.has_value()) return false;
    return !a.has_value() || a.v_ == b.v_;
  }
  friend bool operator==(const MaybeValue& a, std::nullopt_t) { return !a.has_value(); }

 private:
  YerlValue v_;
};
static_assert(sizeof(MaybeValue) == 24);

// The value a container of this type reads as when it has no content: Text "", Map {}, List,
// MovableList and Tree [], Counter 0.0, Unknown null.
YerlValue container_default_value(ContainerType t);

// A readable text for test messages and logs: null, true, 1.5, 3, "s", b[01 02], [..], {..}, cid.
// Any depth.
std::string debug_string(const YerlValue& v);
// The payload wrappers: their name around the form of the value they carry, e.g.
// YerlStringValue("s").
std::string debug_string(const YerlBinaryValue& v);
std::string debug_string(const YerlStringValue& v);
std::string debug_string(const YerlListValue& v);
std::string debug_string(const YerlMapValue& v);

}  // namespace yerl

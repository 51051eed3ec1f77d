/*
 * Keeps object members in one sorted vector, so lookup, replacement and removal are binary
 * searches and whole objects compare member by member. Bulk building goes through append, which
 * leaves the vector unsorted until finish sorts it and drops repeated keys; find, set and erase
 * give right answers only on a sorted vector. The reading accessors of a value fall back to shared
 * static empties, so chained lookups such as get then at need no checks in between.
 */
#include "core/json/value.h"

#include <algorithm>

namespace core::json {

namespace {

bool key_less(const Object::Member& m, std::string_view key) { return m.first < key; }

}  // namespace

Object::Object(std::initializer_list<Member> members) {
  for (const auto& m : members) append(m.first, m.second);
  finish();
}

// The lower bound is either the member holding the key or the place where it must be inserted to
// keep the order.
void Object::set(std::string key, Value value) {
  auto it = std::lower_bound(members_.begin(), members_.end(), std::string_view(key), key_less);
  if (it != members_.end() && it->first == key) {
    it->second = std::move(value);
  } else {
    members_.emplace(it, std::move(key), std::move(value));
  }
}

bool Object::erase(std::string_view key) {
  auto it = std::lower_bound(members_.begin(), members_.end(), key, key_less);
  if (it == members_.end() || it->first != key) return false;
  members_.erase(it);
  return true;
}

const Value* Object::find(std::string_view key) const {
  auto it = std::lower_bound(members_.begin(), members_.end(), key, key_less);
  return it != members_.end() && it->first == key ? &it->second : nullptr;
}

Value* Object::find(std::string_view key) {
  return const_cast<Value*>(static_cast<const Object*>(this)->find(key));
}

bool Object::operator==(const Object& other) const { return members_ == other.members_; }

void Object::append(std::string key, Value value) { members_.emplace_back(std::move(key), std::move(value)); }

// Appending b=1, a=2, b=3 sorts to a=2, b=1, b=3; b=1 is skipped because its successor has the
// same key, leaving a=2, b=3.
void Object::finish() {
  // Stable, so among equal keys the last appended stays last; keep that one.
  std::stable_sort(members_.begin(), members_.end(),
                   [](const Member& a, const Member& b) { return a.first < b.first; });
  auto out = members_.begin();
  for (auto it = members_.begin(); it != members_.end(); ++it) {
    if (std::next(it) != members_.end() && std::next(it)->first == it->first) continue;
    // The write position never passes the read position, so the successor compared above is still
    // intact; the test avoids moving a member onto itself.
    if (out != it) *out = std::move(*it);
    ++out;
  }
  members_.erase(out, members_.end());
}

Value::Value(int64_t i) {
  if (i >= 0) {
    v_ = static_cast<uint64_t>(i);
  } else {
    v_ = i;
  }
}

const Value& Value::null() {
  // Static, so the references handed out by get and at stay valid after the call.
  static const Value kNull;
  return kNull;
}

const Value& Value::get(std::string_view key) const {
  const Object* o = if_object();
  const Value* v = o ? o->find(key) : nullptr;
  return v ? *v : null();
}

const Value& Value::at(size_t i) const {
  const Array* a = if_array();
  return a && i < a->size() ? (*a)[i] : null();
}

const Array& Value::items() const {
  static const Array kEmpty;
  const Array* a = if_array();
  return a ? *a : kEmpty;
}

std::optional<bool> Value::as_bool() const {
  if (const bool* b = std::get_if<bool>(&v_)) return *b;
  return std::nullopt;
}

std::optional<double> Value::as_f64() const {
  switch (kind()) {
    case Kind::Int:
      return static_cast<double>(std::get<int64_t>(v_));
    case Kind::UInt:
      return static_cast<double>(std::get<uint64_t>(v_));
    case Kind::Double:
      return std::get<double>(v_);
    default:
      return std::nullopt;
  }
}

std::optional<int64_t> Value::as_i64() const {
  if (kind() == Kind::Int) return std::get<int64_t>(v_);
  // The bound is checked before the cast: 9223372036854775807 passes, one more gives an empty
  // optional.
  if (kind() == Kind::UInt && std::get<uint64_t>(v_) <= static_cast<uint64_t>(INT64_MAX)) {
    return static_cast<int64_t>(std::get<uint64_t>(v_));
  }
  return std::nullopt;
}

std::optional<uint64_t> Value::as_u64() const {
  // A signed integer is negative here, so it has no unsigned form.
  if (kind() == Kind::UInt) return std::get<uint64_t>(v_);
  return std::nullopt;
}

std::optional<std::string_view> Value::as_string() const {
  if (const std::string* s = if_string()) return std::string_view(*s);
  return std::nullopt;
}

}  // namespace core::json

// The bytes of a record's fields, each told apart from the next by a presence mark or a length, so
// two records give the same bytes only when they are the same to the bit (unlike ==, a zero's sign
// counts). A record's own field types are fed by `Self`, which derives from this and adds them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "core/uuid.h"

namespace core {

template <class Self>
class FieldBytes {
 public:
  explicit FieldBytes(std::string& bytes) : bytes_(bytes) { bytes_.clear(); }
  void raw(const void* data, size_t size) { bytes_.append(static_cast<const char*>(data), size); }
  void mark(bool present) { bytes_.push_back(present ? 1 : 0); }
  void add(double value) { raw(&value, sizeof value); }
  void add(bool value) { mark(value); }
  template <class E>
  requires std::is_enum_v<E>
  void add(E value) {
    const auto raw_value = static_cast<std::underlying_type_t<E>>(value);
    raw(&raw_value, sizeof raw_value);
  }
  void add(const Uuid& id) { raw(id.bytes().data(), id.bytes().size()); }
  void add(const std::string& text) {
    const uint64_t size = text.size();
    raw(&size, sizeof size);
    raw(text.data(), text.size());
  }
  template <class T>
  void add(const std::vector<T>& values) {
    static_assert(std::is_trivially_copyable_v<T>);
    const uint64_t size = values.size();
    raw(&size, sizeof size);
    raw(values.data(), values.size() * sizeof(T));
  }
  template <class T>
  void add(const std::optional<T>& value) {
    mark(value.has_value());
    if (value) static_cast<Self&>(*this).add(*value);
  }

 private:
  std::string& bytes_;
};

}  // namespace core

// ValueOrHandler: a value as events show it. A child container is shown as a handle naming the
// container, never as a plain container value; every other value is carried as it is.
#pragma once

#include <utility>
#include <variant>

#include "engine/base/ids.h"
#include "engine/base/value.h"

namespace yerl {

class ValueOrHandler {
 public:
  // Null.
  ValueOrHandler() = default;

  // A container value becomes a handle on that container; any other value is copied.
  static ValueOrHandler from_value(YerlValue value) {
    if (const ContainerID* id = value.as_container()) return handler(*id);
    ValueOrHandler out;
    out.v_ = std::move(value);
    return out;
  }
  static ValueOrHandler handler(ContainerID id) {
    ValueOrHandler out;
    out.v_ = std::move(id);
    return out;
  }

  bool is_handler() const { return std::holds_alternative<ContainerID>(v_); }
  // The handled container; null for a plain value.
  const ContainerID* handler_id() const { return std::get_if<ContainerID>(&v_); }
  // The plain value; null for a handle.
  const YerlValue* value() const { return std::get_if<YerlValue>(&v_); }
  // A handle reads back as the container's value.
  YerlValue to_value() const {
    if (const ContainerID* id = handler_id()) return YerlValue::container(*id);
    return std::get<YerlValue>(v_);
  }

  friend bool operator==(const ValueOrHandler& a, const ValueOrHandler& b) {
    if (a.v_.index() != b.v_.index()) return false;
    if (const ContainerID* id = a.handler_id()) return *id == *b.handler_id();
    return *a.value() == *b.value();
  }

 private:
  std::variant<YerlValue, ContainerID> v_;
};

}  // namespace yerl

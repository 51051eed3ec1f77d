#include "engine/op/op_value.h"

namespace yerl {

uint8_t OpValue::kind() const {
  if (const auto* b = std::get_if<Bool>(&v))
    return b->value ? uint8_t(ValueKind::True) : uint8_t(ValueKind::False);
  if (const auto* f = std::get_if<Future>(&v)) return f->kind;
  // The other alternatives follow the kind codes, Bool having taken two of them.
  const size_t index = v.index();
  return static_cast<uint8_t>(index == 0 ? 0 : index + 1);
}

}  // namespace yerl

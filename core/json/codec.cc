/*
 * Places each finished value in the innermost open container, or as the root when none is open.
 */
#include "core/json/codec.h"

#include <cmath>

namespace core::json {

void ValueWriter::f64(double d) { put(std::isfinite(d) ? Value(d) : Value()); }

void ValueWriter::put(Value v) {
  if (open_.empty()) {
    root_ = std::move(v);
    return;
  }
  Open& top = open_.back();
  if (Array* a = top.container.if_array()) {
    a->push_back(std::move(v));
  } else {
    top.container.if_object()->set(std::move(top.key), std::move(v));
  }
}

void ValueWriter::close() {
  Value done = std::move(open_.back().container);
  // Popped before put, so that the container goes into its parent.
  open_.pop_back();
  put(std::move(done));
}

}  // namespace core::json

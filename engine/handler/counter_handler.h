// CounterHandler: the handle of a counter container, a number that replicas change by increments
// that add up. Detached, it keeps its own number; attached, every increment is an op.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "common/result.h"
#include "engine/base/error.h"
#include "engine/handler/handler.h"

namespace yerl {

class DetachedCounter final : public DetachedContent {
 public:
  ContainerType kind() const override { return ContainerType::Counter; }
  YerlValue get_value() const override;
  // Records one increment by the whole value, even 0.
  vova::Result<Handler, YerlError> attach(Transaction& txn, const BasicHandler& parent,
                                          const ContainerID& id) override;

 private:
  friend class CounterHandler;
  double value_ = 0;  // guarded by mu_
};

class CounterHandler {
 public:
  static CounterHandler new_detached();
  explicit CounterHandler(BasicHandler basic) : basic_(std::move(basic)) {}
  static std::optional<CounterHandler> from_handler(const Handler& handler);
  Handler to_handler() const;

  bool is_attached() const { return basic_.has_value(); }
  vova::Result<YerlValue, YerlError> get_value() const;
  vova::Result<void, YerlError> increment(double n) const;
  // Records an increment of the new counter `id` by this attached counter's value.
  vova::Result<Handler, YerlError> copy_into(Transaction& txn, const BasicHandler& parent,
                                             const ContainerID& id) const;
  // "CounterHandler Detached", or "CounterHandler " and the container id.
  std::string debug_string() const;

 private:
  explicit CounterHandler(std::shared_ptr<DetachedCounter> detached) : detached_(std::move(detached)) {}

  std::optional<BasicHandler> basic_;
  std::shared_ptr<DetachedCounter> detached_;
};

// Records an increment by n of the attached counter `counter` in `txn`.
vova::Result<void, YerlError> record_increment(Transaction& txn, const BasicHandler& counter, double n);

}  // namespace yerl

/*
 * Runs counters in two forms: a detached one adds to a double behind a mutex, an attached one
 * records each change as an increment op in a transaction. Attaching and copying both carry a
 * counter over by recording its whole value as one increment on a newly registered container.
 * record_increment is the shared last step for attached changes.
 */
#include "engine/handler/counter_handler.h"

namespace yerl {

vova::Result<void, YerlError> record_increment(Transaction& txn, const BasicHandler& counter, double n) {
  return txn.apply_local_op(counter.idx, CounterIncrement{n}, hint::Counter{n}, counter.doc);
}

YerlValue DetachedCounter::get_value() const {
  std::lock_guard<std::mutex> lock(mu_);
  return YerlValue::f64(value_);
}

vova::Result<Handler, YerlError> DetachedCounter::attach(Transaction& txn, const BasicHandler& parent,
                                                         const ContainerID& id) {
  std::lock_guard<std::mutex> lock(mu_);
  BasicHandler target = BasicHandler::new_attached(id, parent.doc);
  // A counter raised by 2 and then by 3 is recorded as a single increment of 5. value_ is read
  // directly, since get_value() would lock mu_ a second time.
  VOVA_TRY_VOID(record_increment(txn, target, value_));
  attached_ = target;
  return Handler(std::move(target));
}

CounterHandler CounterHandler::new_detached() { return CounterHandler(std::make_shared<DetachedCounter>()); }

std::optional<CounterHandler> CounterHandler::from_handler(const Handler& handler) {
  if (!(handler.kind() == ContainerType::Counter)) return std::nullopt;
  if (const BasicHandler* basic = handler.basic()) return CounterHandler(*basic);
  auto detached = std::dynamic_pointer_cast<DetachedCounter>(handler.detached());
  if (!detached) internal_error("assertion failed: a detached counter holds a DetachedCounter");
  return CounterHandler(std::move(detached));
}

Handler CounterHandler::to_handler() const { return basic_ ? Handler(*basic_) : Handler(detached_); }

vova::Result<YerlValue, YerlError> CounterHandler::get_value() const {
  // The constructors fill just one of detached_ and basic_, so when this one is null the other can
  // be read.
  if (detached_) return detached_->get_value();
  return basic_->get_value();
}

vova::Result<void, YerlError> CounterHandler::increment(double n) const {
  if (detached_) {
    // Handler copies share this content, so the lock covers increments made through any of them.
    std::lock_guard<std::mutex> lock(detached_->mu_);
    detached_->value_ += n;
    return {};
  }
  return basic_->doc.with_txn([&](Transaction& txn) { return record_increment(txn, *basic_, n); });
}

vova::Result<Handler, YerlError> CounterHandler::copy_into(Transaction& txn, const BasicHandler& parent,
                                                           const ContainerID& id) const {
  // Needs an attached handler, as basic_ is read without a check.
  VOVA_TRY(value, basic_->get_value());
  const double* n = value.as_double();
  if (!n) internal_error("assertion failed: a counter's value is a double");
  BasicHandler target = BasicHandler::new_attached(id, parent.doc);
  VOVA_TRY_VOID(record_increment(txn, target, *n));
  return Handler(std::move(target));
}

std::string CounterHandler::debug_string() const {
  return basic_ ? "CounterHandler " + to_string(basic_->id) : std::string("CounterHandler Detached");
}

}  // namespace yerl

// Observer: delivers a document's events to its subscribers. A subscription names one container,
// and then receives the diffs of that container and of every container below it, or the whole
// document. Callbacks may edit and commit the document: an event that would re-enter callbacks
// already running on this thread waits in a queue and is delivered after them.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "engine/base/ids.h"
#include "engine/event/doc_diff.h"
#include "engine/event/subscriber.h"
#include "engine/op/shared_arena.h"

namespace yerl {

using DiffEventCallback = std::function<void(const DiffEvent&)>;

class Observer {
 public:
  explicit Observer(SharedArena arena);

  // Copies share one observer.
  Observer(const Observer&) = default;
  Observer& operator=(const Observer&) = default;

  // Subscribes to every event of the document.
  Subscription subscribe_root(DiffEventCallback callback);
  // Subscribes to the events of one container and the containers below it.
  Subscription subscribe(ContainerIdx container, DiffEventCallback callback);

  // Delivers the event and answers true, or queues it (a delivery it would reach is running on
  // this thread) and answers false.
  bool emit(DocDiff event);
  // Emits the event and, when it was delivered, delivers queued events until the queue is empty
  // or one has to wait again.
  void emit_and_drain(DocDiff event);

  // Parent links followed so far to route diffs to the subscribers of their ancestors.
  uint64_t parent_steps() const { return inner_->parent_steps.load(std::memory_order_relaxed); }

 private:
  using Key = std::optional<ContainerIdx>;  // none, the whole document, sorts first
  struct Inner {
    explicit Inner(SharedArena a) : arena(std::move(a)) {}
    SubscriberSet<Key, DiffEventCallback> subscribers;
    std::mutex queue_mutex;
    std::deque<DocDiff> queue;
    SharedArena arena;
    std::atomic<uint64_t> parent_steps{0};
  };
  std::shared_ptr<Inner> inner_;
};

}  // namespace yerl

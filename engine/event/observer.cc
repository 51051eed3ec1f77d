#include "engine/event/observer.h"

#include <map>
#include <optional>
#include <unordered_map>
#include <vector>

#include "engine/base/error.h"

namespace yerl {

Observer::Observer(SharedArena arena) : inner_(std::make_shared<Inner>(std::move(arena))) {}

Subscription Observer::subscribe_root(DiffEventCallback callback) {
  return inner_->subscribers.insert(Key(), std::move(callback));
}

Subscription Observer::subscribe(ContainerIdx container, DiffEventCallback callback) {
  return inner_->subscribers.insert(Key(container), std::move(callback));
}

bool Observer::emit(DocDiff event) {
  auto& subscribers = inner_->subscribers;
  // Each diff reaches the subscribers of its own container and of all its ancestors. The
  // subscribed container nearest above each container is remembered for this event, so a chain
  // of n nested containers takes O(n) parent steps rather than one walk to the root per diff.
  std::unordered_map<ContainerIdx, std::optional<ContainerIdx>> nearest;
  std::vector<ContainerIdx> walked;
  auto parent_of = [&](ContainerIdx idx) -> std::optional<ContainerIdx> {
    inner_->parent_steps.fetch_add(1, std::memory_order_relaxed);
    auto parent = inner_->arena.get_parent(idx);
    if (!parent.ok() || !*parent) return std::nullopt;
    return **parent;
  };
  // The subscribed container that is `from` or nearest above it.
  auto nearest_subscribed = [&](std::optional<ContainerIdx> from) -> std::optional<ContainerIdx> {
    walked.clear();
    std::optional<ContainerIdx> found;
    for (std::optional<ContainerIdx> at = from; at; at = parent_of(*at)) {
      if (auto known = nearest.find(*at); known != nearest.end()) {
        found = known->second;
        break;
      }
      walked.push_back(*at);
      if (subscribers.has_key(Key(*at))) {
        found = *at;
        break;
      }
    }
    for (ContainerIdx idx : walked) nearest.insert_or_assign(idx, found);
    return found;
  };
  std::map<ContainerIdx, std::vector<const ContainerDiff*>> routes;
  for (const ContainerDiff& cd : event.diff) {
    for (std::optional<ContainerIdx> at = nearest_subscribed(cd.idx); at;
         at = nearest_subscribed(parent_of(*at))) {
      routes[*at].push_back(&cd);
    }
  }
  bool reentry = subscribers.is_delivering_here(Key());
  for (const auto& route : routes) reentry = reentry || subscribers.is_delivering_here(Key(route.first));
  if (reentry) {
    std::lock_guard<std::mutex> lock(inner_->queue_mutex);
    inner_->queue.push_back(std::move(event));
    return false;
  }
  auto deliver = [&](const Key& key, const DiffEvent& diff_event) {
    auto visited = subscribers.visit_active(key, [&](DiffEventCallback& callback) {
      callback(diff_event);
      return true;
    });
    if (!visited) internal_error("called `Result::unwrap()` on an `Err` value");
  };
  for (auto& [container, diffs] : routes) {
    DiffEvent diff_event{inner_->arena.get_container_id(container), std::move(diffs), &event};
    deliver(Key(container), diff_event);
  }
  DiffEvent whole{std::nullopt, {}, &event};
  whole.events.reserve(event.diff.size());
  for (const ContainerDiff& cd : event.diff) whole.events.push_back(&cd);
  deliver(Key(), whole);
  return true;
}

void Observer::emit_and_drain(DocDiff event) {
  if (!emit(std::move(event))) return;
  while (true) {
    std::optional<DocDiff> next;
    {
      std::lock_guard<std::mutex> lock(inner_->queue_mutex);
      if (inner_->queue.empty()) return;
      next = std::move(inner_->queue.front());
      inner_->queue.pop_front();
    }
    // An event that has to wait again stays for the outer emission on this thread.
    if (!emit(std::move(*next))) return;
  }
}

}  // namespace yerl

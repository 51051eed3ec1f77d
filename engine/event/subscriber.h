// Subscriber sets: callbacks kept under an emitter key, each with a Subscription handle whose drop
// unregisters it. A key's callbacks are called in registration order by one thread at a time:
// a second thread waits for the first, and a delivery started from inside a callback on the same
// thread is refused (and queued by QueuedSubscriberSet) so that callbacks may subscribe,
// unsubscribe and emit again freely. No lock of the set is held while a callback runs.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include "common/result.h"
#include "engine/kv/yerl_mutex.h"

namespace yerl {

// Holds the unsubscribe action of one registration; only its registered entry holds it strongly.
// When the entry goes first, the action is dropped without running.
class InnerSubscription {
 public:
  explicit InnerSubscription(std::function<void()> action) : action_(std::move(action)) {}
  // Takes the action out; it runs at most once.
  std::function<void()> take() {
    std::lock_guard<std::mutex> lock(mutex_);
    return std::exchange(action_, nullptr);
  }

 private:
  std::mutex mutex_;
  std::function<void()> action_;
};

// What a subscriber gets back. Dropping it unregisters the callback unless it is already gone
// (it answered false, or the set went away). Neither keeps the set alive.
class Subscription {
 public:
  Subscription() = default;
  explicit Subscription(std::weak_ptr<InnerSubscription> inner) : inner_(std::move(inner)) {}
  Subscription(Subscription&&) noexcept = default;
  Subscription& operator=(Subscription&& other) noexcept {
    if (this != &other) {
      unsubscribe();
      inner_ = std::move(other.inner_);
    }
    return *this;
  }
  Subscription(const Subscription&) = delete;
  Subscription& operator=(const Subscription&) = delete;
  ~Subscription() { unsubscribe(); }

  // Unregisters now; later drops do nothing.
  void unsubscribe() {
    std::shared_ptr<InnerSubscription> inner = inner_.lock();
    inner_.reset();
    if (!inner) return;
    std::function<void()> action = inner->take();
    if (action) action();
  }

 private:
  std::weak_ptr<InnerSubscription> inner_;
};

// A delivery asked for on a thread that is already delivering to that key.
struct RecursiveEmit {};

template <class Key, class Callback>
class SubscriberSet {
 public:
  SubscriberSet() : shared_(std::make_shared<Shared>()) {}

  // Registers `callback` under `key`, inactive until the returned flag is set.
  std::pair<Subscription, std::shared_ptr<std::atomic<bool>>> register_inactive(const Key& key,
                                                                                Callback callback) {
    auto active = std::make_shared<std::atomic<bool>>(false);
    auto guard = shared_->state.lock();
    shared_->ever_registered.store(true, std::memory_order_release);
    const uint64_t id = guard->next_id++;
    std::weak_ptr<Shared> weak = shared_;
    auto inner = std::make_shared<InnerSubscription>([weak, key, id] { unsubscribe(weak, key, id); });
    Subscription subscription{std::weak_ptr<InnerSubscription>(inner)};
    Entry entry{active, std::make_shared<Callback>(std::move(callback)), std::move(inner)};
    auto it = guard->subscribers.find(key);
    if (it != guard->subscribers.end() && std::holds_alternative<std::thread::id>(it->second)) {
      guard->added_during_delivery[key].emplace(id, std::move(entry));
    } else {
      if (it == guard->subscribers.end()) it = guard->subscribers.emplace(key, Entries{}).first;
      std::get<Entries>(it->second).emplace(id, std::move(entry));
    }
    return {std::move(subscription), std::move(active)};
  }

  // Registers `callback` under `key`; it is active when this returns.
  Subscription insert(const Key& key, Callback callback) {
    auto [subscription, active] = register_inactive(key, std::move(callback));
    active->store(true);
    return std::move(subscription);
  }

  // Calls `step` with each active callback of `key` in registration order and drops those for
  // which it answers false. Waits (10 ms at a time) while another thread delivers to `key`; fails
  // when this thread already does.
  template <class Step>
  vova::Result<void, RecursiveEmit> visit_active(const Key& key, Step&& step) {
    Entries taken;
    for (;;) {
      {
        auto guard = shared_->state.lock();
        auto it = guard->subscribers.find(key);
        if (it == guard->subscribers.end()) return {};
        auto* thread = std::get_if<std::thread::id>(&it->second);
        if (!thread) {
          taken = std::move(std::get<Entries>(it->second));
          it->second = std::this_thread::get_id();
          break;
        }
        if (*thread == std::this_thread::get_id()) return vova::err(RecursiveEmit{});
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::vector<Entry> dropped;
    for (auto it = taken.begin(); it != taken.end();) {
      if (!it->second.active->load() || step(*it->second.callback)) {
        ++it;
        continue;
      }
      dropped.push_back(std::move(it->second));
      it = taken.erase(it);
    }
    {
      auto guard = shared_->state.lock();
      auto it = guard->subscribers.find(key);
      if (it != guard->subscribers.end()) {
        if (auto* idle = std::get_if<Entries>(&it->second)) taken.merge(*idle);
        guard->subscribers.erase(it);
      }
      if (auto added = guard->added_during_delivery.find(key); added != guard->added_during_delivery.end()) {
        taken.merge(added->second);
        guard->added_during_delivery.erase(added);
      }
      for (auto d = guard->dropped.begin(); d != guard->dropped.end();) {
        if (d->first == key) {
          if (auto e = taken.find(d->second); e != taken.end()) {
            dropped.push_back(std::move(e->second));
            taken.erase(e);
          }
          d = guard->dropped.erase(d);
        } else {
          ++d;
        }
      }
      guard->subscribers.emplace(key, std::move(taken));
    }
    return {};  // `dropped` goes here, with no lock held
  }

  // Whether this very thread is delivering to `key` now.
  bool is_delivering_here(const Key& key) const {
    auto guard = shared_->state.lock();
    auto it = guard->subscribers.find(key);
    if (it == guard->subscribers.end()) return false;
    auto* thread = std::get_if<std::thread::id>(&it->second);
    return thread && *thread == std::this_thread::get_id();
  }

  // Whether the set has an entry for `key` (idle or delivering).
  bool has_key(const Key& key) const {
    auto guard = shared_->state.lock();
    return guard->subscribers.count(key) != 0;
  }

  // True when no key has an entry.
  bool is_empty() const {
    // Most sets never get a subscriber; they answer without the lock, once per commit.
    if (!shared_->ever_registered.load(std::memory_order_acquire)) return true;
    auto guard = shared_->state.lock();
    return guard->subscribers.empty();
  }

 private:
  struct Entry {
    std::shared_ptr<std::atomic<bool>> active;
    std::shared_ptr<Callback> callback;
    std::shared_ptr<InnerSubscription> inner;  // the one strong reference
  };
  using Entries = std::map<uint64_t, Entry>;
  struct State {
    std::map<Key, std::variant<Entries, std::thread::id>> subscribers;  // idle, or the delivering thread
    std::map<Key, Entries> added_during_delivery;
    std::set<std::pair<Key, uint64_t>> dropped;  // removals asked for during a delivery
    uint64_t next_id = 0;
  };
  struct Shared {
    YerlMutex<State> state{State{}, "mutex"};
    std::atomic<bool> ever_registered{false};
  };

  static void unsubscribe(const std::weak_ptr<Shared>& weak, const Key& key, uint64_t id) {
    std::shared_ptr<Shared> shared = weak.lock();
    if (!shared) return;
    std::optional<Entry> gone;  // dropped after the lock is released
    auto guard = shared->state.lock();
    auto it = guard->subscribers.find(key);
    if (it == guard->subscribers.end()) return;
    if (std::holds_alternative<std::thread::id>(it->second)) {
      guard->dropped.emplace(key, id);
      return;
    }
    Entries& entries = std::get<Entries>(it->second);
    if (auto e = entries.find(id); e != entries.end()) {
      gone = std::move(e->second);
      entries.erase(e);
    }
    if (entries.empty()) guard->subscribers.erase(it);
  }

  std::shared_ptr<Shared> shared_;
};

// A subscriber set whose callbacks take a payload and answer whether they stay, with a queue for
// payloads emitted from inside a delivery of the same key.
template <class Key, class Payload>
class QueuedSubscriberSet {
 public:
  using Callback = std::function<bool(const Payload&)>;

  Subscription insert(const Key& key, Callback callback) { return set_.insert(key, std::move(callback)); }
  SubscriberSet<Key, Callback>& set() { return set_; }
  bool is_empty() const { return set_.is_empty(); }

  // Delivers `payload` to the active callbacks of `key`. Called from inside a delivery of the same
  // key on this thread, it queues the payload; the outer emit delivers queued payloads after its
  // own, the last one queued first.
  void emit(const Key& key, Payload payload) {
    std::vector<std::pair<Key, Payload>> pending;
    pending.emplace_back(key, std::move(payload));
    while (!pending.empty()) {
      std::pair<Key, Payload> entry = std::move(pending.back());
      pending.pop_back();
      const Key& k = entry.first;
      Payload& p = entry.second;
      auto visited = set_.visit_active(k, [&p](Callback& callback) { return callback(p); });
      std::lock_guard<std::mutex> lock(queue_->mutex);
      if (!visited) {
        queue_->payloads[k].push_back(std::move(p));
        continue;
      }
      auto queued = queue_->payloads.find(k);
      if (queued == queue_->payloads.end()) continue;
      // Pushed in queue order, so the last one queued comes off the stack first.
      for (Payload& q : queued->second) pending.emplace_back(k, std::move(q));
      queue_->payloads.erase(queued);
    }
  }

 private:
  struct Queue {
    std::mutex mutex;
    std::map<Key, std::vector<Payload>> payloads;
  };
  SubscriberSet<Key, Callback> set_;
  std::shared_ptr<Queue> queue_ = std::make_shared<Queue>();
};

}  // namespace yerl

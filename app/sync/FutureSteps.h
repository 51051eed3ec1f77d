// Small pieces for chaining the sync centre's steps as futures on the main thread: answers that
// are there already, an answer a callback will give, and steps taken one after another.
#pragma once

#include <QFuture>
#include <QObject>
#include <QPointer>
#include <QPromise>
#include <functional>
#include <memory>
#include <utility>
#include <vector>
#include "app/threads/Handoff.h"

namespace syncing {

template <class T>
QFuture<T> ready(T value) {
  QPromise<T> promise;
  QFuture<T> future = promise.future();
  promise.start();
  promise.addResult(std::move(value));
  promise.finish();
  return future;
}

inline QFuture<void> finished() {
  QPromise<void> promise;
  QFuture<void> future = promise.future();
  promise.start();
  promise.finish();
  return future;
}

// A future and the function that answers it, once.
template <class T>
struct Promised {
  std::shared_ptr<QPromise<T>> promise = std::make_shared<QPromise<T>>();
  Promised() { promise->start(); }
  QFuture<T> future() const { return promise->future(); }
  std::function<void(T)> answer() const {
    return [promise = promise](T value) {
      if (promise->future().isFinished()) return;
      promise->addResult(std::move(value));
      promise->finish();
    };
  }
};

struct PromisedVoid {
  std::shared_ptr<QPromise<void>> promise = std::make_shared<QPromise<void>>();
  PromisedVoid() { promise->start(); }
  QFuture<void> future() const { return promise->future(); }
  std::function<void()> answer() const {
    return [promise = promise] {
      if (!promise->future().isFinished()) promise->finish();
    };
  }
};

// Runs `handler` on `context`'s thread when `future` is cancelled, unless `context` is gone by
// then. (Qt's own onCanceled with a context asserts when the context went first.)
template <class F>
QFuture<void> whenCancelled(QFuture<void> future, QObject* context, F handler) {
  return future.onCanceled([guard = QPointer<QObject>(context), handler]() mutable {
    if (guard) threads::invoke(guard.data(), handler);
  });
}

// Runs `step` for each item in turn, each after the last one's future ended (also when it was
// cancelled); the answer ends after the last.
template <class Item>
QFuture<void> inTurn(QObject* context, std::vector<Item> items,
                     std::function<QFuture<void>(const Item&)> step) {
  PromisedVoid all;
  auto next = std::make_shared<std::function<void(size_t)>>();
  std::weak_ptr<std::function<void(size_t)>> again = next;
  auto list = std::make_shared<std::vector<Item>>(std::move(items));
  auto done = all.answer();
  *next = [context, list, step, again, done](size_t index) {
    if (index >= list->size()) return done();
    auto self = again.lock();
    whenCancelled(step((*list)[index]).then(context, [self, index] { (*self)(index + 1); }), context,
                  [self, index] { (*self)(index + 1); });
  };
  // The chain holds itself until its last step has run.
  auto keep = next;
  (*next)(0);
  all.future().then(context, [keep] {});
  return all.future();
}

}  // namespace syncing

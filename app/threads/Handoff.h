// Work handed to another thread through Qt: the pool's queue and the event queue are locked inside
// Qt, which is not built with the thread checker, so the checker sees no order between what one
// thread wrote before handing work over and what the other reads when it runs it, and reports a
// race. These hand over exactly as Qt does and, in a checked build only, tell the checker the order.
#pragma once

#include <QMetaObject>
#include <QObject>
#include <QRunnable>
#include <QThread>
#include <QThreadPool>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>

#if defined(__SANITIZE_THREAD__)
#define VOVA_THREAD_CHECK 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define VOVA_THREAD_CHECK 1
#endif
#endif

#ifdef VOVA_THREAD_CHECK
extern "C" void __tsan_acquire(void* addr);
extern "C" void __tsan_release(void* addr);
#endif

namespace threads {

// What this thread did before handOver(key) is seen by another after its takeOver(key), where a
// lock the checker cannot see orders the two.
inline void handOver([[maybe_unused]] const void* key) {
#ifdef VOVA_THREAD_CHECK
  __tsan_release(const_cast<void*>(key));
#endif
}
inline void takeOver([[maybe_unused]] const void* key) {
#ifdef VOVA_THREAD_CHECK
  __tsan_acquire(const_cast<void*>(key));
#endif
}

namespace detail {

template <class F>
class PoolWork final : public QRunnable {
 public:
  PoolWork(F work, QThreadPool& pool) : work_(std::move(work)), pool_(&pool) {}
  void run() override {
    // Keyed by `this`, which needs no read of what was handed over.
    takeOver(this);
    (*work_)();
    // What the work holds goes before the pool counts it done.
    work_.reset();
    handOver(pool_);
  }

 private:
  std::optional<F> work_;
  QThreadPool* pool_;
};

#ifdef VOVA_THREAD_CHECK
// Held while a call is queued and taken by the call before it reads what it carries (or by what
// the call carries as it goes unrun): the order of the event queue, seen. Recursive, as a call Qt
// refuses is let go inside the queuing. A checked build only.
inline std::recursive_mutex queued;
#endif

template <class F>
struct Queued {
  F call;
  void operator()() {
#ifdef VOVA_THREAD_CHECK
    { std::lock_guard seen(queued); }
#endif
    call();
  }
};

}  // namespace detail

// QThreadPool::start.
template <class F>
void start(QThreadPool& pool, F&& work, int priority = 0) {
  auto* job = new detail::PoolWork<std::decay_t<F>>(std::forward<F>(work), pool);
  handOver(job);
  pool.start(job, priority);
}

// QThreadPool::tryStart: false, with the work dropped, when no thread is free.
template <class F>
bool tryStart(QThreadPool& pool, F&& work) {
  auto* job = new detail::PoolWork<std::decay_t<F>>(std::forward<F>(work), pool);
  handOver(job);
  if (pool.tryStart(job)) return true;
  delete job;
  return false;
}

// QThreadPool::waitForDone: after it, what the finished work did is seen.
inline bool waitForDone(QThreadPool& pool, int msecs = -1) {
  bool done = pool.waitForDone(msecs);
  takeOver(&pool);
  return done;
}

// A call queued to `context`'s thread (QMetaObject::invokeMethod, Qt::QueuedConnection).
template <class F>
bool post(QObject* context, F&& call) {
#ifdef VOVA_THREAD_CHECK
  std::lock_guard seen(detail::queued);
#endif
  return QMetaObject::invokeMethod(context, detail::Queued<std::decay_t<F>>{std::forward<F>(call)},
                                   Qt::QueuedConnection);
}

// QMetaObject::invokeMethod's automatic connection: at once on `context`'s thread, else queued.
template <class F>
bool invoke(QObject* context, F&& call) {
  if (context && context->thread() == QThread::currentThread()) {
    std::forward<F>(call)();
    return true;
  }
  return post(context, std::forward<F>(call));
}

// Qt::BlockingQueuedConnection, waited for on a lock the checker sees: returns once the call has run
// on `context`'s thread, or has been dropped there unrun (its object gone).
template <class F>
bool postAndWait(QObject* context, F&& call) {
  struct Ended {
    std::mutex lock;
    std::condition_variable changed;
    bool done = false;
  };
  struct Signal {
    explicit Signal(std::shared_ptr<Ended> e) : ended(std::move(e)) {}
    Signal(const Signal&) = delete;
    Signal& operator=(const Signal&) = delete;
    std::shared_ptr<Ended> ended;
    ~Signal() {
#ifdef VOVA_THREAD_CHECK
      // Also where Qt drops the call unrun, which takes no lock of ours otherwise.
      std::lock_guard seen(detail::queued);
#endif
      std::lock_guard hold(ended->lock);
      ended->done = true;
      ended->changed.notify_all();
    }
  };
  auto ended = std::make_shared<Ended>();
  // Made in place: a temporary's end would tell the wait the call had run.
  auto signal = std::make_shared<Signal>(ended);
  bool queued = post(context, [call = std::forward<F>(call), signal = std::move(signal)]() mutable {
    call();
    signal.reset();
  });
  std::unique_lock hold(ended->lock);
  ended->changed.wait(hold, [&] { return ended->done; });
  return queued;
}

}  // namespace threads

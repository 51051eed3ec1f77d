// Reading a PDF on a thread of its own, with a bound on how long the caller waits for it: a file
// from a synced or shared folder may take the PDF libraries arbitrarily long.
#pragma once

#include <QCoreApplication>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include "app/threads/Handoff.h"

namespace cards {

inline constexpr std::chrono::milliseconds kPdfReadWithin{10'000};

// Runs `work` on a thread of its own; `done` gets its answer on the main thread while `context`
// lives, or none once `within` has passed without one (an answer coming later is dropped).
template <typename T>
void readAside(std::function<T()> work, QObject* context, std::function<void(std::optional<T>)> done,
               std::chrono::milliseconds within = kPdfReadWithin) {
  auto settled = std::make_shared<std::atomic<bool>>(false);
  auto answer = std::make_shared<std::function<void(std::optional<T>)>>(std::move(done));
  QTimer::singleShot(within, context, [settled, answer] {
    if (!settled->exchange(true)) (*answer)(std::nullopt);
  });
  // A thread of its own rather than a pool's: one that never comes back takes no one's place.
  std::thread([work = std::move(work), settled, answer, guard = QPointer<QObject>(context)]() mutable {
    auto result = std::make_shared<std::optional<T>>(work());
    if (auto* app = QCoreApplication::instance())
      threads::post(
          app,
          // Moved, so that what `done` holds is let go of on the main thread.
          [result, settled = std::move(settled), answer = std::move(answer), guard = std::move(guard)] {
            if (guard && !settled->exchange(true)) (*answer)(std::move(*result));
          });
  }).detach();
}

}  // namespace cards

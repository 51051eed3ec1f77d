/*
 * drawNow and owe share one timer, so at most one call of due_ is pending.
 */
#include "app/shell/PreviewPacing.h"

namespace shell {

PreviewPacing::PreviewPacing(platform::Clock& clock, std::function<void()> due)
    : clock_(clock), due_(std::move(due)) {}

PreviewPacing::~PreviewPacing() {
  if (timer_) clock_.cancel(timer_);
}

bool PreviewPacing::drawNow() {
  const double now = clock_.now();
  if (now - last_ >= every) return true;
  // Last drawn at 100 and asked at 112, the wait is 18 seconds.
  if (!timer_)
    timer_ = clock_.after(last_ + every - now, [this] {
      timer_ = 0;
      due_();
    });
  return false;
}

void PreviewPacing::owe() {
  if (!timer_)
    timer_ = clock_.after(every, [this] {
      // Cleared first, so due_ can call owe and start another wait.
      timer_ = 0;
      due_();
    });
}

void PreviewPacing::drawn() {
  last_ = clock_.now();
  if (timer_) clock_.cancel(timer_);
  timer_ = 0;
}

}  // namespace shell

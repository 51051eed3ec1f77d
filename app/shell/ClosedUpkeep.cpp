#include "app/shell/ClosedUpkeep.h"

#include <utility>

#include "app/platform/Desktop.h"
#include "app/platform/Heap.h"

namespace shell {

ClosedUpkeep::ClosedUpkeep(platform::Clock& clock, platform::Heap* heap, std::function<void()> dropDrawings)
    : clock_(clock), heap_(heap), dropDrawings_(std::move(dropDrawings)) {}

ClosedUpkeep::~ClosedUpkeep() {
  if (timer_) clock_.cancel(timer_);
  if (quietTimer_) clock_.cancel(quietTimer_);
  if (longTimer_) clock_.cancel(longTimer_);
}

void ClosedUpkeep::worked() {
  if (quietTimer_) clock_.cancel(quietTimer_);
  if (longTimer_) clock_.cancel(longTimer_), longTimer_ = 0;
  quietTimer_ = clock_.after(kRest, [this] {
    quietTimer_ = 0;
    quiet();
  });
}

void ClosedUpkeep::quiet() {
  // Work still under way frees most of what it used as it ends: the pages go back after it.
  if (busy && busy()) return worked();
  if (settle) settle();
  if (heap_) heap_->giveBack();
  if (settleLong) quietLong();
}

void ClosedUpkeep::quietLong() {
  longTimer_ = clock_.after(kLongRest, [this] {
    longTimer_ = 0;
    if (busy && busy()) return quietLong();
    if (unsaved && unsaved()) return;
    settleLong();
    if (heap_) heap_->giveBack();
  });
}

void ClosedUpkeep::closing() { owed_ = true; }

void ClosedUpkeep::openness(double value) {
  if (value > 0) {
    if (timer_) clock_.cancel(timer_), timer_ = 0;
    return;
  }
  if (!owed_ || timer_) return;
  timer_ = clock_.after(kRest, [this] {
    timer_ = 0;
    rested();
  });
}

void ClosedUpkeep::rested() {
  owed_ = false;
  if (dropDrawings_) dropDrawings_();
  // After the drawings, so the pages they held go back too.
  if (heap_) heap_->giveBack();
}

}  // namespace shell

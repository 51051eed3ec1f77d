// Opening and closing the panel: the slide, the zip pull, the rest and the alphas it is shown at.
#include "app/shell/Slide.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>

#include "app/panels/Panels.h"
#include "app/platform/Desktop.h"
#include "app/shell/ClosedUpkeep.h"
#include "app/shell/ZazezController.h"
#include "app/standins/StandIns.h"

namespace shell {
namespace {

// Moves the panel between shut and open and fades what is shown with it. Slides, drags and taps
// all end in setOpenness, the one place that flips isOpen_ and calls the controller's opening and
// closing hooks. The rest position and the two alpha fades run beside it, each on its own timer,
// stepping about 60 times a second. A new movement cancels the timer of the one it replaces and
// carries on from the current value.
int teeth(ZazezTheme theme) { return theme == ZazezTheme::pixel ? 14 : 40; }

}  // namespace

Slide::Slide(ZazezController& zazez, platform::Clock& clock) : zazez_(zazez), clock_(clock) {}

// The pending callbacks hold `this`, so none may fire once the object is gone.
Slide::~Slide() {
  for (int* t : {&zipTimer_, &restTimer_, &shownFade_, &awayFade_})
    if (*t) clock_.cancel(*t);
}

void Slide::slide(double target) {
  if (zipTimer_) clock_.cancel(zipTimer_), zipTimer_ = 0;
  if (openness_ == target) {
    // Setting the same value again still refreshes the frame, the edge pieces and the listeners.
    setOpenness(target);
    return;
  }
  if (zazez_.settings().theme == ZazezTheme::pixel) Sounds::play(target == 1 ? "open" : "close", 0, 1);
  zipTimer_ = clock_.after(1.0 / 60, [this, target] { slideStep(target); });
}

// Ends only on exact equality, so `target` must lie within 0 to 1: setOpenness clamps, and a value
// outside would never be reached.
void Slide::slideStep(double target) {
  zipTimer_ = 0;
  setOpenness(shell::slideStep(openness_, target));
  // What setOpenness sets off may have started another slide; its timer is then left to run
  // instead of being overwritten.
  if (openness_ != target && !zipTimer_)
    zipTimer_ = clock_.after(1.0 / 60, [this, target] { slideStep(target); });
}

void Slide::setOpenness(double x) {
  double v = std::clamp(x, 0.0, 1.0);
  zipTicks(openness_, v);
  const bool starts = openness_ == 0 && v > 0;
  openness_ = v;
  if (starts) zazez_.desktopBeforeOpening();
  // Any step below 1 counts as closed at once, so a slide from 1 to 0 closes on its first step,
  // with the panel still almost fully out. closing() runs while isOpen_ is still true, didClose()
  // after it has turned false.
  if (isOpen_ && v < 1) {
    zazez_.closing();
    isOpen_ = false;
    zazez_.didClose();
  } else if (!isOpen_ && v == 1) {
    isOpen_ = true;
    zazez_.didOpen();
  }
  if (auto* panels = zazez_.panels()) {
    panels->setFrame(Panel::zazez, zazez_.zazezFrame());
    panels->redisplay(Panel::zazez);
  }
  zazez_.placeEdgePieces();
  zazez_.closedUpkeep().openness(openness_);
  Q_EMIT zazez_.changed();
}

void Slide::zipTicks(double from, double to) {
  const auto theme = zazez_.settings().theme;
  int T = teeth(theme);
  // A tick sounds when the movement crosses a tooth: with 40 teeth, 0.49 to 0.51 goes from tooth
  // 19 to 20. Ticks 12 ms or less apart are dropped, so a fast pull doesn't pile them up.
  int a = static_cast<int>(from * T), b = static_cast<int>(to * T);
  if (a == b) return;
  double now = clock_.now();
  if (now - lastTick_ > 0.012) {
    lastTick_ = now;
    Sounds::play("tick", b > a ? 1 : -1, theme == ZazezTheme::pixel ? 0.4 : 0.3);
  }
}

void Slide::zipDragged(Point pointer) {
  double now = clock_.now();
  if (!zipDrag_) {
    // Taking hold of the pull stops a running slide. This first call only notes the starting
    // point; movement begins with the next.
    if (zipTimer_) clock_.cancel(zipTimer_), zipTimer_ = 0;
    zipDrag_ = ZipDrag{pointer, openness_, openness_, now, 0};
    return;
  }
  const auto& settings = zazez_.settings();
  double dx = pointer.x - zipDrag_->mouse.x, dy = pointer.y - zipDrag_->mouse.y;
  double v = 0;
  switch (settings.edge) {
    case ZazezEdge::left:
      v = dy;
      break;
    case ZazezEdge::right:
      v = -dy;
      break;
    case ZazezEdge::top:
      v = dx;
      break;
    case ZazezEdge::bottom:
      v = -dx;
      break;
  }
  double travel = settings.theme == ZazezTheme::pixel ? 240 : 220;
  // Counted from the start of the drag. At size factor 1 and a travel of 220, a pull of 110 adds
  // 110 / 220 * 0.7 = 0.35, so the whole way takes about 314.
  double m = std::clamp(zipDrag_->openness + v / (travel * sizeFactor(settings.zazezSize)) * 0.7, 0.0, 1.0);
  if (now - zipDrag_->lastTime > 0.004) {
    // Half the newest speed and half the earlier average, in openness per second, which evens out
    // jitter. Samples 4 ms or less apart are skipped, as so small a divisor would blow the speed
    // up.
    zipDrag_->speed = 0.5 * (m - zipDrag_->lastT) / (now - zipDrag_->lastTime) + 0.5 * zipDrag_->speed;
    zipDrag_->lastT = m;
    zipDrag_->lastTime = now;
  }
  setOpenness(m);
}

void Slide::zipReleased() {
  if (!zipDrag_) return;
  double speed = zipDrag_->speed;
  zipDrag_.reset();
  // A quick flick beats the position: speed 3 at 0.2 opens, while speed 1 at 0.2 shuts. Exactly
  // 0.5 shuts.
  double target = speed > 2.5 ? 1 : speed < -2.5 ? 0 : (openness_ > 0.5 ? 1 : 0);
  slide(target);
}

void Slide::slideFromMenu(double target) {
  zipDrag_.reset();
  slide(target);
}

void Slide::zipTapped() {
  zipDrag_.reset();
  slide(openness_ > 0.5 ? 0 : 1);
}

// Handed out once: taking it empties it, so a later opening doesn't pick the tool up again.
std::optional<DrawingTool> Slide::takeToolOnOpen() { return std::exchange(toolOnOpen_, std::nullopt); }

bool Slide::takeNoteOnOpen() { return std::exchange(noteOnOpen_, false); }

void Slide::refreshRest() {
  applyAway();
  double target = isOpen_ && !zazez_.state().tool() && !zazez_.state().hoveringZazez() && !zipDrag_ &&
                          !zazez_.state().attaching()
                      ? 1
                      : 0;
  if (rest_ == target || !zazez_.panels()) return;
  if (restTimer_) clock_.cancel(restTimer_);
  restTimer_ = clock_.after(1.0 / 60, [this, target] { restStep(target); });
}

void Slide::restStep(double target) {
  restTimer_ = 0;
  double d = target - rest_;
  // Closes 22% of the gap each step (0.22, 0.39, 0.52 on the way to 1) and snaps to the target
  // once within 0.01, so that the check for another step can end.
  rest_ = std::abs(d) >= 0.01 ? rest_ + 0.22 * d : target;
  zazez_.panels()->setFrame(Panel::zazez, zazez_.zazezFrame());
  zazez_.placeEdgePieces();
  Q_EMIT zazez_.changed();
  if (rest_ != target) restTimer_ = clock_.after(1.0 / 60, [this, target] { restStep(target); });
}

void Slide::applyAway() {
  auto* panels = zazez_.panels();
  if (!panels) return;
  std::array<double, 2> away{1, shownAlpha_};
  if (isOpen_ && !zazez_.state().hasKeyboard())
    away = {zazez_.state().hoveringZazez() ? 1 : 0.55, std::min(0.55, shownAlpha_)};
  // refreshRest calls this often; an unchanged target must not restart the fade.
  if (away == shownAway_) return;
  shownAway_ = away;
  if (awayFade_) clock_.cancel(awayFade_), awayFade_ = 0;
  // Over a quarter second from wherever the panels stand, as the sheet's own fade goes.
  const std::array<double, 2> from = awayNow_;
  const double start = clock_.now(), length = 0.25;
  auto step = std::make_shared<std::function<void()>>();
  *step = [this, weak = std::weak_ptr(step), from, start, length, away] {
    awayFade_ = 0;
    auto* shown = zazez_.panels();
    if (!shown) return;
    // Progress comes from the clock and not from a count of steps, so late timers don't stretch
    // the fade.
    const double t = std::min(1.0, (clock_.now() - start) / length);
    for (size_t i = 0; i < 2; ++i) awayNow_[i] = from[i] + (away[i] - from[i]) * t;
    for (auto p : {Panel::zazez, Panel::keychain, Panel::stack, Panel::searchEdge, Panel::archiveEdge,
                   Panel::stencil, Panel::sticker})
      shown->setAlpha(p, awayNow_[0]);
    for (auto p : {Panel::viewControls, Panel::layers, Panel::pads}) shown->setAlpha(p, awayNow_[1]);
    if (t < 1)
      if (auto again = weak.lock()) awayFade_ = clock_.after(1.0 / 60, [again] { (*again)(); });
  };
  awayFade_ = clock_.after(0, [step] { (*step)(); });
}

void Slide::setOverlayAlpha(double alpha) {
  overlayAlpha_ = alpha;
  if (auto* panels = zazez_.panels()) panels->setAlpha(Panel::overlay, alpha);
}

void Slide::setShownAlpha(double alpha) {
  if (alpha == shownAlpha_) return;
  shownAlpha_ = alpha;
  if (shownFade_) clock_.cancel(shownFade_), shownFade_ = 0;
  // Steps of a 60th of a second on the desktop clock, from wherever the sheet stands now.
  const double from = overlayAlpha_, start = clock_.now(), length = 0.25;
  auto step = std::make_shared<std::function<void()>>();
  *step = [this, weak = std::weak_ptr(step), from, start, length, alpha] {
    const double t = std::min(1.0, (clock_.now() - start) / length);
    setOverlayAlpha(from + (alpha - from) * t);
    shownFade_ = 0;
    if (t < 1)
      if (auto again = weak.lock()) shownFade_ = clock_.after(1.0 / 60, [again] { (*again)(); });
  };
  shownFade_ = clock_.after(0, [step] { (*step)(); });
  // The controls' alpha depends on shownAlpha_, so it is worked out again after the new value is
  // stored.
  applyAway();
}

}  // namespace shell

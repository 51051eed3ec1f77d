// The panels beside the sheet and the zazez: the lock's pass-through, the pad and its panel, the
// view controls' place, the sheets list and the tear-off, and the cheat sheet.
#include "app/shell/SidePanels.h"

#include <QColor>
#include <algorithm>
#include <functional>
#include <memory>

#include "app/archive/ArchivePanel.h"
#include "app/canvas/CanvasView.h"
#include "app/look/Pads.h"
#include "app/look/Reactions.h"
#include "app/look/ViewControls.h"
#include "app/panels/Panels.h"
#include "app/platform/Desktop.h"
#include "app/shell/ZazezController.h"
#include "app/standins/StandIns.h"
#include "app/storedsettings/Defaults.h"

namespace shell {

// Shows, places and hides the windows around the canvas, and keeps the flags that say which are
// out. Placement starts from one rect: controlsFrame settles the view controls and sidePanelFrame
// hangs the pads and the layers off it, so moving the controls moves both. The flags are kept
// apart from the windows and hold even when panels() gives none. Delays run on the clock, and a
// pending timer id doubles as the sign that a pass-through is running.
SidePanels::SidePanels(ZazezController& zazez, platform::Clock& clock) : zazez_(zazez), clock_(clock) {}

SidePanels::~SidePanels() {
  for (int* t : {&passTimer_, &cheatTimer_})
    if (*t) clock_.cancel(*t);
}

void SidePanels::passThrough() {
  if (zazez_.panels()) zazez_.panels()->setIgnoresMouse(Panel::overlay, true);
  armPassThrough();
}

// Each call cancels the pending end and starts 0.35 s afresh, so a stream of scroll events keeps
// one pass-through going: with events at 0 and 0.2 s it ends at 0.55 s.
void SidePanels::armPassThrough() {
  if (passTimer_) clock_.cancel(passTimer_);
  passTimer_ = clock_.after(0.35, [this] { endPassThrough(); });
}

void SidePanels::endPassThrough() {
  if (passTimer_) clock_.cancel(passTimer_);
  passTimer_ = 0;
  // The overlay takes the mouse back only with a tool in hand; without one it goes on letting the
  // mouse through.
  if (zazez_.panels()) zazez_.panels()->setIgnoresMouse(Panel::overlay, !zazez_.state().tool());
}

// Only prolongs a pass-through that is already running; it can't start one, since the overlay's
// own setting isn't touched here.
void SidePanels::gestureElsewhere() {
  if (passTimer_) armPassThrough();
}

void SidePanels::arrangePad() {
  look::PadStyle::current = {zazez_.settings().padColor, zazez_.settings().padOpacity,
                             zazez_.settings().dotGrid};
  auto& model = zazez_.canvasCommands();
  QColor dots = [&] {
    auto c = look::gridDotColour(zazez_.settings().padColor);
    return QColor::fromRgbF(float(c.r), float(c.g), float(c.b), float(c.a));
  }();
  if (model.padDotColour() != dots) {
    model.setPadDotColour(dots);
    // Cached tiles carry the old dot colour, so they are dropped, but only on a real change of
    // colour.
    zazez_.canvas().model.renderCache().dotTileCache.reset();
  }
  // The pad shows only while the zazez is open; it fades in and out with it.
  double target = zazez_.slider().isOpen() ? zazez_.settings().padOpacity : 0;
  model.placePadOpacity(zazez_.settings().padOpacity);
  // This can run again in mid-fade: a fade already heading for the same target is left alone, and
  // one heading elsewhere gives way to a new one.
  if (model.padShown() != target && !(model.padFade() && padFadeTarget_ == target)) {
    padFadeTarget_ = target;
    model.fadePad(target);
  }
  if (!zazez_.panels() || !zazez_.slider().isOpen()) return;
  // Ordered front before it is placed, because placeControls returns at once for a panel that
  // isn't visible.
  zazez_.panels()->orderFront(Panel::viewControls);
  placeControls();
  if (showingPads_) {
    zazez_.panels()->setFrame(Panel::pads, sidePanelFrame(268, 208));
    zazez_.panels()->orderFront(Panel::pads);
  }
}

void SidePanels::togglePads() {
  Sounds::play("swish", 0, 1);
  if (showingPads_) {
    hidePads();
    return;
  }
  // Has to come before the flag is set, because closeSheets clears showingPads_. The layers go as
  // well: they hang off the controls in the same place as the pads.
  closeSheets(true);
  zazez_.hideLayers(true);
  showingPads_ = true;
  if (zazez_.panels()) {
    zazez_.panels()->setFrame(Panel::pads, sidePanelFrame(268, 208));
    zazez_.panels()->orderFront(Panel::pads);
    zazez_.panels()->redisplay(Panel::pads);
  }
  Q_EMIT zazez_.changed();
}

void SidePanels::hidePads() {
  if (!showingPads_) return;
  showingPads_ = false;
  if (zazez_.panels()) zazez_.panels()->orderOut(Panel::pads);
  Q_EMIT zazez_.changed();
}

std::pair<double, double> SidePanels::controlsSize() const {
  return {look::controlsWidth(zazez_.sheets().currentName(), zazez_.sheets().naming()),
          look::kControlsHeight};
}

Rect SidePanels::controlsFrame() const {
  const Rect& V = zazez_.state().visibleFrame();
  auto [w, h] = controlsSize();
  double x, y;
  if (!zazez_.settings().controlsPlace) {
    // With no stored place the controls take a corner away from the zazez, 18 in from the sides. Y
    // counts upwards, so a zazez on the bottom edge sends them to the top. On a 1440 by 900 frame
    // at the origin, controls 200 wide and a left edge give x = 1440 - 200 - 18 = 1222 and y = 18.
    x = zazez_.settings().edge == ZazezEdge::right ? V.minX() + 18 : V.maxX() - w - 18;
    y = zazez_.settings().edge == ZazezEdge::bottom ? V.maxY() - h - 18 : V.minY() + 18;
  } else {
    x = V.minX() + zazez_.settings().controlsPlace->x * V.w;
    y = V.minY() + zazez_.settings().controlsPlace->y * V.h;
    // A place stored on another frame, or for a shorter name, may now overhang. At 0.95 of 1440
    // the controls would start at 1368; 200 wide, they are pulled back to 1240.
    x = std::min(std::max(x, V.minX()), V.maxX() - w);
    y = std::min(std::max(y, V.minY()), V.maxY() - h);
  }
  return {x, y, w, h};
}

Rect SidePanels::sidePanelFrame(double w, double h) const {
  Rect C = controlsFrame();
  const Rect& V = zazez_.state().visibleFrame();
  // Above the controls with a gap of 6 if it fits, otherwise below. In a frame 900 high, a panel
  // of 208 over controls whose top is at 60 needs 274 and starts at 66; with their top at 700 it
  // would need 914, so it goes under them.
  double y = V.maxY() >= C.maxY() + 6 + h ? C.maxY() + 6 : C.minY() - h - 6;
  // Lines up with the controls' outer side, so the panel grows towards the middle of the screen.
  double x = V.midX() > C.midX() ? C.minX() : C.maxX() - w;
  x = std::min(std::max(x, V.minX() + 8), V.maxX() - w - 8);
  return {x, y, w, h};
}

void SidePanels::placeControls() {
  if (!zazez_.panels() || !zazez_.panels()->isVisible(Panel::viewControls)) return;
  zazez_.panels()->setFrame(Panel::viewControls, controlsFrame());
  zazez_.panels()->redisplay(Panel::viewControls);
  if (zazez_.showingLayers()) zazez_.panels()->setFrame(Panel::layers, sidePanelFrame(260, 380));
  if (showingPads_) zazez_.panels()->setFrame(Panel::pads, sidePanelFrame(268, 208));
}

// Measures from where the drag began and not from the last step, so time spent clamped at a screen
// edge adds no drift. Does nothing until startControlsDrag has been called.
void SidePanels::dragControls(Point pointer) {
  if (!controlsDrag_) return;
  const Rect& V = zazez_.state().visibleFrame();
  auto [w, h] = zazez_.panels() ? std::pair(zazez_.panels()->frame(Panel::viewControls).w,
                                            zazez_.panels()->frame(Panel::viewControls).h)
                                : controlsSize();
  double x = controlsDrag_->origin.x + pointer.x - controlsDrag_->mouse.x;
  double y = controlsDrag_->origin.y + pointer.y - controlsDrag_->mouse.y;
  x = std::min(std::max(x, V.minX()), V.maxX() - w);
  y = std::min(std::max(y, V.minY()), V.maxY() - h);
  // Kept as a fraction of the visible frame, which controlsFrame multiplies out again: x 360 in a
  // frame 1440 wide is stored as 0.25 and becomes 480 in one 1920 wide.
  zazez_.storeControlsPlace(Point{(x - V.minX()) / V.w, (y - V.minY()) / V.h});
  placeControls();
  Q_EMIT zazez_.changed();
}

void SidePanels::putControlsBack() {
  // No stored place means controlsFrame goes back to the corner chosen by the edge.
  zazez_.storeControlsPlace(std::nullopt);
  Sounds::play("swish", 0, 1);
  placeControls();
  Q_EMIT zazez_.changed();
}

void SidePanels::openSheets() {
  // Saved before the reload, so that the list shows the open sheet as it stands now.
  zazez_.saveSheet();
  zazez_.sheets().reload();
  showingSheets_ = true;
  zazez_.defaults().setBool("sheetsOpen", true);
  if (zazez_.panels()) {
    zazez_.panels()->setFrame(Panel::sheets, sheetsFrame());
    zazez_.panels()->orderFront(Panel::sheets);
    zazez_.panels()->redisplay(Panel::sheets);
  }
  Q_EMIT zazez_.changed();
}

void SidePanels::tearOff() {
  if (zazez_.sheets().canvasIsEmpty()) {
    zazez_.showHint("Nothing to save yet: draw something first");
    return;
  }
  // When leaving the sheet fails, nothing is counted, played or faded, and the sheet stays up.
  if (!zazez_.sheets().leave()) return;
  ++tornOff_;
  Sounds::play("tear", 0, 1);
  bool pixel = zazez_.settings().theme == ZazezTheme::pixel;
  if (pixel) clock_.after(0.3, [] { Sounds::play("saved", 0, 1); });
  look::celebrate(zazez_.look(), "1UP!");
  zazez_.showHint(pixel ? "Saved to your sheets" : "Saved to your notebook");
  // The sheet fades away, the blank one fades in.
  auto fade = std::make_shared<std::function<void(double, double, double, std::function<void()>)>>();
  *fade = [this, weak = std::weak_ptr(fade)](double from, double to, double left,
                                             std::function<void()> done) {
    double step = 1.0 / 60;
    // Covers an equal share of what is left, which makes the fade linear. From 1 to 0 in 0.15 s
    // the first step gives 1 - 0.111 = 0.889 and the next 0.778; the last lands exactly on the
    // target.
    double next = left <= step ? to : from + (to - from) * step / left;
    zazez_.slider().setOverlayAlpha(next);
    if (left <= step) {
      if (done) done();
      return;
    }
    // The function holds itself only weakly, as a strong hold would be a cycle that never frees
    // it. Between steps the waiting timer keeps it alive.
    if (auto again = weak.lock())
      clock_.after(step, [again, next, to, left, step, done] { (*again)(next, to, left - step, done); });
  };
  (*fade)(zazez_.slider().overlayAlpha(), 0, 0.15, [this, fade] {
    // The sheets are swapped while the overlay is at 0, so the change itself isn't seen.
    zazez_.newSheet();
    (*fade)(0, zazez_.slider().shownAlpha(), 0.2, nullptr);
  });
}

void SidePanels::showCheatSheet(bool show) {
  // Asking to show it while the zazez isn't open falls through to the hiding below.
  if (show && zazez_.slider().isOpen()) {
    if (!cheatSheetShown_) Telemetry::send("cheat_sheet_shown");
    cheatSheetShown_ = true;
    zazez_.canvasCommands().setShowingCheatSheet(true);
    // Shown again within 0.2 s of being hidden, the card would otherwise lose its window to the
    // pending timer.
    if (cheatTimer_) clock_.cancel(cheatTimer_), cheatTimer_ = 0;
    if (zazez_.panels()) {
      const Rect& V = zazez_.state().visibleFrame();
      zazez_.panels()->setFrame(Panel::cheat, {V.midX() - 430, V.midY() - 300, 860, 600});
      zazez_.panels()->orderFront(Panel::cheat);
      zazez_.panels()->redisplay(Panel::cheat);
    }
    Sounds::play("tick", 0, 0.4);
    Q_EMIT zazez_.changed();
    return;
  }
  if (!cheatSheetShown_) return;
  cheatSheetShown_ = false;
  zazez_.canvasCommands().setShowingCheatSheet(false);
  if (cheatTimer_) clock_.cancel(cheatTimer_);
  // The card leaves with its transition before the window goes.
  if (zazez_.panels()) zazez_.panels()->redisplay(Panel::cheat);
  cheatTimer_ = clock_.after(0.2, [this] {
    cheatTimer_ = 0;
    if (!cheatSheetShown_ && zazez_.panels()) zazez_.panels()->orderOut(Panel::cheat);
  });
  Q_EMIT zazez_.changed();
}

// Emits no change itself, unlike hidePads, so a caller that needs one has to emit it, as
// togglePads does.
void SidePanels::closeSheets(bool remember, bool archiveToo) {
  if (showingPads_) {
    showingPads_ = false;
    if (zazez_.panels()) zazez_.panels()->orderOut(Panel::pads);
  }
  if (archiveToo && zazez_.searchDesk().showingArchive()) zazez_.searchDesk().archivePanel().close();
  closeSheetsList(remember);
}

// Without `remember` the window goes but the stored flag stays as it was.
void SidePanels::closeSheetsList(bool remember) {
  // Every press on the canvas comes here: the defaults file is written only when this changes.
  if (remember && zazez_.defaults().boolean("sheetsOpen") != false)
    zazez_.defaults().setBool("sheetsOpen", false);
  if (showingSheets_) {
    showingSheets_ = false;
    if (zazez_.panels()) zazez_.panels()->orderOut(Panel::sheets);
  }
}

Rect SidePanels::sheetsFrame() const {
  double w = zazez_.settings().sheetsExpanded ? 720 : 320, h = zazez_.settings().sheetsExpanded ? 580 : 430;
  Rect stack = zazez_.panels() ? zazez_.panels()->frame(Panel::stack) : Rect{};
  Point origin;
  // The list opens on the stack's inner side, centred along it. With a left edge, a stack ending
  // at x 80 with its middle at y 450 puts the small list at 80, 450 - 215 = 235.
  switch (zazez_.settings().edge) {
    case ZazezEdge::left:
      origin = {stack.maxX(), stack.midY() - h / 2};
      break;
    case ZazezEdge::right:
      origin = {stack.minX() - w, stack.midY() - h / 2};
      break;
    case ZazezEdge::top:
      origin = {stack.midX() - w / 2, stack.minY() - h};
      break;
    case ZazezEdge::bottom:
      origin = {stack.midX() - w / 2, stack.maxY()};
      break;
  }
  const Rect& V = zazez_.state().visibleFrame();
  // Raised first, then lowered: when both bounds cross, the upper one wins.
  origin.x = std::min(std::max(origin.x, V.minX() + 8), V.maxX() - 8 - w);
  origin.y = std::min(std::max(origin.y, V.minY() + 8), V.maxY() - 8 - h);
  return {origin.x, origin.y, w, h};
}

}  // namespace shell

// Giving way to other applications, and moving the panel to another screen edge.
#include <QGuiApplication>
#include <QScreen>
#include <algorithm>

#include "app/canvas/CanvasView.h"
#include "app/panels/Panels.h"
#include "app/shell/KeyWatcher.h"
#include "app/shell/ZazezController.h"
#include "app/standins/StandIns.h"
#include "app/storedsettings/Defaults.h"

namespace shell {
namespace {

// Pairs of full frame and usable area, in coordinates that count up from the bottom, based on the
// primary screen's height. Without a primary screen the list is empty.
std::vector<std::pair<Rect, Rect>> systemScreens() {
  std::vector<std::pair<Rect, Rect>> all;
  auto* primary = QGuiApplication::primaryScreen();
  if (!primary) return all;
  ScreenSpace space{static_cast<double>(primary->geometry().height())};
  auto frame = [&](const QRect& r) {
    return space.fromQt(Rect{double(r.x()), double(r.y()), double(r.width()), double(r.height())});
  };
  for (auto* screen : QGuiApplication::screens())
    all.emplace_back(frame(screen->geometry()), frame(screen->availableGeometry()));
  return all;
}

// All four borders count as inside, so a point on the border between two screens goes to the first
// one listed.
bool inside(const Rect& r, Point p) {
  return p.x >= r.minX() && p.x <= r.maxX() && p.y >= r.minY() && p.y <= r.maxY();
}

// These words are what endEdgeDrag stores under "edge", so changing one changes the saved format.
const char* rawEdge(ZazezEdge edge) {
  switch (edge) {
    case ZazezEdge::left:
      return "left";
    case ZazezEdge::right:
      return "right";
    case ZazezEdge::top:
      return "top";
    case ZazezEdge::bottom:
      return "bottom";
  }
  return "right";
}

}  // namespace

void ZazezController::closeForOutside() {
  if (!slide_->isOpen()) return;
  slide_->dropZipDrag();
  slide(0);
}

void ZazezController::stepBack() {
  if (!slide_->isOpen()) return;
  state_.setSteppedBack(true);
  setTool(std::nullopt);
  hideLayers(false);
  closeSheets(false);
  Sounds::play("swish", 0, 0.5);
  arrangePanels();
  showHint("In the folder · the sheet stepped back · " + comeBackPhrase());
}

void ZazezController::stepBackForWindow() {
  // Sheets close even when the panel itself is shut.
  closeSheets(true);
  if (!slide_->isOpen()) return;
  state_.setSteppedBack(true);
  // Must come before setTool(std::nullopt), which clears the tool this asks about.
  if (state_.tool()) state_.setAwayForWindow(true);
  setTool(std::nullopt);
  arrangePanels();
}

void ZazezController::stepForward() {
  if (!slide_->isOpen() || !state_.steppedBack()) return;
  state_.setSteppedBack(false);
  arrangePanels();
  // The keys go to other windows now; the line says so and how to come back.
  if (!state_.tool()) toolHint();
}

void ZazezController::askListenPermission(const std::string& where) {
  Telemetry::send("permission_asked", {{"what", "input_monitoring"}, {"where", where}});
  // X delivers keys without asking; starting again picks up a key stream that came late. Before
  // the panel is built (the first welcome) the start does it.
  if (panels_) keyWatcher_->start();
}

// Follows the pointer during a drag and changes the settings in memory only; endEdgeDrag stores
// them. If no screen holds the pointer, the last frames stay in use.
void ZazezController::dragToEdge(Point pointer) {
  closeSheets(true);
  for (const auto& [frame, visible] : standIns_.screens ? standIns_.screens() : systemScreens()) {
    if (!inside(frame, pointer)) continue;
    state_.setFrames(visible, frame);
    break;
  }
  const Rect& V = state_.visibleFrame();
  const std::pair<ZazezEdge, double> sides[] = {{ZazezEdge::left, pointer.x - V.minX()},
                                                {ZazezEdge::right, V.maxX() - pointer.x},
                                                {ZazezEdge::bottom, pointer.y - V.minY()},
                                                {ZazezEdge::top, V.maxY() - pointer.y}};
  auto nearest = sides[0];
  // With a visible area of 1000 by 800 at the origin and the pointer at (900, 400), the distances
  // are left 900, right 100, bottom 400 and top 400, so right wins. On a tie the side listed
  // earlier stays.
  for (const auto& side : sides)
    if (side.second < nearest.second) nearest = side;
  if (nearest.first != settings_.edge) {
    Sounds::play("thunk", 0, 1);
    settings_.edge = nearest.first;
  }
  double length = metrics(settings_.theme).length * sizeFactor(settings_.zazezSize);
  bool across = settings_.edge == ZazezEdge::top || settings_.edge == ZazezEdge::bottom;
  double from = across ? pointer.x - V.minX() : pointer.y - V.minY();
  double span = across ? V.w : V.h;
  // The panel's middle follows the pointer, stored as a share of the free length: a length of 200
  // on a span of 800 with the pointer at 400 gives (400 - 100) / 600 = 0.5. At 50 the result is
  // negative and becomes 0. The minimum of 1 keeps the divisor positive when the panel is as long
  // as the edge.
  settings_.along = std::clamp((from - length / 2) / std::max(1.0, span - length), 0.0, 1.0);
  if (panels_) {
    panels_->setFrame(Panel::zazez, zazezFrame());
    panels_->redisplay(Panel::zazez);
  }
  placeEdgePieces();
  Q_EMIT changed();
}

// Storing waits for the release, so a drag does not write the defaults at each move.
void ZazezController::endEdgeDrag() {
  desktop_.defaults.setText("edge", rawEdge(settings_.edge));
  desktop_.defaults.setNumber("along", settings_.along);
  if (slide_->isOpen()) arrangePanels();
}

void ZazezController::startSidePanels() {
  // Without panels the layers are not started either.
  if (!panels_) return;
  // Dragging the case moves the panel to the edge nearest the pointer.
  panels_->onPull(Panel::zazez, [this](Panels::Pull pull, Point at) {
    if (pull == Panels::Pull::drag) dragToEdge(at);
    if (pull == Panels::Pull::release) endEdgeDrag();
  });
  layers_->start();
}

}  // namespace shell

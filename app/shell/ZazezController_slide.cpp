// Opening and closing the panel: the slide, the zip pull and what opening and closing set off.
#include <cmath>

#include "app/canvas/CanvasView.h"
#include "app/look/Reactions.h"
#include "app/look/ToolArt.h"
#include "app/platform/Desktop.h"
#include "app/shell/ClosedUpkeep.h"
#include "app/shell/Defaults.h"
#include "app/shell/Panels.h"
#include "app/shell/StandIns.h"
#include "app/shell/ZazezController.h"

namespace shell {
namespace {

int teeth(ZazezTheme theme) { return theme == ZazezTheme::pixel ? 14 : 40; }

}  // namespace

void ZazezController::slide(double target) {
  if (zipTimer_) desktop_.clock.cancel(zipTimer_), zipTimer_ = 0;
  if (openness == target) {
    setOpenness(target);
    return;
  }
  if (settings.theme == ZazezTheme::pixel) Sounds::play(target == 1 ? "open" : "close", 0, 1);
  zipTimer_ = desktop_.clock.after(1.0 / 60, [this, target] { slideStep(target); });
}

void ZazezController::slideStep(double target) {
  zipTimer_ = 0;
  setOpenness(shell::slideStep(openness, target));
  if (openness != target && !zipTimer_)
    zipTimer_ = desktop_.clock.after(1.0 / 60, [this, target] { slideStep(target); });
}

void ZazezController::setOpenness(double x) {
  double v = std::clamp(x, 0.0, 1.0);
  zipTicks(openness, v);
  openness = v;
  if (isOpen && v < 1) {
    closedUpkeep_->closing();
    saveSheet();
    closeSheets(false);
    hideLayers(false);
    isOpen = false;
    SyncCenter::setShowing(false);
    arrangePanels();
    canvas_->setBackdrop({});
    runVisitorNotes(false);
    reactWord("PAUSE");
  } else if (!isOpen && v == 1) {
    didOpen();
  }
  if (panels_) {
    panels_->setFrame(Panel::zazez, zazezFrame());
    panels_->redisplay(Panel::zazez);
  }
  placeEdgePieces();
  closedUpkeep_->openness(openness);
  Q_EMIT changed();
}

void ZazezController::zipTicks(double from, double to) {
  int T = teeth(settings.theme);
  int a = static_cast<int>(from * T), b = static_cast<int>(to * T);
  if (a == b) return;
  double now = desktop_.clock.now();
  if (now - lastTick_ > 0.012) {
    lastTick_ = now;
    Sounds::play("tick", b > a ? 1 : -1, settings.theme == ZazezTheme::pixel ? 0.4 : 0.3);
  }
}

void ZazezController::didOpen() {
  isOpen = true;
  Telemetry::send("zazez_opened");
  SyncCenter::setShowing(true);
  canvas_->model.setLocked(settings.locked);
  auto next = toolOnOpen_ ? toolOnOpen_ : storedTool();
  setTool(next ? next : DrawingTool::lasso);
  toolOnOpen_.reset();
  attaching_->selectLanded();
  if (settings.theme == ZazezTheme::afterSchool) Sounds::play("swish", 0, 0.6);
  toolHint();
  showDesktopUnderSheet();
  runVisitorNotes(true);
  arrangePanels();
  if (desktop_.defaults.boolean("layersOpen").value_or(false)) showLayers();
  if (desktop_.defaults.boolean("sheetsOpen").value_or(false)) openSheets();
  reactWord("START!");
  if (noteOnOpen_) {
    noteOnOpen_ = false;
    canvas_->model.addStickyNote(std::nullopt, look::qcolour(settings.noteColor));
  }
}

void ZazezController::zipDragged(Point pointer) {
  double now = desktop_.clock.now();
  if (!zipDrag_) {
    if (zipTimer_) desktop_.clock.cancel(zipTimer_), zipTimer_ = 0;
    zipDrag_ = ZipDrag{pointer, openness, openness, now, 0};
    return;
  }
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
  double m = std::clamp(zipDrag_->openness + v / (travel * sizeFactor(settings.zazezSize)) * 0.7, 0.0, 1.0);
  if (now - zipDrag_->lastTime > 0.004) {
    zipDrag_->speed = 0.5 * (m - zipDrag_->lastT) / (now - zipDrag_->lastTime) + 0.5 * zipDrag_->speed;
    zipDrag_->lastT = m;
    zipDrag_->lastTime = now;
  }
  setOpenness(m);
}

void ZazezController::zipReleased() {
  if (!zipDrag_) return;
  double speed = zipDrag_->speed;
  zipDrag_.reset();
  double target = speed > 2.5 ? 1 : speed < -2.5 ? 0 : (openness > 0.5 ? 1 : 0);
  slide(target);
}

void ZazezController::slideFromMenu(double target) {
  zipDrag_.reset();
  slide(target);
}

void ZazezController::zipTapped() {
  zipDrag_.reset();
  slide(openness > 0.5 ? 0 : 1);
}

void ZazezController::reactWord(const std::string& word) {
  if (settings.theme != ZazezTheme::pixel) return;
  reactionWord = word;
  look::showWord(look(), word);
  Q_EMIT changed();
}

}  // namespace shell

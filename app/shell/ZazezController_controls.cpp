// The lock and its pass-through, the pad's settings and panel, the view controls' place, and the
// stack's sheet actions that the controller carries out.
#include <QColor>
#include <algorithm>

#include "app/canvas/CanvasView.h"
#include "app/look/Pads.h"
#include "app/look/Reactions.h"
#include "app/look/ViewControls.h"
#include "app/panels/Panels.h"
#include "app/platform/Desktop.h"
#include "app/platform/WheelWatch.h"
#include "app/shell/EdgeViews.h"
#include "app/shell/GestureRouter.h"
#include "app/shell/ZazezController.h"
#include "app/standins/StandIns.h"
#include "app/storedsettings/Defaults.h"

namespace shell {

// --- the lock --------------------------------------------------------------------------------

void ZazezController::toggleLock() {
  // Comes first, since the lines below read settings_.locked as the new state.
  setLocked(!settings_.locked);
  Telemetry::send("lock_toggled", {{"locked", settings_.locked}});
  canvasCommands().setLocked(settings_.locked);
  Sounds::play("tap", 0, 1);
  showHint(settings_.locked ? "Locked · scrolling and pinching go to the app behind · − and + still zoom"
                            : "Unlocked · scroll to move the sheet, pinch or ⌘-scroll to zoom");
}

// --- the pad ---------------------------------------------------------------------------------

void ZazezController::setPadOpacity(double opacity) {
  // Compared before the value is overwritten. Saving, sound and layout happen even for an equal
  // value; only the signal depends on a change.
  bool changedValue = settings_.padOpacity != opacity;
  settings_.padOpacity = opacity;
  desktop_.defaults.setNumber("padOpacity", opacity);
  Sounds::play("tick", 0, 1);
  arrangePanels();
  if (changedValue) Q_EMIT changed();
}

// Changes the canvas alone: settings_ and the stored default keep their value until setPadOpacity.
void ZazezController::previewPadOpacity(double opacity) {
  auto& model = canvasCommands();
  // The shown opacity can differ from the set one, so both must match before the repaint is
  // skipped.
  if (model.padOpacity() == opacity && model.padShown() == opacity) return;
  model.setPadOpacity(opacity);
  canvas_->update();
}

void ZazezController::toggleDotGrid() {
  settings_.dotGrid = !settings_.dotGrid;
  desktop_.defaults.setBool("padDotGrid", settings_.dotGrid);
  Sounds::play("tick", 0, 1);
  arrangePanels();
}

void ZazezController::pickPadColour(const look::Colour& colour, bool fromPanel) {
  if (fromPanel) {
    Telemetry::send("pad_picked");
    closePads();
  }
  settings_.padColor = colour;
  desktop_.defaults.setNumbers("padColor", {colour.r, colour.g, colour.b});
  // At opacity 0 the picked colour would not be seen, so the pad is raised to 0.1; a faint 0.05
  // stays as it is. setPadOpacity plays the tick and arranges the panels itself, which is why the
  // other branch does both.
  if (settings_.padOpacity == 0) {
    setPadOpacity(0.1);
  } else {
    Sounds::play("tick", 0, 1);
    arrangePanels();
  }
  Q_EMIT changed();
}

// Does its work once, with edgeViews_ as the guard. If desktop_.keys is not a WheelWatch, the cast
// gives null and wheels elsewhere are not followed.
void ZazezController::startEdgeViews() {
  if (!panels_ || edgeViews_) return;
  edgeViews_ = new EdgeViews(*this);
  canvasCommands().hooks().onPassThrough = [this] { side_->passThrough(); };
  // Wheels that went to other windows keep a pass-through going.
  if (auto* wheels = dynamic_cast<platform::WheelWatch*>(&desktop_.keys))
    wheels->watchWheels([this] { gestureElsewhere(); });
  gestureRouter_ = std::make_unique<GestureRouter>(*panels_, *canvas_);
}

}  // namespace shell

// The layers panel: showing and hiding it, keeping its rows current and the row actions.
#include "app/canvas/CanvasView.h"
#include "app/platform/Desktop.h"
#include "app/shell/Defaults.h"
#include "app/shell/LayerRows.h"
#include "app/shell/LayersPanel.h"
#include "app/shell/Panels.h"
#include "app/shell/StandIns.h"
#include "app/shell/ZazezController.h"

namespace shell {

// Keeps the layers panel in step with the canvas model and turns presses on its rows into picks,
// group toggles and moves. While the panel is up, a quarter-second tick rebuilds the rows from the
// model, and so does each row action; the panel is redrawn when the list differs. Painter, hit
// tests and drops all work on that one list, so a row index is valid only until the next refresh.
void ZazezController::toggleLayers() {
  if (showingLayers)
    hideLayers(true);
  else
    showLayers();
}

void ZazezController::showLayers() {
  if (!isOpen) return;
  Telemetry::send("layers_shown");
  if (showingPads) {
    showingPads = false;
    if (panels_) panels_->orderOut(Panel::pads);
  }
  showingLayers = true;
  desktop_.defaults.setBool("layersOpen", true);
  refreshLayerRows();
  if (panels_) {
    panels_->setFrame(Panel::layers, layersPanelFrame());
    panels_->orderFront(Panel::layers);
    panels_->redisplay(Panel::layers);
  }
  // Showing again while a tick is pending keeps that one, so two chains of ticks never run side by
  // side.
  if (!layersTimer_) layersTimer_ = desktop_.clock.after(0.25, [this] { layersTick(); });
  Sounds::play("swish", 0, 1);
  Q_EMIT changed();
}

void ZazezController::layersTick() {
  // The handle belongs to a timer that has just fired, so it is cleared before anything else; the
  // tick re-arms only while the panel shows.
  layersTimer_ = 0;
  if (!showingLayers) return;
  refreshLayerRows();
  layersTimer_ = desktop_.clock.after(0.25, [this] { layersTick(); });
}

void ZazezController::hideLayers(bool remember) {
  // Stored ahead of the early return, so the choice is forgotten even if the panel is already
  // hidden. With false the setting stays, and arrangePanels can bring the panel back after a step
  // back.
  if (remember) desktop_.defaults.setBool("layersOpen", false);
  if (!showingLayers) return;
  showingLayers = false;
  if (layersTimer_) desktop_.clock.cancel(layersTimer_), layersTimer_ = 0;
  if (panels_) panels_->orderOut(Panel::layers);
  Q_EMIT changed();
}

void ZazezController::refreshLayerRows() {
  auto rows = layers::rows(canvas_->model, openLayerGroups);
  // An unchanged list is not assigned, so an idle sheet redraws nothing.
  if (rows == layerRows) return;
  layerRows = std::move(rows);
  if (panels_) panels_->redisplay(Panel::layers);
  Q_EMIT changed();
}

void ZazezController::toggleLayerGroup(const core::Uuid& group) {
  // erase returns how many it removed: 0 means the group was closed, so it is opened instead.
  if (!openLayerGroups.erase(group)) openLayerGroups.insert(group);
  refreshLayerRows();
}

void ZazezController::pickLayerRow(const sheets::LayerRow& row) {
  if (tool != DrawingTool::lasso) {
    setTool(DrawingTool::lasso);
    arrangePanels();
  }
  layers::pickFromLayers(canvas_->model, row);
  Sounds::play("tick", 0, 0.5);
  refreshLayerRows();
}

void ZazezController::pickLayerGroup(const core::Uuid& group) {
  if (tool != DrawingTool::lasso) {
    setTool(DrawingTool::lasso);
    arrangePanels();
  }
  openLayerGroups.insert(group);
  layers::enterGroup(canvas_->model, group);
  refreshLayerRows();
}

void ZazezController::moveLayerRow(const sheets::LayerRow& row, size_t offset) {
  // The position is worked out from the rows as the user saw them, so this comes before the
  // refresh.
  uint32_t position = layers::movePosition(layerRows, row, offset);
  layers::moveLayer(canvas_->model, row.id, row.parent, position);
  refreshLayerRows();
}

Rect ZazezController::layersPanelFrame() const { return sidePanelFrame(260, 380); }

void ZazezController::startSidePanels() {
  if (!panels_) return;
  // Dragging the case moves the panel to the edge nearest the pointer.
  panels_->onPull(Panel::zazez, [this](Panels::Pull pull, Point at) {
    if (pull == Panels::Pull::drag) dragToEdge(at);
    if (pull == Panels::Pull::release) endEdgeDrag();
  });
  panels_->setPainter(Panel::layers, [this](QPainter& p) { drawLayersPanel(layerRows, p); });
  panels_->onPull(Panel::layers, [this](Panels::Pull pull, Point at) {
    // Pulls come in screen points, y up; rows are laid out from the panel's top.
    Rect frame = panels_->frame(Panel::layers);
    // With a frame at y 100 and 380 high, maxY is 480, so a press at y 460 lands 20 below the top.
    Point local{at.x - frame.x, frame.maxY() - at.y};
    if (pull == Panels::Pull::drag) {
      // The first drag that hits a row settles which one moves; later drags leave it alone.
      if (!draggedRow_)
        if (auto hit = layerHitAt(layerRows, local)) draggedRow_ = hit->row;
      return;
    }
    if (pull == Panels::Pull::release) {
      // Taken out and reset first, so the next drag starts fresh. The tick may have shortened the
      // list meanwhile, hence the range test.
      auto row = draggedRow_;
      draggedRow_.reset();
      if (row && *row < layerRows.size()) moveLayerRow(layerRows[*row], layerDropOffset(layerRows, local));
      return;
    }
    auto hit = layerHitAt(layerRows, local);
    if (!hit) return;
    // A copy, because the actions below refresh layerRows while still using the row; group points
    // into this copy.
    const auto row = layerRows[hit->row];
    const auto* group = std::get_if<core::Uuid>(&row.id.what);
    if (hit->chevron && group) {
      toggleLayerGroup(*group);
      return;
    }
    double now = desktop_.clock.now();
    // Taps on one row at 10.0 and 10.3 seconds count as a double tap, at 10.0 and 10.4 they do
    // not. The first tap has already picked the row by then.
    bool twice = lastRowTap_ && lastRowTap_->row == hit->row && now - lastRowTap_->at < 0.35;
    lastRowTap_ = RowPress{hit->row, now};
    if (twice && group) {
      lastRowTap_.reset();
      pickLayerGroup(*group);
    } else {
      pickLayerRow(row);
    }
  });
}

}  // namespace shell

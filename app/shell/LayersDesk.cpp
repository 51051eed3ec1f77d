// The layers panel: showing and hiding it, keeping its rows current and the row actions.
#include "app/shell/LayersDesk.h"

#include <QEvent>
#include <QWheelEvent>
#include <QWidget>
#include <algorithm>
#include <functional>

#include "app/canvas/CanvasView.h"
#include "app/panels/Panels.h"
#include "app/platform/Desktop.h"
#include "app/shell/LayerRows.h"
#include "app/shell/LayersPanel.h"
#include "app/shell/ZazezController.h"
#include "app/standins/StandIns.h"
#include "app/storedsettings/Defaults.h"

namespace shell {

namespace {

// Turns of the wheel over the panel, handed on as points to scroll.
class LayerWheel : public QObject {
 public:
  LayerWheel(QObject* parent, std::function<void(double)> turned)
      : QObject(parent), turned_(std::move(turned)) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::Wheel) return QObject::eventFilter(watched, event);
    const auto* wheel = static_cast<QWheelEvent*>(event);
    // A notch moves three rows, as a list does; a touchpad moves by its own points.
    double points =
        !wheel->pixelDelta().isNull() ? -wheel->pixelDelta().y() : -wheel->angleDelta().y() / 120.0 * 3 * 28;
    if (points != 0) turned_(points);
    return true;
  }

 private:
  std::function<void(double)> turned_;
};

}  // namespace

LayersDesk::LayersDesk(ZazezController& zazez) : zazez_(zazez) {}

LayersDesk::~LayersDesk() {
  if (timer_) zazez_.desktopClock().cancel(timer_);
}

void LayersDesk::toggle() {
  if (showing_)
    hide(true);
  else
    show();
}

void LayersDesk::show() {
  if (!zazez_.slider().isOpen()) return;
  Telemetry::send("layers_shown");
  if (zazez_.side().showingPads()) {
    zazez_.side().setShowingPads(false);
    if (auto* panels = zazez_.panels()) panels->orderOut(Panel::pads);
  }
  showing_ = true;
  zazez_.defaults().setBool("layersOpen", true);
  refreshRows();
  if (auto* panels = zazez_.panels()) {
    panels->setFrame(Panel::layers, frame());
    panels->orderFront(Panel::layers);
    panels->redisplay(Panel::layers);
  }
  if (!timer_) timer_ = zazez_.desktopClock().after(0.25, [this] { tick(); });
  Sounds::play("swish", 0, 1);
  Q_EMIT zazez_.changed();
}

void LayersDesk::tick() {
  timer_ = 0;
  if (!showing_) return;
  refreshRows();
  timer_ = zazez_.desktopClock().after(0.25, [this] { tick(); });
}

void LayersDesk::hide(bool remember) {
  if (remember) zazez_.defaults().setBool("layersOpen", false);
  if (!showing_) return;
  showing_ = false;
  if (timer_) zazez_.desktopClock().cancel(timer_), timer_ = 0;
  if (auto* panels = zazez_.panels()) panels->orderOut(Panel::layers);
  Q_EMIT zazez_.changed();
}

void LayersDesk::refreshRows() {
  auto rows = layers::rows(zazez_.canvasCommands(), openGroups_);
  // An unchanged list is not assigned, so an idle sheet redraws nothing.
  if (rows == rows_) return;
  rows_ = std::move(rows);
  scroll_ = std::clamp(scroll_, 0.0, layerScrollLimit(rows_.size()));
  if (auto* panels = zazez_.panels()) panels->redisplay(Panel::layers);
  Q_EMIT zazez_.changed();
}

void LayersDesk::toggleGroup(const core::Uuid& group) {
  if (!openGroups_.erase(group)) openGroups_.insert(group);
  refreshRows();
}

void LayersDesk::pickRow(const sheets::LayerRow& row) {
  // Taken up as by hand: the tap, the tweezers' hint and the event.
  if (zazez_.state().tool() != DrawingTool::lasso) zazez_.pickTool(DrawingTool::lasso);
  layers::pickFromLayers(zazez_.canvasCommands(), row);
  Sounds::play("tick", 0, 0.5);
  refreshRows();
}

void LayersDesk::pickGroup(const core::Uuid& group) {
  if (zazez_.state().tool() != DrawingTool::lasso) zazez_.pickTool(DrawingTool::lasso);
  openGroups_.insert(group);
  layers::enterGroup(zazez_.canvasCommands(), group);
  refreshRows();
}

void LayersDesk::moveRow(const sheets::LayerRow& row, size_t offset) {
  uint32_t position = layers::movePosition(rows_, row, offset);
  layers::moveLayer(zazez_.canvasCommands(), row.id, row.parent, position);
  refreshRows();
}

void LayersDesk::scrollBy(double points) {
  double to = std::clamp(scroll_ + points, 0.0, layerScrollLimit(rows_.size()));
  if (to == scroll_) return;
  scroll_ = to;
  if (auto* panels = zazez_.panels()) panels->redisplay(Panel::layers);
}

Rect LayersDesk::frame() const { return zazez_.sidePanelFrame(260, 380); }

void LayersDesk::start() {
  auto* panels = zazez_.panels();
  if (!panels) return;
  panels->setPainter(Panel::layers, [this](QPainter& p) { drawLayersPanel(rows_, p, scroll_); });
  if (QWidget* widget = panels->widget(Panel::layers))
    widget->installEventFilter(new LayerWheel(widget, [this](double points) { scrollBy(points); }));
  panels->onPull(Panel::layers, [this, panels](Panels::Pull pull, Point at) {
    // Pulls come in screen points, y up; rows are laid out from the panel's top.
    Rect shown = panels->frame(Panel::layers);
    Point local{at.x - shown.x, shown.maxY() - at.y};
    if (pull == Panels::Pull::drag) {
      if (!draggedRow_)
        if (auto hit = layerHitAt(rows_, local, scroll_)) draggedRow_ = hit->row;
      return;
    }
    if (pull == Panels::Pull::release) {
      auto row = draggedRow_;
      draggedRow_.reset();
      if (row && *row < rows_.size()) moveRow(rows_[*row], layerDropOffset(rows_, local, scroll_));
      return;
    }
    auto hit = layerHitAt(rows_, local, scroll_);
    if (!hit) return;
    const auto row = rows_[hit->row];
    const auto* group = std::get_if<core::Uuid>(&row.id.what);
    if (hit->chevron && group) {
      toggleGroup(*group);
      return;
    }
    double now = zazez_.desktopClock().now();
    bool twice = lastRowTap_ && lastRowTap_->row == hit->row && now - lastRowTap_->at < 0.35;
    lastRowTap_ = RowPress{hit->row, now};
    if (twice && group) {
      lastRowTap_.reset();
      pickGroup(*group);
    } else {
      pickRow(row);
    }
  });
}

}  // namespace shell

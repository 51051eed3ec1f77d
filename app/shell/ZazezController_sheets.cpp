// The open sheet: building it from the canvas, saving, loading, showing and starting sheets.
#include <QDateTime>

#include "app/canvas/CanvasView.h"
#include "app/shell/ZazezController.h"
#include "service/sheet_files.h"

namespace shell {
namespace {

double nowSeconds() { return QDateTime::currentMSecsSinceEpoch() / 1000.0; }

// The sheet's parts on the canvas, nothing pending.
void showOnCanvas(canvas::CanvasModel& canvas, const core::doc::CoreSheet& sheet) {
  sheets::SheetEdits::Contents parts;
  if (auto app = sheets::Sheet::fromJson(service::sheet_to_json(sheet)))
    parts = {std::move(app->strokes), std::move(app->images), std::move(app->groupParents),
             std::move(app->pins), std::move(app->threads)};
  canvas.showParts(std::move(parts));
}

}  // namespace

core::doc::CoreSheet ZazezController::canvasSheet() const {
  // The canvas holds the app's parts; the controller keeps the core's form, through their one JSON.
  core::doc::CoreSheet head = current;
  head.nodes.clear();
  head.canvas_w = canvas_->width();
  head.canvas_h = canvas_->height();
  auto app = sheets::Sheet::fromJson(service::sheet_to_json(head));
  if (!app) return head;
  auto parts = canvas_->model.parts();
  app->strokes = std::move(parts.strokes);
  app->images = std::move(parts.images);
  app->groupParents = std::move(parts.groupParents);
  app->pins = std::move(parts.pins);
  app->threads = std::move(parts.threads);
  auto json = app->jsonData();
  if (!json) return head;
  auto sheet = service::sheet_from_json(*json);
  return sheet ? *sheet : head;
}

bool ZazezController::canvasIsEmpty() const {
  return canvas_->model.strokes().empty() && canvas_->model.images().empty();
}

bool ZazezController::saveSheet() {
  if (!canvas_->model.isDirty()) return false;
  bool wrote = false;
  if (canvasIsEmpty()) {
    // A sheet with nothing left on it keeps no folder; the Trash can still give it back.
    store_->deleteSheet(current.id, true);
  } else {
    auto sheet = canvasSheet();
    sheet.modified = nowSeconds();
    // The canvas still holds the core's form; the store takes the app's, through their one JSON.
    if (auto app = sheets::Sheet::fromJson(service::sheet_to_json(sheet))) wrote = store_->save(*app);
  }
  canvas_->model.setDirty(false);
  sheets = store_->summaries();
  Q_EMIT changed();
  return wrote;
}

void ZazezController::loadSheet(const core::doc::CoreSheet& sheet, bool /*reframe*/) {
  showOnCanvas(canvas_->model, sheet);
  auto head = sheet;
  head.nodes.clear();
  showSheet(head);
}

void ZazezController::showSheet(const core::doc::CoreSheet& sheet) {
  current = sheet;
  current.nodes.clear();
  Q_EMIT changed();
  // Other copies are offered the sheet on screen.
  if (handoff_) handoff_->publish();
}

void ZazezController::newSheet() {
  core::doc::CoreSheet sheet;
  sheet.id = core::Uuid::random();
  sheet.created = sheet.modified = nowSeconds();
  showSheet(sheet);
  showOnCanvas(canvas_->model, core::doc::CoreSheet{});
}

}  // namespace shell

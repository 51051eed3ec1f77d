// The open sheet: building it from the canvas, saving, loading, showing and starting sheets.
#include <QDateTime>

#include "app/canvas/CanvasView.h"
#include "app/shell/ZazezController.h"
#include "service/sheet_files.h"

namespace shell {
namespace {

double nowSeconds() { return QDateTime::currentMSecsSinceEpoch() / 1000.0; }

}  // namespace

core::doc::CoreSheet ZazezController::canvasSheet() const {
  core::doc::CoreSheet sheet = current;
  sheet.nodes = canvas_->things.nodes;
  sheet.pins = canvas_->things.pins;
  sheet.threads = canvas_->things.threads;
  sheet.group_parents = canvas_->things.group_parents;
  sheet.canvas_w = canvas_->width();
  sheet.canvas_h = canvas_->height();
  return sheet;
}

bool ZazezController::saveSheet() {
  if (!canvas_->isDirty) return false;
  bool wrote = false;
  if (canvas_->isEmpty()) {
    // A sheet with nothing left on it keeps no folder; the Trash can still give it back.
    store_->deleteSheet(current.id, true);
  } else {
    auto sheet = canvasSheet();
    sheet.modified = nowSeconds();
    // The canvas still holds the core's form; the store takes the app's, through their one JSON.
    if (auto app = sheets::Sheet::fromJson(service::sheet_to_json(sheet))) wrote = store_->save(*app);
  }
  canvas_->isDirty = false;
  sheets = store_->summaries();
  Q_EMIT changed();
  return wrote;
}

void ZazezController::loadSheet(const core::doc::CoreSheet& sheet, bool /*reframe*/) {
  canvas_->things = sheet;
  canvas_->isDirty = false;
  canvas_->redrawAll();
  auto head = sheet;
  head.nodes.clear();
  showSheet(head);
}

void ZazezController::showSheet(const core::doc::CoreSheet& sheet) {
  current = sheet;
  current.nodes.clear();
  Q_EMIT changed();
}

void ZazezController::newSheet() {
  core::doc::CoreSheet sheet;
  sheet.id = core::Uuid::random();
  sheet.created = sheet.modified = nowSeconds();
  showSheet(sheet);
  canvas_->things = core::doc::CoreSheet{};
  canvas_->isDirty = false;
  canvas_->redrawAll();
}

}  // namespace shell

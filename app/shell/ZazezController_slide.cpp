// What opening and closing the panel set off; the slide itself is Slide's.
#include <cmath>

#include "app/canvas/CanvasView.h"
#include "app/look/Reactions.h"
#include "app/look/ToolArt.h"
#include "app/panels/Panels.h"
#include "app/platform/Desktop.h"
#include "app/sheetdrawing/StickerLibrary.h"
#include "app/shell/ClosedUpkeep.h"
#include "app/shell/ZazezController.h"
#include "app/standins/StandIns.h"
#include "app/storedsettings/Defaults.h"

namespace shell {

void ZazezController::closing() {
  closedUpkeep_->closing();
  // Written on the worker, as an autosave is: the slide does not wait for a big sheet's write, and
  // its picture, which nobody sees while the panel is shut, may come a little later.
  saveSheet(Saving::autosave);
  closeSheets(false);
  hideLayers(false);
}

void ZazezController::didClose() {
  SyncCenter::setShowing(false);
  arrangePanels();
  canvas_->setBackdrop({});
  runVisitorNotes(false);
  reactWord("PAUSE");
}

void ZazezController::didOpen() {
  Telemetry::send("zazez_opened");
  SyncCenter::setShowing(true);
  canvasCommands().setLocked(settings_.locked);
  auto next = slide_->takeToolOnOpen();
  if (!next) next = storedTool();
  setTool(next ? next : DrawingTool::lasso);
  // Stickers put in their folder while the panel was shut show at once.
  if (state_.tool() == DrawingTool::sticker)
    if (auto* library = canvas::StickerLibrary::shared()) library->reload();
  if (settings_.theme == ZazezTheme::afterSchool) Sounds::play("swish", 0, 0.6);
  toolHint();
  showDesktopUnderSheet();
  runVisitorNotes(true);
  arrangePanels();
  // After the layout, which hands the canvas the tool: only the tweezers pick what landed.
  attaching_->selectLanded();
  if (desktop_.defaults.boolean("layersOpen").value_or(false)) showLayers();
  if (desktop_.defaults.boolean("sheetsOpen").value_or(false)) openSheets();
  reactWord("START!");
  if (slide_->takeNoteOnOpen())
    canvasCommands().addStickyNote(std::nullopt, look::qcolour(settings_.noteColor));
}

void ZazezController::reactWord(const std::string& word) {
  if (settings_.theme != ZazezTheme::pixel) return;
  hints_->setReactionWord(word);
  look::showWord(look(), word);
  Q_EMIT changed();
}

}  // namespace shell

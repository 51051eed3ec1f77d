// The look chosen in the panel menu and the settings: theme, fabric and charm, and clearing the
// open sheet, which the same menu offers.
#include <cctype>
#include <string>

#include "app/canvas/CanvasView.h"
#include "app/look/Reactions.h"
#include "app/panels/Panels.h"
#include "app/sheets/ZazezFolder.h"
#include "app/shell/ZazezController.h"
#include "app/standins/StandIns.h"
#include "app/storedsettings/Defaults.h"

namespace shell {

void ZazezController::changeTheme(ZazezTheme theme) {
  Telemetry::send("theme_changed", {{"theme", Telemetry::value(look::rawValue(theme))}});
  desktop_.defaults.setText("theme", look::rawValue(theme));
  if (theme == settings_.theme) return;
  settings_.theme = theme;
  if (auto* player = Sounds::shared()) player->setPack(SoundPlayer::packForTheme(theme == ZazezTheme::pixel));
  setColor(look::inks(theme).front());
  settings_.lastPen = DrawingTool::gelPen;
  desktop_.defaults.setText("lastPen", rawValue(DrawingTool::gelPen));
  // Before the panel is built (a look chosen in the first welcome) nothing is in hand yet: the
  // first opening takes up the tweezers, and P the pen.
  if (state_.tool() && panels_) setTool(DrawingTool::gelPen);
  if (panels_) {
    panels_->setFrame(Panel::zazez, zazezFrame());
    panels_->redisplay(Panel::zazez);
  }
  placeEdgePieces();
  arrangePanels();
}

void ZazezController::changeFabric(look::Fabric fabric) {
  Telemetry::send("fabric_changed", {{"fabric", Telemetry::value(look::rawValue(fabric))}});
  bool differs = fabric != settings_.fabric;
  settings_.fabric = fabric;
  desktop_.defaults.setText("fabric", look::rawValue(fabric));
  if (auto* zazez = sheets::ZazezFolder::shared(); zazez && zazez->current())
    zazez->workspaces().setSetting(core::json::Value(std::string(look::rawValue(fabric))), "fabric",
                                   zazez->current()->id);
  if (differs) Q_EMIT changed();
}

void ZazezController::changeCharm(look::CharmKind charm) {
  Telemetry::send("charm_changed", {{"charm", Telemetry::value(look::rawValue(charm))}});
  bool differs = charm != settings_.charm;
  settings_.charm = charm;
  desktop_.defaults.setText("charm", look::rawValue(charm));
  if (differs) Q_EMIT changed();
}

void ZazezController::clearSheet() {
  if (canvasCommands().strokes().empty()) return;
  Sounds::play("swish", 0, 1);
  canvasCommands().clearStrokes();
  Telemetry::send("sheet_cleared");
  look::raiseReaction(look(), "CLEAR!", look::Reaction::Kind::sweat);
  showHint("Cleared · ⌘Z brings it back");
}

}  // namespace shell

// Opening the settings window, the one ordinary window of the application.
#include "app/lookvalues/Look.h"
#include "app/panels/Panels.h"
#include "app/settings/SettingsWindow.h"
#include "app/shell/ZazezController.h"
#include "app/standins/StandIns.h"
#include "app/storedsettings/Defaults.h"

namespace shell {

// Shows the settings window, made once and reused, and applies the settings that need more than
// storing. The controller steps back before the window shows and steps forward again when it
// closes, so the two calls must stay paired.
void ZazezController::openSettings(std::optional<settings::Section> section) {
  Telemetry::send("shop_shown", {{"section", std::string(section ? settings::rawValue(*section) : "zazez")}});
  stepBackForWindow();
  if (!shopWindow_) {
    shopWindow_ = new settings::SettingsWindow(settingsNeeds());
    shopWindow_->onClosed = [this] { stepForward(); };
  }
  shopWindow_->show(section);
}

void ZazezController::setRecordingShortcut(bool recording) {
  if (openKey_.setRecording(recording)) applyOpenKey();
}

void ZazezController::changeSize(ZazezSize size) {
  // Choosing the present size again stores, sends and redraws nothing.
  if (size == settings_.zazezSize) return;
  settings_.zazezSize = size;
  Telemetry::send("zazez_size_changed", {{"size", std::string(look::rawValue(size))}});
  desktop_.defaults.setText("zazezSize", look::rawValue(size));
  closeSheets(true);
  if (panels_) {
    // The new frame is computed from the size stored above, so the setting must be changed first.
    panels_->setFrame(Panel::zazez, zazezFrame());
    panels_->redisplay(Panel::zazez);
  }
  placeEdgePieces();
  arrangePanels();
  Q_EMIT changed();
}

}  // namespace shell

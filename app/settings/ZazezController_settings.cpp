// Opening the settings window, the one ordinary window of the application.
#include "app/settings/SettingsWindow.h"
#include "app/shell/StandIns.h"
#include "app/shell/ZazezController.h"

namespace shell {

void ZazezController::openSettings(std::optional<settings::Section> section) {
  Telemetry::send("shop_shown", {{"section", std::string(section ? settings::rawValue(*section) : "zazez")}});
  stepBackForWindow();
  if (!shopWindow_) {
    shopWindow_ = new settings::SettingsWindow(*this);
    shopWindow_->onClosed = [this] { stepForward(); };
  }
  shopWindow_->show(section);
}

}  // namespace shell

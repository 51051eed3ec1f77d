// What the settings window and its sections are given of the zazez: what they show, the settings
// they store through it, and the alerts, choosers and moves they ask for. The controller makes it
// (ZazezController::settingsNeeds), so the settings need not know the controller.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/geometry/Geometry.h"
#include "app/prompts/Prompts.h"
#include "app/storedsettings/StoredSettings.h"
#include "core/uuid.h"

class QObject;
namespace account {
class AccountStore;
}
namespace platform {
class Clock;
}
namespace services {
struct Outside;
}
namespace sheets {
class SheetStore;
struct Workspace;
}  // namespace sheets
namespace vaults {
struct Vaults;
}
namespace shell {
class Defaults;
class VovadavareWeb;
}  // namespace shell

namespace settings {

struct SettingsNeeds {
  // The window goes with it; onChanged's reports come from it, and what a page puts off until
  // the click is over runs while it lives.
  QObject* owner = nullptr;
  shell::Defaults& defaults;
  platform::Clock& clock;
  std::function<const shell::StoredSettings&()> settings;
  // Runs `then` whenever any state the zazez shows changed, while `context` lives.
  std::function<void(QObject* context, std::function<void()> then)> onChanged;

  // The look, each choice stored and reported.
  std::function<void(shell::ZazezTheme)> changeTheme;
  std::function<void(look::Fabric)> changeFabric;
  std::function<void(look::CharmKind)> changeCharm;

  // The drawing settings, each stored and applied at once.
  std::function<void(shell::ZazezSize)> changeSize;
  std::function<void(shell::InkSize)> setInkSize;
  std::function<void(bool)> setWordOutline;
  std::function<void(bool)> setPinchInFront;
  std::function<void(bool)> setRestingLabelOn;
  std::function<void(shell::OpenKey)> setOpenKey;
  std::function<void(shell::OpenOn)> setOpenOn;
  std::function<void(const std::optional<shell::Shortcut>&)> setOpenShortcut;
  // While a shortcut is recorded the hot key is let go, so the current one can be pressed.
  std::function<void(bool)> setRecordingShortcut;
  // Whether another application holds the open key.
  std::function<bool()> openKeyTaken;
  // `where` names the asking view in the event.
  std::function<void(const std::string& where)> askListenPermission;

  // Alerts and prompts, through the ones tests answer, else the desktop's.
  std::function<size_t(const shell::Alert&)> alert;
  std::function<std::optional<std::string>(const std::string& message)> chosenFolder;
  std::function<std::optional<std::string>(const shell::PasswordPrompt&)> askPassword;
  // The hooks tests set for a folder chooser, the file manager and the screens; unset, the
  // sections use the desktop's own.
  const std::function<std::optional<std::string>(const std::string& message)>& chooseFolder;
  const std::function<void(const std::string&)>& showInFileManager;
  const std::function<std::vector<std::pair<shell::Rect, shell::Rect>>()>& screens;
  // Before the file manager comes in front of the panel.
  std::function<void()> stepBack;

  // Workspaces.
  std::function<void(const core::Uuid&)> openWorkspace;
  std::function<void(const sheets::Workspace&)> revealWorkspace;
  std::function<void()> addWorkspace;
  std::function<void()> moveWorkspace;

  std::function<sheets::SheetStore&()> store;
  std::function<services::Outside&()> outside;
  std::function<vaults::Vaults&()> vaults;
  // The signed-in account and the publishing client; none without them.
  std::function<account::AccountStore*()> accounts;
  std::function<shell::VovadavareWeb*()> web;
  std::function<void()> showWelcomeTour;
};

}  // namespace settings

// What a panel beside the zazez (search, the archive) reads of it and asks of it. The controller
// makes one for each (ZazezController::panelNeeds) and tells each panel of its changes, so the
// panels need not know the controller.
#pragma once

#include <functional>
#include <string>

class QObject;
namespace platform {
class Clock;
}

namespace shell {

class Panels;
struct StoredSettings;
struct Rect;

struct PanelNeeds {
  QObject* owner = nullptr;  // the panel goes with it
  platform::Clock& clock;    // outlives the owner's own members, which go before its children
  std::function<Panels*()> panels;
  std::function<const StoredSettings&()> settings;
  // How far the zazez is open, 0…1, and whether it is open.
  std::function<double()> openness;
  std::function<bool()> isOpen;
  // The panel's screen as it shows, y up.
  std::function<Rect()> visibleFrame;
  // A line in the hint line.
  std::function<void(const std::string&)> hint;
};

}  // namespace shell

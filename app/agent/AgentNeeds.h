// What the agent is given of the running application: the sheet on screen, the store and the
// moves between sheets. The controller makes it (ZazezController::agentNeeds), so the agent need
// not know the controller.
#pragma once

#include <functional>

#include "app/sheets/Sheet.h"

class QObject;
namespace canvas {
class CanvasEditing;
}
namespace platform {
class Clock;
}
namespace sheets {
class SheetStore;
}
namespace shell {
struct StoredSettings;
}  // namespace shell

namespace agent {

struct AgentNeeds {
  // The agent acts only while it lives: a weak link, so nothing is reached once it has gone.
  QObject* owner = nullptr;
  platform::Clock& clock;
  std::function<const shell::StoredSettings&()> settings;
  std::function<canvas::CanvasEditing&()> canvas;
  std::function<sheets::SheetStore&()> store;
  std::function<sheets::Uuid()> sheetOnScreen;
  // The sheet on screen with its things as the canvas holds them.
  std::function<sheets::Sheet()> canvasSheet;
  std::function<void()> saveSheet;
  // Hands the sheet on screen to the store's worker when it has unsaved changes; else nothing.
  std::function<void()> saveAside;
  std::function<void(const sheets::Uuid&)> openSheet;
  // The same, a big sheet read on another thread; `done` gets why it stayed unopened, or nothing.
  std::function<void(const sheets::Uuid&, std::function<void(std::optional<std::string>)> done)>
      openSheetAside;
  // A blank sheet shown, the open one saved.
  std::function<void()> newSheet;
  // False when the sheet stays.
  std::function<bool(const sheets::Uuid&)> deleteSheet;
  std::function<void(const core::Uuid&)> openWorkspace;
  // The panel comes out with the sheet on screen.
  std::function<void()> reveal;
  // Runs `then` as another sheet is about to replace the one on screen, while `context` lives.
  std::function<void(QObject* context, std::function<void()> then)> onLeavingSheet;
};

}  // namespace agent

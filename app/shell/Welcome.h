// Welcome: the welcome window and the quest tour with its card. The controller owns it and calls
// in; it holds the window while it shows, and the tour and its card while a tour runs.
//
// What it needs from the controller: stepping back for a window and forward again, the sheet on
// the canvas (a new one when the tour asks for a blank sheet), the panel's open state and tool,
// the open key's caps, the panel's edge and screen, and the desktop's windows to mark the card.
#pragma once

#include <functional>

#include "app/geometry/Geometry.h"

class QWidget;
namespace platform {
class Windows;
}
namespace welcome {
struct WelcomeNeeds;
enum class Quest : int;
class WelcomeWindow;
class QuestTour;
}  // namespace welcome

namespace shell {

class ZazezController;

class Welcome {
 public:
  Welcome(ZazezController& zazez, platform::Windows& windows);

  // While the welcome has not been seen: shows it, answers true and runs `then` once it ended, with
  // whether the quests were asked for.
  bool showFirst(std::function<void(bool quests)> then);
  // The welcome again, from the settings; the panel steps back meanwhile.
  void showTour();
  // Brings the welcome forward; false when there is none.
  bool raise();
  welcome::WelcomeWindow* window() const { return window_; }

  // Ends any tour and starts one at `at`, on a blank sheet when `newSheet` and the open one holds
  // anything; the card stands in its own panel.
  void startQuests(welcome::Quest at, bool newSheet);
  void closeQuests();
  // A tour left unfinished by an earlier run goes on where it was.
  void resumeQuests();
  welcome::QuestTour* quests() const { return quests_; }
  QWidget* questPanel() const { return questPanel_; }
  // 330 × 176 in the visible frame's corner away from the panel, y up.
  Rect questPanelFrame() const;
  void placeQuestPanel();
  // The sample paper, once a sheet, beside the newest sticky note.
  void putSampleCard();

 private:
  // What the welcome window is given of us.
  welcome::WelcomeNeeds windowNeeds();

  ZazezController& zazez_;
  platform::Windows& windows_;
  welcome::WelcomeWindow* window_ = nullptr;  // a child of the controller while the welcome shows
  welcome::QuestTour* quests_ = nullptr;      // a child of the controller while a tour runs
  QWidget* questPanel_ = nullptr;             // the tour's card, owned with it
};

}  // namespace shell

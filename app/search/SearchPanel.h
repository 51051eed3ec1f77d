// The search panel as the controller runs it: the one search model, the floating panel that
// takes the keyboard while it shows, its keys (read by a filter installed while it shows), and
// the search tab at the edge that opens and closes it. What a chosen result means (switching
// workspace and sheet, showing the thing) stays the controller's.
#pragma once

#include <QObject>
#include <functional>
#include <memory>

#include "app/search/SearchModel.h"
#include "app/search/SearchTab.h"

namespace platform {
class Clock;
}
namespace shell {
class ZazezController;
}

namespace search {

class SearchView;

class SearchPanel : public QObject {
 public:
  // The model reads the controller through `host`, set by the controller's start.
  explicit SearchPanel(shell::ZazezController& zazez);
  ~SearchPanel() override;

  // Fills the search panel with its view and draws and hears the edge tab; run once the
  // controller's panels exist.
  void start();
  SearchModel& model() { return model_; }
  SearchView* view() const { return view_; }
  bool showing() const { return showing_; }
  bool hovering() const { return hovering_; }
  // The tab's lift and tilt as drawn now, springing toward their targets.
  double shownLift() const;
  double shownTilt() const;

  // Shows, and hides, the panel; each does nothing when already so. Hidden, it hands the keyboard
  // back: to the sheet with a tool in hand, else to the application used before; not when
  // another window took the keyboard (`handBack` false).
  void show();
  void close(bool handBack = true);
  void toggle();
  // One key-down of the panel as mac key code and flags; true when it was used (not passed on).
  // `fieldSelection`: the field has selected text, which Command-C then copies as usual.
  bool key(int keyCode, long long flags, bool fieldSelection = false);
  // An archive result: the drawer opens at the item.
  std::function<void(const std::string& name)> onArchiveItem;

 private:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void redisplayTab();
  // Aims the tab's springs at the present state and keeps it redrawn until they rest.
  void moveTab();

  Sprung lift_{liftSpring(), 30};
  Sprung tilt_{tiltSpring(), 0};
  int tabTimer_ = 0;

  shell::ZazezController& zazez_;
  platform::Clock& clock_;  // outlives the controller's own members, which go before its children
  SearchModel model_;
  SearchView* view_ = nullptr;  // lives in the panel's window
  bool showing_ = false;
  bool hovering_ = false;
  bool filtering_ = false;  // the key filter is installed
};

}  // namespace search

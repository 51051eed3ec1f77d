// The search panel: the one search model, the floating panel that takes the keyboard while it
// shows, its keys (read by a filter installed while it shows), and the search tab at the edge that
// opens and closes it. What a chosen result means (switching workspace and sheet, showing the
// thing) stays with whoever runs it.
#pragma once

#include <QObject>
#include <QRectF>
#include <functional>
#include <memory>

#include "app/panels/PanelNeeds.h"
#include "app/search/SearchModel.h"
#include "app/search/SearchTab.h"

namespace platform {
class Clock;
}

namespace search {

class SearchView;

class SearchPanel : public QObject {
 public:
  // The model reads its sheets through `model().host`, set by whoever runs the panel.
  explicit SearchPanel(shell::PanelNeeds needs);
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
  // The panel is about to show: what would lie over it gives way.
  std::function<void()> onShowing;
  // An archive result: the drawer opens at the item.
  std::function<void(const std::string& name)> onArchiveItem;
  // A sheet result chosen: going where it lives.
  std::function<void(const Entry& entry)> onOpen;
  // The panel hid: the keyboard goes back to whoever had it.
  std::function<void()> onHandBack;
  // Aims the tab's springs at the present state and keeps it redrawn until they rest; run as the
  // panel's state changes.
  void moveTab();

 private:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void redisplayTab();

  Sprung lift_{liftSpring(), 30};
  Sprung tilt_{tiltSpring(), 0};
  int tabTimer_ = 0;

  shell::PanelNeeds needs_;
  platform::Clock& clock_;
  SearchModel model_;
  SearchView* view_ = nullptr;  // lives in the panel's window
  bool showing_ = false;
  bool hovering_ = false;
  QRectF hitArea_;          // where the tab's window last took the pointer
  bool filtering_ = false;  // the key filter is installed
};

}  // namespace search

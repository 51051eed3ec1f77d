// SidePanels: the panels the controller shows beside the sheet and the zazez: the view controls and
// their place, the pads panel and the pad's fade, the sheets list by the stack and the tear-off, the
// cheat sheet, and the lock's pass-through. The controller owns it and calls in.
//
// What it needs from the controller: the panels, the stored settings (the controls' place, stored
// through its setter, and the pad), the panel's state (its screen and the tool in hand), whether it
// is open, the open sheet (saved, listed, a new one after a tear-off), the layers panel and the
// archive beside it, the hint line and the clock.
#pragma once

#include <optional>
#include <utility>

#include "app/geometry/Geometry.h"

namespace platform {
class Clock;
}

namespace shell {

class ZazezController;

class SidePanels {
 public:
  SidePanels(ZazezController& zazez, platform::Clock& clock);
  ~SidePanels();
  SidePanels(const SidePanels&) = delete;
  SidePanels& operator=(const SidePanels&) = delete;

  // A scroll or pinch over the locked sheet: the overlay lets the mouse through for a moment.
  void passThrough();
  void armPassThrough();
  void endPassThrough();
  // A wheel or gesture that went to another application.
  void gestureElsewhere();
  bool passingThrough() const { return passTimer_ != 0; }

  // Lays the pad out on the canvas and in the shared pad style, and shows the view controls.
  void arrangePad();
  bool showingPads() const { return showingPads_; }
  // Marks the pads panel (and below, the sheets list) shown or not; its window is left as it is.
  void setShowingPads(bool showing) { showingPads_ = showing; }
  void togglePads();
  void hidePads();

  // The controls' size for the current name.
  std::pair<double, double> controlsSize() const;
  Rect controlsFrame() const;
  Rect sidePanelFrame(double width, double height) const;
  void placeControls();
  // The grip's drag: from `mouse` with the controls at `origin`, its steps, and its end.
  void startControlsDrag(Point mouse, Point origin) { controlsDrag_ = ControlsDrag{mouse, origin}; }
  bool draggingControls() const { return controlsDrag_.has_value(); }
  void dragControls(Point pointer);
  void endControlsDrag() { controlsDrag_.reset(); }
  void putControlsBack();

  bool showingSheets() const { return showingSheets_; }
  void setShowingSheets(bool showing) { showingSheets_ = showing; }
  void openSheets();
  // Everything beside the sheet closes: the pads, the archive (unless `archiveToo` is false) and
  // the sheets list; `remember` stores the list as shut.
  void closeSheets(bool remember, bool archiveToo = true);
  // The sheets list alone closes, the pads and the archive under it staying.
  void closeSheetsList(bool remember);
  Rect sheetsFrame() const;
  // Saves the sheet and fades a blank one in.
  void tearOff();
  int tornOff() const { return tornOff_; }

  bool cheatSheetShown() const { return cheatSheetShown_; }
  void showCheatSheet(bool show);

 private:
  ZazezController& zazez_;
  platform::Clock& clock_;
  bool showingSheets_ = false, showingPads_ = false, cheatSheetShown_ = false;
  struct ControlsDrag {
    Point mouse, origin;
  };
  std::optional<ControlsDrag> controlsDrag_;
  int tornOff_ = 0;
  double padFadeTarget_ = -1;
  int passTimer_ = 0;   // the pending end of a pass-through
  int cheatTimer_ = 0;  // the cheat sheet put away once it has faded
};

}  // namespace shell

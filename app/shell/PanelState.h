// PanelState: the panel's own state that every part reads: the tool in hand, the pointer over the
// panel, the keyboard, a chooser over the panel, the step back, the zoom shown and the screen it
// stands on (y up). The controller keeps it; setting a value fires nothing, so whoever sets one
// lays the panel out or tells the views, as the controller's setTool does for the tool.
#pragma once

#include <optional>

#include "app/geometry/Geometry.h"
#include "app/storedsettings/StoredSettings.h"

namespace shell {

class PanelState {
 public:
  // The panel stepped back for a window of ours or another application's.
  bool steppedBack() const { return steppedBack_; }
  void setSteppedBack(bool on) { steppedBack_ = on; }
  // A window of ours put the tool in hand away; the line says they are away until a tool is taken
  // up again or the panel shuts, whatever the resting label's setting.
  bool awayForWindow() const { return awayForWindow_; }
  void setAwayForWindow(bool on) { awayForWindow_ = on; }
  // The sheet's zoom as the view controls show it.
  int zoomPercent() const { return zoomPercent_; }
  void setZoomPercent(int percent) { zoomPercent_ = percent; }

  // The tool in hand; none while the tools are away.
  const std::optional<DrawingTool>& tool() const { return tool_; }
  // The tool last put away, which the open key and a step forward take up again.
  const std::optional<DrawingTool>& lastTool() const { return lastTool_; }
  // Takes `tool` up, or puts the one in hand away when none, and lowers a held-out hand.
  void takeTool(std::optional<DrawingTool> tool) {
    if (!tool && tool_) lastTool_ = tool_;
    tool_ = tool;
    handOut_ = false;
  }
  // The tool in hand is held out over the sheet without drawing.
  bool handOut() const { return handOut_; }
  void holdHandOut() { handOut_ = true; }
  bool hasKeyboard() const { return hasKeyboard_; }
  void setHasKeyboard(bool on) { hasKeyboard_ = on; }

  // The screen the panel stands on: the part free of the desktop's bars, and the whole of it.
  const Rect& visibleFrame() const { return visibleFrame_; }
  const Rect& screenFrame() const { return screenFrame_; }
  void setFrames(const Rect& visible, const Rect& whole) {
    visibleFrame_ = visible;
    screenFrame_ = whole;
  }
  // The pointer is over the zazez.
  bool hoveringZazez() const { return hoveringZazez_; }
  void setHoveringZazez(bool on) { hoveringZazez_ = on; }
  // A file chooser or save panel of ours is over the panel.
  bool attaching() const { return attaching_; }
  void setAttaching(bool on) { attaching_ = on; }

 private:
  std::optional<DrawingTool> tool_ = DrawingTool::gelPen;
  std::optional<DrawingTool> lastTool_;
  bool handOut_ = false, hoveringZazez_ = false, attaching_ = false, hasKeyboard_ = false;
  bool steppedBack_ = false, awayForWindow_ = false;
  int zoomPercent_ = 100;
  Rect visibleFrame_, screenFrame_;
};

}  // namespace shell

// HintLine: the line under the panel. A hint clears itself after a while (longer when it has a
// button); the state tag tells of a drop, the reach key or a paused pen; the resting label shows
// while the tools are away; the pixel theme keeps its last reaction word. The controller owns it
// and calls in.
//
// What it needs from the controller: the panels (the hint panel's frame and mouse), whether the
// panel is out and its visible frame, the look (the line's width), the tool in hand, stepping back
// and attaching, the settings, whether the sheet is empty, the open key's phrase, the canvas's
// drop, reach and keyboard standing, and `changed`.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "app/look/PanelViews.h"
#include "app/shell/ControllerDesktop.h"

class QPainter;

namespace platform {
class Clock;
}

namespace shell {

class ZazezController;

class HintLine {
 public:
  HintLine(ZazezController& zazez, platform::Clock& clock);
  ~HintLine();

  // The line says `text`, read with this keyboard's key names, with a button when both the title
  // and the action are given.
  void show(std::optional<std::string> text, std::optional<std::string> actionTitle,
            std::function<void()> action);
  // The button's action, once; the line clears first.
  void runAction();
  // The line empty and without a button, as when its time is up.
  void clear();
  // The resting label and the state tag follow the panel; a paused pen's tag waits a moment, so
  // clicking straight back shows nothing.
  void refreshResting();
  // True when the label changed.
  bool setRestingLabel(std::optional<std::string> label);
  void setReactionWord(const std::string& word) { reactionWord_ = word; }
  // Draws the hint panel. When the text changes the last line gives way to the next over 0.35 s,
  // easing out: a hint or state line fades in moving down from the top and leaves back up, the
  // resting line only fades.
  void paint(QPainter& p);

  const std::optional<std::string>& text() const { return text_; }
  const std::optional<HintAction>& action() const { return action_; }
  const std::optional<std::string>& stateTag() const { return stateTag_; }
  const std::optional<std::string>& restingLabel() const { return restingLabel_; }
  const std::optional<std::string>& reactionWord() const { return reactionWord_; }

 private:
  ZazezController& zazez_;
  platform::Clock& clock_;
  std::optional<std::string> text_, stateTag_, restingLabel_, reactionWord_;
  std::optional<HintAction> action_;
  int clearTimer_ = 0, tagTimer_ = 0;  // the line's clearing, the paused tag's delay
  // The line drawn last and the one giving way to it, since when, and the next frame's timer.
  std::optional<look::HintContent> shown_, leaving_;
  double changedAt_ = -1e9;
  int frameTimer_ = 0;
};

}  // namespace shell

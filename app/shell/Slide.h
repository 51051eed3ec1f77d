// Slide: how far the panel is out and how far it rests, the slide and the zip pull that move it,
// and the alphas the sheet and the panels are shown at. The controller owns it and calls in.
//
// What it needs from the controller: the stored settings (theme, edge and size), the clock, the
// panels and the panel's frames, the tool in hand, whether the zazez is hovered, attaching or has
// the keyboard, and what opening and closing set off (`didOpen`, `didClose`).
#pragma once

#include <array>
#include <optional>
#include <string>

#include "app/geometry/Geometry.h"
#include "app/storedsettings/StoredSettings.h"

namespace platform {
class Clock;
}

namespace shell {

class ZazezController;

class Slide {
 public:
  // Starts shut. The clock paces the slide and the timers set off once shut or open.
  Slide(ZazezController& zazez, platform::Clock& clock);
  Slide(const Slide&) = delete;
  Slide& operator=(const Slide&) = delete;
  ~Slide();

  bool isOpen() const { return isOpen_; }
  // 0 shut … 1 open.
  double openness() const { return openness_; }
  // 0 up … 1 resting, tucked away while the tools are put down.
  double rest() const { return rest_; }
  bool sliding() const { return zipTimer_ != 0; }

  // Slides towards `target` a 60th of a second at a time; there already, it is set again.
  void slide(double target);
  // A slide that a zip drag under way does not hold back (the menus' opening and closing).
  void slideFromMenu(double target);
  // Sets how far the panel is out: reaching 1 opens it, leaving 1 closes it.
  void setOpenness(double value);
  // Drawing at `value` without opening or closing (previews of the panel).
  void showAt(double value) { openness_ = value; }
  void zipDragged(Point pointer);
  void zipReleased();
  void zipTapped();
  // A zip pull under way is let go of, so a slide that follows is not held back.
  void dropZipDrag() { zipDrag_.reset(); }

  // What the next opening takes up: a tool, and a sticky note.
  void openWithTool(std::optional<DrawingTool> tool) { toolOnOpen_ = tool; }
  std::optional<DrawingTool> takeToolOnOpen();
  void stickNoteOnOpen() { noteOnOpen_ = true; }
  bool takeNoteOnOpen();

  // The rest follows the tool in hand, the hover and attaching; the away alphas follow too.
  void refreshRest();
  // The panels' alphas for whether another window has the keyboard.
  void applyAway();
  // Fades the sheet to `alpha` over 0.25 s and applies the away alphas again.
  void setShownAlpha(double alpha);
  // The sheet counts as shown at `alpha` from now, without a fade.
  void keepShownAlpha(double alpha) { shownAlpha_ = alpha; }
  double shownAlpha() const { return shownAlpha_; }
  const std::array<double, 2>& shownAway() const { return shownAway_; }  // zazez, controls
  // The overlay's alpha while a fade moves it; set on the overlay panel too.
  double overlayAlpha() const { return overlayAlpha_; }
  void setOverlayAlpha(double alpha);

 private:
  void slideStep(double target);
  void restStep(double target);
  void zipTicks(double from, double to);

  ZazezController& zazez_;
  platform::Clock& clock_;
  bool isOpen_ = false;
  double openness_ = 0, rest_ = 0;
  double shownAlpha_ = 1, overlayAlpha_ = 1;
  std::array<double, 2> shownAway_{1, 1};
  // What the panels show while a fade moves them.
  std::array<double, 2> awayNow_{1, 1};
  int zipTimer_ = 0;  // the running slide's next step
  int restTimer_ = 0, shownFade_ = 0, awayFade_ = 0;
  double lastTick_ = 0;
  struct ZipDrag {
    Point mouse;
    double openness, lastT, lastTime, speed;
  };
  std::optional<ZipDrag> zipDrag_;
  std::optional<DrawingTool> toolOnOpen_;
  bool noteOnOpen_ = false;
};

}  // namespace shell

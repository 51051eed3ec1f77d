// The user's moves of the view: zooming about a point and by steps, the wheel and the trackpad's
// scroll, pinch and twist, panning with the middle button or the space bar, and fitting the
// sheet's things as it opens. The zoom and offset themselves are shared state (CanvasState.h).
#pragma once

#include "app/canvas/CanvasState.h"

namespace canvas {

class CanvasViewing : public CanvasPart<CanvasViewing> {
 public:
  // Everything on the sheet in view, through the core's fit; home on an empty sheet.
  void fitEverything(bool hint);
  // Home when everything shows there, else everything fitted with a hint naming the zoom.
  void fitOnOpen() override;

  // The one way the view changes; callers clamp the zoom.
  void setView(bool hint, double newZoom, QPointF newOffset) override;
  // Zooms by `factor` keeping the sheet point under `viewPoint` in place.
  void zoomAbout(QPointF viewPoint, double factor);
  void zoomStep(int direction) override;
  struct Scroll {
    QPointF delta;  // view points; y positive up the screen, as the wheel turns away
    bool precise = false, command = false, option = false;
    enum class Phase { none, mayBegin, began, changed, ended, cancelled } phase = Phase::none;
    bool momentum = false;
  };
  // False when the event is for the window behind (no tool held).
  bool scrollWheel(const Scroll& scroll, QPointF at);
  void pinchBy(double delta, QPointF at);
  void twistBy(double degrees);
  void otherMouseDown(QPointF at);
  void otherMouseDragged(QPointF at);
  void otherMouseUp() { takeGesture<PanGesture>(); }
  // The space bar let go: the pan ends.
  void spaceReleased();
  // The union of every thing's box (`thingBox`); null on an empty sheet.
  QRectF everythingBounds() const override;
  double gatheredScroll() const { return gatheredScroll_; }

 protected:
  double gatheredScroll_ = 0;
};

}  // namespace canvas

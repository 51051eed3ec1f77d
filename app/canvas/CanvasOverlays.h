// What the canvas draws over the sheet for a while: the landing mark round things just put down,
// and the pad's fade between what it shows and its rest; the clock they run on.
#pragma once

#include "app/canvas/CanvasState.h"

namespace canvas {

class CanvasOverlays : public CanvasPart<CanvasOverlays> {
 public:
  const std::optional<Landed>& landed() const override { return landed_; }
  void forgetLanded() { landed_.reset(); }
  // The pad's grid dots, from its colour.
  const QColor& padDotColour() const override { return padDotColour_; }
  void setPadDotColour(const QColor& colour) override { padDotColour_ = colour; }
  // The running fade's timer; 0 with none.
  int padFade() const override { return padFade_; }
  // Marks `box` round things just put on the sheet; `ring` closes in from afar.
  void land(const QRectF& box, bool ring);
  void landedTick();
  // Fades `padShown` to `target` over 0.32 s; a fade under way restarts from what it shows.
  void fadePad(double target) override;
  // Sets the pad at once, ending any fade.
  void setPadOpacity(double value) override;
  double now() const override;

 protected:
  QColor padDotColour_;
  std::optional<Landed> landed_;
  int landedTimer_ = 0;
  int padFade_ = 0;
  double padFadeTarget_ = 0;                            // where it goes
  std::shared_ptr<std::function<void()>> padFadeStep_;  // the running fade's step
};

}  // namespace canvas

// The drawing tools beside the pen: the eraser, the stencil's shapes, lines and ties, stickers,
// snapping a held stroke, lines drawn in several colours, words written in a shape, named areas
// and what they carry, and the drawing rub the tools sound.
#pragma once

#include "app/canvas/CanvasState.h"

namespace canvas {

class CanvasShapes : public CanvasPart<CanvasShapes> {
 public:
  // Steps that belong to other gestures, filled in by their own work.
  std::optional<size_t> areaNameAt(QPointF p) const;
  // The drawing rub of the tool for a step of `distance` sheet points at time `t`.
  void playRub(double distance, double t);
  void stopRub();

  void erasePress(QPointF p);
  void eraseAlong(QPointF a, QPointF b);
  void stencilPress(QPointF p, const Pointer& event);
  // `t`: the drag event's time, which the rub's speed is measured by.
  void stencilDrag(StencilGesture& shape, QPointF p, double t, bool even = false, bool fromCenter = false);
  void finishStencil(StencilGesture shape, QPointF p);
  void stickerPress(QPointF p);
  void restartSnapTimer();
  void stopSnapTimer();
  void snapHeldStroke();
  // Groups the parts of a line drawn in several colours.
  void groupLineInColours(std::vector<size_t> parts);
  void writeInShape(size_t index);
  void nameArea(size_t index, QPointF p);
  // Picks along what the picked areas hold; answers what was picked so.
  std::optional<std::pair<IndexSet, IndexSet>> carryAreaContents();

 protected:
  sheets::Stroke stencilStroke(std::vector<QPointF> points, double wobbleSeed);
  // Makes the stencil line or arrow a tie when its ends land on things; answers the hint.
  std::optional<std::string> tieShape(std::vector<sheets::Stroke>& parts, double wobbleSeed);

  int snapTimer_ = 0;
};

}  // namespace canvas

// The eraser takes whole strokes off the sheet wherever its path comes near them; pictures, pins
// and threads stay. One drag is one undo step.
#include <cmath>

#include "app/canvas/CanvasModel.h"
#include "app/paint/Primitives.h"
#include "app/sheetdrawing/HandwritingLayout.h"
#include "app/sheetdrawing/StrokeGeometry.h"

namespace canvas {

namespace {

// Where the eraser can touch a stroke: across the box of words and notes, at an area's name
// only (so rubbing over what it holds leaves it), else along its own points.
std::vector<QPointF> eraserPoints(const sheets::Stroke& stroke) {
  if (stroke.area) return {qrect(Ink::areaNameBand(stroke)).center()};
  return lassoPoints(stroke);
}

}  // namespace

void CanvasShapes::erasePress(QPointF p) {
  beginChange();
  startGesture(EraseGesture{p});
  eraseAlong(p, p);
  display();
}

void CanvasShapes::eraseAlong(QPointF a, QPointF b) {
  QPointF d = b - a;
  auto n = static_cast<int>(0.25 * std::hypot(d.x(), d.y()));
  std::vector<QPointF> samples;
  if (n < 2) {
    samples = {a, b};
  } else {
    for (int j = 0; j <= n; ++j) samples.push_back(a + d * (static_cast<double>(j) / n));
  }
  double minX = samples[0].x(), maxX = minX, minY = samples[0].y(), maxY = minY;
  for (QPointF s : samples) {
    minX = std::min(minX, s.x());
    maxX = std::max(maxX, s.x());
    minY = std::min(minY, s.y());
    maxY = std::max(maxY, s.y());
  }
  double own = 16 * pen_.inkSize / zoom_;
  std::vector<bool> hit(strokes_.size(), false);
  bool any = false;
  for (size_t i = 0; i < strokes_.size(); ++i) {
    const auto& s = strokes_[i];
    double r = own + s.size.value_or(1) * widthFactor(s.tool) * 0.5, rr = r * r;
    // The cached pick frame holds every eraser point: a stroke whose frame is out of reach is not
    // looked at more closely.
    QRectF box = model().drawnBox(Item::stroke(i));
    if (!box.isNull() &&
        (box.right() < minX - r || box.left() > maxX + r || box.bottom() < minY - r || box.top() > maxY + r))
      continue;
    for (QPointF q : eraserPoints(s)) {
      // Points outside the samples' box grown by the reach cannot be near any sample.
      if (q.x() < minX - r || q.x() > maxX + r || q.y() < minY - r || q.y() > maxY + r) continue;
      bool near = false;
      for (QPointF sample : samples) {
        double dx = q.x() - sample.x(), dy = q.y() - sample.y();
        if (dx * dx + dy * dy < rr) {
          near = true;
          break;
        }
      }
      if (near) {
        hit[i] = any = true;
        break;
      }
    }
  }
  if (!any) return;
  putDown();
  QRectF region;
  std::vector<sheets::Stroke> kept;
  for (size_t i = 0; i < strokes_.size(); ++i) {
    if (!hit[i]) {
      kept.push_back(strokes_[i]);
      continue;
    }
    if (auto box = pickFrame(strokes_[i])) region = region.isNull() ? *box : region.united(*box);
  }
  model().setStrokes(std::move(kept));
  setDirty(true);
  if (region.isNull() || region.isEmpty())
    display();
  else if (model().cacheIsCurrent())
    model().redrawBox(region);
  else
    redrawAll();
}

}  // namespace canvas

// The view transform and every input that changes it: wheel, pinch, twist and panning; with the
// sticker tool the same gestures size, turn and step the sticker instead.
#include <cmath>
#include <numbers>

#include "app/canvas/CanvasModel.h"
#include "app/sheetdrawing/StrokeDrawing.h"
#include "app/sheetdrawing/StrokeGeometry.h"

namespace canvas {

namespace {

double clampZoom(double z) { return std::min(std::max(z, 0.1), 4.0); }

}  // namespace

// Takes the zoom as given, so callers clamp it first. A pan passes zoom_ back unchanged and so
// reaches only onViewChanged; the zoom hook, cursor and hint need a change above 0.0001.
void CanvasViewing::setView(bool hint, double newZoom, QPointF newOffset) {
  double change = std::abs(newZoom - zoom_);
  // Compared before zoom_ is overwritten, since the direction is lost afterwards.
  if (change > 0.0001) render_.zoomingOut = newZoom < zoom_;
  zoom_ = newZoom;
  offset_ = newOffset;
  viewMoved();
  if (change > 0.0001 && hooks_.onZoomChanged) hooks_.onZoomChanged(zoom_);
  if (hooks_.onViewChanged) hooks_.onViewChanged(zoom_, offset_);
  if (change <= 0.0001) return;
  cursor_ = model().toolCursor();
  if (hint && hooks_.onHint)
    hooks_.onHint(std::to_string(static_cast<long>(std::round(zoom_ * 100))) +
                  "% · ⌘+ ⌘− zoom · ⌘0 home · ⌘1 fit everything");
}

void CanvasViewing::zoomAbout(QPointF p, double factor) {
  // Clamped before the offset is worked out, so at a zoom limit the sheet stays put instead of
  // sliding. With zoom 1, offset 0 and p at 100, a factor of 2 gives offset 100 - 100 * 2 = -100,
  // and the same sheet point is still under p.
  double z = clampZoom(zoom_ * factor);
  setView(true, z, p - (p - offset_) / zoom_ * z);
}

void CanvasViewing::zoomStep(int direction) {
  // The two factors are reciprocals, so a step in and a step out cancel unless the clamp cut one
  // short.
  double z = clampZoom(zoom_ * (direction > 0 ? 1.25 : 0.8));
  QPointF c(bounds_.width() / 2, bounds_.height() / 2);
  setView(true, z, c - (c - offset_) / zoom_ * z);
}

// Returns false only when no tool is held; otherwise the scroll counts as handled, even if nothing
// moved.
bool CanvasViewing::scrollWheel(const Scroll& scroll, QPointF at) {
  if (!pen_.tool) return false;
  bool stepping = pen_.tool == sheets::DrawingTool::sticker && !scroll.option;
  if (isLocked_ && !stepping) {
    if (scroll.phase != Scroll::Phase::mayBegin && scroll.phase != Scroll::Phase::cancelled &&
        hooks_.onPassThrough)
      hooks_.onPassThrough();
    return true;
  }
  if (scroll.command) {
    double d = scroll.precise ? scroll.delta.y() : 8 * scroll.delta.y();
    // The exponential keeps the factor positive and lets opposite scrolls cancel: d = 10 gives
    // about 1.105, d = -10 about 0.905.
    zoomAbout(at, std::exp(d * 0.01));
    return true;
  }
  if (!stepping) {
    double k = scroll.precise ? 1 : 12;
    // The wheel's y turns away from the user as the sheet moves down the view, which is y up.
    setView(true, zoom_, {offset_.x() + scroll.delta.x() * k, offset_.y() - scroll.delta.y() * k});
    return true;
  }
  // Momentum is swallowed so that a flick doesn't run on through the stickers.
  if (scroll.momentum) return true;
  double s = scroll.delta.x() + scroll.delta.y();
  if (scroll.precise) {
    if (scroll.phase == Scroll::Phase::began) gatheredScroll_ = 0;
    gatheredScroll_ += s;
    // Precise deltas of 10, 10 and 10 gather to 30 and make one step; the 6 left over is dropped
    // with the reset.
    if (std::abs(gatheredScroll_) > 24) {
      if (hooks_.onStepSticker) hooks_.onStepSticker(gatheredScroll_ > 0 ? -1 : 1);
      gatheredScroll_ = 0;
    }
  } else if (s != 0 && hooks_.onStepSticker) {
    hooks_.onStepSticker(s > 0 ? -1 : 1);
  }
  return true;
}

void CanvasViewing::pinchBy(double delta, QPointF at) {
  if (!pen_.tool || delta == 0) return;
  double f = 1 + delta;
  // Handled ahead of the lock check, so a sticker can be sized on a locked canvas.
  if (pen_.tool == sheets::DrawingTool::sticker) {
    pen_.stickerScale = std::clamp(pen_.stickerScale * f, 0.5, 5.0);
    char size[32];
    std::snprintf(size, sizeof size, "%.1f", pen_.stickerScale);
    if (hooks_.onHint) hooks_.onHint(std::string("Sticker size ×") + size + " · pinch or + − to size");
    cursor_ = model().toolCursor();
    return;
  }
  if (isLocked_) {
    if (hooks_.onPassThrough) hooks_.onPassThrough();
    return;
  }
  zoomAbout(at, f);
}

void CanvasViewing::twistBy(double degrees) {
  if (pen_.tool != sheets::DrawingTool::sticker) return;
  constexpr double pi = std::numbers::pi;
  double turned = std::fmod(pen_.stickerTurn + 2.5 * degrees * pi / 180, 2 * pi);
  // Ticks when the turn enters another 15° sector, once however many it crosses: a 10° twist from
  // 0 turns 25° and ticks once.
  if (std::floor(pen_.stickerTurn / (pi / 12)) != std::floor(turned / (pi / 12)))
    model().playSound("tick", 0.35, degrees > 0 ? 1 : -1);
  pen_.stickerTurn = turned;
  long n = std::lround(turned * -180 / pi);
  // The remainder can be negative, so 360 is added: a turn of 25° gives n = -25 and shows 335.
  long shown = ((n % 360) + 360) % 360;
  if (hooks_.onHint) hooks_.onHint("Turned " + std::to_string(shown) + "° · twist or [ ] to turn");
  cursor_ = model().toolCursor();
}

void CanvasViewing::otherMouseDown(QPointF at) {
  if (!isLocked_) startGesture(PanGesture{at});
}

void CanvasViewing::otherMouseDragged(QPointF at) {
  if (auto* pan = gestureAs<PanGesture>()) pan->drag(model(), at);
}

void CanvasViewing::spaceReleased() {
  if (!spaceHeld_) return;
  spaceHeld_ = false;
  takeGesture<PanGesture>();
  cursor_ = model().toolCursor();
}

// Returns a null rectangle when there are no strokes or images.
QRectF CanvasViewing::everythingBounds() const {
  QRectF box;
  auto join = [&](const QRectF& r) { box = box.isNull() ? r : box | r; };
  for (const auto& s : strokes_)
    if (auto b = canvas::bounds(s)) join(*b);
  // What a picture covers, its tape too, as every thing's box is taken elsewhere.
  for (const auto& image : images_) join(coveredRect(image));
  return box;
}

}  // namespace canvas

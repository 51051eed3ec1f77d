/*
 * Each drag step works out the picture's new frame, writes it into the model and asks for a
 * redraw; a carry off the sheet instead ends the gesture at once and hands the picture on. As the
 * frame is changed along the way, the release only has to redraw its box and put the cursor back.
 */
#include "app/canvas/gestures/GrabGesture.h"

#include <algorithm>

#include "app/canvas/CanvasModel.h"
#include "app/sheetdrawing/StrokeGeometry.h"

namespace canvas {

void GrabGesture::drag(CanvasModel& model, QPointF p, const Pointer& event) {
  const auto& images = model.images();
  if (index >= images.size()) return;
  size_t i = index;
  QRectF frame = qrect(images[i].frame);
  switch (kind) {
    case Kind::dragOut: {
      model.endGesture();
      model.dragOutPicture(model.images()[i]);
      return;
    }
    case Kind::resize: {
      // y grows upwards: the left and top edges stay.
      double w = std::max(p.x() - frame.left(), 40.0);
      // A 200 by 100 picture pulled to 100 wide becomes 50 high; frame.bottom() is the greater y
      // and stays.
      double h = frame.height() * w / frame.width();
      frame = QRectF(frame.left(), frame.bottom() - h, w, h);
      break;
    }
    case Kind::move: {
      // Later steps measure from the frame found at the first, not from where a previous step
      // snapped the picture.
      QPointF origin = lining.frames ? lining.frames->first.topLeft() : frame.topLeft();
      QPointF d = p - offset - origin;
      auto [dx, dy] = model.lineUp(lining, {}, {i}, event.command, d.x(), d.y());
      frame.moveTopLeft(origin + QPointF(dx, dy));
      break;
    }
  }
  model.changeImages([&](auto& all) {
    all[i].frame = {frame.x(), frame.y(), frame.width(), frame.height()};
  });
  model.renderCache().underway.reset();
  model.layoutPlayer();
  model.layoutLivePages();
  model.setDirty(true);
  model.display();
}

void GrabGesture::release(CanvasModel& model) const {
  if (kind != Kind::dragOut) model.redrawBox(model.drawnBox(Item::image(index)));
  model.setCursor(model.toolCursor());
}

void GrabGesture::draw(CanvasModel& model, QPainter& painter) const {
  if (kind != Kind::dragOut && index < model.images().size())
    model.drawLifted(painter, {Item::image(index)}, {});
}

}  // namespace canvas

// Pins and threads drawn over the sheet at every paint, never into the cached bitmap: threads hang
// between their pins and vanish inside the boxes of pictures and notes covering an end, pins keep
// one size on screen, and what the pointer lights up stands out while the other threads dim.
#include <QPainter>
#include <QPainterPath>
#include <cmath>
#include <unordered_map>

#include "app/canvas/CanvasModel.h"
#include "app/canvas/Overlays.h"
#include "app/canvas/PinDrawing.h"
#include "app/canvas/StrokeDrawing.h"

namespace canvas {

namespace {

struct Look {
  double w1, k1, w2, k2;
};

void drawThread(QPainter& painter, const CanvasModel& model, const sheets::PinThread& thread, bool active,
                bool anyActive, QPointF a, QPointF b) {
  double z = model.zoom;
  bool dimmed = anyActive && !active;
  QPainterPath path = threadPath(a, b);
  if (model.pickedThread == thread.id)
    painter.strokePath(path, QPen(QColor::fromRgbF(1, 1, 1, 0.85f), 6 / z, Qt::SolidLine, Qt::RoundCap));
  Look look = active   ? Look{4.6, 0.35, 3.0, 1.0}
              : dimmed ? Look{3.4, 0.08, 2.0, 0.25}
                       : Look{3.4, 0.22, 2.0, 0.6};
  painter.strokePath(path, QPen(QColor::fromRgbF(0, 0, 0, static_cast<float>(look.k1)), look.w1 / z,
                                Qt::SolidLine, Qt::RoundCap));
  QColor colour = qcolour(thread.color);
  QColor line = colour;
  line.setAlphaF(static_cast<float>(look.k2));
  painter.strokePath(path, QPen(line, look.w2 / z, Qt::SolidLine, Qt::RoundCap));
  std::string text = thread.label.value_or("");
  if (model.labelling && model.labelling->first == thread.id) text = model.labelling->second + "|";
  bool arrow = thread.arrow.value_or(false);
  painter.save();
  if (dimmed) painter.setOpacity(painter.opacity() * 0.45);
  if (arrow && std::hypot(b.x() - a.x(), b.y() - a.y()) > 30 / z) {
    QPointF tip = curvePoint(0.64, a, b), back = curvePoint(0.56, a, b);
    double theta = std::atan2(tip.y() - back.y(), tip.x() - back.x()), size = 14 / z;
    QPainterPath head(tip);
    head.lineTo(tip - size * QPointF(std::cos(theta - 0.45), std::sin(theta - 0.45)));
    head.lineTo(tip - size * QPointF(std::cos(theta + 0.45), std::sin(theta + 0.45)));
    head.closeSubpath();
    painter.fillPath(head, colour);
    painter.strokePath(
        head, QPen(QColor::fromRgbF(0, 0, 0, 0.35f), 1.4 / z, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  }
  if (!text.empty())
    drawLabel(painter, QString::fromStdString(text), colour, curvePoint(arrow ? 0.38 : 0.5, a, b), 1);
  painter.restore();
}

}  // namespace

void CanvasModel::drawPinsAndThreads(QPainter& painter) {
  if (pins.empty() && !stringFrom) return;
  auto lit = litPins();
  auto [positions, covers] = pinPlaces();
  bool anyActive = std::any_of(threads.begin(), threads.end(), [&](const sheets::PinThread& t) {
    return lit.count(t.from) || lit.count(t.to) || pickedThread == t.id;
  });
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  QRectF clipBox = painter.hasClipping() ? painter.clipBoundingRect()
                                         : painter.transform().inverted().mapRect(QRectF(painter.viewport()));
  clipBox.adjust(-10, -10, 10, 10);
  std::set<sheets::Uuid> shownLit = lit;
  std::unordered_map<sheets::Uuid, const sheets::Pin*> pinByID;
  for (const auto& pin : pins) pinByID.emplace(pin.id, &pin);
  for (const auto& thread : threads) {
    auto from = positions.find(thread.from), to = positions.find(thread.to);
    if (from == positions.end() || to == positions.end()) continue;
    bool active = lit.count(thread.from) || lit.count(thread.to) || pickedThread == thread.id;
    if (active) {
      shownLit.insert(thread.from);
      shownLit.insert(thread.to);
    }
    std::vector<QRectF> hidden = covers[thread.from];
    hidden.insert(hidden.end(), covers[thread.to].begin(), covers[thread.to].end());
    painter.save();
    for (const QRectF& box : hidden) {
      QPainterPath outside;
      outside.setFillRule(Qt::OddEvenFill);
      outside.addRect(clipBox);
      outside.addRect(box);
      painter.setClipPath(outside, Qt::IntersectClip);
    }
    drawThread(painter, *this, thread, active, anyActive, from->second, to->second);
    painter.restore();
    if (!active) continue;
    for (const auto& end : {thread.from, thread.to}) {
      auto pin = pinByID.find(end);
      if (pin == pinByID.end()) continue;
      auto item = itemFor(pin->second->thing);
      if (!item) continue;
      bool picked =
          item->isImage() ? selectedImages_.count(item->index) > 0 : selectedStrokes.count(item->index) > 0;
      if (picked) continue;
      QRectF box = thingBox(*item);
      double g = 4 / zoom;
      box.adjust(-g, -g, g, g);
      strokeOutline(painter, {box.topLeft(), box.topRight(), box.bottomRight(), box.bottomLeft()}, true,
                    zoom);
    }
  }
  std::optional<sheets::Uuid> anchor = stringFrom;
  if (!anchor && tool == sheets::DrawingTool::pin) anchor = pickedPin;
  if (anchor && stringEnd)
    if (auto s = pinPointForID(*anchor);
        s && std::hypot(stringEnd->x() - s->x(), stringEnd->y() - s->y()) > 4 / zoom) {
      QColor colour = qcolour(threadColor);
      colour.setAlphaF(0.95f);
      painter.strokePath(threadPath(*s, *stringEnd), QPen(colour, 2.2 / zoom, Qt::SolidLine, Qt::RoundCap));
    }
  for (const auto& pin : pins) {
    auto at = positions.find(pin.id);
    if (at == positions.end() || !covers[pin.id].empty()) continue;
    bool shownAsLit = shownLit.count(pin.id) || pickedPin == pin.id || stringFrom == pin.id;
    drawPinHead(painter, pinDrawColor(pin, threads), shownAsLit, at->second, 1 / zoom);
  }
  painter.restore();
}

}  // namespace canvas

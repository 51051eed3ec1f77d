/*
 * Places pins on the strokes and images they are stuck in and draws the threads strung between
 * them, with arrows, labels and pin heads. Pins are stored as fractions of a thing's frame;
 * pinPoints turns these into sheet points, and the drawing and the covering test start from those.
 * One curve built from two end points serves the painted path, the hit distance and the places of
 * label and arrow, so these agree. Higher images and notes cut holes in threads and hide whole
 * heads. Colour and connection follow from the lists of pins and threads alone.
 */
#include "app/sheetdrawing/PinDrawing.h"

#include <QFontMetricsF>
#include <QLineF>
#include <QPainter>
#include <cmath>
#include <unordered_map>

#include "app/paint/Primitives.h"
#include "app/sheetdrawing/DrawnLayers.h"
#include "app/sheetdrawing/HandwritingLayout.h"
#include "app/sheetdrawing/StrokeDrawing.h"
#include "app/sheetdrawing/StrokeGeometry.h"
#include "app/typefaces/FontFaces.h"

namespace canvas {

namespace {

QColor pinInk() { return QColor::fromRgbF(0.24f, 0.2f, 0.18f, 1); }

// The two inner control points of a thread's cubic curve.
struct Controls {
  QPointF c1, c2;
};

// The control points sit at a third and two thirds of the chord, both lowered by the sag, so the
// thread hangs on a sheet whose y grows upward. Ends 100 apart give a sag of 12, and the curve's
// middle hangs three quarters of that, 9, below the chord. The sag stops growing at 60, reached by
// ends 500 apart.
Controls controls(QPointF p1, QPointF p2) {
  QPointF d = p2 - p1;
  double sag = std::min(0.12 * std::hypot(d.x(), d.y()), 60.0);
  return {p1 + d / 3 - QPointF(0, sag), p1 + 2 * d / 3 - QPointF(0, sag)};
}

// Distance from `q` to the segment, not to the endless line: clamping t keeps the foot between the
// ends. A chord of no length takes t = 0 and measures to `a`, avoiding a division by zero.
double chordDistance(QPointF q, QPointF a, QPointF b) {
  QPointF ab = b - a;
  double length2 = QPointF::dotProduct(ab, ab);
  double t = length2 == 0 ? 0 : std::clamp(QPointF::dotProduct(q - a, ab) / length2, 0.0, 1.0);
  QPointF foot = a + t * ab;
  return std::hypot(q.x() - foot.x(), q.y() - foot.y());
}

// The place of a thing in the stacking order. An item's index points into `images` or `strokes`
// depending on its kind, so `order` must have been made from these same two lists.
std::optional<size_t> positionOf(const sheets::Uuid& thing, const std::vector<sheets::Layers::Item>& order,
                                 const std::vector<sheets::Stroke>& strokes,
                                 const std::vector<sheets::SheetImage>& images) {
  for (size_t i = 0; i < order.size(); ++i) {
    const auto& item = order[i];
    if (item.isImage() ? images[item.index].id == thing : strokes[item.index].key == thing) return i;
  }
  return std::nullopt;
}

}  // namespace

// Strokes are searched before images and the first match wins. None when the sheet no longer holds
// the thing, which leaves its pins without a point.
std::optional<QRectF> thingFrame(const sheets::Sheet& sheet, const sheets::Uuid& id) {
  for (const auto& stroke : sheet.strokes)
    if (stroke.key == id) return bounds(stroke);
  for (const auto& image : sheet.images)
    if (image.id == id) return coveredRect(image);
  return std::nullopt;
}

// The way back from pinPoints: in a frame starting at x = 100 and 200 wide, x = 150 becomes 0.25,
// and 100 + 0.25 * 200 gives 150 again. A side shorter than 1 divides by 1, so a flat frame cannot
// divide by zero.
QPointF pointInFrame(QPointF p, const QRectF& frame) {
  return {(p.x() - frame.x()) / std::max(frame.width(), 1.0),
          (p.y() - frame.y()) / std::max(frame.height(), 1.0)};
}

// Pins whose thing is gone get no entry, so callers must look a pin up with find and skip it when
// absent.
std::map<sheets::Uuid, QPointF> pinPoints(const sheets::Sheet& sheet) {
  std::map<sheets::Uuid, QPointF> points;
  for (const auto& pin : sheet.pins)
    if (auto frame = thingFrame(sheet, pin.thing))
      points[pin.id] =
          QPointF(frame->x() + pin.at.x * frame->width(), frame->y() + pin.at.y * frame->height());
  return points;
}

// The cubic Bézier formula over the same control points as threadPath, so what is placed by t,
// such as a label or an arrow tip, lies on the painted line.
QPointF curvePoint(double t, QPointF p1, QPointF p2) {
  Controls c = controls(p1, p2);
  double u = 1 - t;
  return u * u * u * p1 + 3 * u * u * t * c.c1 + 3 * u * t * t * c.c2 + t * t * t * p2;
}

QPainterPath threadPath(QPointF p1, QPointF p2) {
  Controls c = controls(p1, p2);
  QPainterPath path(p1);
  path.cubicTo(c.c1, c.c2, p2);
  return path;
}

// Measures to 24 straight chords in place of the curve, which they follow closely because the sag
// is shallow. When both ends coincide this is the plain distance to that point.
double threadDistance(QPointF q, QPointF p1, QPointF p2) {
  double best = INFINITY;
  QPointF previous = curvePoint(0, p1, p2);
  for (int i = 1; i <= 24; ++i) {
    QPointF next = curvePoint(i / 24.0, p1, p2);
    best = std::min(best, chordDistance(q, previous, next));
    previous = next;
  }
  return best;
}

// Cuts a long label for showing; the ellipsis is added past the limit. The cut steps back over
// UTF-8 continuation bytes so that no character is split: if it lands on the third byte of a
// character, it moves back two and drops that character whole.
std::string shownLabel(const std::string& label) {
  if (label.size() <= kLabelShownBytes) return label;
  size_t cut = kLabelShownBytes;
  while (cut > 0 && (static_cast<unsigned char>(label[cut]) & 0xC0) == 0x80) --cut;
  return label.substr(0, cut) + "…";
}

// The tag centred on `at`, with 7k of padding left and right and 3k above and below. At k = 1,
// text 40 wide and 16 high gives a tag of 54 by 22. drawLabel relies on these same paddings to
// place its text.
QRectF labelFrame(const QString& text, QPointF at, double k) {
  QFont font = Ink::noteFont(false, 13 * k);
  QFontMetricsF metrics(font, look::measuringDevice());
  double w = metrics.horizontalAdvance(text), h = metrics.height();
  return {at.x() - w / 2 - 7 * k, at.y() - h / 2 - 3 * k, w + 14 * k, h + 6 * k};
}

void drawLabel(QPainter& painter, const QString& text, const QColor& colour, QPointF at, double k) {
  QRectF frame = labelFrame(text, at, k);
  QPainterPath tag;
  tag.addRoundedRect(frame, 5 * k, 5 * k);
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  fillWithShadow(painter, tag, QColor::fromRgbF(0.99f, 0.97f, 0.92f, 1), QPointF(1, -1.5), 2,
                 QColor::fromRgbF(0, 0, 0, 0.2f));
  painter.strokePath(tag, QPen(colour, 1.4 * k));
  QFont font = Ink::noteFont(false, 13 * k);
  QTextLayout::FormatRange ink{0, static_cast<int>(text.size()), {}};
  ink.format.setForeground(pinInk());
  Ink::TextLine line = Ink::makeLine(text, font, {ink}, {}, 0, false);
  Ink::Metrics m = Ink::metricsOf(font);
  // frame.top() is the smallest y, hence the tag's lower edge here, so the baseline is counted up
  // from it past the padding and the descender.
  line.baseline = QPointF(frame.left() + 7 * k, frame.top() + 3 * k - m.descender);
  Ink::drawLine(painter, line);
  painter.restore();
}

// The first thread in list order that touches the pin decides, then the pin's own colour, then the
// first of the standard ones. pinDrawColors must keep the same precedence.
sheets::RGBA pinDrawColor(const sheets::Pin& pin, const std::vector<sheets::PinThread>& threads) {
  for (const auto& thread : threads)
    if (thread.from == pin.id || thread.to == pin.id) return thread.color;
  if (pin.color) return *pin.color;
  return sheets::Pin::colors()[0];
}

// pinDrawColor for many pins in one pass over the threads. The result runs parallel to `pins`, one
// colour for each, in their order.
std::vector<sheets::RGBA> pinDrawColors(const std::vector<sheets::Pin>& pins,
                                        const std::vector<sheets::PinThread>& threads) {
  std::unordered_map<sheets::Uuid, const sheets::RGBA*> first;
  for (const auto& thread : threads) {
    // emplace leaves an existing entry alone, so the earliest thread at a pin keeps deciding its
    // colour. The stored pointers lead into `threads`, which must not change meanwhile.
    first.emplace(thread.from, &thread.color);
    first.emplace(thread.to, &thread.color);
  }
  std::vector<sheets::RGBA> colours;
  colours.reserve(pins.size());
  for (const auto& pin : pins) {
    auto found = first.find(pin.id);
    colours.push_back(found != first.end() ? *found->second
                      : pin.color          ? *pin.color
                                           : sheets::Pin::colors()[0]);
  }
  return colours;
}

void drawPinHead(QPainter& painter, const sheets::RGBA& colour, bool picked, QPointF c, double k) {
  double alpha = picked ? 1 : 0.9;
  double r = picked ? 6.5 * k : 5.5 * k;
  QPainterPath head;
  head.addEllipse(c, r, r);
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  // Multiplied into the painter's own opacity, so a head on a faded painter fades with it.
  painter.setOpacity(painter.opacity() * alpha);
  fillWithShadow(painter, head, qcolour(colour), QPointF(k, -2 * k), 2 * k, QColor::fromRgbF(0, 0, 0, 0.35f));
  painter.strokePath(head, QPen(pinInk(), 1.2 * k));
  QPainterPath shine;
  shine.addEllipse(QRectF(c.x() - 0.5 * r, c.y() + 0.1 * r, 0.6 * r, 0.5 * r));
  painter.fillPath(shine, QColor::fromRgbF(1, 1, 1, 0.8f));
  painter.restore();
}

// The rectangles above `thing` that contain `point`; empty when the pin is in plain view or its
// thing is not in the order. Only images, widened by 5 on each side, and notes can cover; other
// strokes never do. Covers that are picked are tested where `moveOffset` puts them, while `point`
// is taken as given.
std::vector<QRectF> coverRects(const sheets::Uuid& thing, const std::vector<sheets::Layers::Item>& order,
                               const std::vector<sheets::Stroke>& strokes,
                               const std::vector<sheets::SheetImage>& images, QPointF point,
                               const std::set<size_t>& pickedStrokes, const std::set<size_t>& pickedImages,
                               QPointF moveOffset) {
  std::vector<QRectF> covers;
  auto at = positionOf(thing, order, strokes, images);
  if (!at) return covers;
  for (size_t i = *at + 1; i < order.size(); ++i) {
    const auto& item = order[i];
    std::optional<QRectF> rect;
    if (item.isImage()) {
      rect = qrect(images[item.index].frame).adjusted(-5, -5, 5, 5);
      if (pickedImages.count(item.index)) rect->translate(moveOffset);
    } else if (strokes[item.index].note) {
      rect = frame(strokes[item.index]);
      if (rect && pickedStrokes.count(item.index)) rect->translate(moveOffset);
    }
    if (rect && rect->contains(point)) covers.push_back(*rect);
  }
  return covers;
}

// Floods outward from `start`, passing along threads and between pins stuck in the same thing.
// With A strung to B, and B and C in one note, starting at A yields all three.
std::set<sheets::Uuid> connectedPins(const std::set<sheets::Uuid>& start,
                                     const std::vector<sheets::Pin>& pins,
                                     const std::vector<sheets::PinThread>& threads) {
  std::set<sheets::Uuid> result;
  if (start.empty()) return result;
  // Neighbours looked up, not searched for: a lit chain may run through every pin.
  std::unordered_map<sheets::Uuid, std::vector<sheets::Uuid>> strung, stuckIn;
  std::unordered_map<sheets::Uuid, const sheets::Pin*> byID;
  for (const auto& thread : threads) {
    strung[thread.from].push_back(thread.to);
    strung[thread.to].push_back(thread.from);
  }
  for (const auto& pin : pins) {
    byID[pin.id] = &pin;  // the last pin of an id, as a search from the front would end with
    stuckIn[pin.thing].push_back(pin.id);
  }
  std::vector<sheets::Uuid> stack(start.begin(), start.end());
  while (!stack.empty()) {
    sheets::Uuid id = stack.back();
    stack.pop_back();
    // Going on only from ids newly inserted ends the walk even when threads form a loop.
    if (!result.insert(id).second) continue;
    if (auto next = strung.find(id); next != strung.end())
      stack.insert(stack.end(), next->second.begin(), next->second.end());
    if (auto pin = byID.find(id); pin != byID.end()) {
      const auto& same = stuckIn[pin->second->thing];
      stack.insert(stack.end(), same.begin(), same.end());
    }
  }
  return result;
}

void drawPinsAndThreads(QPainter& painter, const sheets::Sheet& sheet, double k, double m) {
  drawPinsAndThreads(painter, sheet, sheets::Layers::order(sheet.strokes, sheet.images), k, m);
}

// `order` must belong to this sheet's strokes and images. Threads are painted first, so the heads
// lie over them. `k` scales threads and heads, `m` the labels.
void drawPinsAndThreads(QPainter& painter, const sheets::Sheet& sheet,
                        const std::vector<sheets::Layers::Item>& order, double k, double m) {
  auto points = pinPoints(sheet);
  if (points.empty()) return;
  std::map<sheets::Uuid, std::vector<QRectF>> covers;
  for (const auto& pin : sheet.pins)
    if (auto p = points.find(pin.id); p != points.end())
      covers[pin.id] = coverRects(pin.thing, order, sheet.strokes, sheet.images, p->second);
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  QRectF clipBox =
      painter.transform().inverted().mapRect(QRectF(painter.viewport())).adjusted(-10, -10, 10, 10);
  // Sheet points that a shadow's reach in device points spans.
  const double perPoint = std::max(1e-6, std::sqrt(std::abs(painter.deviceTransform().determinant())));
  // Threads and heads are kept as layers, as lines are; one that keeps none is painted directly,
  // over what waits to be laid.
  auto drawKept = [&](const LayerKey& key, const QRectF& bounds, const std::function<void(QPainter&)>& draw) {
    if (drawThroughLayer(painter, key, bounds, QPainter::CompositionMode_SourceOver, draw)) return;
    LayerBatch::Aside direct;
    // The drawing may set a clip; without this pair, one thread's holes would also cut the threads
    // painted after it.
    painter.save();
    draw(painter);
    painter.restore();
  };
  for (const auto& thread : sheet.threads) {
    auto from = points.find(thread.from), to = points.find(thread.to);
    if (from == points.end() || to == points.end()) continue;
    const QPointF p1 = from->second, p2 = to->second;
    const bool arrow = thread.arrow.value_or(false);
    const QString label = thread.label ? QString::fromStdString(shownLabel(*thread.label)) : QString();
    // With an arrow the label moves back from the middle, leaving room for the arrow head at 0.64.
    const QPointF labelAt = curvePoint(arrow ? 0.38 : 0.5, p1, p2);
    const QPainterPath path = threadPath(p1, p2);
    // All the thread, its arrow and its label can reach; a cover's clip is made over no more.
    QRectF reach = path.boundingRect().adjusted(-16 * k, -16 * k, 16 * k, 16 * k);
    if (!label.isEmpty()) {
      // The shadow's allowance is in device units, so it is divided by the scale: at 2 device
      // units a sheet point, 20 becomes 10.
      const double shade = 20 / perPoint;
      reach |= labelFrame(label, labelAt, m).adjusted(-shade, -shade, shade, shade);
    }
    reach &= clipBox;
    LayerKey key;
    for (double value : {p1.x(), p1.y(), p2.x(), p2.y(), k, m}) key.add(value);
    for (double value : {thread.color.r, thread.color.g, thread.color.b, thread.color.a}) key.add(value);
    key.add(int64_t{arrow});
    key.addText(label.toStdString());
    for (const auto* hidden : {&covers[thread.from], &covers[thread.to]}) {
      // The count goes in ahead of the rectangles, so one cover at the first end and two at the
      // second differ from two and one.
      key.add(static_cast<int64_t>(hidden->size()));
      for (const QRectF& cover : *hidden)
        for (double value : {cover.x(), cover.y(), cover.width(), cover.height()}) key.add(value);
    }
    drawKept(key, reach, [&](QPainter& on) {
      for (const auto* hidden : {&covers[thread.from], &covers[thread.to]})
        for (const QRectF& cover : *hidden) {
          // Under the odd-even rule the cover counts twice within `reach` and becomes a hole. Each
          // cover needs its own path, intersected in turn: in a single path, the overlap of two
          // covers would count three times and open again.
          QPainterPath outside;
          outside.setFillRule(Qt::OddEvenFill);
          outside.addRect(reach);
          outside.addRect(cover);
          on.setClipPath(outside, Qt::IntersectClip);
        }
      // The wider dark stroke leaves a rim of 0.8k on either side of the coloured one, which is
      // made opaque so the dark does not show through its middle.
      on.strokePath(path, QPen(QColor::fromRgbF(0, 0, 0, 0.35f), 4.6 * k, Qt::SolidLine, Qt::RoundCap));
      QColor colour = qcolour(thread.color);
      colour.setAlphaF(1);
      on.strokePath(path, QPen(colour, 3 * k, Qt::SolidLine, Qt::RoundCap));
      // Ends closer than 30k get no arrow head, as its sides alone are 14k long. Its direction
      // comes from a short piece of the curve just before the tip, so it follows the sag rather
      // than the chord.
      if (arrow && QLineF(p1, p2).length() > 30 * k) {
        QPointF tip = curvePoint(0.64, p1, p2), before = curvePoint(0.56, p1, p2);
        double theta = std::atan2(tip.y() - before.y(), tip.x() - before.x());
        QPainterPath head;
        head.moveTo(tip);
        head.lineTo(tip - 14 * k * QPointF(std::cos(theta - 0.45), std::sin(theta - 0.45)));
        head.lineTo(tip - 14 * k * QPointF(std::cos(theta + 0.45), std::sin(theta + 0.45)));
        head.closeSubpath();
        on.fillPath(head, qcolour(thread.color));
        on.strokePath(head, QPen(QColor::fromRgbF(0, 0, 0, 0.35f), 1.4 * k, Qt::SolidLine, Qt::RoundCap,
                                 Qt::RoundJoin));
      }
      if (!label.isEmpty()) drawLabel(on, label, qcolour(thread.color), labelAt, m);
    });
  }
  auto colours = pinDrawColors(sheet.pins, sheet.threads);
  for (size_t i = 0; i < sheet.pins.size(); ++i) {
    const auto& pin = sheet.pins[i];
    auto p = points.find(pin.id);
    // A head is hidden whole as soon as something covers its point, unlike a thread, which loses
    // only the covered stretch.
    if (p == points.end() || !covers[pin.id].empty()) continue;
    const QPointF at = p->second;
    const sheets::RGBA& colour = colours[i];
    LayerKey key;
    for (double value : {at.x(), at.y(), k, colour.r, colour.g, colour.b, colour.a}) key.add(value);
    // The head, its ring and its shadow, blurred and moved in device points.
    const double r = 5.5 * k + 1.2 * k + (12 * k + 4) / perPoint;
    drawKept(key, QRectF(at.x() - r, at.y() - r, 2 * r, 2 * r),
             [&](QPainter& on) { drawPinHead(on, colour, false, at, k); });
  }
  painter.restore();
}

}  // namespace canvas

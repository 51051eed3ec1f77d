#include "app/canvas/Overlays.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <cmath>

#include "app/canvas/CanvasModel.h"
#include "app/look/Pads.h"
#include "app/platform/Desktop.h"
#include "app/sheetdrawing/HandwritingLayout.h"

namespace canvas {
namespace {

// QPen counts dashes in pen widths.
QPen dashed(const QColor& colour, double width, std::initializer_list<double> lengths) {
  QPen pen(colour, width, Qt::CustomDashLine, Qt::RoundCap, Qt::RoundJoin);
  QList<qreal> pattern;
  for (double l : lengths) pattern.push_back(l / width);
  pen.setDashPattern(pattern);
  pen.setDashOffset(0);
  return pen;
}

QColor rgb(double r, double g, double b, double a) {
  return QColor::fromRgbF(static_cast<float>(r), static_cast<float>(g), static_cast<float>(b),
                          static_cast<float>(a));
}

}  // namespace

void strokeOutline(QPainter& painter, const std::vector<QPointF>& points, bool closed, double zoom) {
  if (points.size() < 2) return;
  QPainterPath path(points[0]);
  for (size_t i = 1; i < points.size(); ++i) path.lineTo(points[i]);
  if (closed) path.closeSubpath();
  painter.save();
  painter.setBrush(Qt::NoBrush);
  painter.setPen(QPen(rgb(1, 1, 1, 0.8), 3.5 / zoom, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  painter.drawPath(path);
  painter.setPen(dashed(rgb(0.45, 0.3, 0.18, 1), 1.6 / zoom, {6 / zoom, 4 / zoom}));
  painter.drawPath(path);
  painter.restore();
}

void drawSelection(CanvasModel& model, QPainter& painter) {
  if (!model.hasSelection()) return;
  std::vector<Item> picked;
  std::vector<sheets::Uuid> groups;
  for (const Item& item : model.sortByDepth()) {
    bool isPicked = item.isImage() ? model.selectedImages().count(item.index) > 0
                                   : model.selectedStrokes().count(item.index) > 0;
    if (!isPicked) continue;
    picked.push_back(item);
    auto group = model.groupOf(item);
    if (group && std::find(groups.begin(), groups.end(), *group) == groups.end()) groups.push_back(*group);
  }
  model.drawLifted(painter, picked, model.moveOffset());
  double zoom = model.zoom();
  painter.save();
  painter.translate(model.moveOffset());
  if (QRectF box = model.selectionBox(); !box.isNull()) {
    double m = 6 / zoom;
    box = box.adjusted(-m, -m, m, m);
    strokeOutline(painter, {box.topLeft(), box.topRight(), box.bottomRight(), box.bottomLeft()}, true, zoom);
  }
  for (const auto& group : groups) {
    auto [strokes, images] = model.thingsInGroup(group);
    QRectF frame;
    for (size_t i : strokes)
      frame = frame.isNull() ? model.thingBox(Item::stroke(i)) : frame | model.thingBox(Item::stroke(i));
    for (size_t i : images)
      frame = frame.isNull() ? model.thingBox(Item::image(i)) : frame | model.thingBox(Item::image(i));
    if (frame.isNull()) continue;
    double m = 2 / zoom;
    QPainterPath path;
    path.addRect(frame.adjusted(-m, -m, m, m));
    painter.strokePath(path, dashed(rgb(0.24, 0.2, 0.18, 0.6), 1.2 / zoom, {2 / zoom, 3 / zoom}));
  }
  model.drawHandles(painter);
  painter.restore();
}

void drawLanded(const CanvasReading& model, QPainter& painter) {
  if (!model.landed()) return;
  double t = model.now() - model.landed()->at;
  double f = std::clamp((1.5 - t) * 2, 0.0, 1.0);
  double g = model.landed()->ring ? std::min(t / 0.45, 1.0) : 1.0;
  double m = (10 + 140 * std::pow(1 - g, 3)) / model.zoom();
  QPainterPath path;
  double r = 10 / model.zoom();
  path.addRoundedRect(model.landed()->box.adjusted(-m, -m, m, m), r, r);
  painter.save();
  painter.fillPath(path, rgb(1.0, 0.86, 0.3, f * 0.3 * g));
  painter.strokePath(path, QPen(rgb(0.95, 0.7, 0.2, f * 0.9), 3 / model.zoom()));
  painter.restore();
}

void drawTypingMarks(const CanvasReading& model, QPainter& painter, bool pickedLetters, bool caretToo) {
  const auto& typing = model.typing();
  if (!typing || typing->index >= model.strokes().size()) return;
  const sheets::Stroke& stroke = model.strokes()[typing->index];
  painter.save();
  if (pickedLetters && typing->kind == Typing::Kind::text && typing->caret != typing->anchor) {
    QPainterPath marks;
    for (const QRectF& r : Ink::selectionRects(stroke, std::min(typing->caret, typing->anchor),
                                               std::max(typing->caret, typing->anchor)))
      marks.addRoundedRect(r, 3, 3);
    painter.fillPath(marks, rgb(0.55, 0.75, 0.95, 0.45));
  }
  if (!caretToo) return painter.restore();
  auto caret = model.caretRect();
  if (caret && !model.preedit().isEmpty()) {
    // Upright at the caret, underlined: it is not the sheet's yet.
    QFont font = Ink::wordsFont(stroke.tool, stroke.fontSize.value_or(model.pen().textSize));
    QFontMetricsF metrics(font);
    QPointF base(caret->right(), caret->top() + metrics.descent());
    painter.translate(base);
    painter.scale(1, -1);
    painter.setFont(font);
    painter.setPen(rgb(0.45, 0.3, 0.18, 1));
    painter.drawText(QPointF(0, 0), model.preedit());
    double width = metrics.horizontalAdvance(model.preedit());
    painter.drawLine(QPointF(0, metrics.descent() / 2), QPointF(width, metrics.descent() / 2));
  } else if (caret && model.caretOn() && !caret->isEmpty()) {
    QPainterPath path;
    path.addRoundedRect(*caret, caret->width() / 2, caret->width() / 2);
    painter.fillPath(path, rgb(0.45, 0.3, 0.18, 0.85));
  }
  painter.restore();
}

void drawModeRing(const CanvasReading& model, QPainter& painter, const QRectF& bounds) {
  double w = model.dropOver() ? 5 : 3;
  QPen style;
  if (model.dropOver()) {
    style = QPen(rgb(1, 1, 1, 0.95), w, Qt::SolidLine, Qt::RoundCap);
  } else if (!model.pen().tool) {
    return;
  } else if (model.reaching()) {
    style = dashed(rgb(0.36, 0.62, 0.9, 0.9), w, {12, 8, 0.1, 8});
  } else if (model.hasKeyboard()) {
    style = dashed(rgb(1, 1, 1, 0.75), w, {0.1, 9});
  } else {
    style = dashed(rgb(0.6, 0.6, 0.6, 0.85), w, {14, 9});
  }
  double inset = w / 2 + 1;
  QPainterPath path;
  path.addRoundedRect(bounds.adjusted(inset, inset, -inset, -inset), 12, 12);
  painter.save();
  painter.setBrush(Qt::NoBrush);
  QPen shadow = style;
  shadow.setColor(rgb(0, 0, 0, 0.22));
  shadow.setWidthF(w + 1.5);
  // The same dash in view points: the pattern is rescaled to the wider pen.
  if (style.style() == Qt::CustomDashLine) {
    QList<qreal> pattern;
    for (qreal l : style.dashPattern()) pattern.push_back(l * w / (w + 1.5));
    shadow.setDashPattern(pattern);
  }
  painter.setPen(shadow);
  painter.drawPath(path);
  painter.setPen(style);
  painter.drawPath(path);
  painter.restore();
}

std::pair<double, double> dotSpacing(double zoom) {
  double g = 24 * zoom;
  while (g < 10) g *= 2;
  return {g, std::clamp(2 * zoom, 1.5, 2.6)};
}

std::optional<QImage> dotTile(CanvasModel& model, const QColor& colour, double g, double d, double s) {
  std::array<double, 3> key{g, d, s};
  if (model.renderCache().dotTileCache && model.renderCache().dotTileCache->key == key &&
      model.renderCache().dotTileCache->colour == colour)
    return model.renderCache().dotTileCache->image;
  int n = std::max(1, static_cast<int>(std::lround(g * s)));
  QImage image(n, n, QImage::Format_ARGB32_Premultiplied);
  if (image.isNull()) return std::nullopt;
  image.fill(Qt::transparent);
  {
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(n / g, n / g);
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    p.drawEllipse(QRectF((g - d) / 2, (g - d) / 2, d, d));
  }
  model.renderCache().dotTileCache = DotTile{key, colour, image};
  return image;
}

void drawPad(const CanvasReading& model, QPainter& painter, const QRectF& bounds) {
  if (model.padShown() <= 0) return;
  auto c = look::PadStyle::current.colour.value_or(look::washi);
  painter.save();
  painter.setOpacity(std::min(1.0, model.padShown()));
  look::fillPad(painter, QColor::fromRgbF(float(c.r), float(c.g), float(c.b), float(c.a)), bounds);
  painter.restore();
  double clip = std::min(1.0, (model.padShown() - 0.6) / 0.2);
  if (clip <= 0) return;
  painter.save();
  painter.setOpacity(clip);
  look::drawPadClip(painter, bounds.center().x(), bounds.bottom() - 40, 132);
  painter.restore();
}

void drawDotGrid(CanvasModel& model, QPainter& painter, const QRectF& rect, double scale) {
  if (scale <= 0) return;
  auto [g, d] = dotSpacing(model.zoom());
  QColor colour = model.padShown() >= 0.5 && model.padDotColour().isValid() ? model.padDotColour()
                                                                            : rgb(0.45, 0.45, 0.45, 0.45);
  auto tile = dotTile(model, colour, g, d, scale);
  if (!tile) return;
  QImage image = *tile;
  image.setDevicePixelRatio(image.width() / g);
  painter.save();
  painter.setClipRect(rect);
  // Dots sit at the sheet's origin and every g view points from it.
  QPointF origin(model.offset().x() - g / 2, model.offset().y() - g / 2);
  painter.drawTiledPixmap(rect, QPixmap::fromImage(image), rect.topLeft() - origin);
  painter.restore();
}

// --- the model's side ------------------------------------------------------------------------------

double CanvasOverlays::now() const { return clock_.now(); }

void CanvasOverlays::land(const QRectF& box, bool ring) {
  landed_ = Landed{box, now(), ring};
  if (landedTimer_) clock_.cancel(landedTimer_);
  landedTimer_ = clock_.after(1.0 / 60, [this] { landedTick(); });
}

void CanvasOverlays::landedTick() {
  landedTimer_ = 0;
  if (!landed_) return;
  if (now() - landed_->at > 1.5) {
    landed_.reset();
    display();
    return;
  }
  display();
  landedTimer_ = clock_.after(1.0 / 60, [this] { landedTick(); });
}

void CanvasOverlays::fadePad(double target) {
  if (padFade_) clock_.cancel(padFade_);
  padFade_ = 0;
  padFadeTarget_ = target;
  if (!isShown_) {
    padShown_ = target;
    return;
  }
  double from = padShown_, start = now();
  auto tick = std::make_shared<std::function<void()>>();
  *tick = [this, from, start, target, weak = std::weak_ptr<std::function<void()>>(tick)] {
    padFade_ = 0;
    double t = std::min((now() - start) / 0.32, 1.0);
    padShown_ = from + (target - from) * t * t * (3 - 2 * t);
    display();
    if (t >= 1) return;
    if (auto again = weak.lock()) padFade_ = clock_.after(1.0 / 60, *again);
  };
  padFadeStep_ = tick;
  padFade_ = clock_.after(1.0 / 60, *tick);
}

void CanvasOverlays::setPadOpacity(double value) {
  if (padOpacity_ == value && padShown_ == value) return;
  if (padFade_) clock_.cancel(padFade_);
  padFade_ = 0;
  padOpacity_ = padShown_ = value;
  display();
}

}  // namespace canvas

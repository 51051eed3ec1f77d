#include "app/canvas/CanvasRender.h"

#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <chrono>
#include <cmath>

#include "app/canvas/HandwritingLayout.h"
#include "app/canvas/Overlays.h"
#include "app/canvas/Primitives.h"
#include "app/canvas/StrokeDrawing.h"

namespace canvas {
namespace {

double seconds() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// y up, in view points, on a painter whose space is y down and `height` high.
void flip(QPainter& painter, double height) {
  painter.translate(0, height);
  painter.scale(1, -1);
}

// From view points to sheet points at (zoom, offset), the pattern phase at the offset.
void toSheet(QPainter& painter, double zoom, QPointF offset) {
  painter.setBrushOrigin(offset);
  painter.translate(offset);
  painter.scale(zoom, zoom);
}

QRectF viewToSheet(const QRectF& view, double zoom, QPointF offset) {
  return QRectF((view.topLeft() - offset) / zoom, (view.bottomRight() - offset) / zoom).normalized();
}

QRectF visibleSheetBox(const CanvasModel& model, double zoom, QPointF offset) {
  double m = 2 / zoom;
  return viewToSheet(QRectF(QPointF(), model.bounds), zoom, offset).adjusted(-m, -m, m, m);
}

// The stroke an item stands for when it is plain ink.
const sheets::Stroke* inkOf(const CanvasModel& model, const Item& item) {
  if (item.isImage() || item.index >= model.strokes().size()) return nullptr;
  const sheets::Stroke& stroke = model.strokes()[item.index];
  return isDrawnAsInk(stroke) ? &stroke : nullptr;
}

// The canvas keeps its own bitmap of the whole view and renders it whole only on opening and
// reloading, so its lines are drawn straight, not kept each in a bitmap of its own.
void drawInkStraight(QPainter& painter, const std::vector<const sheets::Stroke*>& strokes) {
  if (strokes.empty()) return;
  drawOnOneThread(painter, [&] {
    for (const sheets::Stroke* stroke : strokes) drawStroke(painter, *stroke, 1);
  });
}

void walk(CanvasModel& model, QPainter& painter, const std::vector<Item>& order, const QRectF& sheetBox) {
  // Runs of ink between other things are drawn together on one thread.
  std::vector<const sheets::Stroke*> ink;
  for (const Item& item : order) {
    if (model.isExcluded(item)) continue;
    if (!model.drawnBox(item).intersects(sheetBox)) continue;
    if (const sheets::Stroke* stroke = inkOf(model, item)) {
      ink.push_back(stroke);
      continue;
    }
    drawInkStraight(painter, ink);
    ink.clear();
    drawThing(model, painter, item);
  }
  drawInkStraight(painter, ink);
}

}  // namespace

std::optional<QImage> makeCacheBitmap(const CanvasModel& model) {
  if (model.scale <= 0) return std::nullopt;
  return makeBitmap(model.bounds.width(), model.bounds.height(), model.scale);
}

void drawThing(const CanvasModel& model, QPainter& painter, const Item& item) {
  if (item.isImage()) {
    if (item.index < model.images().size()) drawImage(painter, model.images()[item.index]);
  } else if (item.index < model.strokes().size()) {
    drawStroke(painter, model.strokes()[item.index], 1);
  }
}

void renderCache(CanvasModel& model, QPainter& painter, bool clearFirst, const QRectF& sheetBox) {
  painter.save();
  flip(painter, model.bounds.height());
  if (clearFirst) {
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(QRectF(QPointF(), model.bounds), Qt::transparent);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
  }
  toSheet(painter, model.zoom, model.offset);
  walk(model, painter, model.sortByDepth(), sheetBox);
  painter.restore();
}

void paintCacheRegion(CanvasModel& model, QPainter& painter, const QRectF& viewRect,
                      const std::vector<Item>* order, const QRectF& sheetBox) {
  painter.save();
  flip(painter, model.bounds.height());
  painter.setClipRect(viewRect);
  painter.setCompositionMode(QPainter::CompositionMode_Source);
  painter.fillRect(viewRect, Qt::transparent);
  painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
  toSheet(painter, model.zoom, model.offset);
  if (order)
    walk(model, painter, *order, sheetBox);
  else
    walk(model, painter, model.sortByDepth(), sheetBox);
  painter.restore();
}

std::optional<QRectF> repaintCache(CanvasModel& model, const QRectF& sheetBox,
                                   const std::vector<Item>* order) {
  if (!model.cache) return std::nullopt;
  model.underway.reset();
  QRectF view(model.offset + sheetBox.topLeft() * model.zoom, sheetBox.size() * model.zoom);
  view = view.normalized().adjusted(-2, -2, 2, 2);
  view = QRectF(QPointF(std::floor(view.left()), std::floor(view.top())),
                QPointF(std::ceil(view.right()), std::ceil(view.bottom())));
  view = view.intersected(QRectF(QPointF(), model.bounds));
  if (view.isEmpty()) return std::nullopt;
  double m = 2 / model.zoom;
  QPainter painter(&*model.cache);
  painter.setRenderHint(QPainter::Antialiasing);
  paintCacheRegion(model, painter, view, order, sheetBox.adjusted(-m, -m, m, m));
  return view;
}

void paintOnCache(const CanvasModel& model, QImage& bitmap, const std::function<void(QPainter&)>& step) {
  QPainter painter(&bitmap);
  painter.setRenderHint(QPainter::Antialiasing);
  flip(painter, model.bounds.height());
  toSheet(painter, model.zoom, model.offset);
  step(painter);
}

void continueUnderway(CanvasModel& model) {
  if (!model.underway) {
    if (model.underwayFor == model.zoom) return;
    auto picture = makeCacheBitmap(model);
    if (!picture) return;
    double z = std::max(0.1, model.zoomingOut ? model.zoom * 0.75 : model.zoom);
    QPointF centre(model.bounds.width() / 2, model.bounds.height() / 2);
    QPointF c = (centre - model.offset) / model.zoom;
    QPointF o = centre - c * z;
    QRectF box = visibleSheetBox(model, z, o);
    std::vector<Item> things;
    for (const Item& item : model.sortByDepth())
      if (!model.isExcluded(item) && model.drawnBox(item).intersects(box)) things.push_back(item);
    model.underway = Underway{std::move(*picture), z, o, std::move(things), 0, 0};
    model.underwayFor = model.zoom;
  }
  Underway& u = *model.underway;
  double realZoom = model.zoom;
  QPointF realOffset = model.offset;
  model.zoom = u.zoom;
  model.offset = u.offset;
  double t0 = seconds();
  {
    QPainter painter(&u.picture);
    painter.setRenderHint(QPainter::Antialiasing);
    flip(painter, model.bounds.height());
    toSheet(painter, u.zoom, u.offset);
    // At least one thing per step, however long it takes; runs of ink on one thread.
    auto spent = [&] { return seconds() - t0 >= model.zoomRedrawBudget * 0.5; };
    while (u.next < u.things.size()) {
      if (inkOf(model, u.things[u.next])) {
        drawOnOneThread(painter, [&] {
          do {
            drawThing(model, painter, u.things[u.next]);
            ++u.next;
          } while (u.next < u.things.size() && inkOf(model, u.things[u.next]) && !spent());
        });
      } else {
        drawThing(model, painter, u.things[u.next]);
        ++u.next;
      }
      if (spent()) break;
    }
  }
  model.zoom = realZoom;
  model.offset = realOffset;
  u.spent += seconds() - t0;
  if (u.next < u.things.size()) {
    QMetaObject::invokeMethod(&model, &CanvasModel::display, Qt::QueuedConnection);
    return;
  }
  model.cache = std::move(u.picture);
  model.cacheZoom = u.zoom;
  model.cacheOffset = u.offset;
  model.redrawCost = u.spent;
  model.underway.reset();
}

void shiftCache(CanvasModel& model) {
  if (!model.cache || model.cacheZoom != model.zoom || model.scale <= 0) return;
  double s = model.scale;
  QPointF d((std::round((model.offset.x() - model.cacheOffset.x()) * s)) / s,
            (std::round((model.offset.y() - model.cacheOffset.y()) * s)) / s);
  if (d.isNull()) return;
  std::optional<QImage> target;
  if (model.spare && model.spare->size() == model.cache->size())
    target = std::move(model.spare);
  else
    target = makeCacheBitmap(model);
  model.spare.reset();
  if (!target) {
    model.redrawAll();
    return;
  }
  QRectF bounds(QPointF(), model.bounds);
  QRectF moved = bounds.translated(d);
  QRectF valid = moved.intersected(bounds);
  {
    QPainter painter(&*target);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    // The bitmap's rows run down the view: a pan up of d.y moves its picture down by d.y.
    painter.drawImage(QRectF(d.x(), -d.y(), bounds.width(), bounds.height()), *model.cache);
  }
  model.spare = std::move(model.cache);
  model.cache = std::move(target);
  QPointF remembered = model.offset;
  model.offset = model.cacheOffset = model.cacheOffset + d;
  std::vector<QRectF> strips;
  if (valid.isEmpty()) {
    strips.push_back(bounds);
  } else {
    strips = {QRectF(bounds.left(), bounds.top(), valid.left() - bounds.left(), bounds.height()),
              QRectF(valid.right(), bounds.top(), bounds.right() - valid.right(), bounds.height()),
              QRectF(valid.left(), bounds.top(), valid.width(), valid.top() - bounds.top()),
              QRectF(valid.left(), valid.bottom(), valid.width(), bounds.bottom() - valid.bottom())};
  }
  auto order = model.sortByDepth();
  for (const QRectF& strip : strips)
    if (!strip.isEmpty()) repaintCache(model, viewToSheet(strip, model.zoom, model.offset), &order);
  model.offset = remembered;
}

void drawCanvas(CanvasModel& model, QPainter& painter, const QRectF& /*dirty*/) {
  // The pad and the dot grid are drawn by their own work; the cache never holds them.
  QRectF bounds(QPointF(), model.bounds);
  if (!model.cache || (model.cacheZoom != model.zoom && model.redrawCost <= model.zoomRedrawBudget)) {
    std::optional<QImage> target;
    bool existing = model.cache.has_value();
    if (model.scale > 0) target = existing ? std::move(model.cache) : makeCacheBitmap(model);
    if (target) {
      double t0 = seconds();
      {
        QPainter into(&*target);
        into.setRenderHint(QPainter::Antialiasing);
        renderCache(model, into, existing, visibleSheetBox(model, model.zoom, model.offset));
      }
      model.redrawCost = seconds() - t0;
      model.cache = std::move(target);
      model.cacheZoom = model.zoom;
      model.cacheOffset = model.offset;
      model.underway.reset();
    }
  } else if (model.cacheZoom != model.zoom) {
    continueUnderway(model);
  }
  shiftCache(model);

  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  {
    painter.save();
    flip(painter, bounds.height());
    drawPad(model, painter, bounds);
    painter.restore();
  }
  if (model.dotGrid) {
    painter.save();
    flip(painter, bounds.height());
    drawDotGrid(model, painter, bounds, model.scale);
    painter.restore();
  }
  if (model.cache) {
    double k = model.zoom / model.cacheZoom;
    QPointF origin = model.offset - model.cacheOffset * k;
    QSizeF size(bounds.width() * k, bounds.height() * k);
    // In y-down widget space the stretched copy's top edge is at height − (origin.y + size.h).
    painter.drawImage(
        QRectF(origin.x(), bounds.height() - origin.y() - size.height(), size.width(), size.height()),
        *model.cache);
  }
  flip(painter, bounds.height());
  toSheet(painter, model.zoom, model.offset);
  const auto& strokes = model.strokes();
  // A picture being moved or resized, with what lies above it over it.
  if (model.grab && model.grab->kind != Grab::Kind::dragOut && model.grab->index < model.images().size())
    model.drawLifted(painter, {Item::image(model.grab->index)}, {});
  if (model.activeStroke) drawStroke(painter, *model.activeStroke, 1);
  if (model.typing && model.typing->kind == Typing::Kind::text && model.typing->index < strokes.size()) {
    sheets::Stroke typed = strokes[model.typing->index];
    if (typed.note || typed.area) typed.angle = 0;
    drawStroke(painter, typed, 1);
  }
  drawTypingMarks(model, painter);
  for (const auto& shape : model.activeShape) drawStroke(painter, shape, 1);
  drawSelection(model, painter);
  if (!model.guideLines.empty()) {
    QPainterPath guides;
    for (const auto& [from, to] : model.guideLines) {
      QPointF u = to - from;
      double length = std::max(0.001, std::hypot(u.x(), u.y()));
      u = u / length * (10 / model.zoom);
      guides.moveTo(from - u);
      guides.lineTo(to + u);
    }
    painter.strokePath(guides, QPen(QColor::fromRgbF(0.9f, 0.27f, 0.33f, 0.9f), 1 / model.zoom));
  }
  if (model.hoverBox)
    painter.strokePath(
        [&] {
          QPainterPath p;
          p.addRect(*model.hoverBox);
          return p;
        }(),
        QPen(QColor::fromRgbF(0.24f, 0.2f, 0.18f, 0.45f), 1.2 / model.zoom));
  model.drawPinsAndThreads(painter);
  if (model.lasso.size() >= 2) strokeOutline(painter, model.lasso, true, model.zoom);
  drawLanded(model, painter);
  painter.restore();
  drawModeRing(model, painter, bounds);
}

}  // namespace canvas

// Ink strokes through kept layers: a full frame of thousands of lines copies each unchanged line
// from its bitmap. A line's name is everything its pixels come from, so an edited line is drawn
// afresh and a frame after an edit stays right.
#include <QPaintDevice>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <optional>
#include <span>

#include "app/paint/Primitives.h"
#include "app/sheetdrawing/DrawnLayers.h"
#include "app/sheetdrawing/HandwritingLayout.h"
#include "app/sheetdrawing/StrokeDrawing.h"
#include "app/sheetdrawing/StrokeGeometry.h"
#include "app/sheets/AttachedFiles.h"
#include "app/sheets/SheetPictures.h"

namespace canvas {

namespace stroke_layers {

struct InkLayer {
  LayerKey key;
  QRectF bounds;
  QPainter::CompositionMode mode;
};

// The kept layer of a pencil, gel pen or highlighter line; none for other ink.
std::optional<InkLayer> inkLayer(const sheets::Stroke& stroke, double scale) {
  using sheets::DrawingTool;
  if (!isDrawnAsInk(stroke) || stroke.points.empty() ||
      (stroke.tool != DrawingTool::pencil && stroke.tool != DrawingTool::gelPen &&
       stroke.tool != DrawingTool::highlighter))
    return std::nullopt;
  InkLayer ink;
  LayerKey& key = ink.key;
  key.reserve(12 * sizeof(double) +
              std::min(stroke.points.size(), LayerKey::kWholePoints) * sizeof(sheets::Point) +
              (stroke.pressures ? stroke.pressures->size() * sizeof(double) : 0));
  key.add(int64_t{static_cast<int>(stroke.tool)});
  for (double value : {stroke.color.r, stroke.color.g, stroke.color.b, stroke.color.a, scale,
                       stroke.size.value_or(-1), stroke.fill ? static_cast<double>(*stroke.fill) : -1.0})
    key.add(value);
  key.add(int64_t{static_cast<int64_t>(stroke.points.size())});
  key.add(stroke.points);
  double most = 1;
  if (stroke.pressures) {
    key.add(int64_t{static_cast<int64_t>(stroke.pressures->size())});
    key.add(stroke.pressures->data(), stroke.pressures->size() * sizeof(double));
    if (!stroke.pressures->empty())
      most = std::max(most, *std::max_element(stroke.pressures->begin(), stroke.pressures->end()));
  }
  // The smoothed line stays within its points' box (each piece is a curve whose control point is
  // one of them); a whole width around it holds every cap, join and the gel pen's sheen.
  auto [low, high] = std::minmax_element(stroke.points.begin(), stroke.points.end(),
                                         [](const auto& a, const auto& b) { return a.x < b.x; });
  auto [bottom, top] = std::minmax_element(stroke.points.begin(), stroke.points.end(),
                                           [](const auto& a, const auto& b) { return a.y < b.y; });
  double reach = std::max(2.0, scale * widthFactor(stroke.tool) * stroke.size.value_or(1) * most) + 2;
  ink.bounds = QRectF(QPointF(low->x - reach, bottom->y - reach), QPointF(high->x + reach, top->y + reach));
  // A highlighter multiplies what lies under it; its layer, drawn on nothing, multiplies the same.
  ink.mode = stroke.tool == DrawingTool::highlighter ? QPainter::CompositionMode_Multiply
                                                     : QPainter::CompositionMode_SourceOver;
  return ink;
}

}  // namespace stroke_layers

bool drawInkThroughLayer(QPainter& painter, const sheets::Stroke& stroke, double scale) {
  auto ink = stroke_layers::inkLayer(stroke, scale);
  return ink && drawThroughLayer(painter, ink->key, ink->bounds, ink->mode,
                                 [&](QPainter& on) { drawStroke(on, stroke, scale); });
}

bool layKeptInk(QPainter& painter, const sheets::Stroke& stroke, double scale) {
  auto ink = stroke_layers::inkLayer(stroke, scale);
  return ink && layKeptLayer(painter, ink->key, ink->bounds, ink->mode) == LaidFromKept::laid;
}

std::vector<FoundLayer> findKeptInk(QPainter& painter, const std::vector<const sheets::Stroke*>& strokes,
                                    double scale) {
  std::vector<FoundLayer> found(strokes.size());
  const LayerState state(painter);
  if (!state.takesLayers) return found;
  // Making the names is most of what a frame of kept lines costs its painter's thread.
  constexpr size_t kLinesAPart = 128;
  const int parts = static_cast<int>((strokes.size() + kLinesAPart - 1) / kLinesAPart);
  shareWork(parts, std::min(parts - 1, 7), [&](int part) {
    const size_t first = part * kLinesAPart, end = std::min(strokes.size(), first + kLinesAPart);
    std::vector<std::optional<stroke_layers::InkLayer>> inks;
    std::vector<LayerQuery> queries(end - first);
    inks.reserve(end - first);
    for (size_t i = first; i < end; ++i) {
      inks.push_back(stroke_layers::inkLayer(*strokes[i], scale));
      if (const auto& ink = inks.back()) queries[i - first] = {&ink->key, ink->bounds, ink->mode};
    }
    findKeptLayers(state, queries, std::span(found).subspan(first, end - first));
  });
  return found;
}

namespace stroke_layers {

void addOptional(LayerKey& key, const std::optional<double>& value) {
  key.add(int64_t{value.has_value()});
  key.add(value.value_or(0));
}

void addColour(LayerKey& key, const sheets::RGBA& c) {
  for (double value : {c.r, c.g, c.b, c.a}) key.add(value);
}

// Sheet points that a margin of `pixels` device pixels spans under the painter's transform.
double pointsFor(const QPainter& painter, double pixels) {
  double perPoint = std::sqrt(std::abs(painter.deviceTransform().determinant()));
  return perPoint > 1e-6 ? pixels / perPoint : 0;
}

}  // namespace stroke_layers

bool drawPlacedThroughLayer(QPainter& painter, const sheets::Stroke& stroke) {
  using namespace stroke_layers;
  // Qt blends letters onto what lies under them with a gamma the layer's clear pixels would not
  // give: only a note's words, on its own paper, come out of a layer as drawn.
  if (!stroke.note || stroke.points.empty()) return false;
  auto box = noteFrame(stroke);
  if (!box) return false;
  // Everything the words, paper and layout come from, and the settings they read.
  LayerKey key;
  key.add(int64_t{static_cast<int>(stroke.tool)});
  addColour(key, stroke.color);
  key.add(int64_t{static_cast<int64_t>(stroke.points.size())});
  key.add(stroke.points);
  const std::optional<double> numbers[] = {stroke.size, stroke.angle, stroke.fontSize, stroke.wrap};
  for (const auto& value : numbers) addOptional(key, value);
  key.add(int64_t{stroke.fill ? static_cast<int>(*stroke.fill) : -1});
  key.addText(stroke.text.value_or(std::string(1, '\0')));
  addColour(key, stroke.note->paper);
  for (double value : {stroke.note->size.w, stroke.note->size.h}) key.add(value);
  key.add(int64_t{stroke.note->titled.value_or(false)});
  key.add(int64_t{Ink::isFormatted(stroke)});

  // The turned paper, and its shadow, which is measured in device points.
  double ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1;
  QTransform turn;
  turn.translate(box->center().x(), box->center().y());
  turn.rotate(stroke.angle.value_or(0) * 180 / M_PI);
  turn.translate(-box->center().x(), -box->center().y());
  double m = pointsFor(painter, 14 * ratio + 4) + 2;
  QRectF bounds = turn.mapRect(*box).adjusted(-m, -m, m, m);
  return drawThroughLayer(painter, key, bounds, QPainter::CompositionMode_SourceOver,
                          [&](QPainter& on) { drawStroke(on, stroke, 1); });
}

bool drawImageThroughLayer(QPainter& painter, const sheets::SheetImage& image) {
  using namespace stroke_layers;
  if (image.card) return false;
  LayerKey key;
  for (double value : {image.frame.x, image.frame.y, image.frame.w, image.frame.h}) key.add(value);
  auto picture = shownPicture(painter, image);
  key.add(int64_t{picture ? picture->cacheKey() : -1});
  key.add(int64_t{image.file && sheets::AttachedFiles::isMovieFile(*image.file)});
  key.add(int64_t{painter.device() ? painter.device()->logicalDpiY() : 72});
  // The border, its shadow and the tape.
  QRectF bounds = coveredRect(image).adjusted(-3, -3, 3, 3);
  return drawThroughLayer(painter, key, bounds, QPainter::CompositionMode_SourceOver,
                          [&](QPainter& on) { drawImage(on, image); });
}

}  // namespace canvas

#include "app/sheetdrawing/SheetPreview.h"

#include <QPaintDevice>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

#include "app/paint/Primitives.h"
#include "app/pictures/PngBytes.h"
#include "app/sheetdrawing/DrawnLayers.h"
#include "app/sheetdrawing/HandwritingLayout.h"
#include "app/sheetdrawing/NoteDrawing.h"
#include "app/sheetdrawing/PinDrawing.h"
#include "app/sheetdrawing/StrokeDrawing.h"
#include "app/sheetdrawing/StrokeGeometry.h"
#include "app/sheets/Layers.h"

namespace canvas {

std::optional<QRectF> previewFrame(const sheets::Sheet& sheet) {
  std::vector<std::optional<QRectF>> boxes;
  boxes.reserve(sheet.strokes.size() + sheet.images.size());
  for (const auto& stroke : sheet.strokes) boxes.push_back(bounds(stroke));
  for (const auto& image : sheet.images) boxes.push_back(thingBox(image));
  return previewFrame(boxes);
}

std::optional<QRectF> previewFrame(std::span<const std::optional<QRectF>> boxes) {
  if (boxes.empty()) return std::nullopt;
  std::optional<QRectF> content;
  for (const auto& box : boxes)
    if (box) content = content ? (*content | *box) : *box;
  // A flat content still has its frame: only one with neither width nor height has none.
  if (!content || (content->width() <= 0 && content->height() <= 0)) return std::nullopt;
  double w = std::max(800.0, content->width() + 48), h = std::max(600.0, content->height() + 48);
  QSizeF size = w / h < 4.0 / 3.0 ? QSizeF(h * 4 / 3, h) : QSizeF(w, w / (4.0 / 3.0));
  QPointF centre = content->center();
  return QRectF(centre.x() - size.width() / 2, centre.y() - size.height() / 2, size.width(), size.height());
}

QRectF thingBox(const sheets::SheetImage& image) { return qrect(image.frame).adjusted(-5, -5, 5, 5); }

namespace sheet_things {

// The device pixels that an area or words, painted directly, stay within: their frame and a
// margin of their letters' size, more than an outline, band or overhanging letter reaches.
// None for other things, whose reach is not known here.
std::optional<QRect> directReach(const QPainter& painter, const sheets::Stroke& stroke) {
  if (!stroke.area && (stroke.note || !stroke.text)) return std::nullopt;
  auto box = frame(stroke);
  if (!box) return std::nullopt;
  const auto laid = Ink::layout(stroke);
  Ink::shapeWithin(*laid, paintableArea(painter));
  const double m = laid->metrics.pointSize + 8;
  const QPaintDevice* device = painter.device();
  if (!device) return std::nullopt;
  return pixelsWithin(painter.deviceTransform().mapRect(box->adjusted(-m, -m, m, m)), 2,
                      QRect(0, 0, device->width(), device->height()));
}

// Everything the pixels of words or an area painted directly come from besides the painter and
// what lies under them: the stroke's fields that show and the outline setting.
LayerKey directKey(const sheets::Stroke& stroke, double lineScale) {
  LayerKey key;
  key.reserve(160 + stroke.points.size() * sizeof(sheets::Point) + stroke.text.value_or("").size());
  key.add(int64_t{static_cast<int>(stroke.tool)});
  for (double value : {stroke.color.r, stroke.color.g, stroke.color.b, stroke.color.a, lineScale})
    key.add(value);
  key.add(int64_t{static_cast<int64_t>(stroke.points.size())});
  key.add(stroke.points);
  const std::optional<double> numbers[] = {stroke.size, stroke.angle, stroke.fontSize, stroke.wrap};
  for (const auto& value : numbers) {
    key.add(int64_t{value.has_value()});
    key.add(value.value_or(0));
  }
  key.add(int64_t{stroke.fill ? static_cast<int>(*stroke.fill) : -1});
  key.add(int64_t{stroke.text.has_value()});
  key.addText(stroke.text.value_or(""));
  key.add(int64_t{stroke.area.has_value()});
  if (stroke.area)
    for (double value : {stroke.area->size.w, stroke.area->size.h}) key.add(value);
  key.add(int64_t{stroke.pressures ? static_cast<int64_t>(stroke.pressures->size()) : -1});
  if (stroke.pressures) key.add(stroke.pressures->data(), stroke.pressures->size() * sizeof(double));
  key.add(int64_t{wordOutline()});
  return key;
}

}  // namespace sheet_things

void drawSheetThings(QPainter& painter, const sheets::Sheet& sheet, double lineScale, double pinScale,
                     double labelScale) {
  // The kept layers of the whole frame wait and are laid together at its end, split over the
  // pool; words and areas, painted directly, wait among them for the layers under them. Runs of
  // ink between other things are drawn together.
  LayerBatch batch(painter);
  const std::vector<sheets::Layers::Item> order = sheets::Layers::order(sheet.strokes, sheet.images);
  auto isInk = [&](const sheets::Layers::Item& item) {
    return !item.isImage() && isDrawnAsInk(sheet.strokes[item.index]);
  };
  std::vector<const sheets::Stroke*> ink;
  for (const auto& item : order)
    if (isInk(item)) ink.push_back(&sheet.strokes[item.index]);
  const LayerState state(painter);
  const std::vector<FoundLayer> found = findKeptInk(painter, ink, lineScale);
  ink.clear();
  size_t inkDrawn = 0;
  auto drawRun = [&] {
    if (ink.empty()) return;
    // Whatever was painted between restored the painter; were it not so, the lines are looked up
    // again under its state.
    drawInk(painter, ink, lineScale, LayerState(painter) == state ? found.data() + inkDrawn : nullptr);
    inkDrawn += ink.size();
    ink.clear();
  };
  for (const auto& item : order) {
    if (isInk(item)) {
      ink.push_back(&sheet.strokes[item.index]);
      continue;
    }
    drawRun();
    if (item.isImage()) {
      const sheets::SheetImage& image = sheet.images[item.index];
      if (drawImageThroughLayer(painter, image)) continue;
      LayerBatch::Aside direct;
      drawImage(painter, image);
    } else {
      const sheets::Stroke& stroke = sheet.strokes[item.index];
      if (drawPlacedThroughLayer(painter, stroke)) continue;
      // Only the part it reaches waits for the layers before it: the rest are laid meanwhile.
      if (auto reach = sheet_things::directReach(painter, stroke)) {
        const LayerKey key = sheet_things::directKey(stroke, lineScale);
        batch.paintDirect(
            *reach, [&painter, &stroke, lineScale] { drawStroke(painter, stroke, lineScale); }, &key);
        continue;
      }
      LayerBatch::Aside direct;
      drawStroke(painter, stroke, lineScale);
    }
  }
  drawRun();
  // On top, kept as layers that wait with the rest.
  drawPinsAndThreads(painter, sheet, order, pinScale, labelScale);
}

namespace preview_paint {

double previewHeight(double width) { return std::round(width / (4.0 / 3.0)); }

// Draws `sheet`'s things onto `bitmap`, `width` points wide and showing `frame`, after its paper
// when `paper`.
void paintPreview(QImage& bitmap, const sheets::Sheet& sheet, double width, const QRectF& frame, bool paper) {
  const double height = previewHeight(width);
  QPainter painter(&bitmap);
  painter.setRenderHint(QPainter::Antialiasing);
  if (paper) {
    painter.fillRect(QRectF(0, 0, width, height), paperColor());
    painter.fillRect(QRectF(0, 0, width, height), patternBrush(paperTexture()));
  }
  double k = width / frame.width();
  // The sheet grows upwards; the picture's rows run down from the content's top.
  painter.translate(0, height);
  painter.scale(k, -k);
  painter.translate(-frame.left(), -frame.top());
  // Pins, threads and their labels stay large enough to see and read however far the sheet is
  // shrunk into the picture.
  drawSheetThings(painter, sheet, 2, std::max(1.4 / k, 1.0), std::max(0.7 / k, 1.0));
  painter.end();
}

}  // namespace preview_paint

std::optional<QImage> renderBitmap(const sheets::Sheet& sheet, double width) {
  auto frame = previewFrame(sheet);
  if (!frame) return std::nullopt;
  return renderBitmap(sheet, width, *frame);
}

std::optional<QImage> renderBitmap(const sheets::Sheet& sheet, double width, const QRectF& frame) {
  auto bitmap = makeBitmap(width, preview_paint::previewHeight(width), 2);
  if (!bitmap) return std::nullopt;
  preview_paint::paintPreview(*bitmap, sheet, width, frame, true);
  return bitmap;
}

QImage renderOver(QImage drawn, const sheets::Sheet& above, double width, const QRectF& frame) {
  preview_paint::paintPreview(drawn, above, width, frame, false);
  return drawn;
}

std::optional<QByteArray> renderImage(const sheets::Sheet& sheet, double width) {
  auto bitmap = renderBitmap(sheet, width);
  if (!bitmap) return std::nullopt;
  // The paper fills every pixel, so the picture is opaque: three bytes a pixel say it all. It is
  // rewritten at every save, so it is written for speed.
  return pictures::pngBytes(std::move(*bitmap), true);
}

// A namespace of its own: other files of a unity batch have their own `near`.
namespace export_bounds {

// Beyond this a coordinate is no longer resolved to a fraction of a point (and Qt drops points
// past 1e128 from paths): such a sheet counts as having a rectangle that is not finite.
constexpr double kFarthest = 1e15;

bool near(double v) { return std::abs(v) < kFarthest; }
bool near(const QRectF& r) { return near(r.left()) && near(r.right()) && near(r.top()) && near(r.bottom()); }

}  // namespace export_bounds

std::optional<QRectF> exportBounds(const sheets::Sheet& sheet) {
  using export_bounds::near;
  QRectF all;
  for (const auto& stroke : sheet.strokes) {
    for (const auto& p : stroke.points)
      if (!near(p.x) || !near(p.y)) return std::nullopt;
    if (auto b = bounds(stroke)) all = joinBoxes(all, *b);
  }
  for (const auto& image : sheet.images) {
    QRectF frame = qrect(image.frame);
    if (!near(frame)) return std::nullopt;
    all = joinBoxes(all, frame.adjusted(-5, -5, 5, 5));
  }
  if (all.isNull() || !(all.width() > 0) || !(all.height() > 0)) return std::nullopt;
  QRectF grown = all.adjusted(-40, -40, 40, 40);
  if (!near(grown)) return std::nullopt;
  return grown;
}

}  // namespace canvas

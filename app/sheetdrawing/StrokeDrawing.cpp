#include "app/sheetdrawing/StrokeDrawing.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>
#include <numeric>
#include <optional>

#include "app/paint/InkRaster.h"
#include "app/paint/Primitives.h"
#include "app/sheetdrawing/AreaDrawing.h"
#include "app/sheetdrawing/CardArt.h"
#include "app/sheetdrawing/DrawnLayers.h"
#include "app/sheetdrawing/NoteDrawing.h"
#include "app/sheetdrawing/Stencils.h"
#include "app/sheetdrawing/StickerArt.h"
#include "app/sheetdrawing/StickerLibrary.h"
#include "app/sheetdrawing/StrokeGeometry.h"
#include "app/sheets/AttachedFiles.h"
#include "app/sheets/SheetPictures.h"

namespace canvas {

using sheets::DrawingTool;

QColor qcolour(const sheets::RGBA& c) {
  return QColor::fromRgbF(static_cast<float>(c.r), static_cast<float>(c.g), static_cast<float>(c.b),
                          static_cast<float>(c.a));
}

sheets::RGBA rgbaOf(const QColor& colour) {
  QColor rgb = colour.isValid() ? colour.toRgb() : QColor(Qt::black);
  return {rgb.redF(), rgb.greenF(), rgb.blueF(), rgb.alphaF()};
}

namespace {

QBrush inkBrush(const sheets::Stroke& stroke) {
  if (stroke.tool == DrawingTool::pencil)
    return pencilBrush(stroke.color.r, stroke.color.g, stroke.color.b, stroke.color.a);
  return qcolour(stroke.color);
}

// The gel pen's shine: white at 0.35, a little up and left of the line, 0.28 of its width.
constexpr float kSheenAlpha = 0.35f;
const QPointF kSheenShift(-0.5, 0.6);

// A see-through pen in a PDF costs its outline (writesPdf). Where the shine lies wholly on its own
// opaque ink, what shows is that ink lightened, so the PDF gets that colour, opaque.
QColor sheenColour(const QPainter& painter, const sheets::Stroke& stroke, double width) {
  const QColor sheen = QColor::fromRgbF(1, 1, 1, kSheenAlpha);
  const bool onItsInk =
      stroke.color.a >= 1 && 0.14 * width + std::hypot(kSheenShift.x(), kSheenShift.y()) <= 0.5 * width;
  if (!onItsInk || !writesPdf(painter) || painter.opacity() < 1 ||
      painter.compositionMode() != QPainter::CompositionMode_SourceOver)
    return sheen;
  auto lit = [](double ink) { return float(ink + (1 - ink) * kSheenAlpha); };
  return QColor::fromRgbF(lit(stroke.color.r), lit(stroke.color.g), lit(stroke.color.b), 1);
}

// An offscreen picture over part of the device that a group of drawings goes into, composited
// onto the device once when it ends.
class TransparencyLayer {
 public:
  TransparencyLayer(QPainter& target, const QRectF& area) : target_(target) {
    QRect device = target.deviceTransform().mapRect(area).toAlignedRect();
    if (target.device()) device &= QRect(0, 0, target.device()->width(), target.device()->height());
    place_ = device;
    if (device.isEmpty()) return;
    image_ = QImage(device.size(), QImage::Format_ARGB32_Premultiplied);
    image_.fill(Qt::transparent);
    painter_.begin(&image_);
    painter_.setRenderHint(QPainter::Antialiasing);
    painter_.setTransform(target.deviceTransform() *
                          QTransform::fromTranslate(-device.left(), -device.top()));
  }
  ~TransparencyLayer() {
    if (!painter_.isActive()) return;
    painter_.end();
    double dpr = target_.device() ? target_.device()->devicePixelRatioF() : 1;
    image_.setDevicePixelRatio(dpr);
    target_.save();
    target_.resetTransform();
    target_.drawImage(QPointF(place_.topLeft()) / dpr, image_);
    target_.restore();
  }
  TransparencyLayer(const TransparencyLayer&) = delete;
  TransparencyLayer& operator=(const TransparencyLayer&) = delete;
  // None when the layer lies wholly off the device.
  QPainter* painter() { return painter_.isActive() ? &painter_ : nullptr; }

 private:
  QPainter& target_;
  QRect place_;
  QImage image_;
  QPainter painter_;
};

// A line of more points than this has those closer than kMergedPixels device pixels to the point
// kept before them left out when drawn: the rasteriser flattens its outline to a quarter of a
// pixel anyway, and a line of millions of points then costs what its pixels do. Lines of fewer
// points, as a hand draws them, are drawn from every point.
constexpr size_t kManyPoints = 10'000;
constexpr double kMergedPixels = 0.125;

// The points of the line to draw under the painter's transform, with their pressures when given
// (as many as the points).
std::vector<QPointF> drawnPoints(const QPainter& painter, const sheets::StrokePoints& points,
                                 const std::vector<double>* pressures = nullptr,
                                 std::vector<double>* keptPressures = nullptr) {
  const size_t n = pressures ? std::min(points.size(), pressures->size()) : points.size();
  std::vector<QPointF> out;
  if (keptPressures) keptPressures->clear();
  const double perPoint = std::sqrt(std::abs(painter.deviceTransform().determinant()));
  const double near = perPoint > 1e-9 ? kMergedPixels / perPoint : 0;
  if (n <= kManyPoints || !(near > 0) || !std::isfinite(near)) {
    out.reserve(n);
    for (size_t i = 0; i < n; ++i) out.push_back(qpoint(points[i]));
    if (keptPressures)
      keptPressures->assign(pressures->begin(), pressures->begin() + static_cast<ptrdiff_t>(n));
    return out;
  }
  const double nearSquared = near * near;
  auto at = points.begin();
  for (size_t i = 0; i < n; ++i, ++at) {
    const sheets::Point p = *at;
    if (i > 0 && i + 1 < n) {
      const double dx = p.x - out.back().x(), dy = p.y - out.back().y();
      if (dx * dx + dy * dy < nearSquared) continue;
    }
    out.emplace_back(p.x, p.y);
    if (keptPressures) keptPressures->push_back((*pressures)[i]);
  }
  return out;
}

// A plain line of more points than this is drawn a run of its pieces at a time (InkRuns): its
// points, path and outline are never held whole, only the coverage of what it may paint.
constexpr size_t kRunPoints = 250'000;
constexpr int kRunPieces = 1024;

// Calls each(run) with the pieces of smoothPath(drawnPoints(painter, points)) that come within
// `margin` of `paintable` (all when none), as smoothPathNear cuts them, kRunPieces pieces at a
// time, and whether its first subpath goes on from the run before and its last into the next: each
// run starts where the one before ended, from the same numbers.
template <typename Each>
void smoothRuns(const QPainter& painter, const sheets::StrokePoints& points,
                const std::optional<QRectF>& paintable, double margin, Each&& each) {
  const size_t n = points.size();
  if (n < 2) return;
  const double perPoint = std::sqrt(std::abs(painter.deviceTransform().determinant()));
  const double near = perPoint > 1e-9 ? kMergedPixels / perPoint : 0;
  const double nearSquared = near > 0 && std::isfinite(near) ? near * near : 0;
  const QRectF grown = paintable ? paintable->adjusted(-margin, -margin, margin, margin) : QRectF();
  QPainterPath run;
  int pieces = 0;
  bool open = false, joined = false;
  // Piece k runs from `start` around the point kept before last to the midpoint after it.
  QPointF last, start;
  size_t kept = 0;
  auto piece = [&](const QPointF& a, const QPointF& c, const QPointF& b, bool line) {
    if (paintable) {
      QRectF hull(QPointF(std::min({a.x(), b.x(), c.x()}), std::min({a.y(), b.y(), c.y()})),
                  QPointF(std::max({a.x(), b.x(), c.x()}), std::max({a.y(), b.y(), c.y()})));
      hull.adjust(-1e-9, -1e-9, 1e-9, 1e-9);
      if (!grown.intersects(hull)) {
        open = false;
        if (pieces == 0) joined = false;
        return;
      }
    }
    if (!open) run.moveTo(a);
    open = true;
    if (line)
      run.lineTo(b);
    else
      run.quadTo(c, b);
    if (++pieces >= kRunPieces) {
      each(static_cast<const QPainterPath&>(run), joined, !line);
      run.clear();
      pieces = 0;
      joined = !line;
      open = false;
    }
  };
  auto at = points.begin();
  for (size_t i = 0; i < n; ++i, ++at) {
    const sheets::Point p = *at;
    const QPointF q(p.x, p.y);
    if (kept > 0 && i + 1 < n) {
      const double dx = q.x() - last.x(), dy = q.y() - last.y();
      if (dx * dx + dy * dy < nearSquared) continue;
    }
    if (kept == 0) {
      start = q;
    } else {
      const QPointF end = (last + q) / 2;
      piece(start, last, end, false);
      start = end;
    }
    last = q;
    ++kept;
  }
  piece(start, last, last, true);
  if (pieces > 0) each(static_cast<const QPainterPath&>(run), joined, false);
}

}  // namespace

void drawPressureInk(QPainter& painter, const sheets::Stroke& stroke, const std::vector<double>& pressures,
                     double scale) {
  if (!painter.isActive()) return;
  std::vector<double> kept;
  const std::vector<QPointF> points = drawnPoints(painter, stroke.points, &pressures, &kept);
  size_t n = points.size();
  double w = scale * widthFactor(stroke.tool) * stroke.size.value_or(1);
  auto box = bounds(stroke);
  // Pieces wholly outside what the painter can change are left out.
  auto paintable = paintableArea(painter);
  double pixel = 2 / std::max(1e-6, std::sqrt(std::abs(painter.deviceTransform().determinant())));
  if (n >= 2 && box) {
    double most = *std::max_element(kept.begin(), kept.end());
    double margin = w * std::max(most, 1.0);
    QRectF area = box->adjusted(-margin, -margin, margin, margin);
    if (paintable)
      area = paintable->isEmpty() ? QRectF() : area & paintable->adjusted(-pixel, -pixel, pixel, pixel);
    TransparencyLayer layer(painter, area);
    if (QPainter* p = area.isEmpty() ? nullptr : layer.painter()) {
      p->setCompositionMode(stroke.tool == DrawingTool::pencil ? QPainter::CompositionMode_Source
                                                               : QPainter::CompositionMode_SourceOver);
      QBrush ink = inkBrush(stroke);
      for (size_t k = 0; k + 1 < n; ++k) {
        QPointF start = k == 0 ? points[0] : (points[k - 1] + points[k]) / 2;
        QPointF end = k == n - 2 ? points[n - 1] : (points[k] + points[k + 1]) / 2;
        double width = w * (kept[k] + kept[k + 1]) / 2;
        if (paintable) {
          QPointF c = points[k];
          double m = width / 2 + pixel;
          QRectF hull(
              QPointF(std::min({start.x(), end.x(), c.x()}) - m, std::min({start.y(), end.y(), c.y()}) - m),
              QPointF(std::max({start.x(), end.x(), c.x()}) + m, std::max({start.y(), end.y(), c.y()}) + m));
          if (!hull.intersects(area)) continue;
        }
        QPainterPath piece(start);
        piece.quadTo(points[k], end);
        p->strokePath(piece, QPen(ink, width, Qt::SolidLine, Qt::RoundCap));
      }
    }
  }
  if (stroke.tool == DrawingTool::gelPen) {
    std::vector<QPointF> moved = points;
    for (auto& p : moved) p += kSheenShift;
    double mean =
        pressures.empty() ? 0 : std::accumulate(pressures.begin(), pressures.end(), 0.0) / pressures.size();
    double width = w * 0.28 * mean;
    QPainterPath sheen = !paintable             ? smoothPath(moved)
                         : paintable->isEmpty() ? QPainterPath()
                                                : smoothPathNear(moved, *paintable, width + pixel);
    painter.strokePath(sheen, QPen(QColor::fromRgbF(1, 1, 1, kSheenAlpha), width, Qt::SolidLine, Qt::RoundCap,
                                   Qt::RoundJoin));
  }
}

namespace {

enum class InkKind { none, highlighter, pressed, plain };

// How drawStroke lays a stroke's line (its fill aside).
InkKind inkKind(const sheets::Stroke& stroke) {
  if (stroke.tool == DrawingTool::highlighter) return InkKind::highlighter;
  if (stroke.pressures && stroke.pressures->size() > 1 && stroke.pressures->size() == stroke.points.size())
    return InkKind::pressed;
  if (stroke.tool == DrawingTool::pencil || stroke.tool == DrawingTool::gelPen) return InkKind::plain;
  return InkKind::none;
}

// Ink that leaves no mark (a lasso's or eraser's path): drawing it needs no waiting layer laid.
bool leavesNoMark(const sheets::Stroke& stroke) { return !stroke.fill && inkKind(stroke) == InkKind::none; }

}  // namespace

namespace {

// Draws a plain pencil or gel pen line of more than kRunPoints points in runs, as drawStroke draws
// it whole: false, drawing nothing, for a shorter line or a painter the rasteriser leaves to Qt.
bool drawnInRuns(QPainter& painter, const sheets::Stroke& stroke, double width,
                 const std::optional<QRectF>& paintable) {
  if (stroke.points.size() <= kRunPoints) return false;
  const bool pencil = stroke.tool == DrawingTool::pencil;
  std::optional<InkRuns> ink, sheen;
  if (pencil)
    ink.emplace(painter, pencilInk(stroke.color.r, stroke.color.g, stroke.color.b, stroke.color.a), width);
  else
    ink.emplace(painter, inkBrush(stroke), width);
  if (!ink->taken()) return false;
  const QColor sheenInk = sheenColour(painter, stroke, width);
  if (stroke.tool == DrawingTool::gelPen) sheen.emplace(painter, QBrush(sheenInk), 0.28 * width);
  if (paintable && paintable->isEmpty()) return true;
  auto lay = [&painter](const QPainterPath& line, const QBrush& brush, double across) {
    strokeOnGrid(painter, line, QPen(brush, across, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  };
  const double pixel = 2 / std::max(1e-6, std::sqrt(std::abs(painter.deviceTransform().determinant())));
  const double margin = width / 2 + 1 + pixel;
  // A run the rasteriser cannot take (far from the device) is laid at once through the painter.
  smoothRuns(painter, stroke.points, paintable, margin,
             [&](const QPainterPath& run, bool before, bool after) {
               if (!ink->add(run, before, after)) lay(run, inkBrush(stroke), width);
             });
  ink->lay();
  if (stroke.tool != DrawingTool::gelPen) return true;
  // The shine over it, as thin as Qt's own lines may be, then laid a run at a time by the painter.
  smoothRuns(painter, stroke.points, paintable, margin,
             [&](const QPainterPath& run, bool before, bool after) {
               const QPainterPath moved = run.translated(kSheenShift);
               if (!sheen->taken() || !sheen->add(moved, before, after)) lay(moved, sheenInk, 0.28 * width);
             });
  sheen->lay();
  return true;
}

}  // namespace

void drawStroke(QPainter& painter, const sheets::Stroke& stroke, double scale) {
  if (stroke.area) return drawArea(painter, stroke);
  if (stroke.note) return drawNote(painter, stroke);
  if (stroke.text) return drawWords(painter, stroke);
  if (stroke.tool == DrawingTool::sticker) {
    if (auto* library = StickerLibrary::shared()) StickerArt::draw(painter, stroke, true, 1, *library);
    return;
  }
  if (stroke.fill) drawFill(painter, stroke, scale);
  const InkKind kind = inkKind(stroke);
  if (kind == InkKind::none) return;
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  double size = stroke.size.value_or(1);
  // Only the pieces of the line that can reach the paintable area, grown by `reach` and a pixel.
  auto paintable = paintableArea(painter);
  if (kind == InkKind::plain &&
      drawnInRuns(painter, stroke, scale * widthFactor(stroke.tool) * size, paintable)) {
    painter.restore();
    return;
  }
  std::vector<QPointF> points =
      kind == InkKind::pressed ? std::vector<QPointF>() : drawnPoints(painter, stroke.points);
  auto near = [&](std::span<const QPointF> line, double reach) {
    if (!paintable) return smoothPath(line);
    if (paintable->isEmpty()) return QPainterPath();
    double pixel = 2 / std::max(1e-6, std::sqrt(std::abs(painter.deviceTransform().determinant())));
    return smoothPathNear(line, *paintable, reach + pixel);
  };
  if (kind == InkKind::highlighter) {
    painter.setCompositionMode(QPainter::CompositionMode_Multiply);
    QColor colour = qcolour(stroke.color);
    colour.setAlphaF(0.5f);
    double width = scale * 16 * size;
    painter.strokePath(near(points, width), QPen(colour, width, Qt::SolidLine, Qt::SquareCap, Qt::RoundJoin));
  } else if (kind == InkKind::pressed) {
    drawPressureInk(painter, stroke, *stroke.pressures, scale);
  } else {
    double width = scale * widthFactor(stroke.tool) * size;
    // A round pen and the sheen beside it reach half the width and under a point past the line.
    QPainterPath path = near(points, width / 2 + 1);
    auto lay = [&painter](const QPainterPath& line, const QBrush& ink, double across) {
      strokeOnGrid(painter, line, QPen(ink, across, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    };
    if (stroke.tool != DrawingTool::pencil ||
        !strokeInk(painter, path, pencilInk(stroke.color.r, stroke.color.g, stroke.color.b, stroke.color.a),
                   width))
      lay(path, inkBrush(stroke), width);
    if (stroke.tool == DrawingTool::gelPen)
      lay(path.translated(kSheenShift), sheenColour(painter, stroke, width), 0.28 * width);
  }
  painter.restore();
}

bool asksPencilBrush(const sheets::Stroke& stroke) {
  return stroke.tool == DrawingTool::pencil && !stroke.area && !stroke.note && !stroke.text &&
         inkKind(stroke) == InkKind::pressed;
}

bool isDrawnAsInk(const sheets::Stroke& stroke) {
  return !stroke.area && !stroke.note && !stroke.text && stroke.tool != DrawingTool::sticker;
}

void drawInk(QPainter& painter, const std::vector<const sheets::Stroke*>& strokes, double scale,
             const FoundLayer* found) {
  if (strokes.empty()) return;
  // The caller's batch takes the layers when it has one; else they wait in one made here.
  std::optional<LayerBatch> own;
  if (!LayerBatch::active()) own.emplace(painter);
  // Lines already kept are laid from this thread: a frame of unchanged lines never waits for
  // another. From the first line that must be painted, the rest go to one thread of the pool.
  size_t next = 0;
  auto laid = [&](const sheets::Stroke& stroke) {
    if (found) return layFoundLayer(painter, found[next]);
    return layKeptInk(painter, stroke, scale);
  };
  while (next < strokes.size() && (laid(*strokes[next]) || leavesNoMark(*strokes[next]))) ++next;
  if (next == strokes.size()) return;
  LayerBatch* batch = LayerBatch::active();
  drawOnOneThread(painter, [&] {
    LayerBatch::Lent lent(batch);
    for (; next < strokes.size(); ++next) {
      const sheets::Stroke& stroke = *strokes[next];
      if (drawInkThroughLayer(painter, stroke, scale) || leavesNoMark(stroke)) continue;
      if (batch) batch->flush();
      drawStroke(painter, stroke, scale);
    }
  });
}

QRectF tapeRect(const QRectF& frame) {
  double t = std::clamp(frame.width() * 0.45, 36.0, 72.0);
  return {frame.center().x() - t / 2, frame.bottom() - 4, t, 18};
}

QRectF coveredRect(const sheets::SheetImage& image) {
  QRectF frame = qrect(image.frame);
  return frame.adjusted(-5, -5, 5, 5) | tapeRect(frame);
}

double missingLetterSize(double width) { return std::clamp(width / 12, 9.0, 14.0); }

double playButtonSide(const QRectF& frame) {
  return std::min(std::min(frame.width(), frame.height()) * 0.4, 44.0);
}

// The picture as big as it is drawn on the painter's device.
std::optional<QImage> shownPicture(QPainter& painter, const sheets::SheetImage& image) {
  QRectF pixels = painter.deviceTransform().mapRect(qrect(image.frame));
  return sheets::Pictures::picture(image.id, pixels.size());
}

void drawImage(QPainter& painter, const sheets::SheetImage& image) {
  QRectF r = qrect(image.frame);
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  QRectF border = r.adjusted(-5, -5, 5, 5);
  painter.fillRect(border.translated(2, -2), QColor::fromRgbF(0.15f, 0.12f, 0.1f, 0.22f));
  painter.fillRect(border, Qt::white);
  if (!image.card) {
    if (auto picture = shownPicture(painter, image)) {
      // Pictures stand upright in the y-up sheet.
      painter.save();
      painter.translate(r.left(), r.bottom());
      painter.scale(1, -1);
      painter.drawImage(QRectF(0, 0, r.width(), r.height()), *picture);
      painter.restore();
    } else if (sheets::Pictures::decoding(image.id)) {
      // On its way from a worker: its ground alone, until it is drawn into its place.
      painter.fillRect(r, QColor::fromRgbF(0.93f, 0.93f, 0.93f, 1));
    } else {
      painter.fillRect(r, QColor::fromRgbF(0.93f, 0.93f, 0.93f, 1));
      QFont font;
      font.setBold(true);
      font.setPointSizeF(missingLetterSize(r.width()) * 72.0 /
                         (painter.device() ? painter.device()->logicalDpiY() : 72));
      painter.save();
      painter.translate(r.center());
      painter.scale(1, -1);
      painter.setFont(font);
      painter.setPen(QColor::fromRgbF(0.84f, 0.33f, 0.17f, 1));
      painter.drawText(QRectF(-r.width(), -r.height(), 2 * r.width(), 2 * r.height()), Qt::AlignCenter,
                       QStringLiteral("Picture missing"));
      painter.restore();
    }
  } else {
    cards::CardArt::draw(painter, *image.card, r);
  }
  if (image.file && sheets::AttachedFiles::isMovieFile(*image.file)) {
    double side = playButtonSide(r);
    sheets::AttachedFiles::drawPlayButton(
        painter, QRectF(r.center().x() - side / 2, r.center().y() - side / 2, side, side));
  }
  painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
  painter.fillRect(tapeRect(r), QColor::fromRgbF(0.97f, 0.8f, 0.55f, 0.78f));
  painter.restore();
}

}  // namespace canvas

#include "app/export/PdfHandOn.h"

#include <QBuffer>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPdfWriter>
#include <cmath>
#include <optional>

namespace exporting {

namespace {

// How far a repeated stroke's points may stand from the first one moved, in page points.
constexpr double kRepeatSlack = 1.0 / 16;
// Beyond this a stroke is written where it stands: whole units are no longer exact below it.
constexpr double kFarMove = 1e9;

// What the PDF's engine does itself; anything else QPainter does before it reaches this one.
QPaintEngine::PaintEngineFeatures featuresOf(const QPaintEngine* engine) {
  QPaintEngine::PaintEngineFeatures features;
  if (!engine) return features;
  for (uint bit = 1; bit != 0; bit <<= 1) {
    const auto feature = QPaintEngine::PaintEngineFeatures::fromInt(int(bit));
    if (engine->hasFeature(feature)) features |= feature;
  }
  return features;
}

// An opaque solid pen at full opacity: Qt's PDF engine writes the path as it is, under the
// painter's transform, rather than the outline of the pen in page points.
bool keptAsStroke(const QPaintEngineState& state) {
  const QPen pen = state.pen();
  return pen.style() != Qt::NoPen && pen.brush().style() == Qt::SolidPattern && pen.brush().isOpaque() &&
         state.opacity() >= 1 && state.brush().style() == Qt::NoBrush;
}

class HandOnEngine final : public QPaintEngine {
 public:
  HandOnEngine(QPainter& out, QPaintEngine* keeper)
      : QPaintEngine(featuresOf(out.paintEngine())), out_(out), keeper_(keeper) {}

  bool begin(QPaintDevice*) override {
    setActive(true);
    return true;
  }
  bool end() override {
    setActive(false);
    return true;
  }
  Type type() const override { return QPaintEngine::Pdf; }

  void updateState(const QPaintEngineState& s) override {
    const DirtyFlags flags = s.state();
    if (!(flags & (DirtyClipPath | DirtyClipRegion | DirtyClipEnabled))) return;
    // A clip is set under the transform of its own moment, and its order counts: handed on now.
    setTransform(s.transform());
    if (flags & DirtyClipPath)
      out_.setClipPath(s.clipPath(), s.clipOperation());
    else if (flags & DirtyClipRegion)
      out_.setClipRegion(s.clipRegion(), s.clipOperation());
    else
      out_.setClipping(s.isClipEnabled());
  }

  void drawPath(const QPainterPath& path) override {
    sync();
    if (!keptAsStroke(*state)) {
      out_.drawPath(path);
      return;
    }
    const QTransform was = transform_;
    if (auto move = repeatMove(path)) {
      setTransform(QTransform::fromTranslate(lastFrom_.x() + move->x(), lastFrom_.y() + move->y()) * was);
      out_.drawPath(lastNear_);
      return;
    }
    // Written from its first point, whole units off: its numbers take a few digits less, which is
    // less to write and to deflate. The move goes into the transform Qt writes for the stroke.
    QPointF from;
    if (path.elementCount() > 0) {
      const QPainterPath::Element first = path.elementAt(0);
      from = QPointF(std::round(first.x), std::round(first.y));
      if (!(std::abs(from.x()) < kFarMove && std::abs(from.y()) < kFarMove)) from = QPointF();
    }
    lastNear_ = from.isNull() ? path : path.translated(-from);
    setTransform(QTransform::fromTranslate(from.x(), from.y()) * was);
    out_.drawPath(lastNear_);
    last_ = path;
    lastFrom_ = from;
    lastTransform_ = was;
  }

  void drawRects(const QRectF* rects, int count) override {
    sync();
    out_.drawRects(rects, count);
  }
  void drawLines(const QLineF* lines, int count) override {
    sync();
    out_.drawLines(lines, count);
  }
  void drawPoints(const QPointF* points, int count) override {
    sync();
    out_.drawPoints(points, count);
  }
  void drawPolygon(const QPointF* points, int count, PolygonDrawMode mode) override {
    sync();
    switch (mode) {
      case PolylineMode:
        out_.drawPolyline(points, count);
        break;
      case ConvexMode:
        out_.drawConvexPolygon(points, count);
        break;
      default:
        out_.drawPolygon(points, count, mode == OddEvenMode ? Qt::OddEvenFill : Qt::WindingFill);
    }
  }
  void drawPixmap(const QRectF& r, const QPixmap& pixmap, const QRectF& source) override {
    syncForPicture();
    out_.drawPixmap(r, pixmap, source);
  }
  void drawTiledPixmap(const QRectF& r, const QPixmap& pixmap, const QPointF& at) override {
    syncForPicture();
    out_.drawTiledPixmap(r, pixmap, at);
  }
  void drawImage(const QRectF& r, const QImage& image, const QRectF& source,
                 Qt::ImageConversionFlags flags) override {
    syncForPicture();
    out_.drawImage(r, image, source, flags);
  }
  void drawTextItem(const QPointF& at, const QTextItem& text) override {
    sync();
    // Letters reach the engine only as they are; the save hands it the state first.
    out_.save();
    out_.restore();
    if (QPaintEngine* engine = out_.paintEngine()) engine->drawTextItem(at, text);
    if (keeper_) keeper_->drawTextItem(at, text);
  }

 private:
  void setTransform(const QTransform& t) {
    if (synced_ && t == transform_) return;
    out_.setTransform(t);
    transform_ = t;
  }

  // The painter's state on the PDF's, each part only when it differs from what was handed on.
  void sync() {
    const QPaintEngineState& s = *state;
    setTransform(s.transform());
    const bool all = !synced_;
    synced_ = true;
    if (QPen pen = s.pen(); all || pen != pen_) {
      out_.setPen(pen);
      pen_ = pen;
    }
    if (QBrush brush = s.brush(); all || brush != brush_) {
      out_.setBrush(brush);
      brush_ = brush;
    }
    if (QPointF origin = s.brushOrigin(); all || origin != origin_) {
      out_.setBrushOrigin(origin);
      origin_ = origin;
    }
    if (all || s.opacity() != opacity_) {
      opacity_ = s.opacity();
      out_.setOpacity(opacity_);
    }
    if (all || s.compositionMode() != mode_) {
      mode_ = s.compositionMode();
      out_.setCompositionMode(mode_);
    }
    if (all || s.renderHints() != hints_) {
      hints_ = s.renderHints();
      out_.setRenderHints(out_.renderHints(), false);
      out_.setRenderHints(hints_, true);
    }
    if (QBrush ground = s.backgroundBrush(); all || ground != ground_) {
      out_.setBackground(ground);
      ground_ = ground;
    }
    if (all || s.backgroundMode() != groundMode_) {
      groundMode_ = s.backgroundMode();
      out_.setBackgroundMode(groundMode_);
    }
  }

  // Qt's PDF engine lays a picture at the alpha of the brush last set, which on a screen or a PNG
  // plays no part: a picture goes down under an opaque brush, and the next fill sets its own again.
  void syncForPicture() {
    sync();
    if (brush_.style() == Qt::NoBrush || brush_.isOpaque()) return;
    brush_ = QBrush(Qt::black);
    out_.setBrush(brush_);
  }

  // The move that takes the last stroke onto `path` within kRepeatSlack at every point, when
  // `path` is drawn under the same transform with the same elements.
  std::optional<QPointF> repeatMove(const QPainterPath& path) const {
    const int n = path.elementCount();
    if (n == 0 || n != last_.elementCount() || transform_ != lastTransform_) return std::nullopt;
    const double scale = std::sqrt(std::abs(transform_.determinant()));
    if (!(scale > 0) || !std::isfinite(scale)) return std::nullopt;
    QPointF sum;
    for (int i = 0; i < n; ++i) {
      const QPainterPath::Element a = last_.elementAt(i), b = path.elementAt(i);
      if (a.type != b.type) return std::nullopt;
      sum += QPointF(b.x - a.x, b.y - a.y);
    }
    const QPointF move = sum / n;
    const double slack = kRepeatSlack / scale;
    for (int i = 0; i < n; ++i) {
      const QPainterPath::Element a = last_.elementAt(i), b = path.elementAt(i);
      if (std::abs(b.x - a.x - move.x()) > slack || std::abs(b.y - a.y - move.y()) > slack)
        return std::nullopt;
    }
    return move;
  }

  QPainter& out_;
  QPaintEngine* keeper_;
  bool synced_ = false;
  QTransform transform_;
  QPen pen_;
  QBrush brush_;
  QPointF origin_;
  qreal opacity_ = 1;
  QPainter::CompositionMode mode_ = QPainter::CompositionMode_SourceOver;
  QPainter::RenderHints hints_;
  QBrush ground_;
  Qt::BGMode groundMode_ = Qt::TransparentMode;
  // The last stroke as drawn, as written from lastFrom_, and the transform it was drawn under.
  QPainterPath last_, lastNear_;
  QPointF lastFrom_;
  QTransform lastTransform_;
};

// A device the size and resolution of another, painted on through `engine`.
class HandOnDevice final : public QPaintDevice {
 public:
  HandOnDevice(const QPaintDevice& like, HandOnEngine& engine) : like_(like), engine_(engine) {}
  QPaintEngine* paintEngine() const override { return &engine_; }
  int devType() const override { return like_.devType(); }

 protected:
  int metric(PaintDeviceMetric metric) const override {
    switch (metric) {
      case PdmWidth:
        return like_.width();
      case PdmHeight:
        return like_.height();
      case PdmWidthMM:
        return like_.widthMM();
      case PdmHeightMM:
        return like_.heightMM();
      case PdmNumColors:
        return like_.colorCount();
      case PdmDepth:
        return like_.depth();
      case PdmDpiX:
        return like_.logicalDpiX();
      case PdmDpiY:
        return like_.logicalDpiY();
      case PdmPhysicalDpiX:
        return like_.physicalDpiX();
      case PdmPhysicalDpiY:
        return like_.physicalDpiY();
      case PdmDevicePixelRatio:
        return like_.devicePixelRatio();
      case PdmDevicePixelRatioScaled:
        return int(std::lround(like_.devicePixelRatioF() * devicePixelRatioFScale()));
      default:
        return QPaintDevice::metric(metric);
    }
  }

 private:
  const QPaintDevice& like_;
  HandOnEngine& engine_;
};

}  // namespace

// A PDF engine begun without a painter and deleted unended: its fonts are let go with it, and the
// letters it was handed are never written out.
struct LetterFonts::Held {
  QBuffer bytes;
  QPdfWriter writer{&bytes};
  QPaintEngine* engine = nullptr;
};

LetterFonts::LetterFonts() : held_(std::make_unique<Held>()) {
  QPaintEngine* engine = static_cast<const QPaintDevice&>(held_->writer).paintEngine();
  if (!engine || !held_->bytes.open(QIODevice::WriteOnly) || !engine->begin(&held_->writer)) return;
  engine->setActive(true);
  held_->engine = engine;
}

LetterFonts::~LetterFonts() {
  if (held_->engine) held_->engine->setActive(false);
}

QPaintEngine* LetterFonts::engine() const { return held_->engine; }

void drawHandedOn(QPainter& pdf, const std::function<void(QPainter&)>& draw, LetterFonts* keeper) {
  if (!pdf.isActive() || !pdf.device() || !pdf.paintEngine()) return draw(pdf);
  HandOnEngine engine(pdf, keeper ? keeper->engine() : nullptr);
  HandOnDevice device(*pdf.device(), engine);
  QPainter painter;
  if (!painter.begin(&device)) return draw(pdf);
  draw(painter);
  painter.end();
}

}  // namespace exporting

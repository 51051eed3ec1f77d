#include "app/canvas/CanvasRender.h"

#include <QCoreApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QThreadPool>
#include <QTimer>
#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <mutex>
#include <numeric>
#include <optional>
#include <vector>

#include "app/canvas/Overlays.h"
#include "app/canvas/VisitorMarks.h"
#include "app/look/Pads.h"
#include "app/paint/InkRaster.h"
#include "app/paint/Primitives.h"
#include "app/sheetdrawing/CardArt.h"
#include "app/sheetdrawing/DrawnLayers.h"
#include "app/sheetdrawing/HandwritingLayout.h"
#include "app/sheetdrawing/StrokeDrawing.h"
#include "app/sheetdrawing/StrokeGeometry.h"
#include "app/sheets/SheetPictures.h"
#include "app/threads/Handoff.h"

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
  return viewToSheet(QRectF(QPointF(), model.bounds()), zoom, offset).adjusted(-m, -m, m, m);
}

// The stroke an item stands for when it is plain ink.
const sheets::Stroke* inkOf(const CanvasModel& model, const Item& item) {
  if (item.isImage() || item.index >= model.strokes().size()) return nullptr;
  const sheets::Stroke& stroke = model.strokes()[item.index];
  return isDrawnAsInk(stroke) ? &stroke : nullptr;
}

// Lines of so many points that drawing one may hold a frame for seconds (a sheet that came by sync,
// say). Each is drawn on a pool thread into a picture of the whole device under the frame's
// painter's state, while frames go on without it; once the picture is made, `made` is called on
// the main thread and frames lay the picture, while the line, the view and the device stay.
class HeavyLines {
 public:
  static constexpr size_t kMostPoints = 100'000;
  static bool heavy(const sheets::Stroke& stroke) {
    return isDrawnAsInk(stroke) && stroke.points.size() > kMostPoints;
  }

  // Lays `stroke` as drawStroke would on `painter`, whose brush origin is `origin`, when its
  // picture is made; else has it made, once, and lays nothing. From any thread.
  void lay(QPainter& painter, QPointF origin, const sheets::Stroke& stroke, std::function<void()> made) {
    const QPaintDevice* device = painter.device();
    if (!device) return;
    Picture wanted{stroke,
                   painter.deviceTransform(),
                   QSize(device->width(), device->height()),
                   device->devicePixelRatioF(),
                   origin,
                   stroke.tool == sheets::DrawingTool::highlighter ? QPainter::CompositionMode_Multiply
                                                                   : QPainter::CompositionMode_SourceOver,
                   {}};
    QImage image;
    {
      std::lock_guard guard(state_->lock);
      for (const Picture& picture : state_->made)
        if (picture.sameAs(wanted)) image = picture.image;
      if (image.isNull() && state_->making && state_->making->sameAs(wanted)) {
        // What it holds so far, while the rest is drawn.
        if (state_->soFar.isNull()) return;
        image = state_->soFar;
      } else if (image.isNull()) {
        if (state_->making) {
          state_->next = std::move(wanted);
          state_->nextMade = std::move(made);
          return;
        }
        state_->making = wanted;
        start(state_, std::move(wanted), std::move(made));
        return;
      }
    }
    if (image.isNull()) return;
    painter.save();
    painter.resetTransform();
    painter.setCompositionMode(wanted.mode);
    painter.drawImage(QPointF(), image);
    painter.restore();
  }

 private:
  struct Picture {
    sheets::Stroke line;  // its points shared with the sheet's
    QTransform toDevice;
    QSize size;
    double ratio;
    QPointF origin;
    QPainter::CompositionMode mode;
    QImage image;  // null until made
    bool sameAs(const Picture& other) const {
      const sheets::Stroke &a = line, &b = other.line;
      auto samePoints = [&] {
        return a.points.size() == b.points.size() &&
               (a.points.sharesWith(b.points) ||
                std::equal(a.points.begin(), a.points.end(), b.points.begin(),
                           [](const auto& p, const auto& q) { return p.x == q.x && p.y == q.y; }));
      };
      return toDevice == other.toDevice && size == other.size && ratio == other.ratio &&
             origin == other.origin && a.key == b.key && a.tool == b.tool && a.color == b.color &&
             a.size == b.size && a.fill == b.fill && a.pressures == b.pressures && samePoints();
    }
  };
  // Shared with the thread drawing, which may outlast the canvas.
  struct State {
    std::mutex lock;
    std::vector<Picture> made;      // the latest few, newest last
    std::optional<Picture> making;  // the one being drawn
    QImage soFar;                   // what it shows so far, if anything
    std::optional<Picture> next;    // asked for meanwhile: drawn after it
    std::function<void()> nextMade;
  };
  static constexpr size_t kKept = 2;

  static void start(std::shared_ptr<State> state, Picture wanted, std::function<void()> made) {
    threads::start(*QThreadPool::globalInstance(),
                   [state, wanted = std::move(wanted), made = std::move(made)]() mutable {
                     QImage image(wanted.size, QImage::Format_ARGB32_Premultiplied);
                     if (!image.isNull()) {
                       image.fill(Qt::transparent);
                       // A line of minutes is shown as it goes, long before it is whole.
                       InkShowing showing([&](const QImage& soFar) {
                         QImage shown = soFar;
                         shown.setDevicePixelRatio(wanted.ratio);
                         {
                           std::lock_guard guard(state->lock);
                           if (!state->making || !state->making->sameAs(wanted)) return;
                           state->soFar = std::move(shown);
                         }
                         if (QCoreApplication* app = QCoreApplication::instance()) threads::post(app, made);
                       });
                       QPainter on(&image);
                       on.setRenderHint(QPainter::Antialiasing);
                       on.setWorldTransform(wanted.toDevice);
                       on.setBrushOrigin(wanted.origin);
                       drawStroke(on, wanted.line, 1);
                     }
                     image.setDevicePixelRatio(wanted.ratio);
                     wanted.image = std::move(image);
                     std::optional<Picture> next;
                     std::function<void()> nextMade;
                     {
                       std::lock_guard guard(state->lock);
                       state->made.push_back(std::move(wanted));
                       if (state->made.size() > kKept) state->made.erase(state->made.begin());
                       state->making.reset();
                       state->soFar = QImage();
                       if (state->next) {
                         next = std::move(state->next);
                         nextMade = std::move(state->nextMade);
                         state->next.reset();
                         state->making = next;
                       }
                     }
                     if (next) start(state, std::move(*next), std::move(nextMade));
                     if (QCoreApplication* app = QCoreApplication::instance())
                       threads::post(app, std::move(made));
                   });
  }

  std::shared_ptr<State> state_ = std::make_shared<State>();
};

// Kept as a child of the model, so it goes with it; the threads drawing keep what they share.
class HeavyLinesHolder : public QObject {
 public:
  using QObject::QObject;
  HeavyLines lines;
};

// The model's heavy lines; made when `make` (on the model's thread), else none until then.
HeavyLines* heavyLinesOf(const CanvasModel& model, bool make) {
  static const QString name = QStringLiteral("canvasHeavyLines");
  if (auto* found = model.findChild<QObject*>(name, Qt::FindDirectChildrenOnly))
    return &static_cast<HeavyLinesHolder*>(found)->lines;
  if (!make) return nullptr;
  auto* made = new HeavyLinesHolder(const_cast<CanvasModel*>(&model));
  made->setObjectName(name);
  return &made->lines;
}

// Draws a line as drawStroke does, a heavy one through its picture made aside.
void drawLine(const CanvasModel& model, QPainter& painter, const sheets::Stroke& stroke) {
  HeavyLines* heavy = HeavyLines::heavy(stroke) ? heavyLinesOf(model, false) : nullptr;
  if (!heavy) return drawStroke(painter, stroke, 1);
  heavy->lay(painter, model.offset(), stroke,
             [self = QPointer<CanvasModel>(const_cast<CanvasModel*>(&model))] {
               if (self) self->redrawAll();
             });
}

// The canvas keeps its own bitmap of the whole view and renders it whole only on opening and
// reloading, so its lines are drawn straight, not kept each in a bitmap of its own.
void drawInkStraight(CanvasModel& model, QPainter& painter,
                     const std::vector<const sheets::Stroke*>& strokes) {
  if (strokes.empty()) return;
  // The pencil brushes the lines ask for (see asksPencilBrush) are made together, over the pool,
  // rather than one by one.
  std::vector<PencilColour> colours;
  for (const sheets::Stroke* stroke : strokes)
    if (asksPencilBrush(*stroke))
      colours.emplace_back(stroke->color.r, stroke->color.g, stroke->color.b, stroke->color.a);
  makePencilBrushes(std::move(colours));
  heavyLinesOf(model, true);
  drawOnOneThread(painter, [&] {
    for (const sheets::Stroke* stroke : strokes) drawLine(model, painter, *stroke);
  });
}

// The picture `id` shows in: a picture's own, or a card's picture or icon.
bool showsPicture(const sheets::SheetImage& image, const sheets::Uuid& id) {
  if (!image.card) return image.id == id;
  return image.card->picture == id || image.card->icon == id;
}

// Pictures the cache lacks come from a worker while the canvas draws; each one that arrives is
// drawn into its place.
sheets::Pictures::OnScreen picturesOnScreen(CanvasModel& model, bool wholeFrame = false) {
  return sheets::Pictures::OnScreen(
      [self = QPointer<CanvasModel>(&model)](const sheets::Uuid& id) {
        if (!self) return;
        const auto& images = self->images();
        for (size_t i = 0; i < images.size(); ++i)
          if (showsPicture(images[i], id)) self->redrawBox(coveredRect(images[i]));
      },
      wholeFrame);
}

// The pictures of what the view shows, which the cache keeps however many bytes they hold; only
// asked once it holds more than its bound.
void keepShownPictures(CanvasModel& model) {
  if (sheets::Pictures::cachedBytes() <= sheets::Pictures::mostCachedBytes()) return;
  QRectF box = visibleSheetBox(model, model.zoom(), model.offset());
  std::vector<sheets::Uuid> shown;
  const auto& images = model.images();
  for (size_t i = 0; i < images.size(); ++i) {
    if (!model.drawnBox(Item::image(i)).intersects(box)) continue;
    const sheets::SheetImage& image = images[i];
    if (!image.card) {
      shown.push_back(image.id);
      continue;
    }
    if (image.card->picture) shown.push_back(*image.card->picture);
    if (image.card->icon) shown.push_back(*image.card->icon);
  }
  sheets::Pictures::keepShown(shown);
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
    drawInkStraight(model, painter, ink);
    ink.clear();
    drawThing(model, painter, item);
  }
  drawInkStraight(model, painter, ink);
}

}  // namespace

// Bitmaps a canvas keeps between frames so that a frame copies rather than redraws.
namespace frame_bitmaps {

// The line under way, drawn piece by piece as it grows, alone on a bitmap of the view.
struct LiveInk {
  QImage image;
  sheets::Stroke drawn;  // the line as far as `image` holds it
  double zoom = 0;
  QPointF offset;
  QRect box;  // the pixels outside which `image` is clear
};

// The mode ring for the look it was drawn with: only the bands along the edges it lies in, each a
// bitmap of its own, since a bitmap of the whole view held some 5 MB for a frame of 16 points.
struct Ring {
  std::array<double, 3> size{};  // width, height, scale
  std::array<bool, 5> look{};    // dropOver, a tool, reaching, hasKeyboard, smoothed
  struct Band {
    QRect pixels;  // of the view's device pixels, those its bitmap covers
    QImage image;
  };
  std::vector<Band> bands;
};

// The pad as it comes out on a clear view, for its look.
struct Pad {
  std::array<double, 3> size{};  // width, height, scale
  std::array<double, 6> look{};  // red, green, blue, alpha, shown, smoothed
  QImage image;
};

// Kept as a child of the model, so they go with it.
class Kept : public QObject {
 public:
  using QObject::QObject;
  std::optional<LiveInk> live;
  std::optional<Ring> ring;
  std::optional<Pad> pad;
};

Kept& keptFor(CanvasModel& model) {
  static const QString name = QStringLiteral("canvasFrameBitmaps");
  if (auto* found = model.findChild<QObject*>(name, Qt::FindDirectChildrenOnly))
    return *static_cast<Kept*>(found);
  auto* made = new Kept(&model);
  made->setObjectName(name);
  return *made;
}

// `view` (y up) as the device pixels of the view's bitmap that cover it.
QRect devicePixels(const CanvasModel& model, const QRectF& view) {
  double s = model.scale(), h = model.bounds().height();
  QRect pixels(QPoint(static_cast<int>(std::floor(view.left() * s)),
                      static_cast<int>(std::floor((h - view.bottom()) * s))),
               QPoint(static_cast<int>(std::ceil(view.right() * s)) - 1,
                      static_cast<int>(std::ceil((h - view.top()) * s)) - 1));
  QSize size(static_cast<int>(model.bounds().width() * s), static_cast<int>(h * s));
  return pixels & QRect(QPoint(), size);
}

QRectF viewRectOf(const CanvasModel& model, const QRectF& sheetBox) {
  return QRectF(model.offset() + sheetBox.topLeft() * model.zoom(), sheetBox.size() * model.zoom())
      .normalized();
}

QRectF pointsBox(const sheets::StrokePoints& points, size_t from) {
  double left = INFINITY, right = -INFINITY, bottom = INFINITY, top = -INFINITY;
  for (size_t i = from; i < points.size(); ++i) {
    left = std::min(left, points[i].x);
    right = std::max(right, points[i].x);
    bottom = std::min(bottom, points[i].y);
    top = std::max(top, points[i].y);
  }
  return left > right ? QRectF() : QRectF(QPointF(left, bottom), QPointF(right, top));
}

// As drawPressureInk averages the pressures for the gel pen's sheen.
double meanOf(const std::vector<double>& pressures) {
  return pressures.empty() ? 0 : std::accumulate(pressures.begin(), pressures.end(), 0.0) / pressures.size();
}

// Whether `now` is `drawn` with more points (or as many): only its last pieces differ. A filled
// shape is redrawn whole, since its fill follows every point.
bool growsFrom(const sheets::Stroke& drawn, const sheets::Stroke& now) {
  if (drawn.key != now.key || !drawn.key || drawn.tool != now.tool || !(drawn.color == now.color) ||
      drawn.size != now.size || drawn.fill || now.fill || !isDrawnAsInk(now) ||
      drawn.points.size() > now.points.size() || drawn.pressures.has_value() != now.pressures.has_value())
    return false;
  for (size_t i = 0; i < drawn.points.size(); ++i)
    if (drawn.points[i].x != now.points[i].x || drawn.points[i].y != now.points[i].y) return false;
  if (!drawn.pressures) return true;
  if (drawn.pressures->size() > now.pressures->size()) return false;
  return std::equal(drawn.pressures->begin(), drawn.pressures->end(), now.pressures->begin());
}

// Clears `pixels` of the bitmap and draws the line, if any, there as a whole drawing would.
void paintInkIn(const CanvasModel& model, QImage& image, const QRect& pixels, const sheets::Stroke* stroke) {
  if (pixels.isEmpty()) return;
  double s = model.scale();
  QPainter painter(&image);
  QRectF clip(QPointF(pixels.topLeft()) / s, QSizeF(pixels.size()) / s);
  painter.setClipRect(clip);
  painter.setCompositionMode(QPainter::CompositionMode_Source);
  painter.fillRect(clip, Qt::transparent);
  painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
  painter.setRenderHint(QPainter::Antialiasing);
  flip(painter, model.bounds().height());
  toSheet(painter, model.zoom(), model.offset());
  if (stroke) drawStroke(painter, *stroke, 1);
}

// Brings the bitmap of the line under way up to `stroke`, drawing only the pieces that changed
// while it grows; false when there is no bitmap to keep it on.
bool updateLiveInk(CanvasModel& model, const sheets::Stroke& stroke) {
  if (model.scale() <= 0) return false;
  QSize size(static_cast<int>(model.bounds().width() * model.scale()),
             static_cast<int>(model.bounds().height() * model.scale()));
  auto& kept = keptFor(model).live;
  if (!kept || kept->image.size() != size) {
    kept.reset();
    auto image = makeCacheBitmap(model);
    if (!image) return false;
    kept = LiveInk{std::move(*image), {}, 0, {}, {}};
  }
  auto& live = *kept;
  double reach = inkReach(stroke);
  QRect changed;
  if (live.zoom == model.zoom() && live.offset == model.offset() && growsFrom(live.drawn, stroke)) {
    size_t drawn = live.drawn.points.size(), now = stroke.points.size();
    bool samePressures = !stroke.pressures || live.drawn.pressures->size() == stroke.pressures->size();
    if (drawn == now && samePressures) return true;
    // The closing piece and the curve before it give way to the curves around the new points; a
    // piece of pressed ink also ends where the next begins, so one more point back changes.
    size_t back = stroke.pressures ? 3 : 2;
    // The gel pen's sheen under pressure is as wide as the mean pressure: along the whole line.
    if (stroke.tool == sheets::DrawingTool::gelPen && stroke.pressures &&
        meanOf(*live.drawn.pressures) != meanOf(*stroke.pressures))
      back = drawn;
    QRectF box = pointsBox(stroke.points, drawn >= back ? drawn - back : 0);
    changed = devicePixels(model, viewRectOf(model, box.adjusted(-reach, -reach, reach, reach)));
  } else {
    paintInkIn(model, live.image, live.box, nullptr);
    live.box = QRect();
    QRectF box = pointsBox(stroke.points, 0);
    if (!stroke.points.empty())
      changed = devicePixels(model, viewRectOf(model, box.adjusted(-reach, -reach, reach, reach)));
  }
  paintInkIn(model, live.image, changed, &stroke);
  live.box |= changed;
  live.drawn = stroke;
  live.zoom = model.zoom();
  live.offset = model.offset();
  return true;
}

// The bitmap of the line under way when it holds `stroke`, or its start, at this view.
const LiveInk* liveInkOf(CanvasModel& model, const sheets::Stroke& stroke) {
  const auto& live = keptFor(model).live;
  if (!live || live->zoom != model.zoom() || live->offset != model.offset() ||
      !growsFrom(live->drawn, stroke))
    return nullptr;
  return &*live;
}

// Lays the bitmap of the line under way over what the painter holds, as drawing the line would.
void compositeLiveInk(CanvasModel& model, QPainter& painter) {
  const auto& live = *keptFor(model).live;
  if (live.box.isEmpty()) return;
  double s = model.scale();
  painter.save();
  painter.resetTransform();
  if (live.drawn.tool == sheets::DrawingTool::highlighter)
    painter.setCompositionMode(QPainter::CompositionMode_Multiply);
  else
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
  painter.drawImage(QRectF(QPointF(live.box.topLeft()) / s, QSizeF(live.box.size()) / s), live.image,
                    live.box);
  painter.restore();
}

// The mode ring from bitmaps drawn once for its look: one for each band along the edges it lies
// in, which are all a frame copies.
void drawRing(CanvasModel& model, QPainter& painter, const QRectF& bounds) {
  if (!model.pen().tool && !model.dropOver()) return;
  if (model.scale() <= 0) return drawModeRing(model, painter, bounds);
  std::array<double, 3> size{bounds.width(), bounds.height(), model.scale()};
  bool smooth = painter.testRenderHint(QPainter::Antialiasing);
  std::array<bool, 5> look{model.dropOver(), model.pen().tool.has_value(), model.reaching(),
                           model.hasKeyboard(), smooth};
  double s = model.scale();
  auto& ring = keptFor(model).ring;
  if (!ring || ring->size != size || ring->look != look) {
    ring.reset();
    // Drawn whole, as a dashed pen's dashes fall differently on a picture of a part of it, and
    // kept only where it lies: 16 points from the edges, in whole device pixels.
    auto whole = makeCacheBitmap(model);
    if (!whole) return drawModeRing(model, painter, bounds);
    {
      QPainter into(&*whole);
      into.setRenderHint(QPainter::Antialiasing, smooth);
      drawModeRing(model, into, bounds);
    }
    int w = whole->width(), h = whole->height();
    int band = std::min({static_cast<int>(std::ceil(16 * s)), w / 2, h / 2});
    Ring made{size, look, {}};
    for (QRect pixels : {QRect(0, 0, w, band), QRect(0, h - band, w, band),
                         QRect(0, band, band, h - 2 * band), QRect(w - band, band, band, h - 2 * band)}) {
      if (pixels.isEmpty()) continue;
      QImage part = whole->copy(pixels);
      part.setDevicePixelRatio(s);
      made.bands.push_back({pixels, std::move(part)});
    }
    ring = std::move(made);
  }
  for (const Ring::Band& band : ring->bands)
    painter.drawImage(QRectF(QPointF(band.pixels.topLeft()) / s, QSizeF(band.pixels.size()) / s), band.image);
}

// The pad (y up, as drawPad draws it) under a frame that starts clear. Laid on nothing, it comes
// out the same at every frame, so it is drawn once for its look and copied where a frame repaints:
// filling it with its paper at every pointer move cost more than the line. Over a backdrop it is
// drawn as ever, since copied there its blend would round otherwise.
void drawPadOverClear(CanvasModel& model, QPainter& painter, const QRectF& bounds) {
  if (model.padShown() <= 0) return;
  auto direct = [&] {
    painter.save();
    flip(painter, bounds.height());
    drawPad(model, painter, bounds);
    painter.restore();
  };
  // While it fades, each frame has a look of its own; a view of no whole number of pixels would
  // have its copy stretched.
  double s = model.scale(), w = bounds.width() * s, h = bounds.height() * s;
  if (s <= 0 || model.padFade() || w != std::floor(w) || h != std::floor(h)) return direct();
  auto c = look::PadStyle::current.colour.value_or(look::washi);
  bool smooth = painter.testRenderHint(QPainter::Antialiasing);
  std::array<double, 3> size{bounds.width(), bounds.height(), model.scale()};
  std::array<double, 6> look{c.r, c.g, c.b, c.a, model.padShown(), smooth ? 1.0 : 0.0};
  auto& pad = keptFor(model).pad;
  if (!pad || pad->size != size || pad->look != look) {
    pad.reset();
    auto image = makeCacheBitmap(model);
    if (!image) return direct();
    {
      QPainter into(&*image);
      into.setRenderHint(QPainter::Antialiasing, smooth);
      flip(into, bounds.height());
      drawPad(model, into, bounds);
    }
    pad = Pad{size, look, std::move(*image)};
  }
  painter.save();
  painter.resetTransform();
  painter.drawImage(QRectF(QPointF(), bounds.size()), pad->image, QRectF(0, 0, w, h));
  painter.restore();
}

// Moves the picture by whole pixels within its own rows, so no second bitmap is needed; what it
// uncovers keeps old pixels for the caller to repaint.
void scrollPixels(QImage& image, int dx, int dy) {
  int w = image.width(), h = image.height();
  if (std::abs(dx) >= w || std::abs(dy) >= h || (dx == 0 && dy == 0)) return;
  qsizetype stride = image.bytesPerLine();
  size_t length = static_cast<size_t>(w - std::abs(dx)) * 4;
  uchar* bits = image.bits();
  auto move = [&](int y) {
    std::memmove(bits + y * stride + std::max(dx, 0) * 4, bits + (y - dy) * stride + std::max(-dx, 0) * 4,
                 length);
  };
  // Rows are taken before they are overwritten.
  if (dy > 0)
    for (int y = h - 1; y >= dy; --y) move(y);
  else
    for (int y = 0; y < h + dy; ++y) move(y);
}

}  // namespace frame_bitmaps

namespace {}  // namespace

std::optional<QImage> makeCacheBitmap(const CanvasModel& model) {
  if (model.scale() <= 0) return std::nullopt;
  return makeBitmap(model.bounds().width(), model.bounds().height(), model.scale());
}

void drawThing(const CanvasModel& model, QPainter& painter, const Item& item) {
  if (item.isImage()) {
    if (item.index < model.images().size()) drawImage(painter, model.images()[item.index]);
  } else if (item.index < model.strokes().size()) {
    drawLine(model, painter, model.strokes()[item.index]);
  }
}

void renderCache(CanvasModel& model, QPainter& painter, bool clearFirst, const QRectF& sheetBox) {
  painter.save();
  flip(painter, model.bounds().height());
  if (clearFirst) {
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(QRectF(QPointF(), model.bounds()), Qt::transparent);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
  }
  toSheet(painter, model.zoom(), model.offset());
  walk(model, painter, model.sortByDepth(), sheetBox);
  painter.restore();
}

void paintCacheRegion(CanvasModel& model, QPainter& painter, const QRectF& viewRect,
                      const std::vector<Item>* order, const QRectF& sheetBox) {
  painter.save();
  flip(painter, model.bounds().height());
  painter.setClipRect(viewRect);
  painter.setCompositionMode(QPainter::CompositionMode_Source);
  painter.fillRect(viewRect, Qt::transparent);
  painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
  toSheet(painter, model.zoom(), model.offset());
  if (order)
    walk(model, painter, *order, sheetBox);
  else
    walk(model, painter, model.sortByDepth(), sheetBox);
  painter.restore();
}

std::optional<QRectF> repaintCache(CanvasModel& model, const QRectF& sheetBox,
                                   const std::vector<Item>* order) {
  if (!model.renderCache().cache) return std::nullopt;
  model.renderCache().underway.reset();
  QRectF view(model.offset() + sheetBox.topLeft() * model.zoom(), sheetBox.size() * model.zoom());
  view = view.normalized().adjusted(-2, -2, 2, 2);
  view = QRectF(QPointF(std::floor(view.left()), std::floor(view.top())),
                QPointF(std::ceil(view.right()), std::ceil(view.bottom())));
  view = view.intersected(QRectF(QPointF(), model.bounds()));
  if (view.isEmpty()) return std::nullopt;
  double m = 2 / model.zoom();
  auto pictures = picturesOnScreen(model);
  QPainter painter(&*model.renderCache().cache);
  painter.setRenderHint(QPainter::Antialiasing);
  paintCacheRegion(model, painter, view, order, sheetBox.adjusted(-m, -m, m, m));
  return view;
}

void paintOnCache(const CanvasModel& model, QImage& bitmap, const std::function<void(QPainter&)>& step) {
  auto pictures = picturesOnScreen(const_cast<CanvasModel&>(model));
  QPainter painter(&bitmap);
  painter.setRenderHint(QPainter::Antialiasing);
  flip(painter, model.bounds().height());
  toSheet(painter, model.zoom(), model.offset());
  step(painter);
}

void continueUnderway(CanvasModel& model) {
  if (!model.renderCache().underway) {
    if (model.renderCache().underwayFor == model.zoom()) return;
    auto picture = makeCacheBitmap(model);
    if (!picture) return;
    double z = std::max(0.1, model.renderCache().zoomingOut ? model.zoom() * 0.75 : model.zoom());
    QPointF centre(model.bounds().width() / 2, model.bounds().height() / 2);
    QPointF c = (centre - model.offset()) / model.zoom();
    QPointF o = centre - c * z;
    QRectF box = visibleSheetBox(model, z, o);
    std::vector<Item> things;
    for (const Item& item : model.sortByDepth())
      if (!model.isExcluded(item) && model.drawnBox(item).intersects(box)) things.push_back(item);
    model.renderCache().underway = Underway{std::move(*picture), z, o, std::move(things), 0, 0};
    model.renderCache().underwayFor = model.zoom();
  }
  Underway& u = *model.renderCache().underway;
  heavyLinesOf(model, true);
  double realZoom = model.zoom();
  QPointF realOffset = model.offset();
  model.placeZoom(u.zoom);
  model.placeOffset(u.offset);
  double t0 = seconds();
  {
    QPainter painter(&u.picture);
    painter.setRenderHint(QPainter::Antialiasing);
    flip(painter, model.bounds().height());
    toSheet(painter, u.zoom, u.offset);
    // At least one thing per step, however long it takes; runs of ink on one thread.
    auto spent = [&] { return seconds() - t0 >= model.renderCache().zoomRedrawBudget * 0.5; };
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
  model.placeZoom(realZoom);
  model.placeOffset(realOffset);
  u.spent += seconds() - t0;
  if (u.next < u.things.size()) {
    QMetaObject::invokeMethod(&model, &CanvasModel::display, Qt::QueuedConnection);
    return;
  }
  model.renderCache().cache = std::move(u.picture);
  model.renderCache().cacheZoom = u.zoom;
  model.renderCache().cacheOffset = u.offset;
  model.renderCache().redrawCost = u.spent;
  model.renderCache().underway.reset();
}

void shiftCache(CanvasModel& model) {
  if (!model.renderCache().cache || model.renderCache().cacheZoom != model.zoom() || model.scale() <= 0)
    return;
  double s = model.scale();
  QPointF d((std::round((model.offset().x() - model.renderCache().cacheOffset.x()) * s)) / s,
            (std::round((model.offset().y() - model.renderCache().cacheOffset.y()) * s)) / s);
  if (d.isNull()) return;
  QRectF bounds(QPointF(), model.bounds());
  QRectF moved = bounds.translated(d);
  QRectF valid = moved.intersected(bounds);
  // The bitmap's rows run down the view: a pan up of d.y moves its picture down by d.y.
  frame_bitmaps::scrollPixels(*model.renderCache().cache, static_cast<int>(std::lround(d.x() * s)),
                              static_cast<int>(std::lround(-d.y() * s)));
  model.renderCache().spare.reset();
  QPointF remembered = model.offset();
  model.placeOffset(model.renderCache().cacheOffset = model.renderCache().cacheOffset + d);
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
    if (!strip.isEmpty()) repaintCache(model, viewToSheet(strip, model.zoom(), model.offset()), &order);
  model.placeOffset(remembered);
}

double inkReach(const sheets::Stroke& stroke) {
  double width = stroke.size.value_or(1) * widthFactor(stroke.tool);
  if (stroke.pressures && !stroke.pressures->empty())
    width *= std::max(1.0, *std::max_element(stroke.pressures->begin(), stroke.pressures->end()));
  // Round caps and joins reach half the width, and the outline made of curves strays a little past
  // it; the highlighter's square caps reach half the width along the line and across it, so their
  // corners 0.71 of it. The gel pen's sheen sits aside by under a point. Pressed ink, laid piece by
  // piece through a layer of its own, keeps the wider reach: a pressed line under way redrawn only
  // this near came out unlike the whole line.
  bool square = stroke.tool == sheets::DrawingTool::highlighter;
  bool plainPencil = stroke.tool == sheets::DrawingTool::pencil && !stroke.pressures;
  return width * (square || stroke.pressures ? 0.75 : 0.5) + (plainPencil ? 1 : 2);
}

void displayLiveInkTail(CanvasModel& model) {
  const auto* ink = model.gestureAs<InkGesture>();
  if (!ink || ink->stroke.points.empty()) return model.display();
  // A new point bends the piece before it and replaces the closing one (see updateLiveInk).
  const auto& points = ink->stroke.points;
  const sheets::Stroke& line = ink->stroke;
  size_t back = !line.pressures ? 3 : line.tool == sheets::DrawingTool::gelPen ? points.size() : 4;
  QRectF box = frame_bitmaps::pointsBox(points, points.size() >= back ? points.size() - back : 0);
  double reach = inkReach(line) + 1;
  model.displayIn(frame_bitmaps::viewRectOf(model, box.adjusted(-reach, -reach, reach, reach)));
}

void drawLiveInk(CanvasModel& model, QPainter& painter, const sheets::Stroke& stroke) {
  if (frame_bitmaps::updateLiveInk(model, stroke))
    frame_bitmaps::compositeLiveInk(model, painter);
  else
    drawStroke(painter, stroke, 1);
}

bool copyLiveInk(CanvasModel& model, QPainter& painter, const sheets::Stroke& stroke) {
  if (!frame_bitmaps::liveInkOf(model, stroke) || !frame_bitmaps::updateLiveInk(model, stroke)) return false;
  frame_bitmaps::compositeLiveInk(model, painter);
  return true;
}

void drawCanvas(CanvasModel& model, QPainter& painter, const QRectF& /*dirty*/, bool overClear) {
  // The pad and the dot grid are drawn by their own work; the cache never holds them.
  QRectF bounds(QPointF(), model.bounds());
  {
    auto pictures = picturesOnScreen(model, !model.renderCache().cache);
    if (!model.renderCache().cache ||
        (model.renderCache().cacheZoom != model.zoom() &&
         model.renderCache().redrawCost <= model.renderCache().zoomRedrawBudget)) {
      std::optional<QImage> target;
      bool existing = model.renderCache().cache.has_value();
      if (model.scale() > 0)
        target = existing ? std::move(model.renderCache().cache) : makeCacheBitmap(model);
      if (target) {
        double t0 = seconds();
        {
          QPainter into(&*target);
          into.setRenderHint(QPainter::Antialiasing);
          renderCache(model, into, existing, visibleSheetBox(model, model.zoom(), model.offset()));
        }
        model.renderCache().redrawCost = seconds() - t0;
        model.renderCache().cache = std::move(target);
        model.renderCache().cacheZoom = model.zoom();
        model.renderCache().cacheOffset = model.offset();
        model.renderCache().underway.reset();
      }
    } else if (model.renderCache().cacheZoom != model.zoom()) {
      continueUnderway(model);
    }
    shiftCache(model);
  }
  keepShownPictures(model);

  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  if (overClear) {
    frame_bitmaps::drawPadOverClear(model, painter, bounds);
  } else {
    painter.save();
    flip(painter, bounds.height());
    drawPad(model, painter, bounds);
    painter.restore();
  }
  if (model.dotGrid()) {
    painter.save();
    flip(painter, bounds.height());
    drawDotGrid(model, painter, bounds, model.scale());
    painter.restore();
  }
  if (model.renderCache().cache) {
    double k = model.zoom() / model.renderCache().cacheZoom;
    QPointF origin = model.offset() - model.renderCache().cacheOffset * k;
    QSizeF size(bounds.width() * k, bounds.height() * k);
    // In y-down widget space the stretched copy's top edge is at height − (origin.y + size.h).
    painter.drawImage(
        QRectF(origin.x(), bounds.height() - origin.y() - size.height(), size.width(), size.height()),
        *model.renderCache().cache);
  }
  flip(painter, bounds.height());
  toSheet(painter, model.zoom(), model.offset());
  const auto& strokes = model.strokes();
  // A picture being moved or resized (with what lies above it over it), a line or a shape under way.
  model.drawGesture(painter, CanvasModel::Feedback::below);
  if (!model.downloads().empty()) {
    double now = model.now();
    for (const auto& download : model.downloads()) {
      auto card = std::find_if(model.images().begin(), model.images().end(),
                               [&](const sheets::SheetImage& image) { return image.id == download.first; });
      if (card != model.images().end())
        cards::CardArt::drawProgress(painter, download.second, qrect(card->frame), now);
    }
  }
  // Picked letters lie under typed words, and over a note's or an area's paper.
  bool onPaper = true;
  if (model.typing() && model.typing()->kind == Typing::Kind::text &&
      model.typing()->index < strokes.size()) {
    sheets::Stroke typed = strokes[model.typing()->index];
    onPaper = typed.note || typed.area;
    if (onPaper)
      typed.angle = 0;
    else
      drawTypingMarks(model, painter, true, false);
    drawStroke(painter, typed, 1);
  }
  drawTypingMarks(model, painter, onPaper);
  drawSelection(model, painter);
  model.drawGesture(painter, CanvasModel::Feedback::above);
  if (model.hoverBox())
    painter.strokePath(
        [&] {
          QPainterPath p;
          p.addRect(*model.hoverBox());
          return p;
        }(),
        QPen(QColor::fromRgbF(0.24f, 0.2f, 0.18f, 0.45f), 1.2 / model.zoom()));
  drawLanded(model, painter);
  model.drawPinsAndThreads(painter);
  drawVisitorMarks(painter, model.visitorNotes(), model.readingVisitorNote(), 1 / model.zoom());
  model.drawGesture(painter, CanvasModel::Feedback::over);
  painter.restore();
  frame_bitmaps::drawRing(model, painter, bounds);
}

void dropRestingBitmaps(CanvasModel& model) {
  auto& kept = frame_bitmaps::keptFor(model);
  kept.live.reset();
  kept.pad.reset();
}

void dropDrawings(CanvasModel& model) {
  model.renderCache().cache.reset();
  model.renderCache().spare.reset();
  model.renderCache().underway.reset();
  model.renderCache().dotTileCache.reset();
  auto& kept = frame_bitmaps::keptFor(model);
  kept.live.reset();
  kept.ring.reset();
  kept.pad.reset();
  dropKeptLayers();
  dropSmoothBoxes();
}

}  // namespace canvas

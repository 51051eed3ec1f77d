/*
 * Builds mouse cursors from the tool art and reads back the cursor the X server is showing. Art is
 * painted in points on a transparent image scaled by the screen's ratio, then wrapped in a QCursor
 * with its hot spot. Finished cursors are kept: the tools' in one map keyed by tool, colour and
 * ratio, the others in a map by ratio for each kind. These static maps have no locking, so they
 * belong to the GUI thread.
 */
#include "app/look/ToolCursors.h"

#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "app/look/ToolArt.h"

namespace look {
namespace {

// The map is never deleted, so no QCursor is destroyed during static destruction, when the
// application object may already be gone.
std::map<std::string, QCursor>& cache() {
  static auto* cursors = new std::map<std::string, QCursor>;
  return *cursors;
}

// An invalid colour shares the key of opaque black. std::to_string keeps six decimals, so colours
// or ratios that differ by less can share an entry. The colour counts even for the pencil, whose
// picture ignores it.
std::string keyOf(shell::DrawingTool tool, const QColor& colour, double ratio) {
  QColor c = colour.isValid() ? colour.toRgb() : QColor(Qt::black);
  return std::string(shell::rawValue(tool)) + "-" + std::to_string(c.redF()) + "," +
         std::to_string(c.greenF()) + "," + std::to_string(c.blueF()) + "," + std::to_string(c.alphaF()) +
         "@" + std::to_string(ratio);
}

// A screen reports no ratio before it is known; a cursor is then drawn a pixel a point.
double usable(double ratio) { return std::isfinite(ratio) && ratio > 0 ? ratio : 1; }

// `points` drawn by `draw` (y down, in points) at `ratio` pixels a point.
QImage picture(QSizeF points, double ratio, const std::function<void(QPainter&)>& draw) {
  ratio = usable(ratio);
  QImage image(int(std::lround(points.width() * ratio)), int(std::lround(points.height() * ratio)),
               QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  p.scale(ratio, ratio);
  draw(p);
  p.end();
  // The ratio is set only after painting: a painter opened on an image that already had it would
  // scale by itself, and p.scale would then apply twice.
  image.setDevicePixelRatio(ratio);
  return image;
}

// The translations centre the art in the frame so that it turns about its own middle. A turn of
// 225 degrees is clockwise on screen and swings an upward tip to the lower left.
QImage render(QSizeF frame, QSizeF artSize, bool turned, double ratio,
              const std::function<void(QPainter&)>& draw) {
  return picture(frame, ratio, [&](QPainter& p) {
    p.translate(frame.width() / 2, frame.height() / 2);
    if (turned) p.rotate(225);
    p.translate(-artSize.width() / 2, -artSize.height() / 2);
    draw(p);
  });
}

QCursor cursorOf(const QImage& image, QPointF hot) {
  QPixmap pixmap = QPixmap::fromImage(image);
  pixmap.setDevicePixelRatio(image.devicePixelRatio());
  const double ratio = image.devicePixelRatio();
  return QCursor(pixmap, int(std::lround(hot.x() * ratio)), int(std::lround(hot.y() * ratio)));
}

// One cursor for each screen scale, made on first use.
const QCursor& madeOnce(std::map<double, QCursor>& made, double ratio,
                        const std::function<QCursor(double)>& make) {
  // Ratios of zero, below zero or not finite all become 1 before the lookup; a NaN key would break
  // the map's ordering. The returned reference stays good because std::map does not move its
  // entries on insertion.
  ratio = usable(ratio);
  auto it = made.find(ratio);
  if (it == made.end()) it = made.emplace(ratio, make(ratio)).first;
  return it->second;
}

}  // namespace

QCursor drawnCursor(QSizeF points, QPointF hot, double ratio, const std::function<void(QPainter&)>& draw) {
  return cursorOf(picture(points, ratio, draw), hot);
}

std::optional<CursorPicture> toolCursorPicture(shell::DrawingTool tool, const QColor& colour, double ratio) {
  using T = shell::DrawingTool;
  const QSizeF turned(44, 44);
  switch (tool) {
    case T::pencil:
      return CursorPicture{
          render(turned, art::kMechPencil, true, ratio, [](QPainter& p) { art::mechPencil(p); }),
          {6.5, 37.5}};
    case T::eraser:
      return CursorPicture{
          render({36, 36}, art::kSchoolEraser, false, ratio, [](QPainter& p) { art::schoolEraser(p); }),
          {18, 18}};
    case T::gelPen:
      // The hot spot follows from the turn: the pen's tip is 22.5 above the art's centre, so it
      // lands about 15.9 left of and 15.9 below the frame's centre (22, 22), near (6.1, 37.9).
      return CursorPicture{
          render(turned, art::kGelPen, true, ratio, [&](QPainter& p) { art::gelPen(p, colour); }),
          {6.2, 37.8}};
    case T::highlighter:
      return CursorPicture{
          render(turned, art::kHighlighter, true, ratio, [&](QPainter& p) { art::highlighter(p, colour); }),
          {8, 36}};
    case T::lasso:
      return CursorPicture{
          render(turned, art::kTweezers, true, ratio,
                 [](QPainter& p) { art::tweezers(p, Qt::black, QColor::fromRgbF(0.85f, 0.85f, 0.85f)); }),
          {7.5, 36.5}};
    case T::stencil:
    case T::sticker:
    case T::pin:
      return std::nullopt;
  }
  return std::nullopt;
}

QCursor toolCursor(shell::DrawingTool tool, const QColor& colour, double ratio) {
  // Settled before the key is made, so that all unusable ratios share the entry for 1.
  ratio = usable(ratio);
  auto key = keyOf(tool, colour, ratio);
  if (auto it = cache().find(key); it != cache().end()) return it->second;
  auto picture = toolCursorPicture(tool, colour, ratio);
  // Tools without a picture, the stencil, sticker and pin, get the cross. It is returned before
  // the cache is touched, so it does not add to toolCursorCount.
  if (!picture || picture->image.isNull()) return QCursor(Qt::CrossCursor);
  QCursor cursor = cursorOf(picture->image, picture->hotSpot);
  cache().emplace(key, cursor);
  return cursor;
}

size_t toolCursorCount() { return cache().size(); }

namespace {

// The pin's cursors: a small cross whose centre is the hot spot, and a pin head below right of it
// carrying `mark` (y down, in points).
const QCursor& pinHeadCursor(std::map<double, QCursor>& made, double ratio, const QPainterPath& mark) {
  return madeOnce(made, ratio, [&mark](double r) {
    return drawnCursor({30, 30}, {11, 11}, r, [&mark](QPainter& p) {
      QPainterPath cross({3, 11});
      cross.lineTo(19, 11);
      cross.moveTo(11, 3);
      cross.lineTo(11, 19);
      // A white stroke of 3 under a black one of 1 leaves a white rim, which keeps the cross
      // visible on dark ground.
      p.strokePath(cross, QPen(Qt::white, 3));
      p.strokePath(cross, QPen(Qt::black, 1));
      QPainterPath head;
      head.addEllipse(QRectF(15, 15, 14, 14));
      p.fillPath(head, QColor::fromRgbF(0.86f, 0.2f, 0.17f));
      p.strokePath(head, QPen(Qt::white, 1.5));
      p.fillPath(mark, Qt::white);
    });
  });
}

}  // namespace

const QCursor& pinCursor(double ratio) {
  static auto* made = new std::map<double, QCursor>;
  QPainterPath glint;
  glint.addRoundedRect(QRectF(18.5, 21, 7, 2), 1, 1);
  return pinHeadCursor(*made, ratio, glint);
}

const QCursor& takeOutCursor(double ratio) {
  static auto* made = new std::map<double, QCursor>;
  QPainterPath minus;
  minus.addRect(QRectF(18, 21, 8, 2));
  return pinHeadCursor(*made, ratio, minus);
}

const QCursor& pausedToolCursor(double ratio) {
  static auto* made = new std::map<double, QCursor>;
  return madeOnce(*made, ratio, [](double r) {
    const QCursor system(Qt::ArrowCursor);
    QPixmap arrow = system.pixmap();
    // The fallback size holds the arrow polygon drawn below, which reaches (11, 19). The picture
    // grows by 12 and 6 to make room for the badge: 12 × 19 becomes 24 × 25.
    QSizeF a = arrow.isNull() ? QSizeF(12, 19) : arrow.deviceIndependentSize();
    double W = a.width() + 12, H = a.height() + 6;
    return drawnCursor({W, H}, system.hotSpot(), r, [&](QPainter& p) {
      if (!arrow.isNull()) {
        p.drawPixmap(QRectF(QPointF(0, 0), a), arrow, QRectF(arrow.rect()));
      } else {
        // On X the arrow is the server's, with no picture here: a plain arrow of the usual shape
        // stands in.
        QPainterPath tip;
        tip.addPolygon(QPolygonF({{0, 0}, {0, 16}, {4, 12}, {7, 19}, {9, 18}, {6, 11}, {11, 11}}));
        tip.closeSubpath();
        p.fillPath(tip, Qt::black);
        p.strokePath(tip, QPen(Qt::white, 1));
      }
      // The badge, drawn y up from the bottom-left.
      p.translate(0, H);
      // After the flip a height y stands at H - y from the top. With W = 24 and H = 25, the badge
      // spans 9 to 23 across and 10 to 24 down.
      p.scale(1, -1);
      QPainterPath badge;
      badge.addEllipse(QRectF(W - 15, 1, 14, 14));
      p.fillPath(badge, QColor::fromRgbF(0.35f, 0.35f, 0.35f));
      p.strokePath(badge, QPen(Qt::white, 1.5));
      // The bars cover W - 10.5 to W - 8.5 and W - 7.5 to W - 5.5, evenly about the badge's centre
      // at W - 8.
      for (double x : {W - 10.5, W - 7.5}) {
        QPainterPath bar;
        bar.addRoundedRect(QRectF(x, 5, 2, 6), 0.5, 0.5);
        p.fillPath(bar, Qt::white);
      }
    });
  });
}

std::optional<ShownCursor> cursorOnScreen() {
  auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  if (!x11 || QGuiApplication::platformName() != QLatin1String("xcb") || !x11->connection())
    return std::nullopt;
  xcb_connection_t* connection = x11->connection();
  // The extension answers a client only once it has said which version it speaks.
  std::free(xcb_xfixes_query_version_reply(connection, xcb_xfixes_query_version(connection, 4, 0), nullptr));
  xcb_xfixes_get_cursor_image_reply_t* reply =
      xcb_xfixes_get_cursor_image_reply(connection, xcb_xfixes_get_cursor_image(connection), nullptr);
  if (!reply) return std::nullopt;
  const int width = reply->width, height = reply->height;
  // XFixes delivers 32-bit ARGB pixels with premultiplied alpha, hence this format; the caller
  // receives the image converted to plain ARGB32.
  QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
  const uint32_t* pixels = xcb_xfixes_get_cursor_image_cursor_image(reply);
  // The pixel count is checked first so that the copy cannot read past the end of the reply.
  if (!image.isNull() && xcb_xfixes_get_cursor_image_cursor_image_length(reply) >= width * height)
    for (int y = 0; y < height; ++y)
      std::memcpy(image.scanLine(y), pixels + size_t(y) * size_t(width), size_t(width) * 4);
  ShownCursor shown{image.convertToFormat(QImage::Format_ARGB32), QPoint(reply->xhot, reply->yhot),
                    reply->cursor_serial};
  // `pixels` points into the reply and the hot spot and serial are read from it, so it can be
  // freed only once `shown` is filled. xcb replies are allocated with malloc and are the caller's
  // to free.
  std::free(reply);
  return shown;
}

}  // namespace look

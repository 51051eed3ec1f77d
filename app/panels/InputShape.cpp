#include "app/panels/InputShape.h"

#include <xcb/shape.h>
#include <xcb/xcb.h>

#include <QEvent>
#include <QGuiApplication>
#include <QImage>
#include <QPointer>
#include <QRect>
#include <QTimer>
#include <QVariant>
#include <QWidget>
#include <QWindow>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace look {

namespace {

// Qt's own X connection, when the window has a native handle on X.
xcb_connection_t* connectionFor(QWidget& window) {
  auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  if (!x11 || !window.windowHandle() || !window.testAttribute(Qt::WA_WState_Created)) return nullptr;
  // The offscreen platform answers as X too, with no connection.
  if (QGuiApplication::platformName() != QLatin1String("xcb")) return nullptr;
  return x11->connection();
}

// The window's property while it is out of sight.
constexpr const char* kOutOfSight = "vovaOutOfSight";

// Antialiased fringes and glows fainter than this would show as dark rims over black.
constexpr int kShownAlpha = 24;

}  // namespace

std::vector<QRect> drawnRuns(const QImage& drawn) {
  QImage image = drawn.format() == QImage::Format_ARGB32_Premultiplied
                     ? drawn
                     : drawn.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  std::vector<QRect> runs;
  size_t band = 0;  // where the band above this row starts
  for (int y = 0; y < image.height(); ++y) {
    const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
    size_t start = runs.size();
    for (int x = 0; x < image.width();) {
      if (qAlpha(row[x]) <= kShownAlpha) {
        ++x;
        continue;
      }
      int from = x;
      while (x < image.width() && qAlpha(row[x]) > kShownAlpha) ++x;
      runs.emplace_back(from, y, x - from, 1);
    }
    // A row with the same runs as the band above it makes that band taller, which keeps the
    // shape of a filled area to a few rectangles.
    size_t count = runs.size() - start;
    bool same = count > 0 && start - band == count && runs[band].bottom() == y - 1;
    for (size_t i = 0; same && i < count; ++i)
      same = runs[band + i].left() == runs[start + i].left() &&
             runs[band + i].width() == runs[start + i].width();
    if (same) {
      for (size_t i = 0; i < count; ++i) runs[band + i].setBottom(y);
      runs.resize(start);
    } else {
      band = start;
    }
  }
  return runs;
}

namespace {

// The window's bounding shape as these rectangles, device pixels, whether or not it is out of sight.
void shapeNow(QWidget& window, const std::vector<QRect>& runs) {
  xcb_connection_t* connection = connectionFor(window);
  // Its native window may be going: asking for its id then would make it again.
  auto id = static_cast<xcb_window_t>(window.internalWinId());
  if (!connection || !id) return;
  std::vector<xcb_rectangle_t> rects;
  for (const QRect& r : runs)
    rects.push_back({static_cast<int16_t>(r.x()), static_cast<int16_t>(r.y()),
                     static_cast<uint16_t>(r.width()), static_cast<uint16_t>(r.height())});
  xcb_shape_rectangles(connection, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING, XCB_CLIP_ORDERING_YX_BANDED, id,
                       0, 0, static_cast<uint32_t>(rects.size()), rects.data());
  xcb_flush(connection);
}

void setShapeRuns(QWidget& window, const std::vector<QRect>& runs) {
  if (!window.property(kOutOfSight).toBool()) shapeNow(window, runs);
}

constexpr const char* kKeeperName = "look::OutOfSightKeeper";

// A native window made while its window is out of sight (shown for the first time, or made again
// after a change of flags) would show whole, unshaped: it is shaped to nothing before it is mapped.
class OutOfSightKeeper : public QObject {
 public:
  explicit OutOfSightKeeper(QWidget& window) : QObject(&window), window_(window) {
    setObjectName(QLatin1String(kKeeperName));
    window.installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::WinIdChange && outOfSight(window_)) shapeNow(window_, {});
    return false;
  }

 private:
  QWidget& window_;
};

}  // namespace

void setDrawnShape(QWidget& window, const QImage& drawn) { setShapeRuns(window, drawnRuns(drawn)); }

void setOutOfSight(QWidget& window, bool out) {
  if (out && !window.findChild<OutOfSightKeeper*>(QLatin1String(kKeeperName), Qt::FindDirectChildrenOnly))
    new OutOfSightKeeper(window);
  window.setProperty(kOutOfSight, out);
  if (out) shapeNow(window, {});
}

bool outOfSight(const QWidget& window) { return window.property(kOutOfSight).toBool(); }

namespace {

std::vector<QRect> kindOnScreen(QWidget& window, xcb_shape_kind_t kind) {
  xcb_connection_t* connection = connectionFor(window);
  auto id = static_cast<xcb_window_t>(window.internalWinId());
  if (!connection || !id) return {};
  auto* reply =
      xcb_shape_get_rectangles_reply(connection, xcb_shape_get_rectangles(connection, id, kind), nullptr);
  if (!reply) return {};
  std::vector<QRect> shape;
  const xcb_rectangle_t* rects = xcb_shape_get_rectangles_rectangles(reply);
  for (int i = 0; i < xcb_shape_get_rectangles_rectangles_length(reply); ++i)
    shape.emplace_back(rects[i].x, rects[i].y, rects[i].width, rects[i].height);
  free(reply);
  return shape;
}

}  // namespace

std::vector<QRect> shapeOnScreen(QWidget& window) { return kindOnScreen(window, XCB_SHAPE_SK_BOUNDING); }

std::vector<QRect> inputOnScreen(QWidget& window) { return kindOnScreen(window, XCB_SHAPE_SK_INPUT); }

bool stackedAbove(QWidget& window, QWidget& other) {
  xcb_connection_t* connection = connectionFor(window);
  if (!connection || !connectionFor(other)) return false;
  xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
  auto* tree = xcb_query_tree_reply(connection, xcb_query_tree(connection, root), nullptr);
  if (!tree) return false;
  const xcb_window_t* children = xcb_query_tree_children(tree);
  int above = -1, below = -1;  // the children go bottom to top
  for (int i = 0; i < xcb_query_tree_children_length(tree); ++i) {
    if (children[i] == static_cast<xcb_window_t>(window.winId())) above = i;
    if (children[i] == static_cast<xcb_window_t>(other.winId())) below = i;
  }
  free(tree);
  return above >= 0 && below >= 0 && above > below;
}

void clearDrawnShape(QWidget& window) {
  xcb_connection_t* connection = connectionFor(window);
  if (!connection || window.property(kOutOfSight).toBool()) return;
  xcb_shape_mask(connection, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING,
                 static_cast<xcb_window_t>(window.winId()), 0, 0, XCB_NONE);
  xcb_flush(connection);
}

void setInputDisc(QWidget& window, QPointF centre, double radius) {
  xcb_connection_t* connection = connectionFor(window);
  if (!connection) return;
  double ratio = window.devicePixelRatioF();
  double cx = centre.x() * ratio, cy = centre.y() * ratio, r = radius * ratio;
  // The disc as a stack of one-pixel rows.
  std::vector<xcb_rectangle_t> rows;
  for (int y = static_cast<int>(std::floor(cy - r)); y < static_cast<int>(std::ceil(cy + r)); ++y) {
    double dy = y + 0.5 - cy, half = r * r - dy * dy;
    if (half <= 0) continue;
    double w = std::sqrt(half);
    auto x0 = static_cast<int16_t>(std::lround(cx - w)), x1 = static_cast<int16_t>(std::lround(cx + w));
    rows.push_back({x0, static_cast<int16_t>(y), static_cast<uint16_t>(std::max(0, x1 - x0)), 1});
  }
  xcb_shape_rectangles(connection, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_INPUT, XCB_CLIP_ORDERING_UNSORTED,
                       static_cast<xcb_window_t>(window.winId()), 0, 0, static_cast<uint32_t>(rows.size()),
                       rows.data());
  xcb_flush(connection);
}

void setInputRect(QWidget& window, const QRectF& rect) {
  xcb_connection_t* connection = connectionFor(window);
  if (!connection) return;
  double ratio = window.devicePixelRatioF();
  auto x0 = static_cast<int>(std::floor(rect.left() * ratio)),
       y0 = static_cast<int>(std::floor(rect.top() * ratio));
  auto x1 = static_cast<int>(std::ceil(rect.right() * ratio)),
       y1 = static_cast<int>(std::ceil(rect.bottom() * ratio));
  xcb_rectangle_t shown{static_cast<int16_t>(x0), static_cast<int16_t>(y0),
                        static_cast<uint16_t>(std::max(0, x1 - x0)),
                        static_cast<uint16_t>(std::max(0, y1 - y0))};
  xcb_shape_rectangles(connection, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_INPUT, XCB_CLIP_ORDERING_UNSORTED,
                       static_cast<xcb_window_t>(window.winId()), 0, 0, shown.width && shown.height ? 1 : 0,
                       &shown);
  xcb_flush(connection);
}

namespace {

constexpr const char* kFollowerName = "look::DrawnShapeFollower";

// Watches the window's paintings and, once they are done, draws it aside to shape it.
class DrawnShapeFollower : public QObject {
 public:
  explicit DrawnShapeFollower(QWidget& window) : QObject(&window), window_(window) {
    setObjectName(QLatin1String(kFollowerName));
    window.installEventFilter(this);
  }

  void setOn(bool on) {
    if (on_ == on && !on) return;
    on_ = on;
    runs_.clear();
    if (on)
      follow();
    else
      clearDrawnShape(window_);
  }
  bool on() const { return on_; }

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (!on_ || drawing_) return false;
    switch (event->type()) {
      case QEvent::WinIdChange:
        // A new native window has no shape: it would show whole, black where it draws nothing,
        // until its first drawing is shaped. It shows nothing until then.
        runs_.clear();
        setShapeRuns(window_, {});
        follow();
        break;
      case QEvent::Paint:
      case QEvent::Resize:
      case QEvent::Show:
        follow();
        break;
      default:
        break;
    }
    return false;
  }

 private:
  // Coalesced: a painting of the window and its children is one change of shape.
  void follow() {
    if (pending_) return;
    pending_ = true;
    QTimer::singleShot(0, this, [this] {
      pending_ = false;
      if (on_ && window_.isVisible()) shape();
    });
  }

  void shape() {
    qreal ratio = window_.devicePixelRatioF();
    QImage drawn(window_.size() * ratio, QImage::Format_ARGB32_Premultiplied);
    drawn.setDevicePixelRatio(ratio);
    drawn.fill(Qt::transparent);
    drawing_ = true;
    window_.render(&drawn, QPoint(), QRegion(), QWidget::DrawChildren);
    drawing_ = false;
    auto runs = drawnRuns(drawn);
    if (runs == runs_) return;
    runs_ = std::move(runs);
    setShapeRuns(window_, runs_);
  }

  QWidget& window_;
  bool on_ = false;
  bool pending_ = false;
  bool drawing_ = false;
  std::vector<QRect> runs_;  // the shape set last
};

DrawnShapeFollower* followerOf(const QWidget& window) {
  return window.findChild<DrawnShapeFollower*>(QLatin1String(kFollowerName), Qt::FindDirectChildrenOnly);
}

}  // namespace

void followDrawnShape(QWidget& window, bool on) {
  auto* follower = followerOf(window);
  if (!follower) {
    if (!on) return;
    follower = new DrawnShapeFollower(window);
  }
  follower->setOn(on);
}

bool followsDrawnShape(const QWidget& window) {
  auto* follower = followerOf(window);
  return follower && follower->on();
}

}  // namespace look

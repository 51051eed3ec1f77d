/*
 * Limits where an X11 window takes the pointer to a disc, by sending the X server rectangles for
 * its input shape; what the window draws is unaffected.
 */
#include "app/look/InputShape.h"

#include <xcb/shape.h>
#include <xcb/xcb.h>

#include <QGuiApplication>
#include <QWidget>
#include <QWindow>
#include <cmath>
#include <vector>

namespace look {

void setInputDisc(QWidget& window, QPointF centre, double radius) {
  auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  if (!x11 || !window.windowHandle() || !window.testAttribute(Qt::WA_WState_Created)) return;
  xcb_connection_t* connection = x11->connection();
  // The offscreen platform answers as X too, with no connection.
  if (!connection || QGuiApplication::platformName() != QLatin1String("xcb")) return;
  double ratio = window.devicePixelRatioF();
  double cx = centre.x() * ratio, cy = centre.y() * ratio, r = radius * ratio;
  // The disc as a stack of one-pixel rows.
  std::vector<xcb_rectangle_t> rows;
  // Each row is measured at its middle. With cy = 10 and r = 2, rows 8 to 11 are tried; row 8 has
  // dy = -1.5, so it reaches sqrt(4 - 2.25) = 1.32 pixels either side of cx.
  for (int y = static_cast<int>(std::floor(cy - r)); y < static_cast<int>(std::ceil(cy + r)); ++y) {
    double dy = y + 0.5 - cy, half = r * r - dy * dy;
    if (half <= 0) continue;
    double w = std::sqrt(half);
    auto x0 = static_cast<int16_t>(std::lround(cx - w)), x1 = static_cast<int16_t>(std::lround(cx + w));
    rows.push_back({x0, static_cast<int16_t>(y), static_cast<uint16_t>(std::max(0, x1 - x0)), 1});
  }
  // SET replaces the former shape, so the disc moves instead of growing; an empty list leaves the
  // window no place that takes the pointer.
  xcb_shape_rectangles(connection, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_INPUT, XCB_CLIP_ORDERING_UNSORTED,
                       static_cast<xcb_window_t>(window.winId()), 0, 0, static_cast<uint32_t>(rows.size()),
                       rows.data());
  xcb_flush(connection);
}

}  // namespace look

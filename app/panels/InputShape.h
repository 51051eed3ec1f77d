// Where a window takes the pointer: on X an input shape, so clicks elsewhere in the window reach
// the windows beneath it.
#pragma once

#include <QPointF>
#include <vector>

class QImage;
class QRect;
class QRectF;
class QWidget;

namespace look {

// Lets `window` take the pointer only inside the disc (y down, window points); elsewhere it
// passes through. Does nothing off X or before the window has a native handle.
void setInputDisc(QWidget& window, QPointF centre, double radius);
// The same for a rectangle (window points).
void setInputRect(QWidget& window, const QRectF& rect);

// The pixels of a premultiplied picture that show: rows of runs whose alpha is above a faint
// fringe, top to bottom and left to right.
std::vector<QRect> drawnRuns(const QImage& drawn);

// Without a compositing manager X shows see-through pixels black: the window then shows only
// what `drawn` (its picture in device pixels) paints, and the rest shows what is beneath.
void setDrawnShape(QWidget& window, const QImage& drawn);
// Shows the whole window again.
void clearDrawnShape(QWidget& window);
// Takes the window out of sight, or brings it back: it stays mapped where it is, shaped to nothing,
// so the windows beneath draw themselves again and no window manager hears of it. Meanwhile the
// shape calls here leave it so, and a native window made for it is shaped to nothing before it
// shows; brought back, its shape is the caller's to set again.
void setOutOfSight(QWidget& window, bool out);
bool outOfSight(const QWidget& window);
// The rectangles of the window's bounding shape as the X server holds it, device pixels; an
// unshaped window answers its whole self, and none when off X or without a native window (tests).
std::vector<QRect> shapeOnScreen(QWidget& window);
// The same for where it takes the pointer.
std::vector<QRect> inputOnScreen(QWidget& window);
// Whether the X server stacks `window` above `other`, both children of the root (tests); false
// off X.
bool stackedAbove(QWidget& window, QWidget& other);

}  // namespace look

namespace look {

// Keeps a top-level window with see-through pixels showing what is beneath it where it draws
// nothing. With a compositing manager its ARGB visual does that; without one, while `on`, it is
// shaped after each painting to the pixels it and its children drew. Turning it off shows the
// whole window again; turning it on again shapes it anew. One follower per window, made on first
// use as its child.
void followDrawnShape(QWidget& window, bool on);
// Whether `window` is shaped that way now (tests).
bool followsDrawnShape(const QWidget& window);

}  // namespace look

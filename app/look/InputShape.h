// Where a window takes the pointer: on X an input shape, so clicks elsewhere in the window reach
// the windows beneath it.
#pragma once

#include <QPointF>
#include <vector>

class QImage;
class QRect;
class QWidget;

namespace look {

// Lets `window` take the pointer only inside the disc (y down, window points); elsewhere it
// passes through. Does nothing off X or before the window has a native handle.
void setInputDisc(QWidget& window, QPointF centre, double radius);

// The pixels of a premultiplied picture that show: rows of runs whose alpha is above a faint
// fringe, top to bottom and left to right.
std::vector<QRect> drawnRuns(const QImage& drawn);

// Without a compositing manager X shows see-through pixels black: the window then shows only
// what `drawn` (its picture in device pixels) paints, and the rest shows what is beneath.
void setDrawnShape(QWidget& window, const QImage& drawn);
// Shows the whole window again.
void clearDrawnShape(QWidget& window);

}  // namespace look

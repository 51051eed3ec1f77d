// Where a window takes the pointer: on X an input shape, so clicks elsewhere in the window reach
// the windows beneath it.
#pragma once

#include <QPointF>

class QWidget;

namespace look {

// Lets `window` take the pointer only inside the disc (y down, window points); elsewhere it
// passes through. Does nothing off X or before the window has a native handle.
void setInputDisc(QWidget& window, QPointF centre, double radius);

}  // namespace look

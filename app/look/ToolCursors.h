// The canvas's cursors: the tool in hand drawn in its ink, turned to point at the lower left,
// the pin cursor and the paused-tool arrow. Each is drawn once per run for each tool, colour and
// screen scale.
#pragma once

#include <QColor>
#include <QCursor>
#include <QImage>
#include <functional>
#include <optional>

#include "app/storedsettings/StoredSettings.h"

class QPainter;

namespace look {

// The cursor for `tool` in `colour` on a screen of `ratio` device pixels a point; the system
// crosshair for tools without a picture.
QCursor toolCursor(shell::DrawingTool tool, const QColor& colour, double ratio);
const QCursor& pinCursor(double ratio);
// The pin tool's cursor while Alt is held over a pin or a thread: the pin head with a minus.
const QCursor& takeOutCursor(double ratio);
const QCursor& pausedToolCursor(double ratio);

// X shows a cursor's picture pixel for pixel, its hot spot counted in those pixels: a cursor
// of `points` drawn by `draw` (y down, in points) at `ratio` pixels a point, its hot spot `hot`
// in points.
QCursor drawnCursor(QSizeF points, QPointF hot, double ratio, const std::function<void(QPainter&)>& draw);

// The framed picture of a tool at `ratio` pixels a point and its hot spot in points; none for
// tools without a picture.
struct CursorPicture {
  QImage image;
  QPointF hotSpot;
};
std::optional<CursorPicture> toolCursorPicture(shell::DrawingTool tool, const QColor& colour, double ratio);
// How many tool cursors have been made so far.
size_t toolCursorCount();

// The cursor X shows now: its picture in device pixels, unpremultiplied, and its hot spot in
// them; none off X.
struct ShownCursor {
  QImage image;
  QPoint hotSpot;
  uint32_t serial = 0;  // X's number for the cursor, new with each one shown
};
std::optional<ShownCursor> cursorOnScreen();

}  // namespace look

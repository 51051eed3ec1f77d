// The canvas's cursors: the tool in hand drawn in its ink, turned to point at the lower left,
// the pin cursor and the paused-tool arrow. Each tool and colour pair is drawn once per run.
#pragma once

#include <QColor>
#include <QCursor>
#include <QImage>
#include <optional>

#include "app/shell/StoredSettings.h"

namespace look {

// The cursor for `tool` in `colour`; the system crosshair for tools without a picture.
QCursor toolCursor(shell::DrawingTool tool, const QColor& colour);
const QCursor& pinCursor();
const QCursor& pausedToolCursor();

// The framed picture of a tool at two pixels a point and its hot spot in points; none for tools
// without a picture.
struct CursorPicture {
  QImage image;
  QPointF hotSpot;
};
std::optional<CursorPicture> toolCursorPicture(shell::DrawingTool tool, const QColor& colour);
// How many tool cursors have been made so far.
size_t toolCursorCount();

}  // namespace look

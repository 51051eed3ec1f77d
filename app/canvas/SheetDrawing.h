// Drawing a sheet's ink with a QPainter, until the full sheet drawing takes over.
#pragma once

class QPainter;
class QImage;

namespace core::doc {
struct CoreSheet;
}

namespace canvas {

// Draws the sheet's ink strokes in sheet coordinates onto `painter`.
void drawSheet(const core::doc::CoreSheet& sheet, QPainter& painter);
// The sheet's preview picture: its ink on transparency, framed to what it holds.
QImage renderPreview(const core::doc::CoreSheet& sheet);

}  // namespace canvas

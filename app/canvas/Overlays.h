// What is drawn over or under the cached sheet without being part of it: the dashed outline of
// the selection and the lasso, the landing mark, the ring that shows the canvas's mode and the
// dot grid. Each is drawn afresh from the model at every paint.
#pragma once

#include <QColor>
#include <QImage>
#include <QPointF>
#include <QRectF>
#include <optional>
#include <vector>

class QPainter;

namespace canvas {

class CanvasModel;
class CanvasReading;

// In sheet coordinates; at least two points.
void strokeOutline(QPainter& painter, const std::vector<QPointF>& points, bool closed, double zoom);
// The picked things lifted by the move offset with what lies above them, their dashed box, the
// frames of their groups and, with the tweezers, the handles; in sheet coordinates.
void drawSelection(CanvasModel& model, QPainter& painter);
// In sheet coordinates, at the model's clock.
void drawLanded(const CanvasReading& model, QPainter& painter);
// The selected letters, then the caret or an input method's unfinished text, in sheet
// coordinates; either part may be left out.
void drawTypingMarks(const CanvasReading& model, QPainter& painter, bool pickedLetters = true,
                     bool caret = true);
// In view points over `bounds`.
void drawModeRing(const CanvasReading& model, QPainter& painter, const QRectF& bounds);
// The pad behind the sheet at its shown opacity, and on a nearly solid pad its clip, over
// `bounds` in y-up view points; nothing while the pad is clear.
void drawPad(const CanvasReading& model, QPainter& painter, const QRectF& bounds);
// The dots' spacing and diameter in view points at `zoom`.
std::pair<double, double> dotSpacing(double zoom);
// Tiles `rect` (view points, y up, as the painter takes them) with the dot tile at `scale`.
void drawDotGrid(CanvasModel& model, QPainter& painter, const QRectF& rect, double scale);
// One dot centred in a g × g tile of g × s pixels, through the model's one-tile cache.
std::optional<QImage> dotTile(CanvasModel& model, const QColor& colour, double g, double d, double s);

}  // namespace canvas

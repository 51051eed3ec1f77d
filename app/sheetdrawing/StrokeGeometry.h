// The rectangles of a stroke in sheet coordinates (y up): the frame of its words or note, the
// bounds it covers, where a click picks it up and the points a lasso tests; and the text box
// fitted inside a closed drawn shape. None stands for the null rectangle.
#pragma once

#include <QPointF>
#include <QRectF>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "app/sheets/Sheet.h"

namespace canvas {

// The union of two boxes; a null box adds nothing.
QRectF joinBoxes(const QRectF& a, const QRectF& b);

// A note's rectangle hanging from its first point, grown down to hold its words with a 14-point
// margin, never below its stored size; none without a note or a point.
std::optional<QRectF> noteFrame(const sheets::Stroke& stroke);
// An area's rectangle, a note's frame, or the box of typed words' lines (at least 0.3 of the
// letter size wide).
std::optional<QRectF> frame(const sheets::Stroke& stroke);
// The frame of words and notes; for ink, the smoothed path's box grown by half the ink width.
std::optional<QRectF> bounds(const sheets::Stroke& stroke);
// Lets go of the boxes `bounds` keeps by the points they were found for (a copy of every line's
// points met); each is found again when next asked.
void dropSmoothBoxes();
// A line of more points than this takes a second to measure on a big sheet.
inline constexpr size_t kLongLine = 100'000;
// Measures the boxes of the sheet's long lines, on any thread, so that `bounds` finds them kept:
// a sheet read aside has them measured there, not on the interface thread as it opens.
void measureLongLines(const sheets::Sheet& sheet);
// The same for one line's points, when it is a long one.
void measureLongLine(const sheets::StrokePoints& points);
// How many lines' boxes `bounds` has worked out rather than found kept.
size_t boxesMeasured();
// A 128-bit digest of the points' bytes as `StrokePoints::appendBytes` writes them, taken a part
// at a time: a line of millions of points is not copied to be named.
struct PointsDigest {
  uint64_t low = 0;
  uint64_t high = 0;
  bool operator==(const PointsDigest&) const = default;
};
PointsDigest pointsDigest(const sheets::StrokePoints& points);
std::optional<QRectF> pickFrame(const sheets::Stroke& stroke);
std::vector<QPointF> lassoPoints(const sheets::Stroke& stroke);

// The measured rectangles the core takes with a sheet: each keyed stroke's bounds, then each
// picture's frame, by upper-case id text (a later entry with the same id wins).
std::map<std::string, sheets::Rect> thingFrames(const sheets::Sheet& sheet);

// The box to write in inside the closed shape through `points`; none when it is under 12 wide.
std::optional<QRectF> shapeTextBox(std::span<const QPointF> points);
// The largest of 80, 56, 40, 28, 20 and 16 not above `largest` that the box is 2.6 times as tall
// as; else min(16, largest).
double shapeTextSize(double largest, const QRectF& box);

// Sheet points and rectangles as Qt's.
inline QPointF qpoint(const sheets::Point& p) { return {p.x, p.y}; }
inline QRectF qrect(const sheets::Rect& r) { return {r.x, r.y, r.w, r.h}; }
std::vector<QPointF> qpoints(const sheets::StrokePoints& points);

}  // namespace canvas

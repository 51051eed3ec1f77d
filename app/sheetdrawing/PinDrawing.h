// Pins stuck into things and the threads hanging between them: their geometry, their look, and
// the drawing of all of a sheet's pins and threads over everything else, in a y-up painter.
#pragma once

#include <QColor>
#include <QPainterPath>
#include <QPointF>
#include <QRectF>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/sheets/Layers.h"
#include "app/sheets/Sheet.h"

class QPainter;

namespace canvas {

class CanvasModel;
// Drops what the pins keep of a canvas's strokes and pictures: they changed, or the canvas goes.
void forgetPinThings(const CanvasModel* canvas);

// The frame a pin's `at` is measured in: a stroke's bounds (first stroke with that key), else a
// picture's covered rectangle.
std::optional<QRectF> thingFrame(const sheets::Sheet& sheet, const sheets::Uuid& id);
// The share of `frame` at which `point` stands, per axis (a side under 1 counts as 1): what a
// pin stores, so it follows its thing as the thing moves and changes size.
QPointF pointInFrame(QPointF point, const QRectF& frame);
// Every pin whose thing has a frame, at its share of that frame.
std::map<sheets::Uuid, QPointF> pinPoints(const sheets::Sheet& sheet);

// The thread's curve sags below both ends by min(0.12 × its length, 60) at its control points.
QPointF curvePoint(double t, QPointF from, QPointF to);
QPainterPath threadPath(QPointF from, QPointF to);
// The least distance from `point` to the curve sampled as 24 chords.
double threadDistance(QPointF point, QPointF from, QPointF to);

// The most of a thread's label that is measured and drawn. A tag is drawn on one line, at least
// a few points a letter, and at the farthest zoom one over 4096 pixels wide is not drawn: a label
// longer than this is wider than any view shows, so what is past it is never measured or shaped.
inline constexpr size_t kLabelShownBytes = 16384;
// The label as it is measured and drawn: whole when within kLabelShownBytes, else cut there at
// a character and ended with "…".
std::string shownLabel(const std::string& label);

QRectF labelFrame(const QString& text, QPointF at, double scale);
void drawLabel(QPainter& painter, const QString& text, const QColor& colour, QPointF at, double scale);

// The first thread's colour at the pin, else its own, else red.
sheets::RGBA pinDrawColor(const sheets::Pin& pin, const std::vector<sheets::PinThread>& threads);
// pinDrawColor of every pin, in order, looking the threads through once.
std::vector<sheets::RGBA> pinDrawColors(const std::vector<sheets::Pin>& pins,
                                        const std::vector<sheets::PinThread>& threads);
void drawPinHead(QPainter& painter, const sheets::RGBA& colour, bool picked, QPointF at, double scale);

// The rectangles above the pin's thing in `order` that hold `point`: pictures (grown by 5) and
// notes; a dragged thing (its index in the picked sets) moved by `moveOffset` first.
std::vector<QRectF> coverRects(const sheets::Uuid& thing, const std::vector<sheets::Layers::Item>& order,
                               const std::vector<sheets::Stroke>& strokes,
                               const std::vector<sheets::SheetImage>& images, QPointF point,
                               const std::set<size_t>& pickedStrokes = {},
                               const std::set<size_t>& pickedImages = {}, QPointF moveOffset = {});
// The pins and things joined to `start` through threads and shared things.
std::set<sheets::Uuid> connectedPins(const std::set<sheets::Uuid>& start,
                                     const std::vector<sheets::Pin>& pins,
                                     const std::vector<sheets::PinThread>& threads);

// Threads, then the heads of pins no picture or note above their thing hides. Given the sheet's
// drawing order, it is not worked out again.
void drawPinsAndThreads(QPainter& painter, const sheets::Sheet& sheet, double scale, double labelScale);
void drawPinsAndThreads(QPainter& painter, const sheets::Sheet& sheet,
                        const std::vector<sheets::Layers::Item>& order, double scale, double labelScale);

}  // namespace canvas

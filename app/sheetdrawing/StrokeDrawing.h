// One thing of a sheet drawn into a y-up painter set to sheet coordinates: a stroke of any kind,
// or a placed picture, card or file with its white border, shadow and tape. The canvas, the
// preview, export and publishing all draw through these, in the drawing order.
#pragma once

#include <QColor>
#include <QImage>
#include <QRectF>
#include <optional>
#include <vector>

#include "app/sheets/Sheet.h"

class QPainter;

namespace canvas {
class FoundLayer;
}

namespace canvas {

// Draws the stroke; `scale` multiplies ink widths only (the preview passes 2).
void drawStroke(QPainter& painter, const sheets::Stroke& stroke, double scale);
// Varying-width ink: one round-capped piece per pair of points, composited once as one layer.
void drawPressureInk(QPainter& painter, const sheets::Stroke& stroke, const std::vector<double>& pressures,
                     double scale);
// Ink only: no words, note, area or sticker. Ink is drawn with the painter alone.
bool isDrawnAsInk(const sheets::Stroke& stroke);
// Whether drawing the line asks for its pencil brush (pencilBrush): a pencil line of pressures,
// which Qt lays. Plain pencil lines lay their grain without one.
bool asksPencilBrush(const sheets::Stroke& stroke);
// Draws a run of ink strokes in order: lines already kept from this thread, the rest on one
// thread (see drawOnOneThread). Kept lines go to this thread's LayerBatch when one lives.
// `found`, when given, holds findKeptInk's answer for each of the strokes.
void drawInk(QPainter& painter, const std::vector<const sheets::Stroke*>& strokes, double scale,
             const FoundLayer* found = nullptr);
// Draws a pencil, gel pen or highlighter line through its kept bitmap; false, drawing nothing,
// when it is other ink or the painter takes no kept bitmaps (then draw it with drawStroke).
bool drawInkThroughLayer(QPainter& painter, const sheets::Stroke& stroke, double scale);
// As drawInkThroughLayer, but only from a kept bitmap: false, drawing nothing, when none is kept.
bool layKeptInk(QPainter& painter, const sheets::Stroke& stroke, double scale);
// The kept bitmaps of many lines under the painter's present state, looked up over Qt's pool:
// entry i is strokes[i]'s, missing when it has none. Lay them with drawInk in that same state.
std::vector<FoundLayer> findKeptInk(QPainter& painter, const std::vector<const sheets::Stroke*>& strokes,
                                    double scale);
// Draws a sticky note through its kept bitmap; false, drawing nothing, for other strokes or when
// the painter takes no kept bitmaps.
bool drawPlacedThroughLayer(QPainter& painter, const sheets::Stroke& stroke);
// Draws a placed picture or file through its kept bitmap; false, drawing nothing, for a card (it
// keeps its own) or when the painter takes no kept bitmaps.
bool drawImageThroughLayer(QPainter& painter, const sheets::SheetImage& image);
// Draws the placed thing at its frame.
void drawImage(QPainter& painter, const sheets::SheetImage& image);
// The picture of `image` as big as `painter` draws it: its small copy when that is big enough.
std::optional<QImage> shownPicture(QPainter& painter, const sheets::SheetImage& image);

// The rectangle a placed picture covers: its frame grown by 5, joined with its tape strip.
QRectF coveredRect(const sheets::SheetImage& image);
// The tape strip across a picture's top edge.
QRectF tapeRect(const QRectF& frame);
// The letter size of "Picture missing" on a frame this wide.
double missingLetterSize(double width);
// The side of a movie's play button on this frame.
double playButtonSide(const QRectF& frame);

// The sRGB components of a colour; black when it has none.
sheets::RGBA rgbaOf(const QColor& colour);
QColor qcolour(const sheets::RGBA& colour);

}  // namespace canvas

// The drawing pieces every picture of a sheet shares: the smoothed ink path, the pencil grain and
// paper noise tiles, the paper, off-screen bitmaps and the blurred shadows. Main thread only (or a
// pool thread it waits for, see drawOnOneThread): the grain table, the paper and the shadow masks
// are unlocked statics made on first use.
#pragma once

#include <QBrush>
#include <QColor>
#include <QImage>
#include <QPainterPath>
#include <QPointF>
#include <QRect>
#include <QRectF>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <tuple>
#include <vector>

#include "app/storedsettings/StoredSettings.h"

class QPainter;

namespace canvas {

// Qt's rounding of x · a / 255 on each byte of two channels at once, so blends of our own give the
// raster engine's own pixels.
inline uint32_t byteMul(uint32_t x, uint32_t a) {
  uint32_t t = (x & 0xff00ff) * a;
  t = ((t + ((t >> 8) & 0xff00ff) + 0x800080) >> 8) & 0xff00ff;
  x = ((x >> 8) & 0xff00ff) * a;
  x = (x + ((x >> 8) & 0xff00ff) + 0x800080) & 0xff00ff00;
  return x | t;
}

struct InkGrain;

// The ink width of a tool at size 1 (and a sticker's side at size 1): pencil 3.4, gel pen 3.2,
// highlighter 16, sticker 96, the others 0.
double widthFactor(shell::DrawingTool tool);

// Through p0 … pn−1: a move to p0, a quadratic curve to each midpoint with the point before it as
// control, and a line to the last point. No points: an empty path; one point: a move and a line
// to itself, which a round cap draws as a dot.
QPainterPath smoothPath(std::span<const QPointF> points);
// The pieces of smoothPath(points) that come within `margin` of `area`. Each cut lies on a piece left
// out, so farther than `margin` from `area`: stroked with a pen that reaches no farther than
// `margin` from the path, the caps at the cuts stay outside, and it paints the same pixels inside
// `area` as the whole path.
QPainterPath smoothPathNear(std::span<const QPointF> points, const QRectF& area, double margin);

// `value` as an int within [low, high], NaN as `low`: a sheet's doubles may lie past an int's range,
// where a plain conversion has no answer.
inline int clampedInt(double value, int low, int high) {
  if (!(value > low)) return low;
  if (!(value < high)) return high;
  return static_cast<int>(value);
}

// The whole device pixels that `box` (device pixels too) touches, grown by `margin` and cut to
// `within`, cut in doubles first so that a box far past the device never overflows an int. Empty
// when `box` lies outside or holds a number that isn't finite.
QRect pixelsWithin(const QRectF& box, int margin, const QRect& within);

// The whole pixels a widget placed over `frame` takes, held within what a widget can be: a
// frame from a sheet file may lie anywhere. Empty when it holds a number that isn't finite.
QRect widgetPixels(const QRectF& frame);

// The part of the painter's coordinates (its clip within its picture) that can receive paint;
// none when the device is not a picture, so that everything is drawn.
std::optional<QRectF> paintableArea(const QPainter& painter);

// Whether the painter writes a PDF. Qt's PDF writer keeps only an opaque solid pen, at opacity 1,
// as a stroke: any other pen becomes the curves of its outline, many times the bytes to write and
// to compress.
bool writesPdf(const QPainter& painter);
// Strokes `path` with `pen`: a round pen by our own rasteriser where the painter allows it
// (strokeInk), any other by Qt's. Into a PDF, a pen kept as a stroke with the path's points on a
// grid of a 16th of a point. Qt writes a whole number in a few digits and any other in ten or more: the
// page stream is about half the size. Fewer digits also repeat more, and Qt deflates the page at
// zlib's default level, its largest cost: a 16th rather than a 64th deflates in two thirds of the
// time, and is still below what a reader shows.
void strokeOnGrid(QPainter& painter, const QPainterPath& path, const QPen& pen);
// Fills `path` with `brush`; into a PDF, with its points on a grid of a 16th of a page point.
void fillOnGrid(QPainter& painter, const QPainterPath& path, const QBrush& brush);
// `path` in whole 16ths of its units, its fill rule kept.
QPainterPath onGrid(const QPainterPath& path);

// Runs `draw`, which paints only with `painter`, on a thread of Qt's global pool and waits for it
// when the painter paints into a picture. From any other thread Qt splits every fill of a few
// dozen spans over that pool, and waking it costs several times the fill; from one of its threads
// each fill stays on that thread. Inline when no pool thread is free or the device is a window.
void drawOnOneThread(QPainter& painter, const std::function<void()>& draw);

// Runs item(0) … item(count - 1), each once, here and on up to `helpers` threads of Qt's global
// pool, which take the next item free; returns when all are done. A helper the pool starts after
// every item is taken is not waited for, so a busy machine holds the caller up less. All run here
// when called from a pool thread, which would otherwise wait on its own pool.
void shareWork(int count, int helpers, const std::function<void(int)>& item);

// A newly made 48 × 48 pixel tile (premultiplied RGBA bytes, 24 points at 2 pixels a point) of
// pencil grain or paper noise, fixed by `seed` and the colour's sRGB components.
QImage grainTile(uint64_t seed, double r, double g, double b, double a);
QImage paperNoise(uint64_t seed, double r, double g, double b, double a);

// The grain of a colour (seed 7), made once per exact colour and kept for the run.
const QImage& pencilGrain(double r, double g, double b, double a);

// At most this many pencil brushes are kept (a 9 KB tile each); the one used longest ago makes
// room for a new one and is made again when asked for.
inline constexpr size_t kMostPencilBrushes = 512;
// The pattern colour of a colour's grain, made when first asked for and kept while it is among the
// most recently used, from any thread.
QBrush pencilBrush(double r, double g, double b, double a);
// How many pencil brushes are kept now.
size_t keptPencilBrushes();
// The same grain for strokeInk, which makes the tile's rows as it lays them: none is kept.
InkGrain pencilInk(double r, double g, double b, double a);

// sRGB components and alpha, as the pencil's tables know a colour.
using PencilColour = std::tuple<double, double, double, double>;
// Makes the pencil brushes of the colours not made yet, their grains over the pool, as
// pencilBrush would one by one.
void makePencilBrushes(std::vector<PencilColour> colours);

// A brush painting with a 2-pixels-a-point tile, repeated: the pattern colour of a tile.
QBrush patternBrush(const QImage& tile);

// The paper: sRGB (0.96, 0.93, 0.85), and its faint brown speckle (paper noise of seed 3).
QColor paperColor();
const QImage& paperTexture();

// A bitmap of width × scale by height × scale pixels (fractions dropped) whose size in points is
// width by height; none when those sizes are not positive, finite and small enough (64 megapixels
// at most).
std::optional<QImage> makeBitmap(double width, double height, double scale);

// Fills `path` (in the painter's coordinates) with `colour` after painting its shadow: offset
// and blur are in device points, y up, as a desk lamp above the sheet casts them whatever the
// zoom. The blurred masks are cached by shape.
void fillWithShadow(QPainter& painter, const QPainterPath& path, const QBrush& fill, QPointF offset,
                    double blur, const QColor& shadow);
// Paints only the shadow that fillWithShadow would.
void paintShadow(QPainter& painter, const QPainterPath& path, QPointF offset, double blur,
                 const QColor& shadow);

// `colour` with `fraction` of `toward` blended in, alpha included.
QColor blend(const QColor& colour, double fraction, const QColor& toward);

}  // namespace canvas

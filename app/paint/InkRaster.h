// Plain ink laid by our own rasteriser: the outline of a round-capped, round-joined pen, its exact
// area coverage per pixel and a source-over blend of a colour or a tiled pattern, as Qt's raster
// painter lays them to within a few levels, at a fraction of its cost on the many short lines of
// a sheet.
#pragma once

#include <QBrush>
#include <QImage>
#include <QTransform>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class QPainter;
class QPainterPath;

namespace canvas {

// Strokes `path` (in the painter's coordinates) with a solid, round-capped, round-joined pen of
// `width` painted with `brush`. False, drawing nothing, when the painter's state is one left to
// Qt: not a premultiplied ARGB picture, a turn or shear, a composition other than source-over,
// some opacity, a clip that is not a rectangle, a smoothed pattern, a hairline or far coordinates.
bool strokeInk(QPainter& painter, const QPainterPath& path, const QBrush& brush, double width);

// The texel of a grain of coverage `coverage` in a colour whose parts lie in [0, 1]: premultiplied
// ARGB, each byte its product's whole part.
inline uint32_t grainTexel(double coverage, double r, double g, double b, double a) {
  const double f = coverage * a;
  auto part = [](double v) { return static_cast<uint32_t>(static_cast<uint8_t>(v)); };
  return part(f * 255) << 24 | part(r * f * 255) << 16 | part(g * f * 255) << 8 | part(b * f * 255);
}

// A grain in one colour, as a pattern brush of its tile paints it, the tile's rows made as a line
// meets them and kept by none: a colour new to the run then needs no tile of its own.
struct InkGrain {
  const double* coverage = nullptr;  // side × side, row by row
  int side = 0;
  double r = 0, g = 0, b = 0, a = 0;  // each in [0, 1]
  QTransform transform;               // the pattern brush's own
};
// As strokeInk with a pattern brush of the grain's tile (grainTexel of each coverage).
bool strokeInk(QPainter& painter, const QPainterPath& path, const InkGrain& grain, double width);

// A line of very many pieces laid as strokeInk lays it whole, given a run of pieces at a time:
// each run's outline adds its coverage to cells over all the painter may change and is let go
// before the next, and the cells are laid once at the end. Held: those cells, not the outline of
// every piece.
class InkRuns {
 public:
  InkRuns(QPainter& painter, const QBrush& brush, double width);
  InkRuns(QPainter& painter, const InkGrain& grain, double width);
  ~InkRuns();
  InkRuns(const InkRuns&) = delete;
  InkRuns& operator=(const InkRuns&) = delete;
  // False when the painter's state is one strokeInk leaves to Qt, or all it may change is larger
  // than the cells it holds: then add nothing.
  bool taken() const { return state_ != nullptr; }
  // Adds the run (in the painter's coordinates); false, adding nothing, for far coordinates.
  // `joinsBefore`: its first subpath starts where the run before ended, which `joinsAfter` told;
  // those ends are cut straight, so the two runs lay what the joined line does.
  bool add(const QPainterPath& run, bool joinsBefore = false, bool joinsAfter = false);
  // Lays what was added; after it the runs take no more.
  void lay();

  struct State;

 private:
  void begin();
  bool run(const QPainterPath& path);
  // The picture as it would stand were the line to end with the runs so far.
  QImage soFar() const;
  QPainter& painter_;
  QBrush brush_;
  InkGrain grain_;
  bool hasGrain_ = false;
  double width_ = 0;
  std::unique_ptr<State> state_;
  size_t runs_ = 0, nextShown_ = 0;
};

// While one lives on a thread, the lines laid in runs there show what they hold so far: after
// their 16th run, then each time their runs are four times as many, `show` is given the picture as
// it would stand were the line to end there. A line whose every piece crosses the picture can
// take minutes, and is all but whole after a hundredth of it.
class InkShowing {
 public:
  explicit InkShowing(std::function<void(const QImage&)> show);
  ~InkShowing();
  InkShowing(const InkShowing&) = delete;
  InkShowing& operator=(const InkShowing&) = delete;
  // The innermost on this thread, or none.
  static InkShowing* active();
  void show(const QImage& soFar) const { show_(soFar); }
  static constexpr size_t kFirstShown = 16;

 private:
  std::function<void(const QImage&)> show_;
  InkShowing* outer_;
};

// The most bytes strokeInk and InkRuns have held for a line's outline, edges and cells at once, on
// any thread, since forgetInkMostBytesHeld. For tests.
size_t inkMostBytesHeld();
void forgetInkMostBytesHeld();

// The outline points strokeInk has made and the edges it has handed to its coverage so far, on
// every thread: what its work grows with. For tests.
uint64_t inkStepsTaken();

// The ways a row of ink can be blended, each laying the same bytes; strokeInk takes the widest the
// processor has.
enum class InkRowWay { plain, sse2, avx2 };
// Lays `count` pixels of `texels[under[i]]` (of `texels[0]` throughout when `under` is null) over
// `out` at coverages `cover`, as strokeInk does, by `way`. False, laying nothing, when this build
// or processor lacks it.
bool layInkRow(InkRowWay way, uint32_t* out, const uint8_t* cover, int count, const uint32_t* texels,
               const int* under);

// The coverage cells `way` accumulates from `edges` (x0, y0, x1, y1 each, in pixels from the
// box's corner) over rows [top, top + rows) of a box `width` wide: each row's width + 2 cells in
// turn into `cells`, and the pixels [from, to) they reach, row by row, into `reach`. False,
// doing nothing, when this build or processor lacks the way.
bool inkEdgeCells(InkRowWay way, const std::vector<float>& edges, int width, int top, int rows,
                  std::vector<int32_t>& cells, std::vector<int>& reach);

// The points, x then y, after the first that `way` flattens the cubic from (x1, y1) through
// (x2, y2) and (x3, y3) to (x4, y4) into, as strokeInk flattens an outline's curves. False,
// doing nothing, when this build or processor lacks the way.
bool inkFlattened(InkRowWay way, const double (&curve)[8], double threshold, std::vector<double>& points);

}  // namespace canvas

// The application's side of tidying, lining up and ties: its values turned into the core's
// records, which things a tie may hold on to, and the core's answers applied to the sheet's
// strokes. Synchronous, main thread, touches no disk.
#pragma once

#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <optional>
#include <set>
#include <string_view>
#include <utility>
#include <vector>

#include "app/sheets/Sheet.h"
#include "core/geometry/ties.h"
#include "core/types.h"

namespace canvas {

// A rectangle as the core's frame through its least corner, so negative sizes arrive normalised.
core::Frame frameFrom(const QRectF& rect);

namespace Tidy {

enum class Style { grid, row, column };
std::string_view rawValue(Style style);
std::optional<Style> styleFromRaw(std::string_view raw);
// grid, row, column, then grid again.
Style next(Style style);

// The order in which the canvas lays the boxes out.
std::vector<int> order(const std::vector<QRectF>& boxes, Style style);
// The size of the grid of `columns` columns (none below 0) with `gap` between cells.
QSizeF gridExtent(const std::vector<QRectF>& boxes, int columns, double gap);
// The rectangles of the things meeting `within`, pictures first, leaving out the dragged ones.
std::vector<QRectF> lineUpFrames(const std::set<size_t>& skipStrokes, const std::set<size_t>& skipImages,
                                 const std::vector<sheets::SheetImage>& images,
                                 const std::vector<sheets::Stroke>& strokes, const QRectF& within);
struct LineUp {
  std::vector<std::pair<QPointF, QPointF>> guides;
  QPointF offset;
};
// The drag offset snapped to the others' edges and middles within `threshold`, and its guides.
LineUp lineUp(const std::vector<QRectF>& others, const std::optional<QRectF>& moving, QPointF offset,
              double threshold);

}  // namespace Tidy

namespace Ties {

struct Target {
  sheets::Uuid id;
  QRectF box;
  std::optional<std::vector<QPointF>> outline;
};

core::ties::TieInfo info(const sheets::Tie& tie);
// None when the id is not a UUID; an end id that isn't becomes a free end.
std::optional<sheets::Tie> fromInfo(const core::ties::TieInfo& info);
// Keyed notes, unwrapped words, closed pen loops, then every picture (grown by 5).
std::vector<Target> targets(const std::vector<sheets::Stroke>& strokes,
                            const std::vector<sheets::SheetImage>& images);
// The targets as the core takes them.
std::vector<core::ties::TieTarget> coreTargets(const std::vector<sheets::Stroke>& strokes,
                                               const std::vector<sheets::SheetImage>& images);
std::optional<core::ties::TiedStroke> tiedStroke(size_t index, const std::vector<sheets::Stroke>& strokes);
// Re-routes every tie after things moved; for each stroke whose points changed, its index and
// where it could be picked up before.
std::vector<std::pair<size_t, QRectF>> follow(std::vector<sheets::Stroke>& strokes,
                                              const std::vector<sheets::SheetImage>& images);
// The polylines that draw a tie: the line, then the head when `arrow`.
std::vector<std::vector<QPointF>> path(const sheets::Tie& tie, bool arrow);

}  // namespace Ties
}  // namespace canvas

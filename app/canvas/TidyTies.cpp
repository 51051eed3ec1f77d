/*
 * Carries sheet data between Qt's types and the core's tidying, snapping and tie geometry. Tidy
 * orders boxes and lines a moving one up with its neighbours. Ties lists what a tie can hold on
 * to, sends the tied strokes with that list to the core, and writes the answers back. Strokes are
 * matched to answers by index and targets by their id as text. No state is kept here, and follow
 * alone changes what it is given.
 */
#include "app/canvas/TidyTies.h"

#include <QPolygonF>

#include "app/sheetdrawing/StrokeGeometry.h"
#include "core/geometry/geometry.h"
#include "core/geometry/tidy.h"

namespace canvas {

using sheets::DrawingTool;

// A rectangle with a negative width or height is turned the right way round first: (10, 10, -4,
// -6) becomes (6, 4, 4, 6).
core::Frame frameFrom(const QRectF& rect) {
  QRectF r = rect.normalized();
  return {r.x(), r.y(), r.width(), r.height()};
}

namespace {

std::vector<core::Frame> frames(const std::vector<QRectF>& boxes) {
  std::vector<core::Frame> out;
  out.reserve(boxes.size());
  for (const auto& b : boxes) out.push_back(frameFrom(b));
  return out;
}

std::vector<core::Spot> spots(const sheets::StrokePoints& points) {
  std::vector<core::Spot> out;
  out.reserve(points.size());
  for (const auto& p : points) out.push_back({p.x, p.y});
  return out;
}

bool isPenTool(DrawingTool tool) {
  return tool == DrawingTool::pencil || tool == DrawingTool::gelPen || tool == DrawingTool::highlighter;
}

}  // namespace

namespace Tidy {

// order passes these words to core::tidy as the style, so they must stay the ones it knows.
std::string_view rawValue(Style style) {
  switch (style) {
    case Style::grid:
      return "grid";
    case Style::row:
      return "row";
    case Style::column:
      return "column";
  }
  // Reached only by a value that is none of the enumerators.
  return "grid";
}

std::optional<Style> styleFromRaw(std::string_view raw) {
  // Compares with rawValue's own words, so reading and writing a style cannot drift apart. A new
  // style has to be added to this list as well.
  for (Style s : {Style::grid, Style::row, Style::column})
    if (rawValue(s) == raw) return s;
  return std::nullopt;
}

Style next(Style style) {
  switch (style) {
    case Style::grid:
      return Style::row;
    case Style::row:
      return Style::column;
    case Style::column:
      return Style::grid;
  }
  return Style::grid;
}

std::vector<int> order(const std::vector<QRectF>& boxes, Style style) {
  std::vector<int> out;
  for (uint32_t i : core::tidy::tidy_order(frames(boxes), rawValue(style)))
    out.push_back(static_cast<int>(i));
  return out;
}

QSizeF gridExtent(const std::vector<QRectF>& boxes, int columns, double gap) {
  // A count of zero or less is sent as 0; cast directly, -1 would turn into 4294967295 columns.
  auto extent = core::tidy::grid_extent(frames(boxes), columns > 0 ? static_cast<uint32_t>(columns) : 0, gap);
  return {extent.w, extent.h};
}

// Collects the frames a moving thing can line up with, images first and then strokes. The skip
// sets hold indices into the full vectors. QRectF counts only real overlap as intersecting, so a
// frame that merely touches the edge of `within` is left out.
std::vector<QRectF> lineUpFrames(const std::set<size_t>& skipStrokes, const std::set<size_t>& skipImages,
                                 const std::vector<sheets::SheetImage>& images,
                                 const std::vector<sheets::Stroke>& strokes, const QRectF& within) {
  std::vector<QRectF> out;
  for (size_t i = 0; i < images.size(); ++i) {
    if (skipImages.count(i)) continue;
    QRectF frame = qrect(images[i].frame);
    if (frame.intersects(within)) out.push_back(frame);
  }
  for (size_t i = 0; i < strokes.size(); ++i) {
    if (skipStrokes.count(i)) continue;
    const auto& s = strokes[i];
    // Notes, stickers and words without a wrap width count at once. Wrapped words fail this test
    // and the next, so they never count.
    bool counts = s.note || (s.text && !s.wrap) || s.tool == DrawingTool::sticker;
    if (!counts && !s.tie && !s.text && !s.note && !s.area) {
      bool marking = s.tool == DrawingTool::eraser || s.tool == DrawingTool::lasso ||
                     s.tool == DrawingTool::stencil || s.tool == DrawingTool::sticker ||
                     s.tool == DrawingTool::pin;
      // Of the remaining strokes, just those drawn as closed loops count; an open line gives
      // nothing to line up with.
      counts = !marking && core::geometry::is_closed_loop(spots(s.points));
    }
    if (!counts) continue;
    if (auto b = bounds(s); b && b->intersects(within)) out.push_back(*b);
  }
  return out;
}

LineUp lineUp(const std::vector<QRectF>& others, const std::optional<QRectF>& moving, QPointF offset,
              double threshold) {
  // With nothing to move or to line up with, the offset comes back unchanged and without guides,
  // so a caller can use the returned offset in either case. isNull needs both sides to be zero, so
  // a flat box still snaps.
  if (!moving || moving->isNull() || others.empty()) return {{}, offset};
  auto snap =
      core::geometry::guide_snap(frameFrom(*moving), {offset.x(), offset.y()}, frames(others), threshold);
  LineUp result{{}, {snap.offset.x, snap.offset.y}};
  for (const auto& line : snap.lines)
    result.guides.emplace_back(QPointF(line.from.x, line.from.y), QPointF(line.to.x, line.to.y));
  return result;
}

}  // namespace Tidy

namespace Ties {

core::ties::TieInfo info(const sheets::Tie& tie) {
  core::ties::TieInfo out;
  out.id = tie.id.to_string();
  if (tie.from) out.from = tie.from->to_string();
  if (tie.to) out.to = tie.to->to_string();
  out.a = {tie.a.x, tie.a.y};
  out.b = {tie.b.x, tie.b.y};
  out.seed = tie.seed;
  out.head = tie.head;
  return out;
}

// A tie whose own id cannot be read is dropped whole. An unreadable end id loses just that end:
// the tie stays, with its points and the other end.
std::optional<sheets::Tie> fromInfo(const core::ties::TieInfo& info) {
  auto id = sheets::Uuid::parse(info.id);
  if (!id) return std::nullopt;
  auto end = [](const std::optional<std::string>& text) -> std::optional<sheets::Uuid> {
    if (!text) return std::nullopt;
    auto parsed = sheets::Uuid::parse(*text);
    return parsed ? std::optional(*parsed) : std::nullopt;
  };
  return sheets::Tie{*id,       end(info.from), end(info.to), {info.a.x, info.a.y}, {info.b.x, info.b.y},
                     info.seed, info.head};
}

std::vector<core::ties::TieTarget> coreTargets(const std::vector<sheets::Stroke>& strokes,
                                               const std::vector<sheets::SheetImage>& images) {
  std::vector<core::ties::TieTarget> among;
  for (const auto& target : targets(strokes, images)) {
    core::ties::TieTarget t{target.id.to_string(), frameFrom(target.box), std::nullopt};
    if (target.outline) {
      std::vector<core::Spot> outline;
      for (const auto& p : *target.outline) outline.push_back({p.x(), p.y()});
      t.outline = outline;
    }
    among.push_back(std::move(t));
  }
  return among;
}

// Lists what a tie can be fastened to. Strokes without a key have no id to be found by, and ties
// and areas are passed over. The first matching case settles a stroke: a note without a frame is
// left out, not tried as a loop. Empty or wrapped words fall through to the loop test, which also
// asks for a pen tool.
std::vector<Target> targets(const std::vector<sheets::Stroke>& strokes,
                            const std::vector<sheets::SheetImage>& images) {
  std::vector<Target> out;
  for (const auto& s : strokes) {
    if (!s.key || s.tie || s.area) continue;
    if (s.note) {
      if (auto f = noteFrame(s)) out.push_back({*s.key, *f, std::nullopt});
    } else if (s.text && !s.text->empty() && !s.wrap) {
      if (auto f = frame(s)) out.push_back({*s.key, f->adjusted(-4, -4, 4, 4), std::nullopt});
    } else if (isPenTool(s.tool) && core::geometry::is_closed_loop(spots(s.points))) {
      std::vector<QPointF> outline = qpoints(s.points);
      QRectF box = QPolygonF(QList<QPointF>(outline.begin(), outline.end())).boundingRect();
      // Loops alone carry an outline; notes, words and images give just their box.
      out.push_back({*s.key, box, outline});
    }
  }
  for (const auto& image : images)
    out.push_back({image.id, qrect(image.frame).adjusted(-5, -5, 5, 5), std::nullopt});
  return out;
}

// Pairs a tie with its stroke's first and last points as they stand now. The index goes along so
// that follow can find the stroke again from the core's answer.
std::optional<core::ties::TiedStroke> tiedStroke(size_t index, const std::vector<sheets::Stroke>& strokes) {
  if (index >= strokes.size()) return std::nullopt;
  const auto& s = strokes[index];
  if (!s.tie || s.points.empty()) return std::nullopt;
  return core::ties::TiedStroke{static_cast<uint32_t>(index),
                                info(*s.tie),
                                {s.points.front().x, s.points.front().y},
                                {s.points.back().x, s.points.back().y}};
}

// Brings tied strokes up to date with the things they are tied to. Returns, for each stroke whose
// points changed, its index and the frame it had before; a change to the tie alone is not listed.
std::vector<std::pair<size_t, QRectF>> follow(std::vector<sheets::Stroke>& strokes,
                                              const std::vector<sheets::SheetImage>& images) {
  std::vector<core::ties::TiedStroke> tied;
  for (size_t i = 0; i < strokes.size(); ++i) {
    if (auto t = tiedStroke(i, strokes)) tied.push_back(*t);
    // Without points a stroke has no ends to send, so its tie is dropped here.
    if (strokes[i].tie && strokes[i].points.empty()) strokes[i].tie.reset();
  }
  std::vector<std::pair<size_t, QRectF>> changed;
  if (tied.empty()) return changed;
  // The targets are gathered once, before the loop changes a stroke, so all the answers rest on
  // the same positions.
  for (const auto& answer : core::ties::follow_ties(tied, coreTargets(strokes, images))) {
    if (answer.index >= strokes.size()) continue;
    auto& stroke = strokes[answer.index];
    // An answer without a tie unties the stroke, even when its points stay as they are.
    stroke.tie = answer.tie ? fromInfo(*answer.tie) : std::nullopt;
    if (!answer.points) continue;
    bool same = answer.points->size() == stroke.points.size();
    for (size_t k = 0; same && k < stroke.points.size(); ++k)
      same = (*answer.points)[k].x == stroke.points[k].x && (*answer.points)[k].y == stroke.points[k].y;
    // Equal points leave the stroke alone, which keeps its pressures and spares it from the list
    // of changes.
    if (same) continue;
    // Has to come before the points are replaced, as the old frame is measured from the stroke
    // itself. A stroke without one is listed with a null rectangle.
    changed.emplace_back(answer.index, pickFrame(stroke).value_or(QRectF()));
    stroke.points.clear();
    for (const auto& p : *answer.points) stroke.points.push_back({p.x, p.y});
    // The pressures went with the old points, and the new list may have another length.
    stroke.pressures.reset();
  }
  return changed;
}

// Draws from the tie alone, its ends and seed included, and not from the stroke's stored points.
// Each inner list is a separate line.
std::vector<std::vector<QPointF>> path(const sheets::Tie& tie, bool arrow) {
  std::vector<std::vector<QPointF>> out;
  for (const auto& line : core::ties::tie_drawing(info(tie), arrow)) {
    std::vector<QPointF> points;
    for (const auto& p : line) points.emplace_back(p.x, p.y);
    out.push_back(std::move(points));
  }
  return out;
}

}  // namespace Ties
}  // namespace canvas

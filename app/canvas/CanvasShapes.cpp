// Shapes dragged out with the stencil (and areas), stickers stamped with the sticker tool, a held
// ink line snapped to a clean shape, stencil lines tied to what their ends land on, lines in
// several colours grouped as one, areas carried with what they hold, and writing in shapes.
#include <QPainterPath>
#include <QPointer>
#include <QPolygonF>
#include <algorithm>
#include <cmath>

#include "app/canvas/CanvasModel.h"
#include "app/paint/Primitives.h"
#include "app/platform/Desktop.h"
#include "app/sheetdrawing/AreaDrawing.h"
#include "app/sheetdrawing/HandwritingLayout.h"
#include "app/sheetdrawing/Stencils.h"
#include "app/sheetdrawing/StrokeDrawing.h"
#include "app/sheetdrawing/StrokeGeometry.h"
#include "core/doc/shape_keys.h"
#include "core/geometry/shapes.h"
#include "core/geometry/ties.h"

namespace canvas {

using sheets::DrawingTool;
using sheets::Stroke;
using shell::StencilShape;

namespace {

// Bridges the canvas's points to the core geometry's own type; `sheetPoints` turns the answers
// into stroke points. Order and count are kept, so an empty list stays empty.
std::vector<core::Spot> shapeSpots(const std::vector<QPointF>& points) {
  std::vector<core::Spot> spots;
  spots.reserve(points.size());
  for (QPointF p : points) spots.push_back({p.x(), p.y()});
  return spots;
}

std::vector<sheets::Point> sheetPoints(const std::vector<core::Spot>& spots) {
  std::vector<sheets::Point> points;
  points.reserve(spots.size());
  for (const auto& s : spots) points.push_back({s.x, s.y});
  return points;
}

std::vector<QPointF> allPoints(const std::vector<Stroke>& strokes) {
  std::vector<QPointF> all;
  for (const auto& s : strokes)
    for (const auto& p : s.points) all.emplace_back(p.x, p.y);
  return all;
}

// Turns counter-clockwise (y up) about the centre of the paths' common box.
void turnPaths(std::vector<std::vector<QPointF>>& paths, double angle) {
  if (angle == 0 || paths.empty()) return;
  double minX = INFINITY, minY = INFINITY, maxX = -INFINITY, maxY = -INFINITY;
  for (const auto& path : paths)
    for (QPointF q : path) {
      minX = std::min(minX, q.x());
      maxX = std::max(maxX, q.x());
      minY = std::min(minY, q.y());
      maxY = std::max(maxY, q.y());
    }
  // One centre for all the paths rather than one each, so an arrow's shaft and head turn as a
  // single thing. A lone path from (0, 0) to (10, 0) turned by a quarter has its centre at (5, 0)
  // and comes out running from (5, -5) to (5, 5).
  double cx = (minX + maxX) / 2, cy = (minY + maxY) / 2, c = std::cos(angle), s = std::sin(angle);
  for (auto& path : paths)
    for (auto& q : path) {
      double dx = q.x() - cx, dy = q.y() - cy;
      q = {cx + dx * c - dy * s, cy + dx * s + dy * c};
    }
}

}  // namespace

// --- the stencil ----------------------------------------------------------------------------------

Stroke CanvasShapes::stencilStroke(std::vector<QPointF> points, double wobbleSeed) {
  Stroke s;
  s.tool = pen_.stencilPen;
  s.color = rgbaOf(pen_.color);
  // The seed comes from the gesture and stays the same through a drag, so redoing the shape at
  // each move asks for the same unevenness rather than a new one each time.
  s.points = sheetPoints(core::shapes::wobble(shapeSpots(points), wobbleSeed, 1.3));
  s.size = pen_.inkSize;
  // Only closed shapes take the fill; an open line or arrow has no inside.
  if (!isOpen(pen_.stencilShape)) s.fill = pen_.stencilFill;
  return s;
}

// Either picks up the ink line under the pointer or starts a new shape. The first starts a
// `MoveGesture` and returns early, so `stencilDrag` and `finishStencil` have a shape to work on
// only in the second case.
void CanvasShapes::stencilPress(QPointF p, const Pointer&) {
  if (auto line = model().inkLineAt(p)) {
    auto [strokes, images] = model().pickUnits({*line}, {});
    // When the whole unit is already picked the selection is left alone, so pressing one of
    // several picked things keeps the others picked for the move.
    bool allPicked =
        std::all_of(strokes.begin(), strokes.end(), [&](size_t i) { return selectedStrokes_.count(i); });
    if (!allPicked) {
      setSelection(strokes, {});
      model().play("tick", 0, 0.4);
      if (hooks_.onHint)
        hooks_.onHint(
            "Picked up · drag to move · + − resize · [ ] turn · Delete removes · click elsewhere to put "
            "down");
    }
    startGesture(MoveGesture{p, {}, std::nullopt, {}});
    cursor_ = Cursor::closedHand;
    return;
  }
  putDown();
  // The wobble seed is drawn once here and carried in the gesture up to `finishStencil`.
  startGesture(StencilGesture{p, {}, model().randomIn(0, 100)});
  display();
}

// Makes the shape afresh from the press point and the pointer at each move. Nothing is added to
// the sheet yet: the parts live in the gesture until `finishStencil` takes them.
void CanvasShapes::stencilDrag(StencilGesture& shape, QPointF p, double t, bool even, bool fromCenter) {
  QPointF start = shape.start;
  core::Spot a{start.x(), start.y()}, b{p.x(), p.y()};
  if (pen_.stencilShape == StencilShape::area) {
    core::Frame f = core::shapes::stencil_frame(a, b, even, fromCenter);
    shape.shape = {newArea(QRectF(f.x, f.y, f.w, f.h), rgbaOf(pen_.color), strokes_, images_)};
  } else {
    auto paths = stencilPoints(pen_.stencilShape, even, fromCenter, start, p);
    turnPaths(paths, pen_.stencilTurn);
    // The last move's parts are dropped first, or each move would pile another copy onto the
    // shape.
    shape.shape.clear();
    for (auto& path : paths) shape.shape.push_back(stencilStroke(std::move(path), shape.wobbleSeed));
  }
  QPointF d = p - start;
  playRub(0.05 * std::hypot(d.x(), d.y()), t);
  display();
}

// Works on parts that are not on the sheet yet. When a tie is found their points are replaced by
// the tie's own path; otherwise the parts stay as drawn and the answer is empty, which tells
// `finishStencil` to try grouping instead.
std::optional<std::string> CanvasShapes::tieShape(std::vector<Stroke>& parts, double wobbleSeed) {
  if (parts.empty() || parts[0].points.empty()) return std::nullopt;
  fillMissingDepths();
  // Strokes without an id get one before the targets are collected below, even if no tie comes of
  // it.
  changeStrokes([](auto& all) {
    for (auto& s : all)
      if (!s.key) s.key = sheets::Uuid::random();
  });
  layoutPlayer();
  layoutLivePages();
  // The first part is the line itself, and its two end points alone decide what it is tied to. A
  // second part is an arrow's head.
  const auto& line = parts[0].points;
  auto answer = core::ties::tie_between({line.front().x, line.front().y}, {line.back().x, line.back().y},
                                        Ties::coreTargets(strokes_, images_), wobbleSeed);
  if (!answer) return std::nullopt;
  auto tie = Ties::fromInfo(*answer);
  if (!tie) return std::nullopt;
  auto paths = Ties::path(*tie, parts.size() >= 2);
  // Bounded by both lists, so a part with no path of its own keeps its drawn points and gets no
  // tie.
  for (size_t i = 0; i < parts.size() && i < paths.size(); ++i) {
    parts[i].points.clear();
    for (QPointF q : paths[i]) parts[i].points.push_back({q.x(), q.y()});
    // Each part holds its own copy of the tie, so marking the second as the head leaves the line's
    // copy as it was.
    parts[i].tie = *tie;
    if (i == 1) parts[i].tie->head = true;
  }
  return tie->from && tie->to ? "Tied at both ends · it follows them when they move"
                              : "Tied to it · it follows when that moves";
}

// Tells a drag from a click by size. A large enough shape joins the sheet, a click inside a closed
// stroke starts writing there, and a small area drag leaves nothing behind.
void CanvasShapes::finishStencil(StencilGesture shape, QPointF p) {
  std::optional<QPointF> start = shape.start;
  auto parts = std::move(shape.shape);
  if (pen_.stencilShape != StencilShape::area) {
    QRectF first = parts.empty() ? QRectF() : smoothPath(qpoints(parts[0].points)).boundingRect();
    // Width and height are summed so that a flat line still counts: 40 by 0 is kept, while 4 by 4
    // makes 8 and is taken as a click.
    if (!parts.empty() && first.width() + first.height() > 10) {
      if (parts.size() >= 2) {
        auto group = sheets::Uuid::random();
        for (auto& part : parts) part.group = group;
      }
      // Marked as the stencil's, so the handwriting reading leaves the shape out.
      for (auto& part : parts) part.key = core::doc::shape_key();
      std::optional<std::string> tied;
      // Runs before the points are gathered and the parts moved away, since a tie rewrites those
      // points.
      if (isOpen(pen_.stencilShape)) tied = tieShape(parts, shape.wobbleSeed);
      // Gathered now because the parts are moved into the sheet below, while grouping still needs
      // their points.
      std::vector<QPointF> points = allPoints(parts);
      beginChange();
      IndexSet added;
      changeStrokes([&](auto& all) {
        for (auto& part : parts) {
          // The size before each push is the new stroke's place: on a sheet of 12 strokes an
          // arrow's parts land at 12 and 13.
          added.insert(all.size());
          all.push_back(std::move(part));
        }
      });
      // A tied line already follows what it touches, so only an untied shape is offered to
      // grouping.
      if (!tied) model().autoGroup(added, points);
      setDirty(true);
      model().addToCache(std::vector<size_t>(added.begin(), added.end()));
      if (tied && hooks_.onHint) hooks_.onHint(*tied);
    } else if (start) {
      // Pictures and notes are passed over: `writeInShape` takes a place among the strokes and is
      // meant for drawn outlines.
      if (auto holder = model().findHolder({*start}, {});
          holder && !holder->isImage && !strokes_[holder->index].note)
        writeInShape(holder->index);
    }
  } else if (start && !parts.empty()) {
    QPointF d = p - *start;
    // Measured straight from press to release, and the limit itself is not enough: a drag of 6 by
    // 8 is exactly 10 and makes no area.
    if (std::hypot(d.x(), d.y()) > 10) {
      beginChange();
      // Noted before the push, so typing starts in the new area.
      size_t index = strokes_.size();
      changeStrokes([&](auto& all) { all.push_back(std::move(parts[0])); });
      setDirty(true);
      typing_ = Typing::inText(index, 0, 0);
      model().typingChanged();
      model().play("tick", 0, 1);
      if (hooks_.onHint)
        hooks_.onHint(
            "Area · type its name · Return when done · drag its header to move it and what's in it");
    }
  }
  display();
}

// --- stickers -------------------------------------------------------------------------------------

void CanvasShapes::stickerPress(QPointF p) {
  if (!pen_.stickerID) {
    if (hooks_.onHint) hooks_.onHint("Pick a sticker from the sheet at the top first");
    return;
  }
  Stroke s;
  s.tool = DrawingTool::sticker;
  s.color = rgbaOf(pen_.color);
  s.points = {{p.x(), p.y()}};
  s.size = pen_.stickerScale;
  s.sticker = pen_.stickerID;
  // Each stamp leans a little differently: with a turn of 0.5 it lands between 0.38 and 0.62.
  s.angle = pen_.stickerTurn + model().randomIn(-0.12, 0.12);
  // Its id from the start: one an agent is told holds however the sheet changes after.
  s.key = sheets::Uuid::random();
  beginChange();
  size_t index = strokes_.size();
  changeStrokes([&](auto& all) { all.push_back(std::move(s)); });
  model().autoGroup(IndexSet{index}, {p});
  setDirty(true);
  if (render_.cache) model().addToCache({index});
  model().play("peel", 0, 1);
  display();
}

// --- snapping a held line ---------------------------------------------------------------------------

void CanvasShapes::restartSnapTimer() {
  stopSnapTimer();
  // The timer can outlive the model; the guarded pointer turns null when the model is destroyed
  // and the callback then does nothing.
  QPointer<CanvasModel> self(&model());
  snapTimer_ = clock_.after(0.5, [self] {
    if (!self) return;
    // This timer has fired, so its id is forgotten before the snap and a later `stopSnapTimer`
    // does not cancel a spent one.
    self->snapTimer_ = 0;
    self->snapHeldStroke();
  });
}

void CanvasShapes::stopSnapTimer() {
  // Zero means no timer is waiting. The id is cleared as it is cancelled, so stopping twice does
  // nothing more.
  if (snapTimer_) clock_.cancel(std::exchange(snapTimer_, 0));
}

void CanvasShapes::snapHeldStroke() {
  auto* ink = gestureAs<InkGesture>();
  // The line may have been let go before the timer fired, and one line snaps only once. A line not
  // recognized stays unsnapped, so a later hold can try again.
  if (!ink || ink->snapped) return;
  auto shape = core::shapes::recognize_shape(shapeSpots(qpoints(ink->stroke.points)), ink->wobbleSeed);
  if (!shape) return;
  ink->stroke.points = sheetPoints(shape->points);
  ink->snapped = true;
  model().play("tick", 0, 1);
  if (hooks_.onHint) hooks_.onHint("Snapped to a " + shape->shape + " · let go to keep it");
  display();
}

// --- lines in colours --------------------------------------------------------------------------------

void CanvasShapes::groupLineInColours(std::vector<size_t> parts) {
  // Places past the end are dropped first, and a group needs at least two parts left.
  std::vector<size_t> kept;
  for (size_t i : parts)
    if (i < strokes_.size()) kept.push_back(i);
  if (kept.size() < 2) return;
  auto group = sheets::Uuid::random();
  for (size_t i : kept)
    if (strokes_[i].group) {
      // The new group is recorded as a child of the first group found among the parts. This has to
      // come before the strokes' group is overwritten below, or the outer group would be lost.
      groupParents_.emplace_back(group, *strokes_[i].group);
      break;
    }
  changeStrokes([&](auto& all) {
    for (size_t i : kept) all[i].group = group;
  });
}

// --- areas: their names and what they carry -----------------------------------------------------------

std::optional<size_t> CanvasShapes::areaNameAt(QPointF p) const {
  // Asked at every press: a sheet without an area named there is not hit tested whole.
  const std::vector<size_t>& places = model().marked();
  // The cheap look through the marked strokes only rules presses out. The hit test after it has
  // the last word, so something else found at that point keeps the press from the area's name.
  if (std::none_of(places.begin(), places.end(), [&](size_t i) {
        const Stroke& s = strokes_[i];
        return s.area && qrect(Ink::areaNameBand(s)).contains(p);
      }))
    return std::nullopt;
  auto [strokes, images] = model().thingAt(p, true);
  if (strokes.empty()) return std::nullopt;
  size_t i = *strokes.begin();
  if (!strokes_[i].area || !qrect(Ink::areaNameBand(strokes_[i])).contains(p)) return std::nullopt;
  return i;
}

void CanvasShapes::nameArea(size_t index, QPointF p) {
  if (index >= strokes_.size()) return;
  int c = Ink::characterIndex(strokes_[index], p);
  // Both ends are the same character, so typing starts with a caret and no selected text.
  typing_ = Typing::inText(index, c, c);
  model().typingChanged();
  model().play("tick", 0, 1);
  if (hooks_.onHint) hooks_.onHint("Naming the area · Return or Esc when done · ⌘+ ⌘− size");
  if (auto box = pickFrame(strokes_[index])) model().redrawBox(*box);
}

std::optional<std::pair<IndexSet, IndexSet>> CanvasShapes::carryAreaContents() {
  // Copies are widened while the loop walks the picked strokes themselves, so the contents of an
  // area are not searched for areas in turn.
  IndexSet strokes = selectedStrokes_, images = selectedImages_;
  for (size_t i : selectedStrokes_)
    if (i < strokes_.size() && strokes_[i].area) {
      auto [inStrokes, inImages] = areaContents(strokes_, images_, i);
      strokes.insert(inStrokes.begin(), inStrokes.end());
      images.insert(inImages.begin(), inImages.end());
    }
  IndexSet carriedStrokes, carriedImages;
  // Only what was not picked before is answered. With area 3 picked and holding 1 and 5, the
  // selection becomes 1, 3, 5 and the answer is 1, 5. If nothing is new, the selection is left
  // untouched.
  std::set_difference(strokes.begin(), strokes.end(), selectedStrokes_.begin(), selectedStrokes_.end(),
                      std::inserter(carriedStrokes, carriedStrokes.end()));
  std::set_difference(images.begin(), images.end(), selectedImages_.begin(), selectedImages_.end(),
                      std::inserter(carriedImages, carriedImages.end()));
  if (carriedStrokes.empty() && carriedImages.empty()) return std::nullopt;
  setSelection(strokes, images);
  return std::pair(std::move(carriedStrokes), std::move(carriedImages));
}

// --- writing in shapes ---------------------------------------------------------------------------------

void CanvasShapes::writeInShape(size_t index) {
  if (index >= strokes_.size() || strokes_[index].points.size() < 3) return;
  std::vector<QPointF> outline = qpoints(strokes_[index].points);
  auto box = shapeTextBox(outline);
  if (!box) return;
  QPainterPath closed;
  // With this rule the parts where a hand-drawn loop crosses over itself mostly still count as
  // inside; the default would leave holes there.
  closed.setFillRule(Qt::WindingFill);
  closed.addPolygon(QPolygonF(QList<QPointF>(outline.begin(), outline.end())));
  closed.closeSubpath();
  putDown();
  beginChange();
  std::optional<size_t> words;
  // Searched from the end, so the latest words win when several start inside the outline. Only a
  // text's first point is tested.
  for (size_t j = strokes_.size(); j-- > 0;) {
    const Stroke& s = strokes_[j];
    if (s.wrap && s.text && !s.points.empty() && closed.contains(qpoint(s.points[0]))) {
      words = j;
      break;
    }
  }
  if (words) {
    const Stroke& s = strokes_[*words];
    if (s.fontSize) pen_.textSize = *s.fontSize;
    // The caret counts QString's UTF-16 units, not the bytes of the stored text: "né" is 3 bytes
    // but ends at 2.
    int end = static_cast<int>(QString::fromStdString(*s.text).size());
    typing_ = Typing::inText(*words, end, end);
    model().typingChanged();
    if (auto frame = pickFrame(s)) model().redrawBox(*frame);
  } else {
    // The shape's own group is used if it has one, otherwise a new one is given to both, so the
    // shape and its words belong together.
    auto group = strokes_[index].group.value_or(sheets::Uuid::random());
    pen_.textSize = shapeTextSize(pen_.textSize, *box);
    Stroke s;
    s.tool = pen_.stencilPen;
    s.color = rgbaOf(pen_.color);
    s.points = {{box->center().x(), box->center().y()}};
    s.text = "";
    s.fontSize = pen_.textSize;
    // Narrow shapes still get a usable line: at text size 20 a box 60 wide wraps at 90, and one
    // 200 wide at 200.
    s.wrap = std::max(box->width(), 4.5 * pen_.textSize);
    s.group = group;
    s.key = sheets::Uuid::random();
    size_t at = strokes_.size();
    changeStrokes([&](auto& all) {
      all[index].group = group;
      all.push_back(std::move(s));
    });
    typing_ = Typing::inText(at, 0, 0);
    model().typingChanged();
    setDirty(true);
  }
  model().play("tick", 0, 1);
  if (hooks_.onHint) hooks_.onHint("Writing in the shape · Return for a new line · Esc when done");
}

}  // namespace canvas

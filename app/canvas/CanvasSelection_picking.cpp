// What lies under the pointer, the hover box, the tweezers' loop and things drawn lifted.
#include <QPainter>
#include <algorithm>
#include <cmath>

#include "app/canvas/CanvasModel.h"
#include "app/paint/Primitives.h"
#include "app/sheetdrawing/StrokeDrawing.h"
#include "app/sheetdrawing/StrokeGeometry.h"
#include "app/storedsettings/StoredSettings.h"
#include "core/geometry/geometry.h"

namespace canvas {

using sheets::Stroke;

namespace {

// Lower edges in, upper edges out, as every rectangle test of the canvas.
bool holds(const QRectF& r, QPointF p) {
  // A point on an edge shared by two rectangles thus belongs to one of them only: at x = 10
  // between 0..10 and 10..20, the second holds it.
  return r.left() <= p.x() && p.x() < r.right() && r.top() <= p.y() && p.y() < r.bottom();
}

QRectF grown(const QRectF& r, double by) { return r.adjusted(-by, -by, by, by); }

core::Spot spotOf(QPointF p) { return {p.x(), p.y()}; }

std::vector<core::Spot> spotsOf(const sheets::StrokePoints& points) {
  std::vector<core::Spot> out;
  out.reserve(points.size());
  for (const auto& p : points) out.push_back({p.x, p.y});
  return out;
}

std::optional<QRectF> areaRect(const Stroke& s) {
  if (!s.area || s.points.empty()) return std::nullopt;
  const auto& top = s.points.front();
  // The first point is the area's upper left corner with y growing upward, so the height is
  // subtracted to get the least y. A first point of (10, 100) and a size of 40 by 30 span x 10 to
  // 50 and y 70 to 100.
  return QRectF(top.x, top.y - s.area->size.h, s.area->size.w, s.area->size.h);
}

bool areaHit(const Stroke& s, QPointF p, double tolerance) {
  auto r = areaRect(s);
  return r && core::geometry::area_hit({r->x(), r->y(), r->width(), r->height()}, s.fontSize, spotOf(p),
                                       tolerance);
}

bool isPlainInk(const Stroke& s) {
  // Notes and text are stored as strokes too, so the tool alone would not tell them from ink.
  return !s.text && !s.note &&
         (s.tool == sheets::DrawingTool::pencil || s.tool == sheets::DrawingTool::gelPen ||
          s.tool == sheets::DrawingTool::highlighter);
}

}  // namespace

// --- hit tests ----------------------------------------------------------------------------------

std::pair<IndexSet, IndexSet> CanvasSelection::thingAt(QPointF p, bool fills) const {
  double reach = 6 / zoom_;
  auto strokeHit = [&](const Stroke& s) {
    if (s.area) return areaHit(s, p, reach);
    if (s.text || s.note) {
      auto f = frame(s);
      return f && holds(grown(*f, reach), p);
    }
    // Half the drawn width is added to the reach. With size 4, a width factor of 1 and zoom 1, r
    // is 8 and rr 64, so a stored point 6 across and 5 up from `p` (61) is a hit.
    double r = reach + s.size.value_or(1) * widthFactor(s.tool) * 0.5, rr = r * r;
    // Squared distances: this walk runs on every pointer move.
    for (const auto& q : s.points) {
      double dx = q.x - p.x(), dy = q.y - p.y();
      if (dx * dx + dy * dy < rr) return true;
    }
    // The inside of a filled loop last: it is the costly test. Only a loop drawn with a pen has
    // an inside to catch.
    return fills && s.fill && sheets::isPen(s.tool) && core::geometry::is_closed_loop(spotsOf(s.points)) &&
           core::geometry::winding_number(spotsOf(s.points), spotOf(p)) != 0;
  };
  auto order = sheets::Layers::order(strokes_, images_);
  // The order runs from bottom to top, so walking it backwards makes the first hit the topmost
  // thing.
  for (auto it = order.rbegin(); it != order.rend(); ++it) {
    // A picture is caught on its frame, widened by 5 sheet units whatever the zoom, or on its
    // tape.
    bool hit = it->isImage() ? holds(grown(qrect(images_[it->index].frame), 5), p) ||
                                   holds(tapeRect(qrect(images_[it->index].frame)), p)
                             : strokeHit(strokes_[it->index]);
    if (hit) return it->indexSets();
  }
  return {};
}

bool CanvasSelection::pickedBoxHit(QPointF p) const {
  if (!hasSelection()) return false;
  QRectF box;
  for (size_t i : selectedStrokes_)
    if (i < strokes_.size())
      if (auto b = canvas::bounds(strokes_[i])) box = box.isNull() ? *b : box.united(*b);
  for (size_t i : selectedImages_)
    if (i < images_.size())
      box = box.isNull() ? coveredRect(images_[i]) : box.united(coveredRect(images_[i]));
  if (box.isNull() || !holds(grown(box, 8 / zoom_), p)) return false;
  // With a picture or any stroke that is not an area in the pick, the whole joint box counts, gaps
  // between the things included.
  if (!selectedImages_.empty()) return true;
  for (size_t i : selectedStrokes_)
    if (i < strokes_.size() && !strokes_[i].area) return true;
  // Inside a picked area the point belongs to what lies there, not to the area.
  for (size_t i : selectedStrokes_)
    if (i < strokes_.size() && areaHit(strokes_[i], p, 8 / zoom_)) return true;
  return false;
}

std::optional<Item> CanvasSelection::pictureAt(QPointF p) const {
  // The pictures alone stack as they do among the strokes.
  auto order = sheets::Layers::order({}, images_);
  for (auto it = order.rbegin(); it != order.rend(); ++it) {
    QRectF f = qrect(images_[it->index].frame);
    // The same test as for pictures in thingAt, but strokes lying over the picture do not hide it
    // here.
    if (holds(grown(f, 5), p) || holds(tapeRect(f), p)) return *it;
  }
  return std::nullopt;
}

std::optional<size_t> CanvasSelection::noteTopAt(QPointF p) const {
  const std::vector<size_t>& places = model().marked();
  for (auto at = places.rbegin(); at != places.rend(); ++at) {
    const size_t i = *at;
    const Stroke& s = strokes_[i];
    // The marked places also hold strokes that are not notes, such as ties.
    if (!s.note || s.points.empty()) continue;
    auto f = noteFrame(s);
    // With the top edge at 200 and zoom 1, the band taken below runs from y 180 to 202.
    if (!f || !grown(*f, 2 / zoom_).contains(p)) continue;
    // Sheet y grows upward: the note's top edge is Qt's bottom().
    if (p.y() >= f->bottom() - 18 - 2 / zoom_) return i;
    // The topmost note under the point decides alone: when its body is hit, the band of a note
    // beneath it must not be taken through it.
    return std::nullopt;
  }
  return std::nullopt;
}

std::optional<size_t> CanvasSelection::inkLineAt(QPointF p) const {
  // Without fills the inside of a filled loop is not caught. Whatever lies topmost still wins, so
  // a picture or note over the line gives no line.
  auto [strokes, images] = thingAt(p, false);
  if (strokes.empty()) return std::nullopt;
  size_t i = *strokes.begin();
  return isPlainInk(strokes_[i]) ? std::optional(i) : std::nullopt;
}

bool CanvasSelection::stepPickedNotesPaper(bool backwards) {
  std::vector<size_t> notes;
  for (size_t i : selectedStrokes_)
    if (i < strokes_.size() && strokes_[i].note) notes.push_back(i);
  if (notes.empty()) return false;
  // Opened only once a note is found, so that a call without picked notes leaves no empty undo
  // step.
  edits().newStep();
  stepNotePaper(notes, backwards);
  return true;
}

void CanvasSelection::stepNotePaper(const std::vector<size_t>& notes, bool backward) {
  auto papers = shell::notePapers();
  int count = static_cast<int>(papers.size());
  std::map<std::string, core::Colour> changed;
  std::optional<sheets::RGBA> last;
  for (size_t i : notes) {
    if (i >= strokes_.size() || !strokes_[i].note) continue;
    const auto& paper = strokes_[i].note->paper;
    int at = -1;  // a paper outside the list stands just before the first
    for (int k = 0; k < count; ++k) {
      const auto& c = papers[static_cast<size_t>(k)].colour;
      if (c.r == paper.r && c.g == paper.g && c.b == paper.b && c.a == paper.a) at = k;
    }
    // Adding the count before the second remainder keeps the result in range, since C++ remainders
    // can be negative. With four papers, stepping back from 0 gives -1, then 3; stepping on from 3
    // gives 0, and so does stepping on from -1. The list must not be empty.
    int next = ((at + (backward ? -1 : 1)) % count + count) % count;
    const auto& c = papers[static_cast<size_t>(next)].colour;
    sheets::RGBA now{c.r, c.g, c.b, c.a};
    changed[thingID(Item::stroke(i)).to_string()] = core::Colour{now.r, now.g, now.b, now.a};
    last = now;
  }
  if (changed.empty()) return;
  auto answer = edits().applyInPlace(core::edit::cases::Repaper{changed}, false, false);
  // When the edit is refused, the sheet stays as it is and neither the sound nor the colour hook
  // runs.
  if (!answer) return;
  model().takeEditedInPlace(answer->sheet);
  model().playSound("tick", 0.5);
  // With several notes the hook hears only the new paper of the last one in `notes`.
  if (hooks_.onNoteColour && last) hooks_.onNoteColour(qcolour(*last));
  display();
}

// --- the hover box --------------------------------------------------------------------------------

void CanvasSelection::updateHoverBox(QPointF p, bool clear) {
  std::optional<QRectF> box;
  // No box shows while a handle is under the pointer, as a press there would take the handle
  // rather than pick.
  if (!clear && pen_.tool == sheets::DrawingTool::lasso && !handleAt(p)) {
    auto [strokes, images] = withGroups(thingAt(p));
    // Both tests also hold for empty sets, which is why the condition below checks separately that
    // something was hit. A group with even one unpicked part still gets its box.
    bool allPicked =
        std::all_of(strokes.begin(), strokes.end(), [&](size_t i) { return selectedStrokes_.count(i); }) &&
        std::all_of(images.begin(), images.end(), [&](size_t i) { return selectedImages_.count(i); });
    if (!(strokes.empty() && images.empty()) && !allPicked) {
      QRectF united;
      for (size_t i : strokes)
        united = united.isNull() ? thingBox(Item::stroke(i)) : united | thingBox(Item::stroke(i));
      for (size_t i : images)
        united = united.isNull() ? thingBox(Item::image(i)) : united | thingBox(Item::image(i));
      box = grown(united, 4 / zoom_);
    }
  }
  // While the pointer stays over the same things the box is equal and nothing is repainted.
  if (box == hoverBox_) return;
  // Turns a sheet rectangle into view units, with 4 to spare for the outline. At zoom 2 and offset
  // (100, 50), a box at (10, 20) sized 30 by 40 becomes (120, 90) sized 60 by 80 before growing.
  auto inView = [&](const QRectF& r) {
    return grown(QRectF(r.x() * zoom_ + offset_.x(), r.y() * zoom_ + offset_.y(), r.width() * zoom_,
                        r.height() * zoom_),
                 4);
  };
  // The old box's place is repainted as well, or its outline would stay behind.
  if (hoverBox_) model().displayIn(inView(*hoverBox_));
  if (box) model().displayIn(inView(*box));
  hoverBox_ = box;
}

// --- the tweezers' loop ------------------------------------------------------------------------

void CanvasSelection::finishLasso() {
  // Takes the gesture away first, so the loop is over on every path, including the early return.
  auto lasso = takeGesture<LassoGesture>();
  if (!lasso || lasso->points.empty()) return;
  std::vector<QPointF> points = std::move(lasso->points);
  bool adding = lasso->adding, pickingDeep = lasso->deep;
  double minX = points[0].x(), maxX = minX, minY = points[0].y(), maxY = minY;
  for (QPointF q : points) {
    minX = std::min(minX, q.x()), maxX = std::max(maxX, q.x());
    minY = std::min(minY, q.y()), maxY = std::max(maxY, q.y());
  }
  // Few points or a tiny extent mean a click: twenty points within 5 by 3 are still one, while a
  // stroke 8 wide with four points is a loop.
  bool click = points.size() < 4 || std::max(maxX - minX, maxY - minY) < 8;
  std::pair<IndexSet, IndexSet> pick;
  if (click) {
    pick = thingAt(points[0]);
  } else {
    std::vector<core::Spot> loop;
    for (QPointF q : points) loop.push_back(spotOf(q));
    auto inside = [&](QPointF q) { return core::geometry::winding_number(loop, spotOf(q)) != 0; };
    for (size_t i = 0; i < strokes_.size(); ++i) {
      auto testPoints = lassoPoints(strokes_[i]);
      size_t in = static_cast<size_t>(std::count_if(testPoints.begin(), testPoints.end(), inside));
      // At least half of the test points must lie inside: of seven, four are enough (8 >= 7) and
      // three are not (6). The empty check matters because 0 >= 0 would pick a stroke without test
      // points.
      if (!testPoints.empty() && in * 2 >= testPoints.size()) pick.first.insert(i);
    }
    // A picture goes by its centre alone, however much of its frame the loop covers.
    for (size_t i = 0; i < images_.size(); ++i)
      if (inside(qrect(images_[i].frame).center())) pick.second.insert(i);
  }
  bool hitSomething = !pick.first.empty() || !pick.second.empty();
  // A deep click keeps the single thing hit, without widening it to its group, and makes that
  // thing's group the scope; for a thing in no group the scope becomes empty.
  if (pickingDeep && click && hitSomething) {
    Item first = pick.first.empty() ? Item::image(*pick.second.begin()) : Item::stroke(*pick.first.begin());
    scope_ = groupOf(first);
  } else {
    pick = pickUnits(std::move(pick.first), std::move(pick.second));
  }
  if (!adding) {
    if (pick.first.empty() && pick.second.empty()) {
      // Picking nothing also leaves the group that was stepped into.
      scope_.reset();
      setSelection({}, {});
    } else {
      setSelection(std::move(pick.first), std::move(pick.second));
    }
  } else {
    // Only a click can take things out again. With 1 and 2 picked, an adding click on 2 leaves 1,
    // while a loop around 2 and 3 gives 1, 2 and 3.
    bool allPicked = click &&
                     std::all_of(pick.first.begin(), pick.first.end(),
                                 [&](size_t i) { return selectedStrokes_.count(i); }) &&
                     std::all_of(pick.second.begin(), pick.second.end(),
                                 [&](size_t i) { return selectedImages_.count(i); });
    // Works on copies and hands them over whole, because setSelection repaints what the pick
    // covered before and after and so needs the old sets intact.
    IndexSet strokes = selectedStrokes_, images = selectedImages_;
    if (allPicked) {
      for (size_t i : pick.first) strokes.erase(i);
      for (size_t i : pick.second) images.erase(i);
    } else {
      strokes.insert(pick.first.begin(), pick.first.end());
      images.insert(pick.second.begin(), pick.second.end());
    }
    setSelection(std::move(strokes), std::move(images));
  }
  display();
  if (!hasSelection()) return;
  model().playSound("tick", 1.0);
  if (hooks_.onHint)
    hooks_.onHint(
        "Picked up · drag to move · + − resize · [ ] turn · ⇧-click adds more · ⌘G groups · Delete removes");
}

// --- things drawn lifted -----------------------------------------------------------------------

void CanvasSelection::drawLifted(QPainter& painter, const std::vector<Item>& lifted, QPointF by) {
  if (lifted.empty()) return;
  auto isLifted = [&](const Item& item) {
    return std::find(lifted.begin(), lifted.end(), item) != lifted.end();
  };
  auto order = model().sortByDepth();
  auto first = std::find_if(order.begin(), order.end(), isLifted);
  if (first == order.end()) return;
  // The joint box of the lifted things at their moved place; it decides which of the things above
  // have to be drawn again.
  QRectF box;
  for (const Item& item : lifted) {
    QRectF moved = model().drawnBox(item).translated(by);
    box = box.isNull() ? moved : box | moved;
  }
  auto draw = [&](const Item& item) {
    if (item.isImage())
      drawImage(painter, images_[item.index]);
    else
      drawStroke(painter, strokes_[item.index], 1);
  };
  // Starts at the lowest lifted thing, since what lies below it cannot cover any of them. Going on
  // in depth order keeps unlifted things over the lifted ones where they overlap.
  for (auto it = first; it != order.end(); ++it) {
    if (isLifted(*it)) {
      // The shift is undone after each lifted thing, so that the things left in place are not
      // moved with it.
      painter.save();
      painter.translate(by);
      draw(*it);
      painter.restore();
    } else if (!model().isExcluded(*it) && model().drawnBox(*it).intersects(box)) {
      draw(*it);
    }
  }
}

}  // namespace canvas

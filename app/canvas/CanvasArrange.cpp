// Arranging what is picked: nudges, tidying into a grid, row or column, fitting containers to
// what they hold, and recolouring and refilling.
#include <algorithm>
#include <cmath>

#include "app/canvas/CanvasModel.h"
#include "app/sheetdrawing/AreaDrawing.h"
#include "app/sheetdrawing/CardArt.h"
#include "app/sheetdrawing/HandwritingLayout.h"
#include "app/sheetdrawing/StrokeDrawing.h"
#include "app/sheetdrawing/StrokeGeometry.h"
#include "core/geometry/geometry.h"
#include "core/geometry/tidy.h"

namespace canvas {

namespace {

// A null box counts as nothing gathered yet, so a running union can start from QRectF() without
// pulling the sheet's origin into the result.
QRectF unionOf(const QRectF& a, const QRectF& b) {
  if (a.isNull()) return b;
  if (b.isNull()) return a;
  return a.united(b);
}

// Used only for repainting, never for measuring: a frame of 100 by 50 becomes 124 by 98, so a
// margin round the picture is painted again too.
QRectF pictureRedrawBox(const sheets::SheetImage& image) {
  return qrect(image.frame).adjusted(-12, -24, 12, 24);
}

bool isPenOfLoops(sheets::DrawingTool tool) {
  return tool == sheets::DrawingTool::pencil || tool == sheets::DrawingTool::gelPen ||
         tool == sheets::DrawingTool::highlighter;
}

bool isClosedPenLoop(const sheets::Stroke& s) {
  // Text, notes and areas are Stroke values as well, so they are ruled out before the points are
  // looked at.
  if (s.text || s.note || s.area || !isPenOfLoops(s.tool)) return false;
  std::vector<core::Spot> spots;
  spots.reserve(s.points.size());
  for (const auto& p : s.points) spots.push_back({p.x, p.y});
  return core::geometry::is_closed_loop(spots);
}

const char* phrase(Tidy::Style style) {
  switch (style) {
    case Tidy::Style::grid:
      return "a grid";
    case Tidy::Style::row:
      return "a row";
    case Tidy::Style::column:
      return "a column";
  }
  return "a grid";
}

}  // namespace

// --- nudges ------------------------------------------------------------------------------------

void CanvasArrange::nudge(QPointF by) {
  double t = now();
  // Quick nudges gather into one undo step, however long the run.
  if (!lastNudge_ || t - *lastNudge_ > 1) beginChange();
  // Set on every nudge, not just the one that opened the undo step, so the gap is measured from
  // the latest one. Nudges at 0, 0.8 and 1.6 seconds are a single step.
  lastNudge_ = t;
  model().shiftPicked(by);
}

// --- tidy --------------------------------------------------------------------------------------

QRectF CanvasArrange::unitBox(const std::pair<IndexSet, IndexSet>& unit) const {
  // Starts null, so a unit holding nothing gives a null box.
  QRectF box;
  for (size_t i : unit.first) box = unionOf(box, thingBox(Item::stroke(i)));
  for (size_t i : unit.second) box = unionOf(box, thingBox(Item::image(i)));
  return box;
}

// Works on blocks rather than single things: each block's box fills one cell, and what it holds is
// shifted by one shared offset, which keeps the layout inside the block. All measuring and
// arranging comes before beginChange, so the early returns leave no undo step behind.
void CanvasArrange::tidy(Tidy::Style style) {
  CanvasModel::TidyBlocks gathered = model().tidyBlocks();
  const auto& units = gathered.blocks;
  std::optional<size_t> area = gathered.area;
  if (units.size() < 2) {
    if (hooks_.onHint)
      hooks_.onHint(area ? "There's nothing in this area to tidy yet"
                         : "Pick up two or more things to tidy them · or an area, to tidy what's in it");
    return;
  }
  std::vector<core::Frame> boxes;
  for (const auto& unit : units) boxes.push_back(frameFrom(unitBox(unit)));
  std::string raw(Tidy::rawValue(style));
  // The order holds indices into `boxes`, which run parallel to `units`. With an order of {2, 0,
  // 1}, ordered[0] is boxes[2], and the move loop below sends units[2] to centres[0].
  std::vector<uint32_t> order = core::tidy::tidy_order(boxes, raw);
  std::vector<core::Frame> ordered;
  for (uint32_t i : order) ordered.push_back(boxes[i]);
  uint32_t columns = core::tidy::tidy_columns(raw, static_cast<uint32_t>(units.size()));
  std::optional<core::Spot> topLeft;
  double band = 0;
  if (area) {
    // Inside an area the grid starts 24 in from the left edge and 24 below the name band. The
    // sheet's y grows upwards, so name.y is the band's lower edge: with a left edge of 100 and
    // name.y of 500, the corner is (124, 476).
    sheets::Rect name = Ink::areaNameBand(strokes_[*area]);
    band = name.h;
    topLeft = core::Spot{strokes_[*area].points[0].x + 24, name.y - 24};
  }
  std::vector<core::Spot> centres = core::tidy::arrange_grid(ordered, columns, 30, std::nullopt, topLeft);
  // The centres are read by the same index as the ordered boxes, so a list of another length is
  // turned away before anything changes.
  if (centres.size() != ordered.size()) return;

  beginChange();
  QRectF redraw;
  std::vector<std::pair<size_t, QPointF>> strokeMoves, imageMoves;
  // A group member inside an earlier area's block is in both: it moves once, with the first.
  std::vector<bool> strokeMoved(strokes_.size()), imageMoved(images_.size());
  // Counting the tidied area as already moved makes the loop below pass over it if a block holds
  // it.
  if (area && *area < strokeMoved.size()) strokeMoved[*area] = true;
  for (size_t k = 0; k < ordered.size(); ++k) {
    const auto& unit = units[order[k]];
    // The offset runs from the block's present centre to its cell's centre. A block at x 10 with
    // width 40 has its centre at 30, so a cell centred on 100 shifts everything in it by 70.
    QPointF by(centres[k].x - (ordered[k].x + ordered[k].w / 2),
               centres[k].y - (ordered[k].y + ordered[k].h / 2));
    for (size_t i : unit.first)
      if (i < strokeMoved.size() && !strokeMoved[i]) strokeMoved[i] = true, strokeMoves.emplace_back(i, by);
    for (size_t i : unit.second)
      if (i < imageMoved.size() && !imageMoved[i]) imageMoved[i] = true, imageMoves.emplace_back(i, by);
  }
  // The boxes are gathered before the move and again after it, so the repaint covers both the
  // places left and the places reached.
  for (const auto& [i, by] : strokeMoves) redraw = unionOf(redraw, pickFrame(strokes_[i]).value_or(QRectF()));
  for (const auto& [i, by] : imageMoves) redraw = unionOf(redraw, pictureRedrawBox(images_[i]));
  changeStrokes([&](auto& all) {
    for (const auto& [i, by] : strokeMoves) all[i].points.moveBy(by.x(), by.y());
  });
  changeImages([&](auto& all) {
    for (const auto& [i, by] : imageMoves) {
      all[i].frame.x += by.x();
      all[i].frame.y += by.y();
    }
  });
  for (const auto& [i, by] : strokeMoves) redraw = unionOf(redraw, pickFrame(strokes_[i]).value_or(QRectF()));
  for (const auto& [i, by] : imageMoves) redraw = unionOf(redraw, pictureRedrawBox(images_[i]));
  if (area && *area < strokes_.size() && strokes_[*area].area) {
    // Takes the same boxes, columns and spacing of 30 as arrange_grid above. They must stay equal,
    // or the area would be sized for a different grid from the one laid out.
    core::Extent extent = core::tidy::grid_extent(ordered, columns, 30);
    changeStrokes([&](auto& all) {
      auto& size = all[*area].area->size;
      // The area can grow here but not shrink. The 48 is a margin of 24 on two sides: an extent of
      // 300 by 200 with a band of 30 asks for at least 348 by 278. The area's point is its
      // top-left corner and stays put, so growth goes right and down.
      size.w = std::max(size.w, extent.w + 48);
      size.h = std::max(size.h, extent.h + band + 48);
    });
    redraw = unionOf(redraw, pickFrame(strokes_[*area]).value_or(QRectF()));
  }
  forgetStrokeBoxes();
  layoutPlayer();
  layoutLivePages();
  setDirty(true);
  model().redrawBox(redraw);
  model().updateTies();
  // Remembered only once a tidy has gone through, so a call that returned early does not advance
  // the cycle of styles that tidy() without arguments follows.
  tidied_ = style;
  model().sound("tick");
  if (hooks_.onHint)
    hooks_.onHint(std::string("Tidied into ") + phrase(style) + " · ⌘T again for " +
                  phrase(Tidy::next(style)) + " · ⌘Z puts it back");
  display();
}

void CanvasArrange::tidy() { tidy(tidied_ ? Tidy::next(*tidied_) : Tidy::Style::grid); }

void CanvasArrange::tidyItem(const std::string& raw) {
  // Text that names no style is ignored.
  if (auto style = Tidy::styleFromRaw(raw)) tidy(*style);
}

// --- fit to contents ----------------------------------------------------------------------------

bool CanvasArrange::canFitStroke(size_t index) const {
  if (index >= strokes_.size()) return false;
  // A note can be measured by itself, while an area needs at least one stroke or picture inside to
  // have something to fit to.
  if (strokes_[index].note) return true;
  if (!strokes_[index].area) return false;
  auto [inStrokes, inImages] = areaContents(strokes_, images_, index);
  return !inStrokes.empty() || !inImages.empty();
}

// One thing that fits is enough. fitSelection passes over the rest, so a mixed selection is
// accepted.
bool CanvasArrange::canFit() const {
  for (size_t i : selectedStrokes_)
    if (canFitStroke(i)) return true;
  for (size_t i : selectedImages_)
    if (i < images_.size() && images_[i].card) return true;
  return false;
}

void CanvasArrange::fitSelection() {
  if (!canFit()) {
    if (hooks_.onHint) hooks_.onHint("Pick up a sticky note, a card or an area to fit it to what's in it");
    return;
  }
  beginChange();
  // Called before and after the fitting. An area or card that shrinks would otherwise leave its
  // old edges outside the repainted box.
  auto covered = [&] {
    QRectF box;
    for (size_t i : selectedStrokes_)
      if (i < strokes_.size()) box = unionOf(box, pickFrame(strokes_[i]).value_or(QRectF()));
    for (size_t i : selectedImages_)
      if (i < images_.size()) box = unionOf(box, pictureRedrawBox(images_[i]));
    return box;
  };
  QRectF before = covered();
  for (size_t i : selectedStrokes_) {
    if (i >= strokes_.size()) continue;
    const sheets::Stroke& s = strokes_[i];
    if (s.note) {
      // The height is measured on a copy set to 1, so the note's present height has no say in the
      // result and a stretched note can shrink again. A need of 80 gives 80; a need of 30 stops at
      // 46.
      sheets::Stroke probe = s;
      probe.note->size.h = 1;
      double need = noteFrame(probe).value_or(QRectF()).height();
      changeStrokes([&](auto& all) { all[i].note->size.h = std::max(46.0, need); });
    } else if (s.area) {
      auto [inStrokes, inImages] = areaContents(strokes_, images_, i);
      QRectF box;
      for (size_t k : inStrokes) {
        const auto& in = strokes_[k];
        box = unionOf(box, (in.text || in.note ? frame(in) : canvas::bounds(in)).value_or(QRectF()));
      }
      for (size_t k : inImages) box = unionOf(box, thingBox(Item::image(k)));
      // An area with nothing measurable inside keeps its size instead of collapsing round the
      // origin.
      if (box.isNull()) continue;
      QRectF r = box.adjusted(-24, -24, 24, 24);
      double band = Ink::areaNameBand(s).h;
      changeStrokes([&](auto& all) {
        // With y growing upwards, QRectF's bottom() is the larger y and so the upper edge; the
        // band goes on top of it. Contents spanning 100 to 300 across and 100 to 200 up, with a
        // band of 30, put the corner at (76, 254) and give a size of 248 by 178. The minimums of
        // 120 and 90 extend right and down from that corner.
        all[i].points = {{r.left(), r.bottom() + band}};
        all[i].area->size = {std::max(120.0, r.width()), std::max(90.0, r.height() + band)};
      });
    }
  }
  for (size_t i : selectedImages_) {
    if (i >= images_.size() || !images_[i].card) continue;
    auto laid = cards::CardArt::layout(*images_[i].card);
    // A card that yields no layout keeps its frame.
    if (!laid) continue;
    QSizeF size = laid->size;
    changeImages([&](auto& all) {
      auto& f = all[i].frame;
      // A frame's y is its lower edge, so the top is worked out first and held still. A card at y
      // 100 with height 80 has its top at 180; a new height of 50 moves y to 130.
      double top = f.y + f.h;
      f = {f.x, top - size.height(), size.width(), size.height()};
    });
  }
  forgetStrokeBoxes();
  layoutPlayer();
  layoutLivePages();
  setDirty(true);
  model().redrawBox(unionOf(before, covered()));
  model().updateTies();
  model().sound("tick");
  if (hooks_.onHint) hooks_.onHint("Fitted to what's in it · ⌘Z puts it back");
  display();
}

// --- colours and fills ---------------------------------------------------------------------------

std::vector<size_t> CanvasArrange::colourableStrokes() const {
  std::vector<size_t> out;
  for (size_t i : selectedStrokes_)
    if (i < strokes_.size() && !strokes_[i].note && !strokes_[i].sticker) out.push_back(i);
  return out;
}

std::vector<sheets::RGBA> CanvasArrange::paletteFor(const sheets::Stroke& stroke) const {
  // The same test splits the strokes in stepColour. The two must agree, or a stroke would be given
  // a colour chosen from the other set.
  if (stroke.tool == sheets::DrawingTool::highlighter && !stroke.area)
    return {{1.0, 0.86, 0.2, 1.0},
            {1.0, 0.5, 0.72, 1.0},
            {0.45, 0.88, 0.4, 1.0},
            {0.4, 0.75, 1.0, 1.0},
            {1.0, 0.62, 0.25, 1.0}};
  std::vector<sheets::RGBA> out;
  for (const QColor& c : palette_) out.push_back(rgbaOf(c));
  return out;
}

bool CanvasArrange::stepColour(bool backwards) {
  auto strokes = colourableStrokes();
  if (strokes.empty()) return false;
  int step = backwards ? -1 : 1;
  // One colour is chosen for each of the two kinds, from the first stroke of that kind, and shared
  // by the rest. Strokes of mixed colours therefore come out alike within their kind.
  std::optional<sheets::RGBA> highlight, other;
  core::edit::cases::Recolour edit;
  for (size_t i : strokes) {
    bool isHighlight = strokes_[i].tool == sheets::DrawingTool::highlighter && !strokes_[i].area;
    auto& chosen = isHighlight ? highlight : other;
    if (!chosen) {
      auto colours = paletteFor(strokes_[i]);
      if (colours.empty()) continue;
      int n = static_cast<int>(colours.size());
      // These starts serve a colour that is not in the palette: forwards, -1 + 1 lands on the
      // first entry, and backwards, 0 - 1 wraps to the last.
      int at = backwards ? 0 : -1;
      for (int k = 0; k < n; ++k)
        if (colours[size_t(k)] == strokes_[i].color) at = k;
      // The remainder of a negative number is negative in C++, hence the added n. With six
      // colours, stepping back from 0 gives -1, then 5; stepping on from 5 gives 0.
      chosen = colours[size_t(((at + step) % n + n) % n)];
    }
    edit.colours[thingID(Item::stroke(i)).to_string()] =
        core::Colour{chosen->r, chosen->g, chosen->b, chosen->a};
  }
  // False is kept for a selection with no stroke that takes a colour. An empty palette or an edit
  // without an answer still returns true.
  if (edit.colours.empty()) return true;
  auto answer = edits().apply(edit, false, false);
  if (!answer) return true;
  takeEditedInPlace(answer->sheet);
  model().updateTies();
  model().playSound("tick", 0.5, step);
  if (hooks_.onHint) hooks_.onHint("New colour · Tab for the next · ⇧Tab for the last");
  display();
  return true;
}

// Gives every colourable stroke this exact colour, highlighter ink included, without consulting
// paletteFor.
void CanvasArrange::pickColour(const QColor& colour) {
  auto strokes = colourableStrokes();
  if (strokes.empty() || !colour.isValid()) return;
  sheets::RGBA c = rgbaOf(colour);
  core::edit::cases::Recolour edit;
  for (size_t i : strokes)
    edit.colours[thingID(Item::stroke(i)).to_string()] = core::Colour{c.r, c.g, c.b, c.a};
  auto answer = edits().apply(edit, false, false);
  if (!answer) return;
  takeEditedInPlace(answer->sheet);
  model().playSound("tick", 0.5);
  display();
}

IndexSet CanvasArrange::fillableStrokes() const {
  IndexSet out;
  for (size_t i : selectedStrokes_)
    if (i < strokes_.size() && isClosedPenLoop(strokes_[i])) out.insert(i);
  return out;
}

bool CanvasArrange::stepFill() {
  IndexSet strokes = fillableStrokes();
  if (strokes.empty()) return false;
  // The first loop in the set decides for all of them: unfilled goes to hatch, hatch to wash, and
  // anything else to no fill. If the first is hatched and another is washed, both end up washed.
  auto now = strokes_[*strokes.begin()].fill;
  std::optional<std::string> next;
  if (!now)
    next = "hatch";
  else if (*now == sheets::ShapeFill::hatch)
    next = "wash";
  core::edit::cases::Fill edit;
  for (size_t i : strokes) edit.ids.push_back(thingID(Item::stroke(i)).to_string());
  edit.fill = next;
  auto answer = edits().apply(edit, false, false);
  if (!answer) return true;
  takeEditedInPlace(answer->sheet);
  display();
  model().sound("tick");
  if (hooks_.onHint)
    hooks_.onHint(std::string(!next              ? "Not filled"
                              : *next == "hatch" ? "Hatched"
                                                 : "Washed") +
                  " · F for the next");
  return true;
}

}  // namespace canvas

// Operations others drive: the agent's tools (find, view, move, resize, rewrite, delete, group,
// disconnect, arrange, tidy), the panel controller's commands (clear, show a thing, visitor
// notes) and the settings it pushes in (tool, sticker, colours, hand, panel shown).
#include <QRandomGenerator>
#include <algorithm>
#include <cctype>
#include <cmath>

#include "app/canvas/CanvasModel.h"
#include "app/platform/Desktop.h"
#include "app/sheetdrawing/StrokeDrawing.h"
#include "app/sheetdrawing/StrokeGeometry.h"
#include "app/vaults/VaultSync.h"
#include "core/geometry/fit_view.h"
#include "core/web/chars.h"

namespace canvas {

using sheets::Stroke;
using sheets::Uuid;

namespace {

// When the text is all spaces, the forward search stops at the end and the backward one at the
// start, so `begin < end` fails and the result is empty. The lambda takes an unsigned char because
// `isspace` is undefined for negative values.
std::string trimmed(const std::string& text) {
  auto space = [](unsigned char c) { return std::isspace(c) != 0; };
  auto begin = std::find_if_not(text.begin(), text.end(), space);
  auto end = std::find_if_not(text.rbegin(), text.rend(), space).base();
  return begin < end ? std::string(begin, end) : std::string();
}

}  // namespace

// --- the agent's operations ------------------------------------------------------------------------

std::optional<Item> CanvasModel::itemForIdPrefix(const std::string& text) const {
  std::string prefix = core::web::ascii_lower(trimmed(text));
  // Every id begins with an empty prefix, so a blank text would otherwise match the only thing on
  // a sheet that holds just one.
  if (prefix.empty()) return std::nullopt;
  std::optional<Item> found;
  int matches = 0;
  auto consider = [&](const Uuid& id, Item item) {
    // `found` holds the latest match, so it means something only when the count ends at exactly
    // one; two ids sharing the prefix give nothing rather than a guess.
    if (core::web::ascii_lower(id.to_string()).starts_with(prefix)) ++matches, found = item;
  };
  for (size_t i = 0; i < strokes_.size(); ++i)
    if (strokes_[i].key) consider(*strokes_[i].key, Item::stroke(i));
  for (size_t i = 0; i < images_.size(); ++i) consider(images_[i].id, Item::image(i));
  return matches == 1 ? found : std::nullopt;
}

CanvasModel::ViewState CanvasModel::viewState() const {
  // Undoes view = sheet * zoom + offset for two opposite corners. With zoom 2, offset (100, 50)
  // and a view of 800 by 600, the sheet area runs from (-50, -25) to (350, 275).
  QPointF origin = (QPointF(0, 0) - offset_) / zoom_;
  QPointF far = (QPointF(bounds_.width(), bounds_.height()) - offset_) / zoom_;
  return {zoom_, QRectF(origin, far)};
}

void CanvasModel::fitRect(const QRectF& box, double maxZoom) {
  // `isNull` needs both sides to be zero, so the box of a perfectly flat line is still fitted.
  if (box.isNull() || bounds_.isEmpty()) return;
  auto fit =
      core::geometry::fit_view({box.x(), box.y(), box.width(), box.height()},
                               {0, 0, bounds_.width(), bounds_.height()}, 0.9, 0.1, std::min(maxZoom, 4.0));
  setView(false, fit.zoom, QPointF(fit.x, fit.y));
}

// `to` wins over `by`. It places the centre of the first item's box, and the rest keep their
// distance to it: a first centre of (100, 100) sent to (150, 80) shifts everything by (50, -20).
// With neither given, or a shift of zero, typing has ended and the picked things are put down, but
// no change is begun.
void CanvasModel::moveThings(const std::vector<Item>& items, std::optional<QPointF> to,
                             std::optional<QPointF> by) {
  if (items.empty()) return;
  endTyping();
  putDown();
  QPointF shift;
  if (to)
    shift = *to - thingBox(items.front()).center();
  else if (by)
    shift = *by;
  if (shift.isNull()) return;
  IndexSet strokes, images;
  for (const Item& item : items) (item.isImage() ? images : strokes).insert(item.index);
  // What moves is what `withGroups` returns, which need not be just the items listed; hence the
  // range checks and loops below run over its sets.
  auto moved = withGroups({strokes, images});
  const IndexSet& movedStrokes = moved.first;
  const IndexSet& movedImages = moved.second;
  beginChange();
  // Only what moved is measured again: a huge line beside a moved note keeps its box.
  std::vector<size_t> changed;
  for (size_t i : movedStrokes)
    if (i < strokes_.size()) {
      // The points are edited in place rather than through `changeStrokes`, so `stroked` has to be
      // called by hand afterwards for the derived caches to follow. Passing the full count says
      // that no stroke was added or replaced apart from those in `changed`.
      strokes_[i].points.moveBy(shift.x(), shift.y());
      changed.push_back(i);
    }
  stroked(strokes_.size(), changed);
  changeImages([&](auto& all) {
    for (size_t i : movedImages)
      if (i < all.size()) all[i].frame.x += shift.x(), all[i].frame.y += shift.y();
  });
  setDirty(true);
  redrawAll();
}

void CanvasModel::fitNoteText(Stroke& stroke) {
  if (!stroke.note) return;
  // Each round takes one off the font size and measures again, with half a unit of tolerance. The
  // size drops by at most 1 and lands on 11 exactly (11.5 becomes 11), so the loop ends even when
  // the words still do not fit. A note without a font size is left alone.
  for (;;) {
    auto frame = noteFrame(stroke);
    if (!frame || frame->height() <= stroke.note->size.h + 0.5) return;
    if (!stroke.fontSize || *stroke.fontSize <= 11) return;
    stroke.fontSize = std::max(*stroke.fontSize - 1, 11.0);
  }
}

bool CanvasModel::resizeThing(const Item& item, double width, std::optional<double> height) {
  endTyping();
  putDown();
  if (item.isImage()) {
    if (item.index >= images_.size()) return false;
    sheets::Rect old = images_[item.index].frame;
    // Without a height the picture keeps its proportions: 400 by 300 at width 200 becomes 150
    // high. The floor of 1 avoids a division by zero for a picture without width.
    double h = height.value_or(width * old.h / std::max(old.w, 1.0));
    beginChange();
    changeImages([&](auto& all) {
      // The centre stays put: a frame at x 100 and 400 wide, resized to 200, starts at x 200.
      all[item.index].frame = {old.x + old.w / 2 - width / 2, old.y + old.h / 2 - h / 2, width, h};
    });
  } else {
    if (item.index >= strokes_.size() || !strokes_[item.index].note) return false;
    auto before = noteFrame(strokes_[item.index]);
    beginChange();
    changeStrokes([&](auto& all) {
      Stroke& note = all[item.index];
      // With only a width given, both the paper's height and the letter size stay as they were.
      note.note->size = {width, height.value_or(note.note->size.h)};
      if (height) {
        // Starts again from 20 before shrinking, so a note whose letters were reduced for a small
        // paper gets larger ones back when the paper grows.
        note.fontSize = 20;
        fitNoteText(note);
      }
    });
    if (before) centreStroke(item.index, before->center());
  }
  setDirty(true);
  redrawAll();
  return true;
}

bool CanvasModel::editText(const Item& item, const std::string& text) {
  endTyping();
  putDown();
  if (!item.isImage()) {
    if (item.index >= strokes_.size() || !strokes_[item.index].text) return false;
    // Measured before the words change, since new words can change the box; the stroke is then
    // brought back to its old centre.
    auto before = canvas::bounds(strokes_[item.index]);
    beginChange();
    changeStrokes([&](auto& all) { all[item.index].text = text; });
    if (before) centreStroke(item.index, before->center());
  } else {
    if (item.index >= images_.size()) return false;
    const auto& card = images_[item.index].card;
    // Among pictures only a quote card has words to rewrite, and they live in its summary.
    // Everything else is refused before a change is begun.
    if (!card || card->kind != sheets::Card::Kind::quote) return false;
    beginChange();
    Uuid id = images_[item.index].id;
    changeImages([&](auto& all) {
      changeCard(all, id, [&](sheets::SheetImage& image) { image.card->summary = text; });
    });
  }
  setDirty(true);
  redrawAll();
  return true;
}

void CanvasModel::deleteThings(const std::vector<Item>& items) {
  if (items.empty()) return;
  endTyping();
  putDown();
  core::edit::cases::Delete edit;
  for (const Item& item : items) edit.ids.push_back(thingID(item).to_string());
  auto answer = edits().apply(edit, false, false);
  // Without an answer the sheet is not replaced, and there is no redraw or sound.
  if (!answer) return;
  takeEdited(std::move(answer->sheet), {});
  redrawAll();
  sound("swish");
}

std::optional<Uuid> CanvasModel::groupThings(const std::vector<Item>& items) {
  endTyping();
  putDown();
  core::edit::cases::Group edit;
  for (const Item& item : items) edit.ids.push_back(thingID(item).to_string());
  auto answer = edits().apply(edit, false, false);
  if (!answer) return std::nullopt;
  takeEdited(std::move(answer->sheet), {});
  // Only the answer's sheet was moved from above, so its group can still be read here.
  return answer->group;
}

void CanvasModel::ungroupThings(const std::vector<Item>& items) {
  endTyping();
  putDown();
  core::edit::cases::LeaveGroups edit;
  for (const Item& item : items) edit.ids.push_back(thingID(item).to_string());
  if (auto answer = edits().apply(edit, false, false)) takeEdited(std::move(answer->sheet), {});
}

bool CanvasModel::disconnectThings(const Item& a, const Item& b) {
  core::edit::cases::Disconnect edit{thingID(a).to_string(), thingID(b).to_string()};
  auto answer = edits().apply(edit, false, false);
  if (!answer) return false;
  // Only pins and threads are taken from the answer. Strokes and pictures are untouched, so
  // repainting the view is enough and the cached drawing need not be redone.
  pins_ = answer->sheet.pins;
  threads_ = answer->sheet.threads;
  setDirty(true);
  display();
  return true;
}

void CanvasModel::arrangeThings(const std::vector<Item>& items, bool toFront) {
  endTyping();
  putDown();
  // Depths are filled in first so that the search for the lowest and highest misses nothing.
  fillMissingDepths();
  std::optional<double> least, most;
  for (const auto& s : strokes_)
    if (s.z) least = std::min(least.value_or(*s.z), *s.z), most = std::max(most.value_or(*s.z), *s.z);
  for (const auto& i : images_)
    if (i.z) least = std::min(least.value_or(*i.z), *i.z), most = std::max(most.value_or(*i.z), *i.z);
  // Strokes and pictures share one range of depths, and the items keep their listed order within
  // it, the last one uppermost. With a highest depth of 9, three items brought to the front get
  // 10, 11 and 12; with a lowest of 5, three sent to the back get 2, 3 and 4.
  double base = toFront ? (most ? *most + 1 : 1) : least.value_or(0) - static_cast<double>(items.size());
  beginChange();
  for (const Item& item : items) {
    double z = base++;
    if (item.isImage() && item.index < images_.size())
      changeImages([&](auto& all) { all[item.index].z = z; });
    else if (!item.isImage() && item.index < strokes_.size())
      changeStrokes([&](auto& all) { all[item.index].z = z; });
  }
  setDirty(true);
  redrawAll();
}

// The order matters: strokes get their keys before the things are collected, and pins go before
// threads. If a pin's note is gone, the pin is dropped first, and then the thread that ran from it
// to a picture, while the picture's own pin stays.
void CanvasModel::dropLooseEnds() {
  fillMissingDepths();
  std::set<Uuid> things;
  for (const auto& s : strokes_)
    if (s.key) things.insert(*s.key);
  for (const auto& i : images_) things.insert(i.id);
  std::erase_if(pins_, [&](const sheets::Pin& pin) { return !things.count(pin.thing); });
  std::set<Uuid> kept;
  for (const auto& pin : pins_) kept.insert(pin.id);
  std::erase_if(threads_,
                [&](const sheets::PinThread& t) { return !kept.count(t.from) || !kept.count(t.to); });
}

// --- the panel controller's commands ----------------------------------------------------------------

void CanvasModel::clearStrokes() {
  // An empty list returns early, so clearing twice adds no second undo step. Pictures are not
  // touched.
  if (strokes_.empty()) return;
  endTyping();
  putDown();
  beginChange();
  setStrokes({});
  setDirty(true);
  redrawAll();
}

bool CanvasModel::applyVaultRenames(const std::vector<core::vault::NoteMove>& moves,
                                    const std::string& vault) {
  bool changed = false;
  for (size_t i = 0; i < images_.size(); ++i) {
    // The renames are tried on a copy holding one picture, so cards they do not concern cause no
    // change at all.
    std::vector<sheets::SheetImage> alone{images_[i]};
    if (!vaults::applyRenames(moves, vault, alone)) continue;
    sheets::SheetImage fresh = alone[0];
    // Commits whatever was pending first, so the user's own edit is not folded into the background
    // step. The second commit closes that step, and `next` then gets its former value back for the
    // edit that follows.
    edits().commit();
    auto kept = std::exchange(edits().next, sheets::SheetEdits::Step::Background);
    changeImages(
        [&](auto& all) { changeCard(all, fresh.id, [&](sheets::SheetImage& image) { image = fresh; }); });
    edits().commit();
    edits().next = kept;
    setDirty(true);
    redrawAll();
    changed = true;
  }
  if (changed) setDirty(true);
  return changed;
}

bool CanvasModel::showThing(const Uuid& id) {
  auto item = itemFor(id);
  if (!item) return false;
  putDown();
  QRectF box = thingBox(*item);
  QRectF area = openArea();
  // Without a measurable box or open area the view stays where it is, but the thing is still
  // selected and the call succeeds.
  if (!box.isNull() && !area.isEmpty()) {
    auto fit = core::geometry::fit_view({box.x(), box.y(), box.width(), box.height()},
                                        {area.x(), area.y(), area.width(), area.height()}, 0.6, 0.1, 1.5);
    setView(false, fit.zoom, QPointF(fit.x, fit.y));
  }
  if (item->isImage())
    setSelection({}, {item->index});
  else
    setSelection({item->index}, {});
  return true;
}

void CanvasModel::setVisitorNotes(std::vector<VisitorNote> notes) {
  if (notes == visitorNotes_) return;
  visitorNotes_ = std::move(notes);
  if (readingVisitorNote_ && std::none_of(visitorNotes_.begin(), visitorNotes_.end(),
                                          [&](const VisitorNote& n) { return n.id == *readingVisitorNote_; }))
    readingVisitorNote_.reset();
  display();
}

void CanvasModel::stickVisitorNote(const VisitorNote& note, const QColor& paper) {
  Stroke s;
  s.tool = sheets::DrawingTool::gelPen;
  s.color = {0, 0, 0, 1};
  // A random tilt between -0.035 and 0.035.
  s.angle = (QRandomGenerator::system()->generateDouble() * 2 - 1) * 0.035;
  s.text = note.body + "\n— " + (note.name.empty() ? std::string("Someone") : note.name);
  s.fontSize = 20;
  s.note = sheets::StickyNote{rgbaOf(paper), {200, 190}, std::nullopt};
  s.key = Uuid::random();
  endTyping();
  putDown();
  beginChange();
  // The frame hangs from the point, so its size does not depend on where the point is.
  s.points = {{0, 0}};
  QRectF frame = noteFrame(s).value_or(QRectF(0, -190, 200, 190));
  // Keeps the paper's centre at (x + 100, y - 95) whatever size the words give it. For a note at
  // (300, 400), a 200 by 190 frame hangs from (300, 400) and one 230 high from (300, 420); both
  // are centred on y 305.
  s.points = {{note.x + 100 - frame.width() / 2, note.y - 95 + frame.height() / 2}};
  changeStrokes([&](auto& all) { all.push_back(std::move(s)); });
  settleNewNote();
}

void CanvasModel::showVisitorNote(const VisitorNote& note) {
  readingVisitorNote_ = note.id;
  double z = std::clamp(zoom_, 0.1, 4.0);
  // Dividing by the zoom makes the shift a fixed distance in the view: the note's point always
  // lands 120 left of the middle and 40 above it, which at zoom 2 is 60 and 20 on the sheet.
  QPointF point(note.x + 120 / z, note.y - 40 / z);
  QPointF centre(bounds_.width() / 2, bounds_.height() / 2);
  setView(false, z, centre - point * z);
  display();
}

void CanvasModel::sendVisitorNote(const QVariant& represented,
                                  const std::function<void(const VisitorNote&)>& callback) const {
  if (visitorNotes_.empty() || represented.typeId() != QMetaType::QString) return;
  std::string id = represented.toString().toStdString();
  auto note = std::find_if(visitorNotes_.begin(), visitorNotes_.end(),
                           [&](const VisitorNote& n) { return n.id == id; });
  // An unknown id calls nothing. The callback receives a reference into the list, which holds only
  // until `setVisitorNotes` replaces it.
  if (note != visitorNotes_.end() && callback) callback(*note);
}

// --- settings pushed in ---------------------------------------------------------------------------

void CanvasModel::setTool(std::optional<sheets::DrawingTool> newTool) {
  if (newTool == pen_.tool) return;
  pen_.tool = newTool;
  // The lasso is the one tool that keeps the picked things and their scope; any other, or no tool
  // at all, lets them go.
  if (pen_.tool != sheets::DrawingTool::lasso) {
    putDown();
    scope_.reset();
  }
  layoutLivePages();
  if (!pen_.tool) closeOverlays();
  hoverBox_.reset();
  pickedPin_.reset();
  pickedThread_.reset();
  endTyping();
  // Cleared before `refreshCursor`, which would otherwise still show the open hand instead of the
  // new tool's cursor.
  spaceHeld_ = false;
  takeGesture<PanGesture>();
  watchReach();
  refreshCursor();
  display();
}

void CanvasModel::setStickerID(std::optional<std::string> sticker) {
  if (sticker == pen_.stickerID) return;
  pen_.stickerID = std::move(sticker);
  refreshCursor();
}

void CanvasModel::refreshCursor() {
  // With the pointer elsewhere, or no hook to ask, `cursor_` keeps its old value and no signal
  // goes out.
  if (!hooks_.underPointer || !hooks_.underPointer()) return;
  cursor_ = spaceHeld_ || handOut_ ? Cursor::openHand : toolCursor();
  Q_EMIT cursorNeeded();
}

void CanvasModel::setColor(const QColor& colour) {
  refreshCursor();
  // A colour that differs from the line under way goes to that line; with no line, or one already
  // in this colour, it goes to the pen.
  if (auto* ink = gestureAs<InkGesture>(); ink && ink->stroke.color != rgbaOf(colour))
    continueLineInColour(colour);
  else
    pen_.color = colour;
}

void CanvasModel::setHandOut(bool out) {
  handOut_ = out;
  takeGesture<PanGesture>();
  refreshCursor();
}

void CanvasModel::setShown(bool shown) {
  if (shown == isShown_) return;
  isShown_ = shown;
  // Hidden, nothing blinks or fades: a fade under way ends where it was going, and the caret
  // blinks again when the sheet comes back.
  if (!shown) {
    // A zero handle means no timer is running, so each is zeroed once cancelled. The pad jumps
    // straight to its fade's target, as no further step will take it there.
    if (blinkTimer_) clock_.cancel(blinkTimer_);
    blinkTimer_ = 0;
    if (padFade_) {
      clock_.cancel(padFade_);
      padFade_ = 0;
      padFadeStep_.reset();
      padShown_ = padFadeTarget_;
    }
  } else if (typing_) {
    startCaretBlink();
  }
  watchReach();
}

}  // namespace canvas

/*
 * Holds the sheet's strokes and pictures with what is worked out from them, and turns presses,
 * drags and releases into gestures on them. List changes end in stroked() or imaged(), which tell
 * the edit history and drop outdated boxes, depth order and drawing. An edit typically calls
 * beginChange, changes the lists, then calls setDirty(true), which schedules the commit. mouseDown
 * offers a press to one handler after another, mouseDragged follows the gesture under way, and
 * mouseUp takes it and finishes it. Undo, redo, rolling back and an edit that could not be written
 * come back through loadParts.
 */
#include "app/canvas/CanvasModel.h"

#include <QTimer>
#include <algorithm>
#include <cmath>
#include <random>

#include "app/canvas/CanvasRender.h"
#include "app/platform/Desktop.h"
#include "app/sheetdrawing/AreaDrawing.h"
#include "app/sheetdrawing/HandwritingLayout.h"
#include "app/sheetdrawing/PinDrawing.h"
#include "app/sheetdrawing/StrokeDrawing.h"
#include "app/sheetdrawing/StrokeGeometry.h"
#include "app/sheets/AttachedFiles.h"

namespace canvas {

using sheets::DrawingTool;
using sheets::SheetEdits;
using sheets::Stroke;

namespace {

// What puts a stroke in the list kept by marked(). A change to this test needs no change in
// followMarked, which asks it too.
bool isMarked(const Stroke& s) { return s.note || s.area || s.tie; }

QRectF unite(const QRectF& a, const QRectF& b) {
  if (a.isNull()) return b;
  if (b.isNull()) return a;
  return a.united(b);
}

// Empty text counts as blank. The cast is needed because isspace is undefined for negative values,
// which the bytes of non-ASCII text can be.
bool isBlank(const std::string& text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return std::isspace(static_cast<unsigned char>(c)); });
}

}  // namespace

CanvasModel::CanvasModel(platform::Clock& clock, QObject* parent) : CanvasState(clock), QObject(parent) {}

CanvasModel::~CanvasModel() {
  // The timers' callbacks hold `this`, so those still waiting must be cancelled before the canvas
  // goes. A handle of 0 means that no timer is set.
  forgetPinThings(this);
  if (settleTimer_) clock_.cancel(settleTimer_);
  if (blinkTimer_) clock_.cancel(blinkTimer_);
  for (int timer : {commandHold_, landedTimer_, padFade_, reachTimer_})
    if (timer) clock_.cancel(timer);
}

// --- the arrays and their observers ---------------------------------------------------------

void CanvasModel::stroked(size_t kept, const std::vector<size_t>& changedAt) {
  // The first `kept` strokes are taken as unchanged, apart from those listed in changedAt. Too
  // high a count or a place left out would leave old boxes in use.
  if (edits_) edits_->thingsChanged(kept, changedAt);
  forgetPinThings(this);
  // Depths alone change while ordering.
  if (ordering_) return;
  followMarked(kept, changedAt);
  depthOrder_.reset();
  // Boxes measured for untouched strokes are kept. When a sixth stroke is added with kept = 5, the
  // five boxes stay and an empty sixth is appended, to be measured when drawnBox asks for it.
  if (kept > 0 && strokeBounds_.size() >= kept) {
    strokeBounds_.resize(kept);
    for (size_t at : changedAt)
      if (at < kept) strokeBounds_[at] = {};
    strokeBounds_.resize(strokes_.size());
  } else {
    strokeBounds_.clear();
  }
  render_.underway.reset();
}

void CanvasModel::forgetStrokeBoxes() {
  if (ordering_) return;
  strokeBounds_.clear();
  render_.underway.reset();
}

const std::vector<size_t>& CanvasModel::marked() const {
  // Built on first use and then kept up to date by followMarked. The places must stay in rising
  // order, since followMarked looks them up by binary search.
  if (!marked_) {
    marked_.emplace();
    for (size_t i = 0; i < strokes_.size(); ++i)
      if (isMarked(strokes_[i])) marked_->push_back(i);
  }
  return *marked_;
}

void CanvasModel::followMarked(size_t kept, const std::vector<size_t>& changedAt) {
  if (!marked_) return;
  // With nothing kept, or fewer strokes left than the count says, the list is dropped and marked()
  // builds it anew when next asked.
  if (kept == 0 || kept > strokes_.size()) return marked_.reset();
  std::vector<size_t>& places = *marked_;
  // Places from `kept` on are cut and found again by the last loop: {1, 4, 7} with kept = 5
  // becomes {1, 4}. That loop appends rising places above those left, so the order holds.
  places.erase(std::lower_bound(places.begin(), places.end(), kept), places.end());
  for (size_t at : changedAt) {
    if (at >= kept) continue;
    auto found = std::lower_bound(places.begin(), places.end(), at);
    const bool listed = found != places.end() && *found == at;
    if (listed && !isMarked(strokes_[at]))
      places.erase(found);
    else if (!listed && isMarked(strokes_[at]))
      places.insert(found, at);
  }
  for (size_t i = kept; i < strokes_.size(); ++i)
    if (isMarked(strokes_[i])) places.push_back(i);
}

// The player and live pages are laid out even while ordering, when the drawing and the depth order
// are left alone.
void CanvasModel::imaged() {
  // The strokes stay as they were.
  if (edits_) edits_->thingsChanged(strokes_.size());
  forgetPinThings(this);
  if (!ordering_) {
    render_.underway.reset();
    depthOrder_.reset();
  }
  layoutPlayer();
  layoutLivePages();
}

void CanvasModel::setStrokes(std::vector<Stroke> strokes) {
  strokes_ = std::move(strokes);
  stroked();
}

void CanvasModel::setImages(std::vector<sheets::SheetImage> images) {
  images_ = std::move(images);
  imaged();
}

// The change may add, erase or reorder, so no count of kept strokes is passed on. addStroke passes
// one, which spares the boxes of the strokes already there.
void CanvasModel::changeStrokes(const std::function<void(std::vector<Stroke>&)>& change) {
  change(strokes_);
  stroked();
}

void CanvasModel::addStroke(Stroke stroke) {
  // Counted before the stroke goes in, so the new one falls outside the kept strokes.
  const size_t kept = strokes_.size();
  strokes_.push_back(std::move(stroke));
  stroked(kept);
}

void CanvasModel::changeImages(const std::function<void(std::vector<sheets::SheetImage>&)>& change) {
  change(images_);
  imaged();
}

void CanvasModel::setSelectedImages(IndexSet picked) {
  // Compared before the move, which replaces the old selection.
  bool differs = picked != selectedImages_;
  selectedImages_ = std::move(picked);
  if (differs) layoutLivePages();
}

// --- change path and history -----------------------------------------------------------------

SheetEdits& CanvasModel::edits() {
  // Made on first use. The callbacks hold `this`, and `lend` hands out pointers to the live lists,
  // so changes made through them bypass stroked() and imaged().
  if (!edits_) {
    edits_ = std::make_unique<SheetEdits>(clock_);
    edits_->contents = [this] { return parts(); };
    edits_->lend = [this] { return SheetEdits::Lent{&strokes_, &images_}; };
    // A big edit the document could not write after all: the canvas goes back to what it holds.
    edits_->onUnwritten = [this](sheets::Sheet stored) {
      loadParts({std::move(stored.strokes), std::move(stored.images), std::move(stored.groupParents),
                 std::move(stored.pins), std::move(stored.threads)});
    };
  }
  return *edits_;
}

SheetEdits::Contents CanvasModel::parts() const {
  // Filled by position, so the order must follow the fields of Contents; the braces passed to
  // loadParts depend on the same order.
  return {strokes_, images_, groupParents_, pins_, threads_};
}

void CanvasModel::setDirty(bool dirty) {
  isDirty_ = dirty;
  // Clearing the flag does nothing more; setting it also schedules a commit and tells the hook,
  // even if it was already set.
  if (!dirty) return;
  readNewPictureWordsSoon();
  edits().scheduleCommit();
  if (hooks_.onDirty) hooks_.onDirty();
}

void CanvasModel::redrawAll() {
  render_.cache.reset();
  render_.spare.reset();
  render_.underway.reset();
  render_.underwayFor.reset();
  display();
}

void CanvasModel::takeParts(SheetEdits::Contents contents) {
  // The selection is not touched here, and its indices refer to the old lists, so callers put it
  // down first. The label, picked pin, picked thread and scope below belong to the old contents as
  // well and are dropped.
  setStrokes(std::move(contents.strokes));
  setImages(std::move(contents.images));
  groupParents_ = std::move(contents.groupParents);
  pins_ = std::move(contents.pins);
  threads_ = std::move(contents.threads);
  takeGesture<ThreadLabelGesture>();
  pickedThread_.reset();
  pickedPin_.reset();
  scope_.reset();
}

void CanvasModel::showParts(SheetEdits::Contents contents) {
  ++sheetsShown_;
  // Typing and selection end while their own strokes are still in place. The old document is then
  // let go before the new parts come in, so the switch is not reported while that document is
  // still set.
  endTyping();
  putDown();
  edits().setDocument(nullptr);
  takeParts(std::move(contents));
  isDirty_ = false;
  redrawAll();
}

void CanvasModel::loadParts(SheetEdits::Contents contents) {
  // Unlike showParts this keeps the document and marks the canvas dirty, so the loaded state is
  // itself committed.
  putDown();
  takeParts(std::move(contents));
  setDirty(true);
  redrawAll();
}

void CanvasModel::stepHistory(std::optional<sheets::Sheet> (SheetEdits::*step)(), const std::string& event) {
  // Typing ends first because it can erase a text left blank, and that must happen before the
  // history takes its step. When there is no step to take, the sheet stays and no event is sent.
  endTyping();
  auto sheet = (edits().*step)();
  if (!sheet) return;
  sendEvent(event);
  loadParts({std::move(sheet->strokes), std::move(sheet->images), std::move(sheet->groupParents),
             std::move(sheet->pins), std::move(sheet->threads)});
}

void CanvasModel::undo() { stepHistory(&SheetEdits::undo, "undo"); }
void CanvasModel::redo() { stepHistory(&SheetEdits::redo, "redo"); }

void CanvasModel::rollBack(int64_t mark) {
  endTyping();
  auto sheet = edits().rollBack(mark);
  if (!sheet) return;
  loadParts({std::move(sheet->strokes), std::move(sheet->images), std::move(sheet->groupParents),
             std::move(sheet->pins), std::move(sheet->threads)});
}

void CanvasModel::beginChange() {
  // Within an agent run every change joins the run's one step: nothing need be handed over yet.
  if (edits().runs() == 0) edits().newStep();
}

// --- putting down and typing ----------------------------------------------------------------

void CanvasModel::putDown() {
  // Both gestures work on the selection that is about to go, so they can't be left running.
  if (gestureIs<LassoGesture>() || gestureIs<MoveGesture>()) endGesture();
  layoutPlayer();
  layoutLivePages();
  tidied_.reset();
  if (selectedStrokes_.empty() && selectedImages_.empty()) return;
  // The selection is emptied before the redraw, because isExcluded keeps selected things out of
  // the cached drawing; still selected, they would be missing from the repainted area. The
  // pictures are copied, not moved, so that setSelectedImages can see the difference.
  IndexSet wereStrokes = std::exchange(selectedStrokes_, {});
  IndexSet wereImages = selectedImages_;
  setSelectedImages({});
  QRectF area;
  for (size_t i : wereStrokes)
    if (i < strokes_.size()) area = unite(area, drawnBox(Item::stroke(i)));
  for (size_t i : wereImages)
    if (i < images_.size()) area = unite(area, drawnBox(Item::image(i)));
  redrawBox(area);
  display();
}

void CanvasModel::endTyping() {
  endLabelling(true);
  if (!typing_) return;
  // Typing is cleared before the redraw, as isExcluded leaves out the stroke being typed. The copy
  // keeps its index for the steps below.
  Typing was = *typing_;
  typing_.reset();
  typingChanged();
  if (was.kind == Typing::Kind::caret || was.index >= strokes_.size()) {
    display();
    return;
  }
  // Measured before the stroke may be erased, since its index names something else or nothing
  // afterwards.
  QRectF area = pickFrame(strokes_[was.index]).value_or(QRectF());
  const Stroke& s = strokes_[was.index];
  // A plain text left blank is removed from the sheet; notes and areas stay even without words.
  if (!s.note && !s.area && isBlank(s.text.value_or("")))
    changeStrokes([&](auto& all) { all.erase(all.begin() + static_cast<std::ptrdiff_t>(was.index)); });
  redrawBox(area);
}

void CanvasModel::typingChanged() {
  if (!typing_) {
    if (blinkTimer_) clock_.cancel(blinkTimer_);
    blinkTimer_ = 0;
  } else {
    startCaretBlink();
  }
  std::optional<sheets::Point> mark;
  if (typing_ && typing_->kind == Typing::Kind::text && typing_->index < strokes_.size()) {
    const Stroke& s = strokes_[typing_->index];
    // The note being edited is made known to Ink by its first point, so a note without points
    // gives no mark.
    if (s.note && !s.points.empty()) mark = s.points.front();
  }
  // Typing changes often while the note stays the same; leaving here avoids drawing the whole
  // sheet again.
  if (mark == Ink::editingNote()) return;
  Ink::setEditingNote(mark);
  redrawAll();
}

void CanvasModel::startCaretBlink() {
  caretOn_ = true;
  // A timer already running is left alone, since a second call to blink() would start a second
  // chain of flips.
  if (!blinkTimer_ && isShown_) blink();
}

void CanvasModel::blink() {
  // Sets itself again after each flip, so it runs until the handle is cancelled. The caret shows
  // for 0.53 seconds and is gone for 0.53.
  blinkTimer_ = clock_.after(0.53, [this] {
    caretOn_ = !caretOn_;
    display();
    blink();
  });
}

void CanvasModel::editTypedWords(size_t index, QPointF at) {
  if (index >= strokes_.size()) return;
  if (strokes_[index].fontSize) pen_.textSize = *strokes_[index].fontSize;
  int letter = Ink::characterIndex(strokes_[index], at);
  // Both ends at the same letter mean a caret with nothing selected.
  typing_ = Typing::inText(index, letter, letter);
  typingChanged();
  playSound("tick", 1.0);
  if (hooks_.onHint) hooks_.onHint("Editing · drag or ⇧-arrows to select · ⌘C ⌘X ⌘V · Esc when done");
  redrawBox(drawnBox(Item::stroke(index)));
}

// --- depth order and ids -----------------------------------------------------------------------

std::vector<Item> CanvasModel::sortByDepth() {
  if (depthOrder_) return *depthOrder_;
  // While this is set, stroked() and imaged() keep the boxes and the drawing, because filling in
  // missing depths and keys moves nothing. The order is worked out only once the gaps are filled.
  ordering_ = true;
  fillMissing();
  ordering_ = false;
  depthOrder_ = sheets::Layers::order(strokes_, images_);
  return *depthOrder_;
}

// Looks through the strokes first. A stroke that has no key yet can't match.
std::optional<Item> CanvasModel::itemFor(const sheets::Uuid& id) const {
  for (size_t i = 0; i < strokes_.size(); ++i)
    if (strokes_[i].key == id) return Item::stroke(i);
  for (size_t i = 0; i < images_.size(); ++i)
    if (images_[i].id == id) return Item::image(i);
  return std::nullopt;
}

// A thing without a depth, or an index past its list, counts as depth 0.
double CanvasModel::depthOf(const Item& item) const {
  if (item.isImage()) return item.index < images_.size() ? images_[item.index].z.value_or(0) : 0;
  return item.index < strokes_.size() ? strokes_[item.index].z.value_or(0) : 0;
}

sheets::Uuid CanvasModel::thingID(const Item& item) {
  // An index past its list names nothing: an id that matches nothing.
  if (item.index >= (item.isImage() ? images_.size() : strokes_.size())) return sheets::Uuid::random();
  if (item.isImage()) return images_[item.index].id;
  // Asking for an id can change the sheet: a stroke without a key is given one here, so that later
  // calls return the same id.
  if (!strokes_[item.index].key)
    changeStrokes([&](auto& all) { all[item.index].key = sheets::Uuid::random(); });
  return *strokes_[item.index].key;
}

std::set<sheets::Uuid> CanvasModel::pickedIDs() {
  // Strokes without a key would be left out of the result, so the keys are filled in first.
  fillMissingDepths();
  std::set<sheets::Uuid> ids;
  for (size_t i : selectedStrokes_)
    if (i < strokes_.size() && strokes_[i].key) ids.insert(*strokes_[i].key);
  for (size_t i : selectedImages_)
    if (i < images_.size()) ids.insert(images_[i].id);
  return ids;
}

void CanvasModel::fillMissingDepths() { fillMissing(); }

void CanvasModel::fillMissing() {
  std::vector<size_t> changed;
  sheets::Layers::fillMissing(strokes_, images_, &changed);
  // Goes before stroked(), as it reports every stroke as unchanged and stroked() then names those
  // that did change.
  imaged();
  // Only what was given a depth or key changed: a note added to a full sheet is not taken for a
  // change of every stroke.
  stroked(strokes_.size(), changed);
}

void CanvasModel::raiseToTop(const IndexSet& strokes, const IndexSet& images) {
  auto order = sortByDepth();
  double top = order.empty() ? 0 : depthOf(order.back());
  // The things are lifted in their present order, so they keep it among themselves: with depths 1,
  // 2 and 3, picking the first two makes them 4 and 5. The loop runs over a returned copy, so it
  // isn't disturbed when each change drops the stored order.
  for (const Item& item : sortByDepth()) {
    if (item.isImage() && images.count(item.index)) {
      double z = ++top;
      changeImages([&](auto& all) { all[item.index].z = z; });
    } else if (!item.isImage() && strokes.count(item.index)) {
      double z = ++top;
      changeStrokes([&](auto& all) { all[item.index].z = z; });
    }
  }
  setDirty(true);
}

sheets::Uuid CanvasModel::settleNewNote() {
  fillMissing();
  setDirty(true);
  redrawAll();
  playSound("peel", 1);
  // The new note must be the last stroke, as its key is what callers get. fillMissing has given it
  // one by now.
  return strokes_.empty() ? sheets::Uuid::random() : *strokes_.back().key;
}

void CanvasModel::centreStroke(size_t index, QPointF point) {
  if (index >= strokes_.size()) return;
  auto box = canvas::bounds(strokes_[index]);
  if (!box) return;
  // With the box centred at (50, 40) and the point at (80, 30), each point moves by (30, −10).
  QPointF by = point - box->center();
  changeStrokes([&](auto& all) { all[index].points.moveBy(by.x(), by.y()); });
}

// --- rendering upkeep ----------------------------------------------------------------------------

bool CanvasModel::isExcluded(const Item& item) const {
  // Names what is left out of the cached drawing: selected things, the picture being moved or
  // resized, and the text being typed. A picture dragged out to another application stays in,
  // since it doesn't leave its place.
  if (item.isImage()) {
    if (selectedImages_.count(item.index)) return true;
    const auto* grab = gestureAs<GrabGesture>();
    return grab && grab->kind != Grab::Kind::dragOut && grab->index == item.index;
  }
  if (selectedStrokes_.count(item.index)) return true;
  return typing_ && typing_->kind == Typing::Kind::text && typing_->index == item.index;
}

QRectF CanvasModel::drawnBox(const Item& item) {
  if (item.isImage()) {
    if (item.index >= images_.size()) return {};
    return qrect(images_[item.index].frame).adjusted(-12, -24, 12, 24);
  }
  if (item.index >= strokes_.size()) return {};
  // A size that doesn't match means the boxes were forgotten or strokes came or went, so all start
  // again as unmeasured.
  if (strokeBounds_.size() != strokes_.size()) strokeBounds_.assign(strokes_.size(), {});
  auto& boxes = strokeBounds_[item.index];
  if (!(boxes.known & StrokeBoxes::drawnKnown)) {
    // A stroke without a frame is stored as an empty box and flagged as known, so it isn't
    // measured again on each call.
    boxes.drawn = pickFrame(strokes_[item.index]).value_or(QRectF());
    boxes.known |= StrokeBoxes::drawnKnown;
  }
  return boxes.drawn;
}

void CanvasModel::redrawBox(const QRectF& box) {
  // Without an area there is nothing to repaint in the cache. A usable area repaints just that
  // part if the cache is current; otherwise everything is drawn again.
  if (box.isNull() || box.isEmpty()) {
    display();
  } else if (cacheIsCurrent()) {
    if (auto rect = repaintCache(*this, box, nullptr)) displayIn(*rect);
  } else {
    redrawAll();
  }
}

void CanvasModel::addToCache(const std::vector<size_t>& strokeIndices) {
  if (!render_.cache) return;
  if (!cacheIsCurrent()) {
    redrawAll();
    return;
  }
  render_.underway.reset();
  // The strokes are painted over all that is in the cache, so this suits only strokes that lie on
  // top of the sheet.
  paintOnCache(*this, *render_.cache, [&](QPainter& painter) {
    for (size_t i : strokeIndices)
      // A line just drawn is copied from its bitmap, not drawn again.
      if (i < strokes_.size() && !copyLiveInk(*this, painter, strokes_[i]))
        drawStroke(painter, strokes_[i], 1);
  });
}

void CanvasModel::viewMoved() {
  display();
  layoutPlayer();
  layoutLivePages();
  // Each move starts the wait again, so settle() runs once the view has been still for 0.18
  // seconds.
  if (settleTimer_) clock_.cancel(settleTimer_);
  settleTimer_ = clock_.after(0.18, [this] {
    settleTimer_ = 0;
    settle();
  });
}

void CanvasModel::settle() {
  // At an unchanged zoom the drawing can be shifted instead of redone. A zoom change needs the
  // full redraw below.
  if (render_.cache && render_.cacheZoom == zoom_ && scale_ > 0) {
    shiftCache(*this);
    render_.spare.reset();
    if (render_.cache) {
      // Takes over the offset the cache was made for, so view and drawing match exactly. The cache
      // is tested again because the shift may have dropped it.
      offset_ = render_.cacheOffset;
      display();
    }
    return;
  }
  render_.spare.reset();
  redrawAll();
}

// --- pointer ---------------------------------------------------------------------------------------

bool CanvasModel::openMovieMark(QPointF p) {
  auto item = pictureAt(p);
  if (!item) return false;
  const auto& image = images_[item->index];
  if (!image.file || !sheets::AttachedFiles::isMovieFile(*image.file)) return false;
  QRectF frame = qrect(image.frame);
  // Two fifths of the shorter side, at most 44: a 300 by 80 frame gives 32, and a 300 by 200 frame
  // would give 80 and is held to 44.
  double side = std::min(0.4 * std::min(frame.width(), frame.height()), 44.0);
  QRectF mark(frame.center() - QPointF(side / 2, side / 2), QSizeF(side, side));
  if (!mark.contains(p)) return false;
  // Only the confined lookup: the value comes from sheet.json and is never joined into a path.
  if (auto path = sheets::AttachedFiles::fileURL(*image.file); path && fileOpener_)
    sheets::AttachedFiles::openFile(*path, *fileOpener_);
  // The press is used up even when the file could not be found or opened, so no tool acts on the
  // mark.
  return true;
}

std::optional<size_t> CanvasModel::topmostStroke(const std::function<bool(const Stroke&)>& holds) const {
  // Goes from the top down, so the first stroke that fits is the one seen uppermost. It asks
  // Layers directly because sortByDepth may change the lists and this method is const.
  auto order = sheets::Layers::order(strokes_, images_);
  for (auto it = order.rbegin(); it != order.rend(); ++it)
    if (!it->isImage() && holds(strokes_[it->index])) return it->index;
  return std::nullopt;
}

std::optional<size_t> CanvasModel::typedWordsAt(QPointF p) const {
  return topmostStroke([&](const Stroke& s) {
    if (!s.text || s.area) return false;
    // The words can be hit up to 4 sheet units outside their frame. Areas are left out here and
    // have their own press on the name.
    auto f = frame(s);
    return f && f->adjusted(-4, -4, 4, 4).contains(p);
  });
}

void CanvasModel::mouseDown(const Pointer& event) {
  dragging_ = false;
  // ⌘ held for a ⌘-drag is not ⌘ held for the cheat sheet: it must not come up over the drag.
  cancelCommandHold();
  if (reaching_) return ReachGesture::press(*this, sheetPoint(event.at));
  // Without the keyboard a press goes to the focus gesture alone, and no tool acts.
  if (!hasKeyboard_) return FocusGesture::press(*this);
  if (hooks_.onWantsKeyboard) hooks_.onWantsKeyboard();
  if (hooks_.onMouseDown) hooks_.onMouseDown(event.command);
  endThreadLabel();
  if (PanGesture::press(*this, event)) return;
  QPointF p = sheetPoint(event.at);
  // These come before endTyping, so that a press inside the words being typed selects letters
  // there instead of closing them.
  if (NoteDragGesture::pressTop(*this, p) || LetterSelectGesture::press(*this, p, event)) return;
  endTyping();
  if (NoteDragGesture::pressAreaName(*this, p, event)) return;
  if (!pen_.tool) {
    lastDragTime_ = event.timestamp;
    return;
  }
  DrawingTool tool = *pen_.tool;
  if (openMovieMark(p) || (tool == DrawingTool::lasso && LassoGesture::pressOnThings(*this, p, event)))
    return;
  // A press away from any ink line lets go of the selection first, so the stencil starts with
  // nothing picked.
  if (tool == DrawingTool::stencil && hasSelection() && !inkLineAt(p)) putDown();
  if (tool == DrawingTool::pin && event.option) return takeOutAt(p);
  // Asked after the special cases of the tools and before the tool itself, so a picture's tape or
  // corner wins over drawing.
  if (pressPictureTape(p, event)) return;
  lastDragTime_ = event.timestamp;
  startToolGesture(tool, p, event);
}

void CanvasModel::startToolGesture(DrawingTool tool, QPointF p, const Pointer& event) {
  switch (tool) {
    case DrawingTool::pencil:
    case DrawingTool::gelPen:
    case DrawingTool::highlighter:
      InkGesture::press(*this, p);
      break;
    case DrawingTool::eraser:
      erasePress(p);
      break;
    case DrawingTool::lasso:
      startGesture(LassoGesture{{p}, false, false});
      display();
      break;
    case DrawingTool::stencil:
      stencilPress(p, event);
      break;
    case DrawingTool::sticker:
      stickerPress(p);
      break;
    case DrawingTool::pin:
      pinToolPress(p, event.clickCount);
      break;
  }
}

void CanvasModel::mouseDragged(const Pointer& event) {
  dragging_ = true;
  if (gestureIs<FocusGesture>()) return;
  // The gesture is taken out before the drag starts, so later moves don't start it again.
  if (auto reach = takeGesture<ReachGesture>()) return dragOut(reach->things);
  if (auto* press = gestureAs<CommandPressGesture>()) return press->drag(*this, event);
  if (auto* pan = gestureAs<PanGesture>()) return pan->drag(*this, event.at);
  QPointF p = sheetPoint(event.at);
  if (auto* drag = gestureAs<NoteDragGesture>()) return drag->drag(*this, p, event.command);
  if (auto* resize = gestureAs<NoteResizeGesture>()) return resize->drag(*this, p);
  if (gestureIs<LetterSelectGesture>() && typing_ && typing_->kind == Typing::Kind::text)
    return extendLetterSelection(p);
  if (auto* grab = gestureAs<GrabGesture>()) return grab->drag(*this, p, event);
  if (gestureIs<HandleGesture>() || gestureIs<StretchGesture>()) return dragHandle(p);
  if (auto* pull = gestureAs<PinPullGesture>()) return pull->drag(*this, p);
  // The gestures above carry on without a tool in hand; what follows depends on the tool.
  if (!pen_.tool) return;
  switch (*pen_.tool) {
    case DrawingTool::pencil:
    case DrawingTool::gelPen:
    case DrawingTool::highlighter:
      if (auto* ink = gestureAs<InkGesture>()) ink->drag(*this, p, event.timestamp);
      break;
    case DrawingTool::eraser:
      // A drag with no press of its own (its press went to a movie's mark) rubs from where it is.
      if (!gestureIs<EraseGesture>()) startGesture(EraseGesture{p});
      gestureAs<EraseGesture>()->drag(*this, p, event.timestamp);
      break;
    case DrawingTool::lasso:
      if (auto* move = gestureAs<MoveGesture>()) {
        move->drag(*this, p, event.command);
      } else if (auto* lasso = gestureAs<LassoGesture>()) {
        // With no gesture under way, a drag that had no press of its own starts a new lasso where
        // it is.
        lasso->drag(*this, p);
      } else if (gestureIs<std::monostate>()) {
        startGesture(LassoGesture{{p}, false, false});
        display();
      }
      break;
    case DrawingTool::stencil:
      if (auto* move = gestureAs<MoveGesture>())
        move->drag(*this, p, event.command);
      else if (auto* shape = gestureAs<StencilGesture>())
        shape->drag(*this, p, event.shift, event.option, event.timestamp);
      break;
    case DrawingTool::pin:
      if (auto* press = gestureAs<PinPressGesture>()) press->drag(*this, p);
      break;
    case DrawingTool::sticker:
      break;
  }
}

void CanvasModel::mouseUp(const Pointer& event) {
  dragging_ = false;
  if (auto focus = takeGesture<FocusGesture>()) {
    // The press for the keyboard may have put another gesture aside; it is handed back here.
    if (focus->resume) startGesture(std::move(*focus->resume));
    return;
  }
  if (takeGesture<ReachGesture>()) return;
  // Released without turning into a drag, the press becomes the gesture its click stands for and
  // goes on through the tests below.
  if (auto press = takeGesture<CommandPressGesture>()) startGesture(press->asClick());
  stopRub();
  // The guides shown go with the gesture.
  bool guided = !guideLines().empty();
  auto finish = [&] {
    // Only a label being typed, or a drag session, outlasts the release.
    if (!gestureIs<ThreadLabelGesture>() && !gestureIs<DragOutGesture>()) endGesture();
    if (guided) display();
    finishGesture();
  };
  // Moving the view changes nothing on the sheet, so this leaves without `finish` and without
  // updating the ties.
  if (takeGesture<PanGesture>()) {
    cursor_ = spaceHeld_ || handOut_ ? Cursor::openHand : toolCursor();
    return;
  }
  if (takeGesture<NoteResizeGesture>()) {
    cursor_ = toolCursor();
    return finish();
  }
  if (auto drag = takeGesture<NoteDragGesture>()) {
    drag->release(*this);
    return finish();
  }
  if (takeGesture<LetterSelectGesture>()) return finish();
  if (takeGesture<HandleGesture>() || takeGesture<StretchGesture>()) {
    playSound("tick", 0.5);
    cursor_ = toolCursor();
    return finish();
  }
  if (auto pull = takeGesture<PinPullGesture>()) {
    finishPinPull(*pull);
    display();
    return finish();
  }
  if (auto grab = takeGesture<GrabGesture>()) {
    grab->release(*this);
    return finish();
  }
  if (pen_.tool == DrawingTool::lasso) {
    // A release that moved the selection ends the move; anything else under the lasso counts as a
    // loop drawn around things.
    if (!gestureIs<MoveGesture>()) {
      finishLasso();
    } else {
      endMove();
      cursor_ = Cursor::openHand;
    }
    return finish();
  }
  stopSnapTimer();
  if (pen_.tool == DrawingTool::pin) {
    pinToolRelease(sheetPoint(event.at));
    return finish();
  }
  if (pen_.tool == DrawingTool::stencil) {
    if (gestureIs<MoveGesture>()) {
      endMove();
      cursor_ = Cursor::openHand;
    } else if (auto shape = takeGesture<StencilGesture>()) {
      finishStencil(std::move(*shape), sheetPoint(event.at));
    } else {
      display();
    }
    return finish();
  }
  if (auto ink = takeGesture<InkGesture>()) ink->release(*this);
  finish();
}

void CanvasModel::finishGesture() { updateTies(); }

bool CanvasModel::gestureHoldsSheet() const {
  // Decided by type, so a new kind of gesture counts as not holding the sheet until it is listed
  // here.
  return std::visit(
      [](const auto& g) {
        using G = std::decay_t<decltype(g)>;
        return std::is_same_v<G, GrabGesture> || std::is_same_v<G, InkGesture> ||
               std::is_same_v<G, MoveGesture> || std::is_same_v<G, HandleGesture> ||
               std::is_same_v<G, StretchGesture> || std::is_same_v<G, NoteDragGesture> ||
               std::is_same_v<G, NoteResizeGesture> || std::is_same_v<G, PinPullGesture> ||
               std::is_same_v<G, PanGesture> || std::is_same_v<G, LassoGesture> ||
               std::is_same_v<G, CommandPressGesture>;
      },
      gesture_);
}

QPointF CanvasModel::moveOffset() const {
  const auto* move = gestureAs<MoveGesture>();
  return move ? move->offset : QPointF();
}

const std::vector<std::pair<QPointF, QPointF>>& CanvasModel::guideLines() const {
  // Lets the method return a reference when no gesture has guides. The other references point into
  // the gesture and end with it.
  static const std::vector<std::pair<QPointF, QPointF>> none;
  if (const auto* move = gestureAs<MoveGesture>()) return move->lining.guides;
  if (const auto* drag = gestureAs<NoteDragGesture>()) return drag->lining.guides;
  if (const auto* grab = gestureAs<GrabGesture>()) return grab->lining.guides;
  return none;
}

std::optional<sheets::Uuid> CanvasModel::stringFrom() const {
  const auto* press = gestureAs<PinPressGesture>();
  return press ? press->stringFrom : std::nullopt;
}

void CanvasModel::drawGesture(QPainter& painter, Feedback layer) {
  switch (layer) {
    case Feedback::below:
      if (const auto* grab = gestureAs<GrabGesture>()) grab->draw(*this, painter);
      if (const auto* ink = gestureAs<InkGesture>()) ink->draw(*this, painter);
      if (const auto* shape = gestureAs<StencilGesture>()) shape->draw(painter);
      break;
    case Feedback::above:
      if (const auto* move = gestureAs<MoveGesture>()) move->lining.draw(painter, zoom_);
      if (const auto* drag = gestureAs<NoteDragGesture>()) drag->lining.draw(painter, zoom_);
      if (const auto* grab = gestureAs<GrabGesture>()) grab->lining.draw(painter, zoom_);
      break;
    case Feedback::over:
      if (const auto* lasso = gestureAs<LassoGesture>()) lasso->draw(painter, zoom_);
      break;
  }
}

Cursor CanvasModel::toolCursor() const {
  if (hasKeyboard_ && handOut_) return Cursor::openHand;
  // The option key matters only for the pin tool and only when the pointer is in view; otherwise
  // the usual tool cursor applies.
  if (hasKeyboard_ && pen_.tool == DrawingTool::pin && hooks_.optionDown && hooks_.optionDown() &&
      hooks_.pointerInView)
    if (auto at = hooks_.pointerInView()) return pinToolOptionCursor(sheetPoint(*at));
  if (hasKeyboard_ && pen_.tool == DrawingTool::sticker)
    return pen_.stickerID ? Cursor::toolDrawn : Cursor::crosshair;
  if (hasKeyboard_ && pen_.tool) return Cursor::toolDrawn;
  if (hasKeyboard_) return Cursor::arrow;
  return pen_.tool ? Cursor::arrowWithBadge : Cursor::arrow;
}

void CanvasModel::continueLineInColour(const QColor& colour) {
  // A line being drawn takes the colour itself; with none under way the colour goes to the pen for
  // the next one.
  if (auto* ink = gestureAs<InkGesture>())
    ink->continueInColour(*this, colour);
  else
    pen_.color = colour;
}

}  // namespace canvas

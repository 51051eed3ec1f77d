#include "app/canvas/CanvasModel.h"
#include "app/canvas/CanvasMove.h"

#include <QTimer>
#include <algorithm>
#include <cmath>
#include <random>

#include "app/canvas/AreaDrawing.h"
#include "app/canvas/CanvasRender.h"
#include "app/canvas/HandwritingLayout.h"
#include "app/canvas/PinDrawing.h"
#include "app/canvas/StrokeDrawing.h"
#include "app/canvas/StrokeGeometry.h"
#include "app/platform/Desktop.h"
#include "app/sheets/AttachedFiles.h"

namespace canvas {

using sheets::DrawingTool;
using sheets::SheetEdits;
using sheets::Stroke;

namespace {

bool isMarked(const Stroke& s) { return s.note || s.area || s.tie; }

QRectF unite(const QRectF& a, const QRectF& b) {
  if (a.isNull()) return b;
  if (b.isNull()) return a;
  return a.united(b);
}

bool isBlank(const std::string& text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return std::isspace(static_cast<unsigned char>(c)); });
}

}  // namespace

CanvasModel::CanvasModel(platform::Clock& clock, QObject* parent) : QObject(parent), clock_(clock) {}

CanvasModel::~CanvasModel() {
  forgetPinThings(this);
  if (settleTimer_) clock_.cancel(settleTimer_);
  if (blinkTimer_) clock_.cancel(blinkTimer_);
  for (int timer : {commandHold, landedTimer, padFade, reachTimer})
    if (timer) clock_.cancel(timer);
}

// --- the arrays and their observers ---------------------------------------------------------

void CanvasModel::stroked(size_t kept, const std::vector<size_t>& changedAt) {
  if (edits_) edits_->thingsChanged(kept, changedAt);
  forgetPinThings(this);
  // Depths alone change while ordering.
  if (ordering) return;
  followMarked(kept, changedAt);
  depthOrder_.reset();
  if (kept > 0 && strokeBounds.size() >= kept) {
    strokeBounds.resize(kept);
    for (size_t at : changedAt)
      if (at < kept) strokeBounds[at] = {};
    strokeBounds.resize(strokes_.size());
  } else {
    strokeBounds.clear();
  }
  underway.reset();
}

const std::vector<size_t>& CanvasModel::marked() const {
  if (!marked_) {
    marked_.emplace();
    for (size_t i = 0; i < strokes_.size(); ++i)
      if (isMarked(strokes_[i])) marked_->push_back(i);
  }
  return *marked_;
}

void CanvasModel::followMarked(size_t kept, const std::vector<size_t>& changedAt) {
  if (!marked_) return;
  if (kept == 0 || kept > strokes_.size()) return marked_.reset();
  std::vector<size_t>& places = *marked_;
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

void CanvasModel::imaged() {
  // The strokes stay as they were.
  if (edits_) edits_->thingsChanged(strokes_.size());
  forgetPinThings(this);
  if (!ordering) {
    underway.reset();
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

void CanvasModel::changeStrokes(const std::function<void(std::vector<Stroke>&)>& change) {
  change(strokes_);
  stroked();
}

void CanvasModel::addStroke(Stroke stroke) {
  const size_t kept = strokes_.size();
  strokes_.push_back(std::move(stroke));
  stroked(kept);
}

void CanvasModel::changeImages(const std::function<void(std::vector<sheets::SheetImage>&)>& change) {
  change(images_);
  imaged();
}

void CanvasModel::setSelectedImages(IndexSet picked) {
  bool differs = picked != selectedImages_;
  selectedImages_ = std::move(picked);
  if (differs) layoutLivePages();
}

// --- change path and history -----------------------------------------------------------------

SheetEdits& CanvasModel::edits() {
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

SheetEdits::Contents CanvasModel::parts() const { return {strokes_, images_, groupParents, pins, threads}; }

void CanvasModel::setDirty(bool dirty) {
  isDirty_ = dirty;
  if (!dirty) return;
  readNewPictureWords();
  edits().scheduleCommit();
  if (onDirty) onDirty();
}

void CanvasModel::redrawAll() {
  cache.reset();
  spare.reset();
  underway.reset();
  underwayFor.reset();
  display();
}

void CanvasModel::showParts(SheetEdits::Contents contents) {
  ++sheetsShown;
  endTyping();
  putDown();
  edits().setDocument(nullptr);
  setStrokes(std::move(contents.strokes));
  setImages(std::move(contents.images));
  groupParents = std::move(contents.groupParents);
  pins = std::move(contents.pins);
  threads = std::move(contents.threads);
  labelling.reset();
  pickedThread.reset();
  pickedPin.reset();
  scope.reset();
  isDirty_ = false;
  redrawAll();
}

void CanvasModel::loadParts(SheetEdits::Contents contents) {
  putDown();
  setStrokes(std::move(contents.strokes));
  setImages(std::move(contents.images));
  groupParents = std::move(contents.groupParents);
  pins = std::move(contents.pins);
  threads = std::move(contents.threads);
  labelling.reset();
  pickedThread.reset();
  pickedPin.reset();
  scope.reset();
  setDirty(true);
  redrawAll();
}

void CanvasModel::stepHistory(std::optional<sheets::Sheet> (SheetEdits::*step)(), const std::string& event) {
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
  lasso.clear();
  moveStart.reset();
  moveOffset = {};
  layoutPlayer();
  layoutLivePages();
  carriedInAreas.reset();
  tidied.reset();
  if (selectedStrokes.empty() && selectedImages_.empty()) return;
  IndexSet wereStrokes = std::exchange(selectedStrokes, {});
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
  if (!typing) return;
  Typing was = *typing;
  typing.reset();
  typingChanged();
  if (was.kind == Typing::Kind::caret || was.index >= strokes_.size()) {
    display();
    return;
  }
  QRectF area = pickFrame(strokes_[was.index]).value_or(QRectF());
  const Stroke& s = strokes_[was.index];
  if (!s.note && !s.area && isBlank(s.text.value_or("")))
    changeStrokes([&](auto& all) { all.erase(all.begin() + static_cast<std::ptrdiff_t>(was.index)); });
  redrawBox(area);
}

void CanvasModel::typingChanged() {
  if (!typing) {
    if (blinkTimer_) clock_.cancel(blinkTimer_);
    blinkTimer_ = 0;
  } else {
    startCaretBlink();
  }
  std::optional<sheets::Point> mark;
  if (typing && typing->kind == Typing::Kind::text && typing->index < strokes_.size()) {
    const Stroke& s = strokes_[typing->index];
    if (s.note && !s.points.empty()) mark = s.points.front();
  }
  if (mark == Ink::editingNote()) return;
  Ink::setEditingNote(mark);
  redrawAll();
}

void CanvasModel::startCaretBlink() {
  caretOn = true;
  if (!blinkTimer_ && isShown) blink();
}

void CanvasModel::blink() {
  blinkTimer_ = clock_.after(0.53, [this] {
    caretOn = !caretOn;
    display();
    blink();
  });
}

void CanvasModel::editTypedWords(size_t index, QPointF at) {
  if (index >= strokes_.size()) return;
  int letter = Ink::characterIndex(strokes_[index], at);
  typing = Typing::inText(index, letter, letter);
  typingChanged();
  redrawBox(drawnBox(Item::stroke(index)));
}

// --- depth order and ids -----------------------------------------------------------------------

std::vector<Item> CanvasModel::sortByDepth() {
  if (depthOrder_) return *depthOrder_;
  ordering = true;
  sheets::Layers::fillMissing(strokes_, images_);
  imaged();
  stroked();
  ordering = false;
  depthOrder_ = sheets::Layers::order(strokes_, images_);
  return *depthOrder_;
}

std::optional<Item> CanvasModel::itemFor(const sheets::Uuid& id) const {
  for (size_t i = 0; i < strokes_.size(); ++i)
    if (strokes_[i].key == id) return Item::stroke(i);
  for (size_t i = 0; i < images_.size(); ++i)
    if (images_[i].id == id) return Item::image(i);
  return std::nullopt;
}

double CanvasModel::depthOf(const Item& item) const {
  if (item.isImage()) return item.index < images_.size() ? images_[item.index].z.value_or(0) : 0;
  return item.index < strokes_.size() ? strokes_[item.index].z.value_or(0) : 0;
}

sheets::Uuid CanvasModel::thingID(const Item& item) {
  // An index past its list names nothing: an id that matches nothing.
  if (item.index >= (item.isImage() ? images_.size() : strokes_.size())) return sheets::Uuid::random();
  if (item.isImage()) return images_[item.index].id;
  if (!strokes_[item.index].key)
    changeStrokes([&](auto& all) { all[item.index].key = sheets::Uuid::random(); });
  return *strokes_[item.index].key;
}

std::set<sheets::Uuid> CanvasModel::pickedIDs() {
  fillMissingDepths();
  std::set<sheets::Uuid> ids;
  for (size_t i : selectedStrokes)
    if (i < strokes_.size() && strokes_[i].key) ids.insert(*strokes_[i].key);
  for (size_t i : selectedImages_)
    if (i < images_.size()) ids.insert(images_[i].id);
  return ids;
}

void CanvasModel::fillMissingDepths() {
  sheets::Layers::fillMissing(strokes_, images_);
  imaged();
  stroked();
}

void CanvasModel::raiseToTop(const IndexSet& strokes, const IndexSet& images) {
  auto order = sortByDepth();
  double top = order.empty() ? 0 : depthOf(order.back());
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
  sheets::Layers::fillMissing(strokes_, images_);
  imaged();
  stroked();
  setDirty(true);
  redrawAll();
  playSound("peel", 1);
  return strokes_.empty() ? sheets::Uuid::random() : *strokes_.back().key;
}

void CanvasModel::centreStroke(size_t index, QPointF point) {
  if (index >= strokes_.size()) return;
  auto box = canvas::bounds(strokes_[index]);
  if (!box) return;
  QPointF by = point - box->center();
  changeStrokes([&](auto& all) {
    for (auto& p : all[index].points) p = {p.x + by.x(), p.y + by.y()};
  });
}

// --- rendering upkeep ----------------------------------------------------------------------------

bool CanvasModel::isExcluded(const Item& item) const {
  if (item.isImage()) {
    if (selectedImages_.count(item.index)) return true;
    return grab && grab->kind != Grab::Kind::dragOut && grab->index == item.index;
  }
  if (selectedStrokes.count(item.index)) return true;
  return typing && typing->kind == Typing::Kind::text && typing->index == item.index;
}

QRectF CanvasModel::drawnBox(const Item& item) {
  if (item.isImage()) {
    if (item.index >= images_.size()) return {};
    return qrect(images_[item.index].frame).adjusted(-12, -24, 12, 24);
  }
  if (item.index >= strokes_.size()) return {};
  if (strokeBounds.size() != strokes_.size()) strokeBounds.assign(strokes_.size(), {});
  auto& box = strokeBounds[item.index].drawn;
  if (!box) box = pickFrame(strokes_[item.index]).value_or(QRectF());
  return *box;
}

void CanvasModel::redrawBox(const QRectF& box) {
  if (box.isNull() || box.isEmpty()) {
    display();
  } else if (cacheIsCurrent()) {
    if (auto rect = repaintCache(*this, box, nullptr)) displayIn(*rect);
  } else {
    redrawAll();
  }
}

void CanvasModel::addToCache(const std::vector<size_t>& strokeIndices) {
  if (!cache) return;
  if (!cacheIsCurrent()) {
    redrawAll();
    return;
  }
  underway.reset();
  paintOnCache(*this, *cache, [&](QPainter& painter) {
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
  if (settleTimer_) clock_.cancel(settleTimer_);
  settleTimer_ = clock_.after(0.18, [this] {
    settleTimer_ = 0;
    settle();
  });
}

void CanvasModel::settle() {
  if (cache && cacheZoom == zoom && scale > 0) {
    shiftCache(*this);
    spare.reset();
    if (cache) {
      offset = cacheOffset;
      display();
    }
    return;
  }
  spare.reset();
  redrawAll();
}

// --- pointer ---------------------------------------------------------------------------------------

bool CanvasModel::openMovieMark(QPointF p) {
  auto item = pictureAt(p);
  if (!item) return false;
  const auto& image = images_[item->index];
  if (!image.file || !sheets::AttachedFiles::isMovieFile(*image.file)) return false;
  QRectF frame = qrect(image.frame);
  double side = std::min(0.4 * std::min(frame.width(), frame.height()), 44.0);
  QRectF mark(frame.center() - QPointF(side / 2, side / 2), QSizeF(side, side));
  if (!mark.contains(p)) return false;
  // Only the confined lookup: the value comes from sheet.json and is never joined into a path.
  if (auto path = sheets::AttachedFiles::fileURL(*image.file); path && fileOpener)
    sheets::AttachedFiles::openFile(*path, *fileOpener);
  return true;
}

std::optional<size_t> CanvasModel::typedWordsAt(QPointF p) const {
  auto order = sheets::Layers::order(strokes_, images_);
  for (auto it = order.rbegin(); it != order.rend(); ++it) {
    if (it->isImage()) continue;
    const Stroke& s = strokes_[it->index];
    if (!s.text || s.area) continue;
    if (auto f = frame(s); f && f->adjusted(-4, -4, 4, 4).contains(p)) return it->index;
  }
  return std::nullopt;
}

void CanvasModel::mouseDown(const Pointer& event) {
  dragging = false;
  // Step 1: the ⌘-hold timer of the cheat sheet belongs to the keyboard; nothing runs yet.
  if (reaching) {
    auto things = withGroups(thingAt(sheetPoint(event.at)));
    reachPress = things.first.empty() && things.second.empty() ? std::nullopt : std::optional(things);
    return;
  }
  auto askKeyboard = [this] {
    if (onWantsKeyboard) onWantsKeyboard();
  };
  if (!hasKeyboard) {
    focusingPress = true;
    askKeyboard();
    return;
  }
  askKeyboard();
  if (onMouseDown) onMouseDown();
  endThreadLabel();
  if ((spaceHeld || handOut) && !isLocked) {
    panFrom = event.at;
    cursor = Cursor::closedHand;
    return;
  }
  QPointF p = sheetPoint(event.at);
  bool pinTool = tool == DrawingTool::pin;
  if (!pinTool)
    if (auto note = noteTopAt(p)) {
      // The whole drag is one new undo step, and the note takes its group along.
      beginChange();
      auto [strokes, images] = pickUnits({*note}, {});
      draggingNote = NoteDrag{strokes, images, p};
      noteDragStart = p;
      cursor = Cursor::closedHand;
      return;
    }
  if (typing && typing->kind == Typing::Kind::text && typing->index < strokes_.size())
    if (auto f = frame(strokes_[typing->index]); f && f->adjusted(-4, -4, 4, 4).contains(p)) {
      selectingLetters = true;
      startLetterSelection(p, event);
      return;
    }
  endTyping();
  if (!pinTool && !event.shift)
    if (auto area = areaNameAt(p)) {
      beginChange();
      if (event.clickCount >= 2) {
        putDown();
        nameArea(*area, p);
        return;
      }
      // The area's group moves, and with each area in it what lies inside that area.
      auto [strokes, images] = pickUnits({*area}, {});
      auto unitStrokes = strokes;
      for (size_t i : unitStrokes)
        if (strokes_[i].area) {
          auto inside = areaContents(strokes_, images_, i);
          strokes.insert(inside.first.begin(), inside.first.end());
          images.insert(inside.second.begin(), inside.second.end());
        }
      draggedArea = *area;
      draggingNote = NoteDrag{strokes, images, p};
      noteDragStart = p;
      cursor = Cursor::closedHand;
      return;
    }
  if (tool) {
    if (openMovieMark(p)) return;
    if (tool == DrawingTool::lasso) {
      if (auto handle = handleAt(p)) {
        updateHoverBox(p, true);
        startHandleDrag(*handle, p);
        return;
      }
      updateHoverBox(p, true);
      if (auto note = noteGripAt(p)) return startNoteResize(*note);
      if (auto pin = pinAt(p)) {
        pullingPin = PinPull{pin->id, p, p};
        return;
      }
      if (event.clickCount >= 2)
        if (auto words = typedWordsAt(p)) {
          putDown();
          beginChange();
          editTypedWords(*words, p);
          return;
        }
      pickingDeep = event.command;
      if (event.shift || event.command) {
        addingToSelection = event.shift;
        if (event.command) {
          auto hit = thingAt(p);
          if (!hit.first.empty() || !hit.second.empty()) commandPress = CommandPress{hit, p};
        }
        lasso = {p};
        display();
        return;
      }
      if (pressToMove(*this, p)) return;
    }
    if (tool == DrawingTool::stencil && hasSelection() && !inkLineAt(p)) putDown();
    if (pinTool && event.option) {
      takeOutAt(p);
      return;
    }
    if (pressPictureTape(p, event)) return;
  }
  lastDragTime = event.timestamp;
  if (!tool) return;
  switch (*tool) {
    case DrawingTool::pencil:
    case DrawingTool::gelPen:
    case DrawingTool::highlighter:
      pressInk(p);
      break;
    case DrawingTool::eraser:
      erasePress(p);
      break;
    case DrawingTool::lasso:
      lasso = {p};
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
  dragging = true;
  if (focusingPress) return;
  if (reachPress) {
    auto things = *std::exchange(reachPress, std::nullopt);
    dragOut(things);
    return;
  }
  if (commandPress) {
    QPointF p = sheetPoint(event.at);
    QPointF d = p - commandPress->at;
    if (std::hypot(d.x(), d.y()) > 4 / zoom) {
      auto hit = commandPress->hit;
      commandPress.reset();
      lasso.clear();
      pickingDeep = false;
      display();
      dragOut(hit);
    }
    return;
  }
  if (panFrom) {
    QPointF d = event.at - *panFrom;
    panFrom = event.at;
    setView(true, zoom, offset + d);
    return;
  }
  QPointF p = sheetPoint(event.at);
  if (draggingNote) return dragNote(p, event.command);
  if (resizingNote) return resizeNote(p);
  if (selectingLetters && typing && typing->kind == Typing::Kind::text) return extendLetterSelection(p);
  if (grab) return dragGrab(p, event);
  if (handleDrag) return dragHandle(p);
  if (pullingPin) {
    pullingPin->at = p;
    display();
    return;
  }
  if (!tool) return;
  switch (*tool) {
    case DrawingTool::pencil:
    case DrawingTool::gelPen:
    case DrawingTool::highlighter:
      dragInk(p, event.timestamp);
      break;
    case DrawingTool::eraser:
      eraseDrag(p, event.timestamp);
      break;
    case DrawingTool::lasso:
      if (moveStart) {
        moveDrag(p, event.command);
      } else if (lasso.empty() || std::hypot(p.x() - lasso.back().x(), p.y() - lasso.back().y()) > 2) {
        lasso.push_back(p);
        display();
      }
      break;
    case DrawingTool::stencil:
      if (moveStart)
        moveDrag(p, event.command);
      else if (shapeStart)
        stencilDrag(p, event.shift, event.option);
      break;
    case DrawingTool::pin:
      pinDrag(p);
      break;
    case DrawingTool::sticker:
      break;
  }
}

void CanvasModel::mouseUp(const Pointer& event) {
  dragging = false;
  if (focusingPress) {
    focusingPress = false;
    return;
  }
  if (reachPress) {
    reachPress.reset();
    return;
  }
  commandPress.reset();
  stopRub();
  if (panFrom) {
    panFrom.reset();
    cursor = spaceHeld || handOut ? Cursor::openHand : toolCursor();
    return;
  }
  if (resizingNote) {
    resizingNote.reset();
    cursor = toolCursor();
    return finishGesture();
  }
  if (draggingNote) {
    NoteDrag drag = *std::exchange(draggingNote, std::nullopt);
    noteDragStart.reset();
    if (draggingByTape) {
      draggingByTape = false;
      cursor = Cursor::openHand;
      return finishGesture();
    }
    endTyping();
    if (tool != DrawingTool::lasso && onWantsTweezers) onWantsTweezers();
    if (draggedArea && *draggedArea < strokes_.size()) {
      // The area's group alone stays picked, not what lies in it.
      auto units = pickUnits({*draggedArea}, {});
      draggedArea.reset();
      setSelection(units.first, units.second);
      if (onHint)
        onHint(
            "Area picked up · drag its header to move it and what's in it · double-click to name it · "
            "Tab colour · Delete leaves what's in it");
    } else {
      selectedStrokes = drag.strokes;
      setSelectedImages(drag.images);
      if (onHint)
        onHint(
            "Picked up · drag to move · Tab colour · + − resize · Delete removes · click elsewhere to put "
            "down");
    }
    cursor = Cursor::openHand;
    return finishGesture();
  }
  if (selectingLetters) {
    selectingLetters = false;
    return finishGesture();
  }
  if (handleDrag) {
    handleDrag.reset();
    playSound("tick", 0.5);
    cursor = toolCursor();
    return finishGesture();
  }
  if (pullingPin) {
    PinPull pull = *std::exchange(pullingPin, std::nullopt);
    finishPinPull(pull);
    display();
    return finishGesture();
  }
  if (grab) {
    Grab was = *std::exchange(grab, std::nullopt);
    if (was.kind != Grab::Kind::dragOut) redrawBox(drawnBox(Item::image(was.index)));
    cursor = toolCursor();
    return finishGesture();
  }
  if (tool == DrawingTool::lasso) {
    if (!moveStart) {
      finishLasso();
    } else {
      endMove();
      cursor = Cursor::openHand;
    }
    return finishGesture();
  }
  stopSnapTimer();
  if (tool == DrawingTool::pin) {
    pinToolRelease(sheetPoint(event.at));
    return finishGesture();
  }
  if (tool == DrawingTool::stencil) {
    if (moveStart) {
      endMove();
      cursor = Cursor::openHand;
    } else {
      finishStencil(sheetPoint(event.at));
    }
    return finishGesture();
  }
  if (continuedLine && (!activeStroke || activeStroke->points.size() <= 1)) {
    activeStroke.reset();
    continuedLine = false;
    groupLineInColours();
    // The grouping is saved even when nothing follows.
    setDirty(true);
    display();
    return finishGesture();
  }
  continuedLine = false;
  if (activeStroke) commitInk();
  finishGesture();
}

void CanvasModel::finishGesture() {
  liningUp.reset();
  if (!guideLines.empty()) {
    guideLines.clear();
    display();
  }
  updateTies();
}

Cursor CanvasModel::toolCursor() const {
  if (hasKeyboard && handOut) return Cursor::openHand;
  if (hasKeyboard && tool == DrawingTool::sticker) return stickerID ? Cursor::toolDrawn : Cursor::crosshair;
  if (hasKeyboard && tool) return Cursor::toolDrawn;
  if (hasKeyboard) return Cursor::arrow;
  return tool ? Cursor::arrowWithBadge : Cursor::arrow;
}

// --- ink ---------------------------------------------------------------------------------------------

void CanvasModel::pressInk(QPointF p) {
  Stroke s;
  s.tool = *tool;
  s.color = rgbaOf(color);
  s.points = {{p.x(), p.y()}};
  s.size = inkSize;
  s.key = sheets::Uuid::random();
  activeStroke = std::move(s);
  snapped = false;
  wobbleSeed = randomIn(0, 100);
  // Only the dot shows: a whole frame here, at every press, cost more than the line's moves.
  displayLiveInkTail(*this);
}

void CanvasModel::dragInk(QPointF p, double timestamp) {
  if (snapped || !activeStroke || activeStroke->points.empty()) return;
  const auto& last = activeStroke->points.back();
  double d = std::hypot(p.x() - last.x, p.y() - last.y);
  if (!(d > 0.7)) return;
  activeStroke->points.push_back({p.x(), p.y()});
  playRub(d, timestamp);
  restartSnapTimer();
  displayLiveInkTail(*this);
}

void CanvasModel::commitInk() {
  beginChange();
  Stroke s = *std::exchange(activeStroke, std::nullopt);
  bool dot = s.points.size() == 1 && sheets::isPen(s.tool);
  size_t index = strokes_.size();
  addStroke(std::move(s));
  if (strokes_[index].points.size() >= 2) autoGroup(index);
  if (!lineInColours.empty()) {
    lineInColours.push_back(index);
    groupLineInColours();
  }
  setDirty(true);
  bool copied = cacheIsCurrent();
  if (cache) addToCache({index});
  // Only the line's own box changes on screen when it moves from its bitmap onto the cache.
  QRectF line = drawnBox(Item::stroke(index)).adjusted(-2, -2, 2, 2);
  if (dot) {
    QPointF at = qpoint(strokes_[index].points[0]);
    if (auto words = typedWordsAt(at)) {
      changeStrokes([&](auto& all) { all.pop_back(); });
      editTypedWords(*words, at);
    } else {
      typing = Typing::atCaret(index);
      typingChanged();
    }
  }
  if (copied && !dot && !line.isEmpty())
    displayIn(QRectF(offset + line.topLeft() * zoom, line.size() * zoom));
  else
    display();
}

void CanvasModel::continueLineInColour(const QColor& colour) {
  color = colour;
  if (!activeStroke || activeStroke->color == rgbaOf(colour)) return;
  Stroke part = *activeStroke;
  if (part.points.size() >= 2) {
    beginChange();
    size_t index = strokes_.size();
    addStroke(part);
    autoGroup(index);
    lineInColours.push_back(index);
    setDirty(true);
    addToCache({index});
  }
  Stroke next;
  next.tool = part.tool;
  next.size = part.size;
  next.color = rgbaOf(colour);
  next.key = sheets::Uuid::random();
  next.points = {part.points.back()};
  activeStroke = std::move(next);
  continuedLine = true;
  display();
}

}  // namespace canvas

// Pins stuck in things and the threads strung between them: where pins stand, what lies under a
// point, the pin tool's press and release, taking pins and threads out, pulling a pin with the
// tweezers, thread labels, arrows and colours, and which pins light up under the pointer. Every
// change is one structural edit; the answered sheet's pins and threads replace the canvas's.
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "app/canvas/CanvasModel.h"
#include "app/sheetdrawing/PinDrawing.h"
#include "app/sheetdrawing/StrokeDrawing.h"
#include "app/sheetdrawing/StrokeGeometry.h"
#include "app/sounds/Sounds.h"

namespace canvas {

using sheets::Pin;
using sheets::PinThread;
using sheets::Uuid;

namespace {

double length(QPointF d) { return std::hypot(d.x(), d.y()); }

core::Colour colourOf(const sheets::RGBA& c) { return {c.r, c.g, c.b, c.a}; }

// The topmost thing under `p`, closed shapes by their inside: its stroke, else its picture.
std::optional<Item> thingUnder(const CanvasModel& model, QPointF p) {
  auto [strokes, images] = model.thingAt(p, true);
  if (!strokes.empty()) return Item::stroke(*strokes.begin());
  if (!images.empty()) return Item::image(*images.begin());
  return std::nullopt;
}

// A thing's id without giving a keyless stroke a key: no pin can be stuck in one.
std::optional<Uuid> keyOf(const CanvasModel& model, const Item& item) {
  // The index is checked against the size first, so an item left over from a longer list gives no
  // id.
  if (item.isImage())
    return item.index < model.images().size() ? std::optional(model.images()[item.index].id) : std::nullopt;
  return item.index < model.strokes().size() ? model.strokes()[item.index].key : std::nullopt;
}

// Cover boxes bucketed on a coarse grid over them all, so a pin tests only the few near it; each
// bucket keeps the boxes in the order they were added.
class PinCoverGrid {
 public:
  explicit PinCoverGrid(size_t expected) { boxes_.reserve(expected); }
  // Normalizing turns a box with negative width or height the right way round. `build` loops from
  // left to right and top to bottom, and would put such a box in no cell.
  void add(const QRectF& box) { boxes_.push_back(box.normalized()); }
  // The boxes whose cells hold `p`, in the order added; call after every add.
  const std::vector<size_t>& near(QPointF p) {
    // The first lookup buckets the boxes and later ones reuse that, so a box added afterwards
    // would never be found.
    if (!built_) build();
    static const std::vector<size_t> none;
    // Filled only when the bounds are not finite. Every box is then a candidate, and the caller's
    // own `contains` test decides.
    if (!everywhere_.empty()) return everywhere_;
    // Points left of or above the grid must go before the casts below, as a negative number has no
    // `size_t` value. Written as a negated `>=`, the test turns away NaN as well.
    if (cells_.empty() || !(p.x() >= left_ && p.y() >= top_)) return none;
    auto x = static_cast<size_t>((p.x() - left_) / side_), y = static_cast<size_t>((p.y() - top_) / side_);
    // Past the last column or row there is no box to find, and the index would run into another
    // row or off the end.
    if (x >= columns_ || y >= rows_) return none;
    return cells_[y * columns_ + x];
  }

 private:
  void build() {
    built_ = true;
    QRectF all;
    for (const QRectF& box : boxes_) all = all.isNull() ? box : all.united(box);
    if (boxes_.empty()) return;
    // An endless or NaN extent cannot be cut into cells, so the boxes are listed unsorted instead
    // of bucketed.
    if (!std::isfinite(all.width()) || !std::isfinite(all.height())) {
      for (size_t i = 0; i < boxes_.size(); ++i) everywhere_.push_back(i);
      return;
    }
    left_ = all.left();
    top_ = all.top();
    // The longer side is cut into 64 cells, and the shorter one uses the same cell size. Bounds of
    // 1280 by 640 give a side of 20, 65 columns and 33 rows. The floor of 1.0 keeps the side above
    // zero when all boxes are points.
    side_ = std::max({all.width(), all.height(), 1.0}) / 64;
    columns_ = static_cast<size_t>(all.width() / side_) + 1;
    rows_ = static_cast<size_t>(all.height() / side_) + 1;
    cells_.assign(columns_ * rows_, {});
    // Clamps to the first and last cell, so rounding at the outer edges cannot index outside
    // `cells_`.
    auto cell = [this](double v, double from, size_t count) {
      return std::min(static_cast<size_t>(std::max((v - from) / side_, 0.0)), count - 1);
    };
    // A box goes into each cell it touches, so a lookup needs to read just one cell. Going through
    // the boxes by rising index keeps each cell in the order of adding.
    for (size_t i = 0; i < boxes_.size(); ++i) {
      const QRectF& b = boxes_[i];
      for (size_t y = cell(b.top(), top_, rows_); y <= cell(b.bottom(), top_, rows_); ++y)
        for (size_t x = cell(b.left(), left_, columns_); x <= cell(b.right(), left_, columns_); ++x)
          cells_[y * columns_ + x].push_back(i);
    }
  }
  std::vector<QRectF> boxes_;
  // Row by row: cell (x, y) is at `y * columns_ + x` and holds indexes into `boxes_`, not the
  // boxes themselves.
  std::vector<std::vector<size_t>> cells_;
  std::vector<size_t> everywhere_;  // boxes too large to bucket
  double left_ = 0, top_ = 0, side_ = 1;
  size_t columns_ = 0, rows_ = 0;
  bool built_ = false;
};

// The pointer leads into the vector, so it is good only until `takePins` replaces the threads.
const PinThread* threadWithID(const std::vector<PinThread>& threads, const Uuid& id) {
  for (const auto& t : threads)
    if (t.id == id) return &t;
  return nullptr;
}

}  // namespace

void CanvasPins::play(const char* effect, double step, double gain) {
  shell::Sounds::play(effect, step, gain);
}

double CanvasPins::randomIn(double low, double high) {
  return std::uniform_real_distribution<double>(low, high)(randomness_);
}

// Both lists are replaced whole, so iterators, pointers and references into `pins_` or `threads_`
// must not be used after this. Callers that need a pin later copy it first.
void CanvasPins::takePins(const sheets::Sheet& sheet) {
  pins_ = sheet.pins;
  threads_ = sheet.threads;
  setDirty(true);
  display();
}

// --- where pins stand -------------------------------------------------------------------------

std::optional<QPointF> CanvasPins::pinPoint(const Pin& pin) const {
  const PinPullGesture* pullingPin = gestureAs<PinPullGesture>();
  const QPointF lifted = model().moveOffset();
  // A pin being pulled stands at the pointer, whatever its thing is doing; this comes before the
  // lookup, so it holds even if the thing is gone.
  if (pullingPin && pullingPin->id == pin.id) return pullingPin->at;
  auto item = itemFor(pin.thing);
  if (!item) return std::nullopt;
  QRectF box = thingBox(*item);
  if (box.isNull()) return std::nullopt;
  bool picked =
      item->isImage() ? selectedImages_.count(item->index) > 0 : selectedStrokes_.count(item->index) > 0;
  // During a drag the picked things keep their stored place and are only shown shifted, so the pin
  // has to be shifted by the same offset.
  if (picked) box.translate(lifted);
  // `pin.at` is a share of the thing's box, which lets the pin follow moves and resizes. With a
  // box at x 100, 200 wide, a share of 0.25 stands at x 150.
  return QPointF(box.x() + pin.at.x * box.width(), box.y() + pin.at.y * box.height());
}

std::optional<QPointF> CanvasPins::pinPointForID(const Uuid& id) const {
  for (const auto& pin : pins_)
    if (pin.id == id) return pinPoint(pin);
  return std::nullopt;
}

std::vector<QRectF> CanvasPins::pinCovers(const Pin& pin, const std::vector<Item>& order, QPointF at) const {
  const PinPullGesture* pullingPin = gestureAs<PinPullGesture>();
  // A pulled pin is held above everything, so nothing covers it.
  if (pullingPin && pullingPin->id == pin.id) return {};
  return coverRects(pin.thing, order, strokes_, images_, at, selectedStrokes_, selectedImages_,
                    model().moveOffset());
}

namespace {

// What pins need of a canvas's strokes and pictures, kept until either changes: things by id,
// depths, the covering boxes as they lie and the strokes' boxes (worked out as pins ask).
struct PinThings {
  struct Cover {
    // Place in the drawing order, where a larger number is drawn later and so lies higher.
    size_t depth;
    Item item;
    QRectF box;
  };
  std::unordered_map<Uuid, Item> byID;  // strokes before pictures, the first with an id winning
  // Indexed like the canvas's strokes and pictures, giving the depth of each.
  std::vector<size_t> strokeDepth, imageDepth;
  std::vector<Cover> covers;  // pictures (grown by 5) and notes, deepest first
  // Filled in the order of `covers`, so the indexes it returns are indexes into `covers`.
  PinCoverGrid grid{0};
  // Empty until a pin in that stroke asks. The boxes are kept without any drag offset.
  std::vector<std::optional<QRectF>> strokeBoxes;
};

// Keyed by the canvas's address and shared by all canvases. An entry stays until `forgetPinThings`
// erases it; nothing here notices a change by itself.
std::unordered_map<const CanvasModel*, PinThings>& keptPinThings() {
  static std::unordered_map<const CanvasModel*, PinThings> kept;
  return kept;
}

// Builds the entry on the first call and returns it untouched after that. It holds indexes into
// the strokes and pictures, so using it after those lists change would reach the wrong things.
PinThings& pinThingsOf(const CanvasModel& canvas) {
  auto [kept, added] = keptPinThings().try_emplace(&canvas);
  PinThings& things = kept->second;
  if (!added) return things;
  const auto& strokes = canvas.strokes();
  const auto& images = canvas.images();
  // `emplace` leaves an id that is already there alone, which is what makes the first one win.
  // Strokes without a key are left out, as no pin can name them.
  for (size_t i = 0; i < strokes.size(); ++i)
    if (strokes[i].key) things.byID.emplace(*strokes[i].key, Item::stroke(i));
  for (size_t i = 0; i < images.size(); ++i) things.byID.emplace(images[i].id, Item::image(i));
  auto order = sheets::Layers::order(strokes, images);
  things.strokeDepth.resize(strokes.size());
  things.imageDepth.resize(images.size());
  for (size_t d = 0; d < order.size(); ++d) {
    const Item& item = order[d];
    (item.isImage() ? things.imageDepth : things.strokeDepth)[item.index] = d;
    std::optional<QRectF> box;
    if (item.isImage())
      box = qrect(images[item.index].frame).adjusted(-5, -5, 5, 5);
    else if (strokes[item.index].note)
      box = frame(strokes[item.index]);
    if (box) things.covers.push_back({d, item, *box});
  }
  // Added only once `covers` is complete and in the same order, so that grid index and cover index
  // agree.
  for (const auto& cover : things.covers) things.grid.add(cover.box);
  things.strokeBoxes.resize(strokes.size());
  return things;
}

}  // namespace

// Has to be called whenever the canvas's strokes or pictures change; the next `pinPlaces` then
// builds the entry afresh.
void forgetPinThings(const CanvasModel* canvas) { keptPinThings().erase(canvas); }

// Works out all pins in one pass, sharing boxes and depths between them. A pin missing from `at`
// has no place now, because its thing is gone or has no box; a pin with an empty `covers` entry is
// in full view.
CanvasPins::PinPlaces CanvasPins::pinPlaces() const {
  PinPlaces places;
  if (pins_.empty()) return places;
  const PinPullGesture* pullingPin = gestureAs<PinPullGesture>();
  const QPointF lifted = model().moveOffset();
  PinThings& things = pinThingsOf(model());
  auto isPicked = [this](const Item& item) {
    return item.isImage() ? selectedImages_.count(item.index) > 0 : selectedStrokes_.count(item.index) > 0;
  };
  // Only pictures and notes cover, and only those drawn above the pinned thing; picked ones
  // stand where the drag has them, so their grid is made afresh.
  std::vector<PinThings::Cover> moved;
  bool anyMoved = false;
  if (lifted != QPointF() && (!selectedImages_.empty() || !selectedStrokes_.empty())) {
    // A copy, because the kept covers must stay where the things really lie and serve again once
    // the drag is over.
    moved = things.covers;
    for (auto& cover : moved)
      if (isPicked(cover.item)) {
        cover.box.translate(lifted);
        anyMoved = true;
      }
  }
  std::optional<PinCoverGrid> movedGrid;
  // If none of the picked things is a cover, the kept grid still holds and no new one is made.
  if (anyMoved) {
    movedGrid.emplace(moved.size());
    for (const auto& cover : moved) movedGrid->add(cover.box);
  }
  const auto& covers = anyMoved ? moved : things.covers;
  PinCoverGrid& grid = anyMoved ? *movedGrid : things.grid;
  // Several pins in one thing look it up once. The box stored here already includes the drag
  // offset.
  std::unordered_map<Uuid, std::pair<QRectF, size_t>> boxes;  // per thing: its box and depth
  for (const auto& pin : pins_) {
    if (pullingPin && pullingPin->id == pin.id) {
      places.at[pin.id] = pullingPin->at;
      // Naming the entry is enough to create it empty, which marks the pulled pin as uncovered.
      places.covers[pin.id];
      continue;
    }
    auto known = boxes.find(pin.thing);
    if (known == boxes.end()) {
      auto found = things.byID.find(pin.thing);
      if (found == things.byID.end()) continue;
      const Item& item = found->second;
      QRectF box;
      if (item.isImage()) {
        box = thingBox(item);
      } else {
        auto& kept = things.strokeBoxes[item.index];
        if (!kept) kept = thingBox(item);
        box = *kept;
      }
      // Shifts the local copy only; the kept stroke box stays unmoved.
      if (isPicked(item)) box.translate(lifted);
      size_t depth = (item.isImage() ? things.imageDepth : things.strokeDepth)[item.index];
      known = boxes.emplace(pin.thing, std::pair(box, depth)).first;
    }
    const auto& [box, depth] = known->second;
    if (box.isNull()) continue;
    QPointF q(box.x() + pin.at.x * box.width(), box.y() + pin.at.y * box.height());
    places.at[pin.id] = q;
    auto& over = places.covers[pin.id];
    // The cell gives only candidates, so each is tested exactly. The strict depth test leaves out
    // the pinned thing itself and all below it: for a pin in a thing at depth 3, a note at depth 5
    // covers and one at depth 2 does not.
    for (size_t c : grid.near(q))
      if (covers[c].depth > depth && covers[c].box.contains(q)) over.push_back(covers[c].box);
  }
  return places;
}

std::optional<Pin> CanvasPins::pinAt(QPointF p) const {
  auto places = pinPlaces();
  // From the last pin back, so the later of two close pins wins. A covered pin is passed over and
  // the search goes on to the ones before it.
  for (auto it = pins_.rbegin(); it != pins_.rend(); ++it) {
    auto q = places.at.find(it->id);
    // Dividing by the zoom keeps the reach at 8 units on screen: at zoom 2 it is 4 on the sheet.
    if (q == places.at.end() || !(length(q->second - p) < 8 / zoom_)) continue;
    if (places.covers[it->id].empty()) return *it;
  }
  return std::nullopt;
}

// --- sticking and holding ----------------------------------------------------------------------

std::optional<Uuid> CanvasPins::stickPin(const Item& thing, QPointF p) {
  // The point is stored as a share of the thing's box, the form `pinPoint` turns back into a
  // place.
  QPointF share = pointInFrame(p, thingBox(thing));
  core::edit::cases::StickPin edit{thingID(thing).to_string(), share.x(), share.y(),
                                   colourOf(pen_.threadColor)};
  auto answer = edits().apply(edit, true, false);
  // No answer or no new id means nothing was stuck, and the canvas's pins are left as they were.
  if (!answer || answer->added.empty()) return std::nullopt;
  takePins(answer->sheet);
  return answer->added.front();
}

void CanvasPins::holdPin(const Uuid& id, QPointF p) {
  // A picked pin and a picked thread exclude each other, so picking one drops the other.
  pickedPin_ = id;
  pickedThread_.reset();
  // Lets the release of this same press run a thread, if the pointer is dragged away from the pin.
  if (auto* press = gestureAs<PinPressGesture>()) press->stringFrom = id;
  stringEnd_ = p;
  display();
}

void CanvasPins::pinToolPress(QPointF p, int clickCount) {
  // Comes first, since `openStep`, `holdPin` and `openPinStep` all write into this gesture.
  startGesture(PinPressGesture{});
  auto hit = pinAt(p);
  auto under = thingUnder(model(), p);
  // Marks the change as begun, so `runThread` does not begin a second one and a new pin and its
  // thread belong to the same step.
  auto openStep = [this] {
    beginChange();
    if (auto* press = gestureAs<PinPressGesture>()) press->recorded = true;
  };
  if (pickedPin_) {
    auto held =
        std::find_if(pins_.begin(), pins_.end(), [&](const Pin& pin) { return pin.id == *pickedPin_; });
    if (held != pins_.end()) {
      // A copy, because `runThread` and `stickPin` replace `pins_` and leave `held` pointing
      // nowhere.
      Pin from = *held;
      if (hit && hit->id != from.id) {
        runThread(from.id, hit->id);
        return holdPin(hit->id, p);
      }
      // Only another thing gets a thread. A press elsewhere on the held pin's own thing falls
      // through and sticks a second pin there without a thread.
      if (!hit && under && thingID(*under) != from.thing) {
        openStep();
        if (auto made = stickPin(*under, p)) {
          runThread(from.id, *made);
          holdPin(*made, p);
        }
        return;
      }
    }
  }
  if (hit) return holdPin(hit->id, p);
  // Asked after the pins, so where a thread ends in a pin the pin is taken.
  if (auto thread = threadAt(p)) {
    if (clickCount >= 2) return startThreadLabel(*thread);
    pickedThread_ = thread;
    pickedPin_.reset();
    if (hooks_.onHint)
      hooks_.onHint(
          "Thread picked · Return or double-click to label it · arrows point it · Tab colour · Delete "
          "removes it");
    display();
    return;
  }
  pickedThread_.reset();
  pickedPin_.reset();
  if (!under) {
    if (hooks_.onHint)
      hooks_.onHint(
          "Pin · click a picture, a note, words or a drawing to stick a pin in it · ⌥-click one to take it "
          "out");
    display();
    return;
  }
  openStep();
  if (auto made = stickPin(*under, p)) {
    play("tick", 0, 1);
    if (hooks_.onHint)
      hooks_.onHint("Pinned · click another thing to run a thread to it · or drag to it · Esc to stop");
    holdPin(*made, p);
  }
}

void CanvasPins::pinToolRelease(QPointF p) {
  auto letGo = [this] {
    takeGesture<PinPressGesture>();
    display();
  };
  auto* press = gestureAs<PinPressGesture>();
  if (!press || !press->stringFrom) return letGo();
  const sheets::Uuid stringFrom = *press->stringFrom;
  auto q = pinPointForID(stringFrom);
  // Less than 12 on-screen units from the pin counts as a click, not a drag, and the pin stays
  // held for the next click. At zoom 2 that is 6 on the sheet.
  if (!q || length(p - *q) <= 12 / zoom_) return letGo();
  auto from = std::find_if(pins_.begin(), pins_.end(), [&](const Pin& pin) { return pin.id == stringFrom; });
  if (from == pins_.end()) return letGo();
  Pin f = *from;
  if (auto hit = pinAt(p); hit && hit->id != f.id) {
    runThread(f.id, hit->id);
    pickedPin_ = hit->id;
    return letGo();
  }
  auto under = thingUnder(model(), p);
  // Dropping the string on nothing, or back on the same thing, lets go of the pin as well.
  if (!under || thingID(*under) == f.thing) {
    pickedPin_.reset();
    stringEnd_.reset();
    return letGo();
  }
  // Begun before the pin is stuck, so that pin and thread are one step. The gesture must still be
  // there for this, which is why `letGo` comes last.
  openPinStep();
  auto made = stickPin(*under, p);
  if (!made) return letGo();
  runThread(f.id, *made);
  pickedPin_ = made;
  letGo();
}

// --- taking out and pulling ------------------------------------------------------------------------

void CanvasPins::openPinStep() {
  // Within one pin press the change begins at most once. Without such a press, each call begins a
  // new one.
  auto* press = gestureAs<PinPressGesture>();
  if (press && press->recorded) return;
  beginChange();
  if (press) press->recorded = true;
}

void CanvasPins::takeOutAt(QPointF p) {
  // Clears the start of the string, so the release that follows does not run a thread from the pin
  // just removed.
  if (auto* press = gestureAs<PinPressGesture>()) press->stringFrom.reset();
  stringEnd_.reset();
  if (auto pin = pinAt(p)) {
    pickedPin_ = pin->id;
    pickedThread_.reset();
  } else if (auto thread = threadAt(p)) {
    pickedThread_ = thread;
    pickedPin_.reset();
  } else {
    pickedPin_.reset();
    pickedThread_.reset();
    if (hooks_.onHint) hooks_.onHint("⌥-click a pin or a thread to take it out");
    display();
    return;
  }
  removePickedPinOrThread();
  if (hooks_.onHint) hooks_.onHint("Taken out · ⌘Z puts it back");
}

void CanvasPins::removePickedPinOrThread() {
  // The change is begun here, ahead of the edits, so the thread and pin removals below fall under
  // it.
  beginChange();
  if (pickedThread_)
    if (auto answer = edits().apply(core::edit::cases::CutThread{pickedThread_->to_string()}, true, false))
      takePins(answer->sheet);
  if (pickedPin_)
    if (auto answer = edits().apply(core::edit::cases::PullPin{pickedPin_->to_string()}, true, false))
      takePins(answer->sheet);
  pickedThread_.reset();
  pickedPin_.reset();
  display();
  play("swish", 0, 1);
}

void CanvasPins::finishPinPull(const PinPull& pull) {
  // A pull of 3 on-screen units or less is taken as an unsteady click and changes nothing.
  if (length(pull.at - pull.from) <= 3 / zoom_) return;
  auto pin = std::find_if(pins_.begin(), pins_.end(), [&](const Pin& each) { return each.id == pull.id; });
  if (pin == pins_.end()) return;
  std::optional<Item> target;
  bool onto = false;
  // The pin's own thing is tried first, even where something else lies on top, so a short move
  // within it does not jump to what covers it.
  if (auto own = itemFor(pin->thing); own && thingBox(*own).contains(pull.at)) {
    target = own;
  } else {
    target = thingUnder(model(), pull.at);
    onto = true;
  }
  if (target) {
    QPointF share = pointInFrame(pull.at, thingBox(*target));
    core::edit::cases::MovePin edit{pull.id.to_string(), thingID(*target).to_string(), share.x(), share.y()};
    if (auto answer = edits().apply(edit, false, false)) {
      takePins(answer->sheet);
      play("tick", 0, 1);
      if (hooks_.onHint)
        hooks_.onHint(onto ? "Pin moved onto it, with its threads · ⌘Z puts it back"
                           : "Pin moved · ⌘Z puts it back");
    }
    return;
  }
  // Let go over nothing, the pin is taken out.
  if (auto answer = edits().apply(core::edit::cases::PullPin{pull.id.to_string()}, false, false)) {
    takePins(answer->sheet);
    play("swish", 0, 1);
    if (hooks_.onHint) hooks_.onHint("Pin pulled out · ⌘Z puts it back");
  }
}

Cursor CanvasPins::pinToolOptionCursor(QPointF p) const {
  return pinAt(p) || threadAt(p) ? Cursor::takeOut : Cursor::notAllowed;
}

// --- threads ------------------------------------------------------------------------------------

void CanvasPins::runThread(const Uuid& a, const Uuid& b) {
  if (a == b) return;
  // Two pins carry at most one thread, whichever way it runs. Returning before `openPinStep` means
  // a repeat begins no change.
  for (const auto& t : threads_)
    if ((t.from == a && t.to == b) || (t.from == b && t.to == a)) return;
  openPinStep();
  core::edit::cases::Tie edit{a.to_string(), b.to_string(), colourOf(pen_.threadColor)};
  if (auto answer = edits().apply(edit, true, false)) {
    takePins(answer->sheet);
    play("thunk", 0, 0.6);
    if (hooks_.onHint)
      hooks_.onHint(
          "Threaded · keep clicking things to string them on · Esc to stop · Tab changes the colour");
  }
}

std::optional<Uuid> CanvasPins::threadAt(QPointF p) const {
  auto places = pinPlaces();
  for (auto it = threads_.rbegin(); it != threads_.rend(); ++it) {
    auto from = places.at.find(it->from), to = places.at.find(it->to);
    // A thread needs both ends placed; one whose pin has no place cannot be hit.
    if (from == places.at.end() || to == places.at.end()) continue;
    const QPointF *a = &from->second, *b = &to->second;
    if (it->label && !it->label->empty()) {
      // With an arrow the label is looked for at 0.38 along the curve, otherwise halfway.
      QPointF centre = curvePoint(it->arrow.value_or(false) ? 0.38 : 0.5, *a, *b);
      double grow = 3 / zoom_;
      if (labelFrame(QString::fromStdString(shownLabel(*it->label)), centre, 1)
              .adjusted(-grow, -grow, grow, grow)
              .contains(p))
        return it->id;
    }
    if (threadDistance(p, *a, *b) < 6 / zoom_) return it->id;
  }
  return std::nullopt;
}

void CanvasPins::startThreadLabel(const Uuid& id) {
  const PinThread* thread = threadWithID(threads_, id);
  if (!thread) return;
  pickedThread_ = id;
  pickedPin_.reset();
  // Typing works on a copy of the words in the gesture; the thread itself changes only when
  // `endThreadLabel` keeps them.
  startGesture(ThreadLabelGesture{id, thread->label.value_or("")});
  if (hooks_.onHint)
    hooks_.onHint("Label · type it, Return to keep it, Esc to leave it as it was · empty takes it off");
  display();
}

void CanvasPins::endThreadLabel(bool keep) {
  // Takes the gesture out before the edit, so the id and words live on in this local and labelling
  // is already over when the new threads arrive.
  auto label = takeGesture<ThreadLabelGesture>();
  if (!label) return;
  auto& [id, words] = *label;
  display();
  if (!keep) return;
  if (auto answer = edits().apply(core::edit::cases::LabelThread{id.to_string(), words}, false, false)) {
    takePins(answer->sheet);
    play("tick", 0, 0.5);
  }
}

bool CanvasPins::threadLabelKey(const KeyPress& k) {
  auto* labelling = gestureAs<ThreadLabelGesture>();
  if (!labelling) return false;
  // A shortcut ends the typing and keeps the words, then returns false so that the key still does
  // its own work.
  if (k.command || k.control) {
    endThreadLabel(true);
    return false;
  }
  auto& words = labelling->words;
  switch (k.key) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
      endThreadLabel(true);
      display();
      return true;
    case Qt::Key_Backspace: {
      QString text = QString::fromStdString(words);
      // Cuts at the start of the last whole character, not the last byte, so a character of
      // several units goes at once.
      if (!text.isEmpty())
        words = text.left(previousCharacter(text, static_cast<int>(text.size()))).toStdString();
      display();
      return true;
    }
    case Qt::Key_Escape:
      endGesture();
      display();
      return true;
    // Swallowed while typing, so that these keys do not act on the canvas underneath.
    case Qt::Key_Tab:
    case Qt::Key_Home:
    case Qt::Key_PageUp:
    case Qt::Key_Delete:
    case Qt::Key_End:
    case Qt::Key_PageDown:
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down:
      display();
      return true;
    default:
      break;
  }
  auto typed = typedCharacters(k);
  if (typed && !typed->isEmpty()) typeIntoLabel(*typed);
  return true;
}

void CanvasPins::typeIntoLabel(const QString& typed) {
  auto* labelling = gestureAs<ThreadLabelGesture>();
  // Counted in QString's UTF-16 units rather than bytes, so accented letters do not use up the
  // limit faster.
  if (!labelling || QString::fromStdString(labelling->words).size() >= 60) return;
  labelling->words += typed.toStdString();
  play("tick", 0, 0.25);
  display();
}

void CanvasPins::pointThread(const Uuid& id, int key) {
  const PinThread* thread = threadWithID(threads_, id);
  if (!thread) return;
  auto a = pinPointForID(thread->from), b = pinPointForID(thread->to);
  if (!a || !b) return;
  // Down is negative y, as the sheet's y grows upwards.
  QPointF d = key == Qt::Key_Left    ? QPointF(-1, 0)
              : key == Qt::Key_Right ? QPointF(1, 0)
              : key == Qt::Key_Down  ? QPointF(0, -1)
                                     : QPointF(0, 1);
  QPointF chord = *b - *a;
  double t = QPointF::dotProduct(d, chord), len = length(chord);
  // The key must run reasonably along the thread. For a chord of (100, 10), about 100.5 long, Up
  // gives 10, under the limit of 20.1, and only the hint shows; Right gives 100 and points it. Two
  // pins on one spot give 0 against 0 and are refused too.
  if (std::abs(t) <= 0.2 * len) {
    if (hooks_.onHint)
      hooks_.onHint(std::string("This thread runs the other way · ") +
                    (std::abs(chord.x()) > std::abs(chord.y()) ? "← →" : "↑ ↓") + " point it");
    return;
  }
  // Only the key towards the `to` end can turn the arrow off, and only if it is on. The key the
  // other way names the `from` end as the new target.
  bool off = t > 0 && thread->arrow.value_or(false);
  std::optional<std::string> to;
  if (!off) to = (t > 0 ? thread->to : thread->from).to_string();
  if (auto answer = edits().apply(core::edit::cases::PointThread{id.to_string(), to}, false, false)) {
    takePins(answer->sheet);
    if (hooks_.onHint)
      hooks_.onHint(off ? "Arrow off · arrows point it again"
                        : "Arrow on · the same arrow again takes it off");
    play("tick", 0, 0.5);
    display();
  }
}

void CanvasPins::stepThreadColor(bool backward) {
  const auto& palette = Pin::colors();
  auto at = std::find(palette.begin(), palette.end(), pen_.threadColor);
  size_t n = palette.size();
  // A colour outside the palette starts at the first, or at the last when going backward.
  // Otherwise it wraps round: adding `n - 1` steps back without going below zero, so with six
  // colours 0 goes to (0 + 5) % 6 = 5.
  size_t next = 0;
  if (at == palette.end())
    next = backward ? n - 1 : 0;
  else
    next = (static_cast<size_t>(at - palette.begin()) + (backward ? n - 1 : 1)) % n;
  play("tick", backward ? -1 : 1, 1);
  setThreadColor(palette[next]);
}

void CanvasPins::setThreadColor(const QColor& colour) { setThreadColor(rgbaOf(colour)); }

void CanvasPins::setThreadColor(const sheets::RGBA& colour) {
  // Set whether or not anything is picked, as the next pins and threads take their colour from the
  // pen.
  pen_.threadColor = colour;
  display();
  if (pickedPin_)
    if (auto answer = edits().apply(core::edit::cases::ColourPin{pickedPin_->to_string(), colourOf(colour)},
                                    false, true))
      takePins(answer->sheet);
  if (pickedThread_)
    if (auto answer = edits().apply(
            core::edit::cases::ColourThread{pickedThread_->to_string(), colourOf(colour)}, false, false))
      takePins(answer->sheet);
}

void CanvasPins::pinPointerMoved(QPointF p) {
  // Hovering is followed with any tool, but the loose string only with the pin tool and a pin
  // held.
  updatePinHover(p, false);
  if (pen_.tool != sheets::DrawingTool::pin || !pickedPin_) return;
  stringEnd_ = p;
  display();
}

// --- lighting up ---------------------------------------------------------------------------------

std::set<Uuid> CanvasPins::litPins() {
  std::set<Uuid> picked;
  for (const Item& item : model().pickedItems())
    if (auto id = keyOf(model(), item)) picked.insert(*id);
  std::set<Uuid> seeds;
  for (const auto& pin : pins_)
    if (picked.count(pin.thing)) seeds.insert(pin.id);
  seeds.insert(hoveredPins_.begin(), hoveredPins_.end());
  if (hoveredThread_)
    if (const PinThread* t = threadWithID(threads_, *hoveredThread_)) {
      // Hovering a thread lights both its ends, and from there whatever `connectedPins` reaches.
      seeds.insert(t->from);
      seeds.insert(t->to);
    }
  return connectedPins(seeds, pins_, threads_);
}

void CanvasPins::updatePinHover(QPointF p, bool clear) {
  std::set<Uuid> over;
  std::optional<Uuid> thread;
  if (!clear && !pins_.empty()) {
    if (auto pin = pinAt(p)) {
      over = {pin->id};
    } else if ((thread = threadAt(p))) {
    } else if (pen_.tool == sheets::DrawingTool::lasso) {
      // With the lasso, pointing at a thing lights the pins in it and in the rest of its group,
      // found by the ids the pins name.
      auto [strokes, images] = model().withGroups(model().thingAt(p, true));
      std::set<Uuid> ids;
      for (size_t i : strokes)
        if (auto id = keyOf(model(), Item::stroke(i))) ids.insert(*id);
      for (size_t i : images)
        if (auto id = keyOf(model(), Item::image(i))) ids.insert(*id);
      for (const auto& pin : pins_)
        if (ids.count(pin.thing)) over.insert(pin.id);
    }
  }
  // The pointer moves often, so the canvas is redrawn only when the hovered pins or thread differ.
  if (over == hoveredPins_ && thread == hoveredThread_) return;
  hoveredPins_ = std::move(over);
  hoveredThread_ = thread;
  display();
}

}  // namespace canvas

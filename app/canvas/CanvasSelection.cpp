// The picked things, the groups a press picks and moving what is picked.
#include <algorithm>
#include <cmath>
#include <iterator>
#include <variant>

#include "app/canvas/CanvasModel.h"
#include "app/sheetdrawing/AreaDrawing.h"
#include "app/sheetdrawing/StrokeDrawing.h"
#include "app/sheetdrawing/StrokeGeometry.h"

namespace canvas {

namespace {

// A null box, zero in both width and height, counts as nothing wherever it lies, so a default
// QRectF can start a running union without pulling it towards the origin. A flat box with only one
// side at zero still counts.
QRectF uniteBoxes(const QRectF& a, const QRectF& b) {
  if (a.isNull()) return b;
  if (b.isNull()) return a;
  return a.united(b);
}

// A linear search where the first entry for a child wins. No value means the group has no parent
// on record, which ends the climb in groupChain.
std::optional<sheets::Uuid> parentGroup(const std::vector<std::pair<sheets::Uuid, sheets::Uuid>>& parents,
                                        const sheets::Uuid& group) {
  for (const auto& [child, parent] : parents)
    if (child == group) return parent;
  return std::nullopt;
}

}  // namespace

// --- boxes ----------------------------------------------------------------------------------------

QRectF CanvasSelection::thingBox(const Item& item) const {
  // An index past the end gives a null box, which uniteBoxes passes over, so a stale pick does not
  // distort a union.
  if (!item.isImage())
    return item.index < strokes_.size() ? canvas::bounds(strokes_[item.index]).value_or(QRectF()) : QRectF();
  return item.index < images_.size() ? coveredRect(images_[item.index]) : QRectF();
}

QRectF CanvasSelection::selectionBox() const {
  QRectF box;
  for (const Item& item : pickedItems()) box = uniteBoxes(box, thingBox(item));
  return box;
}

std::optional<size_t> CanvasSelection::pickedArea() const {
  // Holds only for a single stroke picked with no image beside it. One more picked thing and the
  // selection is treated as a plain box again.
  if (!selectedImages_.empty() || selectedStrokes_.size() != 1) return std::nullopt;
  size_t i = *selectedStrokes_.begin();
  if (i >= strokes_.size() || !strokes_[i].area) return std::nullopt;
  return i;
}

// --- the selection ------------------------------------------------------------------------------

void CanvasSelection::setSelection(IndexSet strokes, IndexSet images) {
  // Only what joined or left the selection is repainted.
  IndexSet changedStrokes, changedImages;
  // Needs both sets in the same sort order, and must run before the new sets are moved into place
  // below. Going from {1, 2, 3} to {2, 3, 5} leaves {1, 5} to repaint.
  std::set_symmetric_difference(selectedStrokes_.begin(), selectedStrokes_.end(), strokes.begin(),
                                strokes.end(), std::inserter(changedStrokes, changedStrokes.end()));
  std::set_symmetric_difference(selectedImages_.begin(), selectedImages_.end(), images.begin(), images.end(),
                                std::inserter(changedImages, changedImages.end()));
  // Setting the same selection again keeps this state; only a real change clears it.
  if (!changedStrokes.empty() || !changedImages.empty()) tidied_.reset();
  selectedStrokes_ = std::move(strokes);
  model().setSelectedImages(std::move(images));
  QRectF area;
  for (size_t i : changedStrokes)
    if (i < strokes_.size()) area = uniteBoxes(area, model().drawnBox(Item::stroke(i)));
  for (size_t i : changedImages)
    if (i < images_.size()) area = uniteBoxes(area, model().drawnBox(Item::image(i)));
  if (!area.isNull() && !area.isEmpty()) model().redrawBox(area);
  display();
}

// Strokes come first, then images, each in index order; this is not the depth order.
std::vector<Item> CanvasSelection::pickedItems() const {
  std::vector<Item> items;
  for (size_t i : selectedStrokes_) items.push_back(Item::stroke(i));
  for (size_t i : selectedImages_) items.push_back(Item::image(i));
  return items;
}

bool CanvasSelection::isOnPicked(QPointF p) const {
  if (!hasSelection()) return false;
  // A lone area answers by its own frame, with no margin around it; everything else goes by the
  // box of the whole selection.
  if (auto area = pickedArea()) {
    auto f = frame(strokes_[*area]);
    return f && f->contains(p);
  }
  QRectF box = selectionBox();
  if (box.isNull()) return false;
  // Dividing by the zoom keeps the margin at 8 view points on screen: at zoom 2 it is 4 sheet
  // points, at zoom 0.5 it is 16.
  double grow = 8 / zoom_;
  return box.adjusted(-grow, -grow, grow, grow).contains(p);
}

// Turns raw hits into whole groups. One hit inside the entered group is enough to stay in it; when
// none is, or nothing was hit, the scope is dropped first, so withGroups then picks outermost
// groups.
std::pair<IndexSet, IndexSet> CanvasSelection::pickUnits(IndexSet strokes, IndexSet images) {
  if (scope_) {
    auto inScope = [&](const Item& item) {
      auto chain = groupChain(item);
      return std::find(chain.begin(), chain.end(), *scope_) != chain.end();
    };
    bool any =
        std::any_of(strokes.begin(), strokes.end(), [&](size_t i) { return inScope(Item::stroke(i)); }) ||
        std::any_of(images.begin(), images.end(), [&](size_t i) { return inScope(Item::image(i)); });
    if (!any) scope_.reset();
  }
  return withGroups({std::move(strokes), std::move(images)});
}

bool CanvasSelection::picksWholeGroup() const {
  auto items = pickedItems();
  return std::any_of(items.begin(), items.end(),
                     [&](const Item& item) { return groupToPick(item, scope_).has_value(); });
}

// Each call goes one level deeper: for a thing in group a inside group b, the first call enters b,
// the second enters a, and the third finds no group left and answers false.
bool CanvasSelection::stepIntoGroup(const Item& item) {
  auto group = groupToPick(item, scope_);
  if (!group) return false;
  // Must be set before withGroups, which reads the scope to choose the next level down.
  scope_ = group;
  auto [strokes, images] = withGroups(item.indexSets());
  setSelection(std::move(strokes), std::move(images));
  model().playSound("tick", 1.0);
  if (hooks_.onHint)
    hooks_.onHint("Inside the group · click its things · double-click to go further in · Esc goes back out");
  return true;
}

bool CanvasSelection::stepOutOfGroup() {
  if (!scope_) return false;
  // Copied because the scope is overwritten on the next line, while the group just left is still
  // needed to select it whole.
  sheets::Uuid was = *scope_;
  scope_ = parentGroup(groupParents_, was);
  auto [strokes, images] = thingsInGroup(was);
  setSelection(std::move(strokes), std::move(images));
  return true;
}

// --- groups ---------------------------------------------------------------------------------------

std::optional<sheets::Uuid> CanvasSelection::groupOf(const Item& item) const {
  if (item.isImage()) return item.index < images_.size() ? images_[item.index].group : std::nullopt;
  return item.index < strokes_.size() ? strokes_[item.index].group : std::nullopt;
}

// The groups around a thing, innermost first and outermost last; groupToPick relies on this order.
std::vector<sheets::Uuid> CanvasSelection::groupChain(const Item& item) const {
  std::vector<sheets::Uuid> chain;
  for (auto g = groupOf(item); g; g = parentGroup(groupParents_, *g)) {
    // Stops at a group already met, so parents that form a ring cannot loop forever.
    if (std::find(chain.begin(), chain.end(), *g) != chain.end()) break;
    chain.push_back(*g);
  }
  return chain;
}

// Takes in things of nested groups too, since the whole chain is searched and not just the direct
// group.
std::pair<IndexSet, IndexSet> CanvasSelection::thingsInGroup(const sheets::Uuid& group) const {
  std::pair<IndexSet, IndexSet> out;
  auto holds = [&](const Item& item) {
    auto chain = groupChain(item);
    return std::find(chain.begin(), chain.end(), group) != chain.end();
  };
  for (size_t i = 0; i < strokes_.size(); ++i)
    if (strokes_[i].group && holds(Item::stroke(i))) out.first.insert(i);
  for (size_t i = 0; i < images_.size(); ++i)
    if (images_[i].group && holds(Item::image(i))) out.second.insert(i);
  return out;
}

// With the chain a, b, c from inside out: no scope gives c, scope c gives b, and scope a gives
// nothing, so the thing is picked by itself. A scope outside the chain counts as no scope.
std::optional<sheets::Uuid> CanvasSelection::groupToPick(const Item& item,
                                                         const std::optional<sheets::Uuid>& within) const {
  auto chain = groupChain(item);
  if (chain.empty()) return std::nullopt;
  auto at = within ? std::find(chain.begin(), chain.end(), *within) : chain.end();
  if (at == chain.end()) return chain.back();
  if (at == chain.begin()) return std::nullopt;
  return *(at - 1);
}

std::pair<IndexSet, IndexSet> CanvasSelection::withGroups(std::pair<IndexSet, IndexSet> things) const {
  std::vector<sheets::Uuid> groups;
  auto gather = [&](const Item& item) {
    if (auto g = groupToPick(item, scope_); g && std::find(groups.begin(), groups.end(), *g) == groups.end())
      groups.push_back(*g);
  };
  for (size_t i : things.first) gather(Item::stroke(i));
  for (size_t i : things.second) gather(Item::image(i));
  // Groups are gathered before this loop so that the sets do not grow while being walked, and so
  // that many things of one group cost a single search.
  for (const auto& g : groups) {
    auto [strokes, images] = thingsInGroup(g);
    things.first.insert(strokes.begin(), strokes.end());
    things.second.insert(images.begin(), images.end());
  }
  return things;
}

std::vector<QRectF> CanvasSelection::partBoxes() const {
  if (!picksWholeGroup()) return {};
  // A part is a loose thing or the group one level inside the picked group.
  std::vector<std::pair<std::variant<Item, sheets::Uuid>, QRectF>> parts;
  for (const Item& item : pickedItems()) {
    auto g = groupToPick(item, scope_);
    std::variant<Item, sheets::Uuid> key = item;
    // For a thing with the chain a, b, c and c picked, the key is b, so everything under b shares
    // one box. A thing directly in c keeps itself as key.
    if (g && g != groupOf(item)) {
      auto chain = groupChain(item);
      auto at = std::find(chain.begin(), chain.end(), *g);
      if (at != chain.begin() && at != chain.end()) key = *(at - 1);
    }
    auto found = std::find_if(parts.begin(), parts.end(), [&](const auto& p) { return p.first == key; });
    if (found == parts.end())
      parts.emplace_back(key, thingBox(item));
    else
      found->second = uniteBoxes(found->second, thingBox(item));
  }
  // A single part would only repeat the box of the selection.
  if (parts.size() < 2) return {};
  std::vector<QRectF> boxes;
  for (const auto& p : parts) boxes.push_back(p.second);
  return boxes;
}

// --- moving the picked things ------------------------------------------------------------------

void CanvasSelection::endMove() {
  auto move = takeGesture<MoveGesture>();
  QPointF by = move ? move->offset : QPointF();
  layoutPlayer();
  layoutLivePages();
  if (move && !move->lining.guides.empty()) display();
  auto carried = move ? std::move(move->carried) : std::nullopt;
  // A press that ended without an offset begins no change and moves nothing.
  if (!by.isNull()) {
    beginChange();
    shiftPicked(by);
  }
  // Comes after the shift, which reads the selection: carried things must still be selected then
  // to move along.
  if (carried) dropCarriedThings(*carried);
}

void CanvasSelection::dropCarriedThings(const std::pair<IndexSet, IndexSet>& carried) {
  IndexSet strokes, images;
  std::set_difference(selectedStrokes_.begin(), selectedStrokes_.end(), carried.first.begin(),
                      carried.first.end(), std::inserter(strokes, strokes.end()));
  std::set_difference(selectedImages_.begin(), selectedImages_.end(), carried.second.begin(),
                      carried.second.end(), std::inserter(images, images.end()));
  setSelection(std::move(strokes), std::move(images));
}

// Picked areas take their contents with them. The copies are sets, so a thing both picked and
// inside a picked area moves once, and the selection itself stays as it was.
void CanvasSelection::shiftPicked(QPointF by) {
  IndexSet strokes = selectedStrokes_, images = selectedImages_;
  for (size_t i : selectedStrokes_) {
    if (i >= strokes_.size() || !strokes_[i].area) continue;
    auto [inStrokes, inImages] = areaContents(strokes_, images_, i);
    strokes.insert(inStrokes.begin(), inStrokes.end());
    images.insert(inImages.begin(), inImages.end());
  }
  // Both lambdas below index without checking, so stale indexes have to go first.
  std::erase_if(strokes, [&](size_t i) { return i >= strokes_.size(); });
  std::erase_if(images, [&](size_t i) { return i >= images_.size(); });
  auto covered = [&] {
    QRectF box;
    for (size_t i : strokes) box = uniteBoxes(box, pickFrame(strokes_[i]).value_or(QRectF()));
    for (size_t i : images) box = uniteBoxes(box, qrect(images_[i].frame).adjusted(-12, -24, 12, 24));
    return box;
  };
  // Measured before the points move; the second call further down measures the new place, and the
  // union repaints both, clearing the old spot as well.
  QRectF before = covered();
  if (!strokes.empty())
    changeStrokes([&](auto& all) {
      for (size_t i : strokes) all[i].points.moveBy(by.x(), by.y());
    });
  if (!images.empty())
    changeImages([&](auto& all) {
      for (size_t i : images) {
        all[i].frame.x += by.x();
        all[i].frame.y += by.y();
      }
    });
  setDirty(true);
  display();
  model().redrawBox(uniteBoxes(before, covered()));
  updateTies();
}

}  // namespace canvas

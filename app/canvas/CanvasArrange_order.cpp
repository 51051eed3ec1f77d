// Moving picked things in the drawing order, and taking the sheet a structural edit answers.
#include <unordered_map>

#include "app/canvas/CanvasModel.h"

namespace canvas {

void CanvasArrange::reorder(core::edit::Reorder how) {
  if (!hasSelection()) return;
  // Ids rather than indices carry the selection across, because a new order gives the things new
  // indices.
  auto ids = pickedIDs();
  core::edit::cases::Reorder edit{{}, how};
  for (const auto& id : ids) edit.ids.push_back(id.to_string());
  if (auto answer = edits().apply(edit, false, false)) takeEdited(std::move(answer->sheet), ids);
  if (!hooks_.onHint) return;
  switch (how) {
    case core::edit::Reorder::Forward:
      return hooks_.onHint("Brought forward · ⌘[ sends backward");
    case core::edit::Reorder::Backward:
      return hooks_.onHint("Sent backward · ⌘] brings forward");
    case core::edit::Reorder::Front:
      return hooks_.onHint("Brought to the front · ⌘⇧[ sends to the back");
    case core::edit::Reorder::Back:
      return hooks_.onHint("Sent to the back · ⌘⇧] brings to the front");
  }
}

// Suits edits that add, drop or reorder things: the lists are replaced whole, so indices held from
// before no longer apply and the selection is rebuilt from ids. An empty set, as deletePicked
// passes, leaves nothing picked.
void CanvasArrange::takeEdited(sheets::Sheet sheet, const std::set<sheets::Uuid>& ids) {
  model().setStrokes(std::move(sheet.strokes));
  model().setImages(std::move(sheet.images));
  groupParents_ = std::move(sheet.groupParents);
  pins_ = std::move(sheet.pins);
  threads_ = std::move(sheet.threads);
  IndexSet strokes, images;
  // Runs after the new strokes are in, since the indices must refer to them. A stroke without a
  // key cannot be matched and stays unpicked.
  for (size_t i = 0; i < strokes_.size(); ++i)
    if (strokes_[i].key && ids.count(*strokes_[i].key)) strokes.insert(i);
  for (size_t i = 0; i < images_.size(); ++i)
    if (ids.count(images_[i].id)) images.insert(i);
  selectedStrokes_ = std::move(strokes);
  model().setSelectedImages(std::move(images));
  setDirty(true);
  display();
}

// Suits edits such as colours and fills. The canvas's lists keep their length and order, so
// selected indices stay valid; a thing found on only one side is neither added nor removed.
void CanvasArrange::takeEditedInPlace(const sheets::Sheet& sheet) {
  // The first of two things sharing a key or id wins.
  std::unordered_map<sheets::Uuid, const sheets::Stroke*> strokeByKey;
  // The maps point into `sheet` and are used only within this call.
  for (const auto& s : sheet.strokes)
    if (s.key) strokeByKey.emplace(*s.key, &s);
  std::unordered_map<sheets::Uuid, const sheets::SheetImage*> imageByID;
  for (const auto& image : sheet.images) imageByID.emplace(image.id, &image);
  // Most things come back as they were: only the others are copied, and only those are compared
  // at the next commit.
  std::vector<size_t> changed;
  if (!strokeByKey.empty())
    for (size_t i = 0; i < strokes_.size(); ++i) {
      auto& s = strokes_[i];
      if (!s.key) continue;
      auto found = strokeByKey.find(*s.key);
      // Depth is left out of the comparison because the canvas keeps its own, so a stroke
      // differing only there needs no copy.
      if (found == strokeByKey.end() || sheets::sameButDepth(s, *found->second)) continue;
      // The assignment overwrites the whole stroke, so the depth is saved first and put back
      // after.
      auto z = s.z;
      s = *found->second;
      s.z = z;
      changed.push_back(i);
    }
  model().stroked(strokes_.size(), changed);
  changeImages([&](std::vector<sheets::SheetImage>& images) {
    for (auto& image : images) {
      auto found = imageByID.find(image.id);
      if (found == imageByID.end()) continue;
      auto z = image.z;
      image = *found->second;
      image.z = z;
    }
  });
  // Groups, pins and threads are replaced outright, not matched one by one.
  groupParents_ = sheet.groupParents;
  pins_ = sheet.pins;
  threads_ = sheet.threads;
  setDirty(true);
}

}  // namespace canvas

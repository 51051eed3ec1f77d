#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "core/convert.h"
#include "core/doc/new_document.h"
#include "core/edit/copy.h"
#include "core/records/sheet.h"
#include "core/tests/edit_support.h"
#include "service/sheet_document.h"

namespace service {
namespace sheet_document_edits_test {

using namespace core::edit::testing;
namespace c = core::edit::cases;

std::shared_ptr<SheetDocument> opened_document() {
  auto made = SheetDocument::from_json(core::convert::sheet_for_file(fixture()).to_json());
  EXPECT_TRUE(made) << made.error().message;
  return *made;
}

// The ids of everything the sheet holds, in drawing order.
std::vector<core::Uuid> drawing_order(const core::SheetV1& sheet) {
  std::vector<core::Uuid> order;
  for (const auto& n : core::convert::items_from_file(sheet.id, sheet.strokes, sheet.images))
    order.push_back(n.id);
  return order;
}

TEST(SheetDocumentEditsTest, EditAnswersWhatChangedTheGroupAndWhatWasAdded) {
  auto d = opened_document();
  auto idle = d->edit(Edit{c::Reorder{{"nothing"}, core::edit::Reorder::Front}}, Step::New);
  ASSERT_TRUE(idle);
  EXPECT_FALSE(*idle);
  EXPECT_EQ(*d->mark(), 0u);

  auto grouped = d->edit(Edit{c::Join{{text(kE)}, text(kC)}}, Step::New);
  ASSERT_TRUE(grouped && *grouped);
  const Edited& done = **grouped;
  ASSERT_TRUE(done.group);
  EXPECT_EQ(done.group->size(), 36u);
  EXPECT_EQ(*done.group, core::Uuid::parse(*done.group)->to_string());  // upper case
  EXPECT_TRUE(done.added.empty());
  EXPECT_EQ(*d->mark(), 1u);

  // Only the joined things are answered, as the whole sheet holds them but for z; the order names
  // everything.
  auto whole = core::SheetV1::from_json(*d->sheet_json());
  ASSERT_TRUE(whole);
  auto changes = done.changes;
  EXPECT_EQ(done.order, drawing_order(*whole));
  EXPECT_TRUE(changes.images.empty());
  std::vector<core::StrokeV1> joined;
  for (const auto& stroke : whole->strokes)
    if (stroke.key == kC || stroke.key == kE) joined.push_back(stroke);
  for (auto& stroke : changes.strokes) stroke.z.reset();
  for (auto& stroke : joined) stroke.z.reset();
  EXPECT_EQ(changes.strokes, joined);
  EXPECT_EQ(changes.pins, whole->pins);
  EXPECT_EQ(changes.group_parents, whole->group_parents);

  auto bad = d->edit(Edit{c::Paste{"[", 0, 0, {}}}, Step::New);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message.rfind("couldn't read the sheet: ", 0), 0u);
}

// An edit in place leaves the sheet it worked on for the next one, which must then hold what the
// parts handed over meanwhile changed, added and removed; nothing reads the sheet back between.
TEST(SheetDocumentEditsTest, PartsHandedOverBetweenEditsStayInTheSheet) {
  for (bool removing : {false, true}) {
    SCOPED_TRACE(removing ? "a part that removes" : "a part that changes and adds");
    auto d = opened_document();
    auto recoloured = d->edit(Edit{c::Recolour{{{text(kB), core::Colour{1, 0, 0, 1}}}}}, Step::New);
    ASSERT_TRUE(recoloured && *recoloured);
    auto whole = core::SheetV1::from_json(*d->sheet_json());
    ASSERT_TRUE(whole);
    core::SheetV1 part = *whole;
    part.strokes.clear();
    part.images.clear();
    double top = 0;
    for (const auto& stroke : whole->strokes) top = std::max(top, stroke.z.value_or(0));
    for (const auto& stroke : whole->strokes)
      if (stroke.key == kA) part.strokes.push_back(stroke);
    ASSERT_EQ(part.strokes.size(), 1u);
    part.strokes[0].points[0].x += 7;
    core::StrokeV1 line = part.strokes[0];
    line.key = core::Uuid::random();
    line.group.reset();
    line.z = top + 1;
    part.strokes.push_back(line);
    std::vector<core::Uuid> removed;
    if (removing) removed.push_back(kD);
    // Its groups left out, as the document holds them since the edit: the same sheet as handed
    // whole, groups and all, to a twin; a part that still holds groups is not taken so.
    ASSERT_FALSE(whole->group_parents.empty());
    auto twin = opened_document();
    ASSERT_TRUE(twin->edit(Edit{c::Recolour{{{text(kB), core::Colour{1, 0, 0, 1}}}}}, Step::New));
    ASSERT_TRUE(twin->apply_part(part.to_json(), removed, Step::New).value_or(false));
    EXPECT_FALSE(d->apply_part(part.to_json(), removed, Step::New, true).value_or(true));
    core::SheetV1 kept = part;
    kept.group_parents.clear();
    auto taken = d->apply_part(kept.to_json(), removed, Step::New, true);
    ASSERT_TRUE(taken && *taken);
    EXPECT_EQ(*d->sheet_json(), *twin->sheet_json());
    EXPECT_EQ(*d->current_json(), *twin->current_json());
    auto grouped = d->edit(Edit{c::Group{{text(*line.key), text(kC)}, {}}}, Step::New);
    ASSERT_TRUE(grouped && *grouped);

    auto cached = core::SheetV1::from_json(*d->sheet_json());
    auto stored = core::SheetV1::from_json(*d->sheet());
    ASSERT_TRUE(cached && stored);
    EXPECT_EQ(*cached, *stored);
    std::optional<core::StrokeV1> movedNow, lineNow, recolouredNow;
    for (const auto& stroke : stored->strokes) {
      if (stroke.key == kA) movedNow = stroke;
      if (stroke.key == line.key) lineNow = stroke;
      if (stroke.key == kB) recolouredNow = stroke;
    }
    ASSERT_TRUE(movedNow && lineNow && recolouredNow);
    EXPECT_EQ(movedNow->points[0].x, part.strokes[0].points[0].x);
    EXPECT_TRUE(lineNow->group);
    EXPECT_EQ(recolouredNow->color.r, 1);
    EXPECT_EQ(stored->images.empty(), removing);
    EXPECT_EQ(grouped.value()->order, drawing_order(*stored));
  }
}

TEST(SheetDocumentEditsTest, CopyThenPasteAddsFreshThingsInTheirGroups) {
  auto d = opened_document();
  auto clip = d->copy({text(kA), text(kB), "x"});
  ASSERT_TRUE(clip);
  auto pasted = d->edit(Edit{c::Paste{*clip, 10, 0, {}}}, Step::New);
  ASSERT_TRUE(pasted && *pasted);
  const auto& added = (*pasted)->added;
  ASSERT_EQ(added.size(), 2u);
  EXPECT_NE(added[0], text(kA));

  // The pasted pair is its own new group at the top level, listed front-most.
  auto parts = d->layers(std::nullopt);
  ASSERT_TRUE(parts);
  ASSERT_EQ(parts->size(), 4u);
  EXPECT_TRUE((*parts)[0].group);
  EXPECT_EQ((*parts)[0].members, added);
  auto inside = d->layers(text(kG2));
  ASSERT_TRUE(inside);
  ASSERT_EQ(inside->size(), 2u);
  EXPECT_EQ((*inside)[0].thing, text(kD));
  EXPECT_EQ(d->layers("not an id")->size(), 4u);
}

TEST(SheetDocumentEditsTest, BigPasteReadBeforehandAnswersEveryThingInOneStep) {
  // Enough things that the answer is written apart from the engine's write.
  auto d = opened_document();
  auto one = d->copy({text(kC)});
  ASSERT_TRUE(one);
  auto read = core::edit::read_clip(*one);
  ASSERT_TRUE(read);
  ASSERT_EQ(read->nodes.size(), 1u);
  core::convert::CoreClip clip;
  for (int i = 0; i < 300; ++i) {
    core::doc::CoreNode node = read->nodes[0];
    node.id = core::Uuid::random();
    node.x += i;
    clip.nodes.push_back(node);
  }
  // The text says otherwise: the clip read beforehand is the one pasted.
  std::vector<Edited> seen;
  auto pasted =
      d->edit(Edit{c::Paste{"[", 10, 0, {}}}, Step::New, &clip, [&](const Edited& e) { seen.push_back(e); });
  ASSERT_TRUE(pasted && *pasted);
  const Edited& done = **pasted;
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].changes, done.changes);
  EXPECT_EQ(seen[0].order, done.order);
  ASSERT_EQ(done.added.size(), 300u);
  EXPECT_EQ(*d->mark(), 1u);

  auto whole = core::SheetV1::from_json(*d->sheet_json());
  ASSERT_TRUE(whole);
  const auto& changes = done.changes;
  EXPECT_EQ(done.order, drawing_order(*whole));
  ASSERT_EQ(changes.strokes.size(), 300u);
  for (size_t i = 0; i < 300; ++i) {
    ASSERT_TRUE(changes.strokes[i].key);
    EXPECT_EQ(changes.strokes[i].key->to_string(), done.added[i]);
    EXPECT_DOUBLE_EQ(changes.strokes[i].points.front().x - changes.strokes[0].points.front().x, double(i));
  }

  // One undo takes the whole paste back.
  auto undone = d->undo();
  ASSERT_TRUE(undone && *undone);
  auto back = core::SheetV1::from_json(*d->sheet_json());
  ASSERT_TRUE(back);
  EXPECT_EQ(back->strokes.size(), whole->strokes.size() - 300);
}

// `count` fresh copies of the fixture's stroke C, enough that their write goes on after the answer.
core::convert::CoreClip many_copies(SheetDocument& d, int count) {
  auto read = core::edit::read_clip(*d.copy({text(kC)}));
  EXPECT_TRUE(read && read->nodes.size() == 1);
  core::convert::CoreClip clip;
  for (int i = 0; read && i < count; ++i) {
    core::doc::CoreNode node = read->nodes[0];
    node.id = core::Uuid::random();
    node.x += i;
    clip.nodes.push_back(node);
  }
  return clip;
}

size_t strokes_in(const std::string& json) { return core::SheetV1::from_json(json)->strokes.size(); }

TEST(SheetDocumentEditsTest, ABigEditsLateWriteIsWaitedForAndItsFailureToldOnce) {
  // Every later call sees the whole edit, even one on a document let go of meanwhile.
  {
    auto gone = opened_document();
    auto clip = many_copies(*gone, 400);
    auto pasted = gone->edit(Edit{c::Paste{"[", 0, 0, {}}}, Step::New, &clip);
    ASSERT_TRUE(pasted && *pasted);
    EXPECT_TRUE((*pasted)->writing);
  }
  auto d = opened_document();
  const size_t before = strokes_in(*d->sheet_json());
  auto clip = many_copies(*d, 400);
  ASSERT_TRUE(d->edit(Edit{c::Paste{"[", 0, 0, {}}}, Step::New, &clip));
  auto saved = d->snapshot();
  ASSERT_TRUE(saved);
  auto reopened = SheetDocument::from_parts({*saved});
  ASSERT_TRUE(reopened);
  EXPECT_EQ(strokes_in(*(*reopened)->sheet()), before + 400);
  EXPECT_TRUE(d->written());
  // A second big edit straight after is a step of its own.
  ASSERT_TRUE(d->edit(Edit{c::Paste{"[", 0, 0, {}}}, Step::New, &clip));
  EXPECT_EQ(*d->mark(), 2u);
  ASSERT_TRUE(d->undo());
  EXPECT_EQ(strokes_in(*d->sheet_json()), before + 400);

  // An engine that refuses edits fails the write after the edit answered.
  auto live = core::doc::new_document(core::edit::testing::fixture());
  ASSERT_TRUE(live);
  auto slot = std::make_shared<LiveSlot>(std::move(*live));
  SheetDocument refusing(slot);
  ASSERT_TRUE(slot->live.doc.detach());
  auto answered = refusing.edit(Edit{c::Paste{"[", 0, 0, {}}}, Step::New, &clip);
  ASSERT_TRUE(answered && *answered) << "answered before the write";
  EXPECT_TRUE((*answered)->writing);
  EXPECT_EQ((*answered)->added.size(), 400u);
  // Reading waits for the write, and finds the sheet as it was.
  EXPECT_EQ(strokes_in(*refusing.sheet_json()), before);
  EXPECT_EQ(*refusing.mark(), 0u);
  auto failure = refusing.written();
  ASSERT_FALSE(failure);
  EXPECT_FALSE(failure.error().message.empty());
  EXPECT_TRUE(refusing.written()) << "told once";
}

}  // namespace sheet_document_edits_test
}  // namespace service

#include "core/doc/live_sheet.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <numeric>
#include <string>

#include "core/doc/new_document.h"
#include "sheet_doc_support.h"

namespace core::doc {
namespace live_sheet_test {

using namespace testing;

LiveSheet opened(const CoreSheet& sheet = sample_sheet(false)) {
  auto live = new_document(sheet);
  EXPECT_TRUE(live) << live.error().message();
  return std::move(*live);
}

// The sheet with its sticker moved by `dx`: one engine commit of one op.
CoreSheet moved(CoreSheet sheet, double dx) {
  for (CoreNode& n : sheet.nodes) {
    if (n.id == kSticker) n.x += dx;
  }
  return sheet;
}

void write(LiveSheet& live, const CoreSheet& sheet, Step step) {
  auto done = write_sheet(live, sheet, step);
  ASSERT_TRUE(done) << done.error().message();
}

// Undo runs through the engine's checkout, which is not in every engine build yet.
#define SKIP_WITHOUT_CHECKOUT(result)                                                       \
  if (!(result) && (result).error().message().find("Not implemented") != std::string::npos) \
  GTEST_SKIP() << (result).error().message()

// `n` user steps of two engine commits each: the sticker moved by i, then by i + 0.5.
void write_two_commit_steps(LiveSheet& live, const CoreSheet& base, int n) {
  for (int i = 1; i <= n; ++i) {
    write(live, moved(base, i), Step::New);
    write(live, moved(base, i + 0.5), Step::Continue);
  }
}

TEST(NodePlacesTest, FindsTheFirstPlaceOfEachIdAndThoseAddedSince) {
  std::vector<CoreNode> nodes(5);
  for (CoreNode& n : nodes) n.id = Uuid::random();
  nodes[3].id = nodes[1].id;
  NodePlaces places;
  places.assign(nodes);
  EXPECT_EQ(places.size(), 4u);
  EXPECT_EQ(places.find(nodes[1].id), 1u);
  EXPECT_EQ(places.find(nodes[4].id), 4u);
  EXPECT_EQ(places.find(Uuid::random()), std::nullopt);
  // Enough added to be merged with the sorted ones, and more after that; one already there stays.
  std::vector<Uuid> added(150);
  for (size_t i = 0; i < added.size(); ++i) {
    added[i] = Uuid::random();
    places.emplace(added[i], 5 + i);
  }
  places.emplace(nodes[0].id, 99);
  EXPECT_EQ(places.size(), 154u);
  for (size_t i = 0; i < added.size(); ++i) EXPECT_EQ(places.find(added[i]), 5 + i) << i;
  EXPECT_EQ(places.find(nodes[0].id), 0u);
  places.assign(std::span<const CoreNode>(nodes).first(1));
  EXPECT_EQ(places.size(), 1u);
  EXPECT_EQ(places.find(added[0]), std::nullopt);
}

TEST(LiveSheetTest, OpeningRecordsNoStepAndReadsTheSheet) {
  const CoreSheet sheet = sample_sheet(false);
  LiveSheet live = opened(sheet);
  EXPECT_EQ(live.sheet, sheet);
  EXPECT_TRUE(live.undo_steps.empty());
  EXPECT_TRUE(live.fresh_step);
  EXPECT_EQ(live.keys.size(), sheet.nodes.size() + sheet.pins.size() + sheet.threads.size());
  // Editing goes on under a random peer, never the content one.
  EXPECT_NE(live.doc.peer_id(), content_peer_id(std::string()));
  EXPECT_EQ(live.doc.peer_id() >> 63, 0u);
}

TEST(LiveSheetTest, StepBookkeeping) {
  const CoreSheet base = sample_sheet(false);
  CoreSheet renamed = base;
  renamed.name = "Other";

  // new then continue: one step of two commits.
  LiveSheet live = opened(base);
  write(live, moved(base, 1), Step::New);
  write(live, moved(base, 2), Step::Continue);
  EXPECT_EQ(live.undo_steps, std::vector<uint32_t>{2});
  EXPECT_FALSE(live.fresh_step);

  // continue right after opening starts a step of its own.
  LiveSheet fresh = opened(base);
  write(fresh, moved(base, 1), Step::Continue);
  write(fresh, moved(base, 2), Step::Continue);
  EXPECT_EQ(fresh.undo_steps, std::vector<uint32_t>{2});

  // Details alone and background writes record nothing and keep the redo steps.
  live.redo_steps = {1};
  write(live, moved(renamed, 2), Step::Continue);
  write(live, moved(renamed, 3), Step::Background);
  EXPECT_EQ(live.undo_steps, std::vector<uint32_t>{2});
  EXPECT_EQ(live.redo_steps, std::vector<uint32_t>{1});
  // A new write that changes nothing undoable leaves the flag set for the next continue.
  write(live, moved(renamed, 3), Step::New);
  write(live, moved(renamed, 4), Step::Continue);
  EXPECT_EQ(live.undo_steps, (std::vector<uint32_t>{2, 1}));
  EXPECT_TRUE(live.redo_steps.empty());

  // Another sheet's id fails before anything changes, the flag included.
  CoreSheet other = moved(renamed, 9);
  other.id = kGroup1;
  const Bytes version = version_bytes(live);
  auto refused = write_sheet(live, other, Step::New);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "the document doesn't hold a sheet: sheet " + kGroup1.to_string() +
                                           " isn't " + kSheet.to_string());
  EXPECT_FALSE(live.fresh_step);
  EXPECT_EQ(live.sheet, moved(renamed, 4));
  EXPECT_EQ(version_bytes(live), version);
}

// Writing only the replaced nodes leaves the document, the cache and the steps as writing the
// whole sheet does.
TEST(LiveSheetTest, WritingAtPlacesMatchesWritingTheWholeSheet) {
  const CoreSheet base = sample_sheet(true);
  CoreSheet next = moved(base, 3);
  next.name = "Other";
  next.pins[0].at.x += 1;
  std::vector<size_t> places;
  for (size_t i = 0; i < next.nodes.size(); ++i) {
    if (next.nodes[i].id == kSticker) places.push_back(i);
    if (next.nodes[i].id == kNote) {
      std::get<Stroke>(next.nodes[i].body).as<Note>()->text = "changed";
      places.push_back(i);
    }
  }

  LiveSheet whole = opened(base);
  LiveSheet at = opened(base);
  for (Step step : {Step::New, Step::Continue, Step::Background}) {
    write(whole, next, step);
    auto done = write_sheet_at(at, next, places, step);
    ASSERT_TRUE(done) << done.error().message();
    EXPECT_EQ(at.sheet, whole.sheet);
    EXPECT_EQ(*read_sheet(at), *read_sheet(whole));
    EXPECT_EQ(at.undo_steps, whole.undo_steps);
    EXPECT_EQ(at.keys, whole.keys);
    next = moved(next, 1);
  }

  CoreSheet other = next;
  other.id = kGroup1;
  EXPECT_FALSE(write_sheet_at(at, other, places, Step::New));
  EXPECT_EQ(at.sheet, whole.sheet);
}

// A part holds the details, groups, pins and threads, and only the nodes that changed or came.
CoreSheet part_of(const CoreSheet& next, const std::vector<Uuid>& ids) {
  CoreSheet part = next;
  part.nodes.clear();
  for (const CoreNode& n : next.nodes)
    if (std::find(ids.begin(), ids.end(), n.id) != ids.end()) part.nodes.push_back(n);
  return part;
}

TEST(LiveSheetTest, WritingAPartMatchesWritingTheWholeSheet) {
  const CoreSheet base = sample_sheet(true);
  const Uuid fresh1 = id("EEEEEEEE-0000-4000-8000-000000000001");
  const Uuid fresh2 = id("EEEEEEEE-0000-4000-8000-000000000002");
  auto ink_at = [&](const Uuid& at, double x) { return CoreNode{at, x, 5, std::nullopt, stroke(Ink{})}; };
  struct Case {
    const char* name;
    std::function<CoreSheet(CoreSheet)> change;
    std::vector<Uuid> in_part, removed;
  };
  const std::vector<Case> cases = {
      {"a line on top",
       [&](CoreSheet s) {
         s.nodes.push_back(ink_at(fresh1, 1));
         return s;
       },
       {fresh1},
       {}},
      {"two lines and a changed one",
       [&](CoreSheet s) {
         s = moved(s, 4);
         s.nodes.push_back(ink_at(fresh1, 1));
         s.nodes.push_back(ink_at(fresh2, 2));
         return s;
       },
       {kSticker, fresh1, fresh2},
       {}},
      {"a thing gone below a changed one, and a line",
       [&](CoreSheet s) {
         std::erase_if(s.nodes, [](const CoreNode& n) { return n.id == kPicture; });
         s = moved(s, 2);
         s.nodes.push_back(ink_at(fresh1, 1));
         return s;
       },
       {kSticker, fresh1},
       {kPicture}},
      {"a thing gone and the name",
       [&](CoreSheet s) {
         std::erase_if(s.nodes, [](const CoreNode& n) { return n.id == kInk; });
         s.name = "Other";
         s.pins[0].at.x += 1;
         return s;
       },
       {},
       {kInk}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CoreSheet next = c.change(base);
    LiveSheet whole = opened(base);
    LiveSheet part = opened(base);
    write(whole, next, Step::New);
    const CoreSheet handed = part_of(next, c.in_part);
    std::vector<size_t> places = {99};
    auto done = write_sheet_part(part, handed, c.removed, Step::New, &places);
    ASSERT_TRUE(done) << done.error().message();
    EXPECT_TRUE(*done);
    EXPECT_EQ(part.sheet, whole.sheet);
    // Where each node of the part now stands, past whatever went below it.
    ASSERT_EQ(places.size(), handed.nodes.size());
    for (size_t i = 0; i < places.size(); ++i) {
      ASSERT_LT(places[i], part.sheet.nodes.size());
      EXPECT_EQ(part.sheet.nodes[places[i]], handed.nodes[i]);
    }
    EXPECT_EQ(*read_sheet(part), *read_sheet(whole));
    EXPECT_EQ(part.undo_steps, whole.undo_steps);
    // What came stays on top through the next part.
    auto again = write_sheet_part(part, part_of(next, {}), {}, Step::Continue);
    ASSERT_TRUE(again && *again);
    EXPECT_EQ(*read_sheet(part), *read_sheet(whole));
  }

  // Parts that describe no version of the sheet change nothing.
  CoreSheet taken_id = base;
  taken_id.pins[0].id = kInk;
  CoreSheet grown = base;
  grown.nodes.push_back(ink_at(fresh1, 1));
  CoreSheet twice = part_of(grown, {fresh1});
  twice.nodes.push_back(ink_at(fresh1, 2));
  CoreSheet late = part_of(grown, {fresh1});
  late.nodes.push_back(base.nodes[0]);
  const std::vector<std::pair<CoreSheet, std::vector<Uuid>>> refused = {
      {late, {}},                            // a changed node above a new one
      {twice, {}},                           // a new id twice
      {part_of(taken_id, {}), {}},           // a pin under a thing's id
      {part_of(grown, {kInk}), {kInk}},      // a thing both changed and gone
      {part_of(grown, {fresh1}), {fresh1}},  // a thing both new and gone
  };
  for (const auto& [p, removed] : refused) {
    LiveSheet live = opened(base);
    auto done = write_sheet_part(live, p, removed, Step::New);
    ASSERT_TRUE(done) << done.error().message();
    EXPECT_FALSE(*done);
    EXPECT_EQ(live.sheet, base);
    EXPECT_TRUE(live.undo_steps.empty());
  }
}

// A part finds the nodes it names where the writes before it left them, whichever kind they were.
TEST(LiveSheetTest, APartFollowsTheWritesBeforeIt) {
  const CoreSheet base = sample_sheet(true);
  auto line = [](int n) {
    return CoreNode{id(("EEEEEEEE-0000-4000-8000-00000000000" + std::to_string(n)).c_str()), double(n), 5,
                    std::nullopt, stroke(Ink{})};
  };
  auto nudged = [](CoreSheet s, const Uuid& at) {
    for (CoreNode& n : s.nodes)
      if (n.id == at) n.y += 1;
    return s;
  };
  auto without = [](CoreSheet s, const Uuid& at) {
    std::erase_if(s.nodes, [&](const CoreNode& n) { return n.id == at; });
    return s;
  };
  enum class Kind { Part, At, Whole };
  struct Write {
    const char* name;
    Kind kind;
    std::function<CoreSheet(CoreSheet)> change;
    std::vector<Uuid> in_part, removed;  // for a part
  };
  const std::vector<Write> steps = {
      {"a line",
       Kind::Part,
       [&](CoreSheet s) {
         s.nodes.push_back(line(1));
         return s;
       },
       {line(1).id},
       {}},
      {"a node changed in place", Kind::At, [&](CoreSheet s) { return nudged(s, kNote); }, {}, {}},
      {"that node and a line",
       Kind::Part,
       [&](CoreSheet s) {
         s = nudged(s, kNote);
         s.nodes.push_back(line(2));
         return s;
       },
       {kNote, line(2).id},
       {}},
      {"the order turned whole",
       Kind::Whole,
       [&](CoreSheet s) {
         std::reverse(s.nodes.begin(), s.nodes.end());
         return s;
       },
       {},
       {}},
      {"a node in its new place",
       Kind::Part,
       [&](CoreSheet s) { return nudged(s, kPicture); },
       {kPicture},
       {}},
      {"one gone and one above it",
       Kind::Part,
       [&](CoreSheet s) { return nudged(without(s, line(2).id), kInk); },
       {kInk},
       {line(2).id}},
      {"a node past what went", Kind::Part, [&](CoreSheet s) { return nudged(s, kPicture); }, {kPicture}, {}},
  };
  LiveSheet whole = opened(base);
  LiveSheet live = opened(base);
  CoreSheet now = base;
  for (const Write& step : steps) {
    SCOPED_TRACE(step.name);
    now = step.change(now);
    write(whole, now, Step::New);
    if (step.kind == Kind::Whole) {
      write(live, now, Step::New);
    } else if (step.kind == Kind::At) {
      std::vector<size_t> all(now.nodes.size());
      std::iota(all.begin(), all.end(), 0);
      ASSERT_TRUE(write_sheet_at(live, now, all, Step::New));
    } else {
      auto done = write_sheet_part(live, part_of(now, step.in_part), step.removed, Step::New);
      ASSERT_TRUE(done) << done.error().message();
      ASSERT_TRUE(*done);
    }
    EXPECT_EQ(live.sheet, whole.sheet);
    EXPECT_EQ(*read_sheet(live), *read_sheet(whole));
  }
}

// The service hands over parts only while the nodes are as it last wrote them: a save that only
// dates the sheet must not end that, anything that changes a node must.
TEST(LiveSheetTest, TheNodesStampFollowsOnlyTheNodes) {
  const CoreSheet base = sample_sheet(false);
  LiveSheet live = opened(base);
  uint64_t nodes = live.nodes_stamp, sheet = live.sheet_stamp;
  CoreSheet dated = base;
  dated.modified += 60;
  write(live, dated, Step::Background);
  EXPECT_NE(live.sheet_stamp, sheet);
  EXPECT_EQ(live.nodes_stamp, nodes);
  write(live, moved(dated, 2), Step::New);
  EXPECT_NE(live.nodes_stamp, nodes);
  nodes = live.nodes_stamp;
  ASSERT_TRUE(read_back(live));
  EXPECT_NE(live.nodes_stamp, nodes);
}

TEST(LiveSheetTest, StepsStayWithinTheEngineCap) {
  const CoreSheet base = sample_sheet(false);
  LiveSheet live = opened(base);
  write_two_commit_steps(live, base, 60);
  const auto total = [&] { return std::accumulate(live.undo_steps.begin(), live.undo_steps.end(), 0u); };
  EXPECT_EQ(live.undo->undo_count(), kMaxUndoEntries);
  EXPECT_EQ(live.undo_steps, std::vector<uint32_t>(50, 2));

  // Past the cap the steps are still measured, and background still keeps redo.
  write(live, moved(base, 100), Step::New);
  write(live, moved(base, 101), Step::Continue);
  EXPECT_EQ(live.undo_steps.back(), 2u);
  EXPECT_LE(total(), kMaxUndoEntries);
  live.redo_steps = {2};
  write(live, moved(base, 102), Step::Background);
  EXPECT_EQ(live.redo_steps, std::vector<uint32_t>{2});
  EXPECT_EQ(live.undo_steps.back(), 2u);
}

TEST(LiveSheetTest, PastTheEngineCapUndoRevertsOnlyWholeSteps) {
  const CoreSheet base = sample_sheet(false);
  LiveSheet live = opened(base);
  write_two_commit_steps(live, base, 55);
  ASSERT_EQ(live.undo_steps.size(), 50u);
  for (int undone = 0; undone < 50; ++undone) {
    auto step = undo(live);
    ASSERT_TRUE(step) << step.error().message();
    ASSERT_TRUE(*step);
  }
  EXPECT_EQ(live.sheet, moved(base, 5.5));  // the oldest steps left the engine whole
  EXPECT_FALSE(*undo(live));
  EXPECT_EQ(live.sheet, moved(base, 5.5));
  ASSERT_TRUE(*redo(live));
  EXPECT_EQ(live.sheet, moved(base, 6.5));
}

TEST(LiveSheetTest, AFailedWriteLeavesTheCacheAsTheDocumentHoldsIt) {
  const CoreSheet base = sample_sheet(false);
  LiveSheet live = opened(base);
  write(live, moved(base, 1), Step::New);
  // The document turns read-only as the details commit, so the things' part of the write fails.
  yerl::Subscription sub = live.doc.subscribe_pre_commit([&](const yerl::PreCommitPayload&) {
    live.doc.inner()->detached.store(true);
    return false;
  });
  CoreSheet next = moved(base, 2);
  next.name = "Renamed";
  auto failed = write_sheet(live, next, Step::New);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind(), DocError::Kind::Document);
  EXPECT_EQ(live.doc.get_pending_txn_len(), 0u);
  EXPECT_EQ(live.sheet, *read_sheet(live));
  EXPECT_EQ(live.sheet.name, "Renamed");
  EXPECT_EQ(live.sheet.nodes, moved(base, 1).nodes);
  EXPECT_EQ(live.undo_steps, std::vector<uint32_t>{1});

  // Once writable again, the same sheet writes what is still missing.
  live.doc.inner()->detached.store(false);
  live.doc.start_auto_commit();
  write(live, next, Step::New);
  EXPECT_EQ(*read_sheet(live), next);
  EXPECT_EQ(live.undo_steps, (std::vector<uint32_t>{1, 1}));
}

TEST(LiveSheetTest, UndoRevertsAWholeStepAndRedoKeepsThroughBackground) {
  const CoreSheet base = sample_sheet(false);
  LiveSheet live = opened(base);
  EXPECT_EQ(*undo(live), false);
  write(live, moved(base, 1), Step::New);
  write(live, moved(base, 2), Step::Continue);
  auto undone = undo(live);
  ASSERT_TRUE(undone) << undone.error().message();
  EXPECT_TRUE(*undone);
  EXPECT_EQ(live.sheet, base);
  EXPECT_EQ(live.redo_steps, std::vector<uint32_t>{2});

  // Handing back the sheet just read, as background, keeps the redo step; a new stroke edit drops it.
  write(live, live.sheet, Step::Background);
  EXPECT_EQ(live.redo_steps, std::vector<uint32_t>{2});
  auto redone = redo(live);
  ASSERT_TRUE(redone) << redone.error().message();
  EXPECT_EQ(live.sheet, moved(base, 2));
  ASSERT_TRUE(*undo(live));
  write(live, moved(base, 5), Step::New);
  EXPECT_TRUE(live.redo_steps.empty());
}

// A document at rest holds its history encoded: undo, redo and the writes after it read it
// again as they need, and give what a document that kept it decoded gives.
TEST(LiveSheetTest, AHistoryLetGoOfUndoesAsOneKept) {
  const CoreSheet base = sample_sheet(false);
  LiveSheet kept = opened(base), released = opened(base);
  for (LiveSheet* live : {&kept, &released}) write_two_commit_steps(*live, base, 1500);
  released.doc.release_parsed_changes();
  for (int i = 0; i < 3; ++i) {
    for (LiveSheet* live : {&kept, &released}) {
      auto undone = undo(*live);
      SKIP_WITHOUT_CHECKOUT(undone);
      ASSERT_TRUE(undone && *undone);
    }
    EXPECT_EQ(released.sheet, kept.sheet);
  }
  for (LiveSheet* live : {&kept, &released}) ASSERT_TRUE(redo(*live));
  EXPECT_EQ(released.sheet, kept.sheet);
  released.doc.release_parsed_changes();
  for (LiveSheet* live : {&kept, &released}) write(*live, moved(base, 0.25), Step::New);
  for (LiveSheet* live : {&kept, &released}) ASSERT_TRUE(undo(*live));
  EXPECT_EQ(released.sheet, kept.sheet);
  EXPECT_EQ(*read_sheet(released), released.sheet);
}

TEST(LiveSheetTest, ReadingTheDocumentLeavesTheCacheAlone) {
  const CoreSheet base = sample_sheet(false);
  LiveSheet live = opened(base);
  ASSERT_TRUE(set(root_map(live.doc, "sheet"), "name", "Elsewhere"));
  commit(live.doc, false);
  EXPECT_EQ(read_sheet(live)->name, "Elsewhere");
  EXPECT_NE(current_json(live)->find("\"Elsewhere\""), std::string::npos);
  EXPECT_EQ(live.sheet, base);
  EXPECT_EQ((*read_back(live))->name, "Elsewhere");
  EXPECT_EQ(live.sheet.name, "Elsewhere");
}

TEST(LiveSheetTest, ChangesSinceAVersion) {
  LiveSheet live = opened();
  const std::string bad = "the document: Decode error: Version vector error. Please provide correct version.";
  for (const Bytes& version : {Bytes{}, Bytes{0x02, 0x01}, Bytes{0x01, 0xFF}}) {
    auto refused = changes_since(live, version);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), bad);
  }

  // Nothing since the document's own version; everything since the empty one.
  auto none = changes_since(live, version_bytes(live));
  ASSERT_TRUE(none) << none.error().message();
  auto all = changes_since(live, Bytes{0x00});
  ASSERT_TRUE(all);
  EXPECT_LT(none->size(), all->size());
  auto copy = document_from_parts(std::vector<Bytes>{*snapshot(live)});
  ASSERT_TRUE(copy) << copy.error().message();
  auto status = copy->doc.import(*none);
  ASSERT_TRUE(status) << status.error().to_string();
  EXPECT_TRUE(status->success.empty());
  EXPECT_FALSE(status->pending);
}

TEST(LiveSheetTest, PartsRebuildTheDocument) {
  const CoreSheet base = sample_sheet(false);
  LiveSheet live = opened(base);
  auto copy = document_from_parts(std::vector<Bytes>{*snapshot(live)});
  ASSERT_TRUE(copy) << copy.error().message();
  EXPECT_EQ(copy->sheet, base);
  EXPECT_TRUE(copy->undo_steps.empty());
  EXPECT_NE(copy->doc.peer_id(), live.doc.peer_id());

  auto broken = document_from_parts(std::vector<Bytes>{Bytes{1, 2, 3}});
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().kind(), DocError::Kind::Document);
  // An empty document holds no sheet.
  auto empty = document_from_parts(std::vector<Bytes>{});
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().kind(), DocError::Kind::NoSheet);
}

TEST(LiveSheetTest, MergeLeavesTheCacheAndShowsThroughReadBack) {
  const CoreSheet base = sample_sheet(false);
  LiveSheet here = opened(base);
  auto there = document_from_parts(std::vector<Bytes>{*snapshot(here)});
  ASSERT_TRUE(there);
  write(*there, moved(base, 7), Step::New);
  write(
      here,
      [&] {
        CoreSheet s = base;
        s.nodes[0].y += 3;
        return s;
      }(),
      Step::New);

  auto merged = merge(here, *changes_since(*there, version_bytes(here)));
  SKIP_WITHOUT_CHECKOUT(merged);
  ASSERT_TRUE(merged) << merged.error().message();
  EXPECT_EQ(here.undo_steps, std::vector<uint32_t>{1});
  CoreSheet both = moved(base, 7);
  both.nodes[0].y += 3;
  EXPECT_EQ(here.sheet, moved(both, -7));
  EXPECT_EQ(**read_back(here), both);

  auto refused = merge(here, Bytes{1, 2, 3});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind(), DocError::Kind::Document);
}

// After each write, the cheap check of what was written agrees with reading the whole document:
// it vouches for the cache exactly when a whole read gives the cache, and read_written answers
// what the whole read does either way. Each case writes from the sample sheet (or an untidy
// one), then writes the sample sheet with its sticker moved, to see the knowledge carried on.
TEST(LiveSheetTest, ReadingWhatWasWrittenMatchesAWholeRead) {
  const CoreSheet base = sample_sheet(true);
  const Uuid kNew = id("EEEEEEEE-0000-4000-8000-000000000001");
  auto with = [&](std::function<void(CoreSheet&)> change, CoreSheet from) {
    change(from);
    return from;
  };
  auto added = [&](CoreSheet s) {
    s.nodes.push_back({kNew, 1, 2, std::nullopt, stroke(Ink{})});
    return s;
  };
  auto dropped = [&](CoreSheet s, const Uuid& gone) {
    std::erase_if(s.nodes, [&](const CoreNode& n) { return n.id == gone; });
    return s;
  };
  // Sheets whose ink is tied to a thing they lack, or whose pin is on one: the document holds the
  // tie's end and the pin, the reader leaves them out until the thing comes.
  const CoreSheet loose_tie =
      with([&](CoreSheet& s) { std::get<Ink>(std::get<Stroke>(s.nodes[1].body).kind).tie->to = kNew; }, base);
  const CoreSheet loose_pin = with(
      [&](CoreSheet& s) {
        s.pins.push_back({id("99999999-0000-4000-8000-000000000003"), kNew, {0.5, 0.5}, std::nullopt});
      },
      base);
  enum class Write { Whole, Part, At };
  struct Case {
    const char* name;
    CoreSheet start;
    CoreSheet next;
    Write how;
    bool reads_as_written;
  };
  const std::vector<Case> cases = {
      {"one thing moved", base, moved(base, 5), Write::Whole, true},
      {"one thing moved, at its place", base, moved(base, 5), Write::At, true},
      {"strokes drawn", base, added(base), Write::Part, true},
      {"strokes drawn, whole", base, added(base), Write::Whole, true},
      {"a thing removed", base, dropped(base, kNote), Write::Whole, true},
      {"reordered", base, with([](CoreSheet& s) { std::swap(s.nodes[0], s.nodes[3]); }, base), Write::Whole,
       true},
      {"a thing of another kind", base,
       with(
           [](CoreSheet& s) {
             std::get<Stroke>(s.nodes[2].body).kind = Words{"now words", 12, 100};
           },
           base),
       Write::Whole, true},
      {"moved less than the writer notices", base, moved(base, 1e-9), Write::Whole, false},
      {"an id twice", base, with([](CoreSheet& s) { s.nodes.push_back(s.nodes[2]); }, base), Write::Whole,
       false},
      {"a tie to nothing", base,
       with([&](CoreSheet& s) { std::get<Ink>(std::get<Stroke>(s.nodes[1].body).kind).tie->from = kNew; },
            base),
       Write::Whole, false},
      {"a pin on nothing", base, with([&](CoreSheet& s) { s.pins[1].thing = kNew; }, base), Write::Whole,
       false},
      {"a thread to no pin", base, with([&](CoreSheet& s) { s.threads[0].to = kNew; }, base), Write::Whole,
       false},
      {"a pin under a thing's id", base, with([&](CoreSheet& s) { s.pins[1].id = kNote; }, base),
       Write::Whole, false},
      {"a loop of groups", base, with([](CoreSheet& s) { s.group_parents[kGroup2] = kGroup1; }, base),
       Write::Whole, false},
      {"a name that is no text", base, with([](CoreSheet& s) { s.name = "\xff"; }, base), Write::Whole,
       false},
      {"a sticker named with no text", base,
       with([](CoreSheet& s) { std::get<Stroke>(s.nodes[2].body).kind = Sticker{"\xff"}; }, base),
       Write::Whole, false},
      {"the thing a tie lacked comes back", loose_tie, added(loose_tie), Write::Part, false},
      // Written whole, the tie is written with its end.
      {"the thing a tie lacked comes back, whole", loose_tie, added(loose_tie), Write::Whole, true},
      {"the thing a pin lacked comes back", loose_pin, added(loose_pin), Write::Part, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LiveSheet live = opened(c.start);
    auto first = read_sheet(live);
    ASSERT_TRUE(first);
    if (live.written_nodes) {
      ASSERT_TRUE(reads_as(live.doc, live.sheet, live.keys, *live.written_nodes));
    }
    switch (c.how) {
      case Write::Whole:
        write(live, c.next, Step::New);
        break;
      case Write::Part: {
        CoreSheet part = c.next;
        part.nodes.assign(c.next.nodes.begin() + ptrdiff_t(c.start.nodes.size()), c.next.nodes.end());
        auto done = write_sheet_part(live, part, {}, Step::New);
        ASSERT_TRUE(done && *done);
        break;
      }
      case Write::At: {
        const size_t places[] = {2};
        ASSERT_TRUE(write_sheet_at(live, c.next, places, Step::New));
        break;
      }
    }
    for (int round = 0; round < 2; ++round) {
      auto whole = read_sheet(live);
      ASSERT_TRUE(whole);
      const bool vouched =
          live.written_nodes && reads_as(live.doc, live.sheet, live.keys, *live.written_nodes);
      if (round == 0) EXPECT_EQ(vouched, c.reads_as_written);
      if (vouched) EXPECT_EQ(live.sheet, *whole);
      auto read = read_written(live);
      ASSERT_TRUE(read);
      EXPECT_EQ(*read, *whole);
      write(live, moved(*whole, 3), Step::New);
    }
  }
}

// A merge leaves the cache behind the document: nothing is taken from it until it is read back.
TEST(LiveSheetTest, AfterAMergeWhatWasWrittenIsReadWhole) {
  const CoreSheet base = sample_sheet(false);
  LiveSheet here = opened(base);
  auto there = document_from_parts(std::vector<Bytes>{*snapshot(here)});
  ASSERT_TRUE(there);
  write(*there, moved(base, 7), Step::New);
  auto merged = merge(here, *changes_since(*there, version_bytes(here)));
  SKIP_WITHOUT_CHECKOUT(merged);
  ASSERT_TRUE(merged);
  CoreSheet mine = base;
  mine.nodes[0].y += 3;
  write(here, mine, Step::New);
  CoreSheet both = moved(base, 7);
  both.nodes[0].y += 3;
  EXPECT_EQ(*read_written(here), both);
  EXPECT_EQ(*read_sheet(here), both);
  ASSERT_TRUE(read_back(here));
  write(here, moved(both, 1), Step::New);
  EXPECT_TRUE(here.written_nodes && reads_as(here.doc, here.sheet, here.keys, *here.written_nodes));
  EXPECT_EQ(*read_written(here), moved(both, 1));
}

}  // namespace live_sheet_test
}  // namespace core::doc

#include "app/sheets/SheetEdits.h"

#include <gtest/gtest.h>

#include <QString>
#include <QtGlobal>
#include <algorithm>
#include <functional>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "app/platform/Fakes.h"
#include "service/sheet_document.h"

namespace sheets {
namespace sheet_edits_test {

using Step = SheetEdits::Step;

Stroke line_at(double x) {
  Stroke s;
  s.color = {0, 0, 0, 1};
  s.points = {{x, 0}, {x + 10, 10}};
  s.key = Uuid::random();
  s.z = x;
  return s;
}

class SheetEditsTest : public ::testing::Test {
 protected:
  SheetEditsTest() : base(Sheet::make()), edits(clock) {
    edits.sheet = [this] {
      ++asked;
      return shown;
    };
    shown = base;
  }

  // Shows `shown` with its own live document, as the controller does.
  void open() {
    auto doc = service::SheetDocument::from_json(*shown.jsonData());
    ASSERT_TRUE(doc);
    edits.setDocument(*doc);
  }

  // Lends `shown`'s strokes and pictures in place, as the canvas does; a change to them is then
  // told with `edits.thingsChanged()`.
  void lendShown() {
    edits.lend = [this] { return SheetEdits::Lent{&shown.strokes, &shown.images}; };
    edits.head = [this] {
      Sheet head = shown;
      head.strokes.clear();
      head.images.clear();
      return head;
    };
  }

  // Three lines and a picture at `frame`, shown with a document of their own.
  void openLinesAndPicture(bool lent, Rect frame) {
    shown = base;
    if (lent) lendShown();
    for (double x : {10.0, 20.0, 30.0}) shown.strokes.push_back(line_at(x));
    SheetImage picture;
    picture.id = Uuid::random();
    picture.frame = frame;
    picture.z = 15;
    shown.images.push_back(picture);
    open();
  }

  // What handing the whole sheet to a document of its own reads as.
  static std::string whole(const Sheet& s) {
    auto doc = service::SheetDocument::from_json(*s.jsonData());
    EXPECT_TRUE(doc);
    return *readSheet(**doc)->jsonData();
  }

  // Undoes step by step from the last of `steps` (the document now) back to the first, showing
  // each sheet undone as the canvas would.
  void undoEach(std::vector<std::string> steps) {
    steps.pop_back();
    while (!steps.empty()) {
      auto back = edits.undo();
      ASSERT_TRUE(back);
      EXPECT_EQ(*back->jsonData(), steps.back());
      shown = *back;
      edits.thingsChanged();
      steps.pop_back();
    }
  }

  // As the canvas takes an answer in place: things keep their depths.
  template <typename Thing, typename Same>
  static void takeKeepingDepths(std::vector<Thing>& canvas, const std::vector<Thing>& answer, Same same) {
    for (Thing& t : canvas)
      for (const Thing& a : answer)
        if (same(a, t)) {
          auto z = t.z;
          t = a;
          t.z = z;
        }
  }

  static void takeInPlace(Sheet& canvas, const Sheet& answer) {
    takeKeepingDepths(canvas.strokes, answer.strokes,
                      [](const Stroke& a, const Stroke& s) { return a.key == s.key; });
    takeKeepingDepths(canvas.images, answer.images,
                      [](const SheetImage& a, const SheetImage& i) { return a.id == i.id; });
    canvas.groupParents = answer.groupParents;
    canvas.pins = answer.pins;
    canvas.threads = answer.threads;
  }

  // Tells the change from `before` to `shown` as the canvas does: with `told`, only the strokes
  // that changed beyond those kept in their places, else as a change of anything.
  void tellChange(const Sheet& before, bool told) {
    if (!told) return edits.thingsChanged();
    size_t kept = std::min(before.strokes.size(), shown.strokes.size());
    for (size_t i = 0; i < kept; ++i)
      if (before.strokes[i].key != shown.strokes[i].key) kept = i;
    std::vector<size_t> changedAt;
    for (size_t i = 0; i < kept; ++i)
      if (!sameButDepth(before.strokes[i], shown.strokes[i]) || before.strokes[i].z != shown.strokes[i].z)
        changedAt.push_back(i);
    edits.thingsChanged(kept, changedAt);
  }

  size_t documentStrokes() {
    auto s = readSheet(*edits.document());
    EXPECT_TRUE(s);
    return s ? s->strokes.size() : 0;
  }

  platform::FakeClock clock;
  Sheet base;
  Sheet shown;
  int asked = 0;
  SheetEdits edits;
};

TEST_F(SheetEditsTest, ChangesCoalesceIntoOneCommit) {
  open();
  shown.strokes.push_back(line_at(0));
  edits.scheduleCommit();
  clock.advance(0.05);
  shown.strokes.push_back(line_at(20));
  edits.scheduleCommit();
  clock.advance(0.09);
  EXPECT_EQ(asked, 0);
  clock.advance(0.02);
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(documentStrokes(), 2u);
  clock.advance(1);
  EXPECT_EQ(asked, 1);

  // A structural edit commits the waiting change first; the scheduled commit then does nothing.
  shown.strokes.push_back(line_at(40));
  edits.scheduleCommit();
  clock.advance(0.1);
  auto applied = edits.apply(core::edit::cases::Delete{{shown.strokes[0].key->to_string()}}, false, false);
  ASSERT_TRUE(applied);
  EXPECT_EQ(applied->sheet.strokes.size(), 2u);
  EXPECT_EQ(asked, 2);
  clock.advance(0.1);
  EXPECT_EQ(asked, 2);
}

// A paste's thousands of pictures go to the document a slice at a time, each slice a timer of its
// own so the events waiting between them are taken, and end as one commit of them all would: the
// same sheet, one undo step. A commit asked for between two slices hands over all that is left.
TEST_F(SheetEditsTest, ManyPicturesThatCameGoOverInSlicesOfOneStep) {
  shown = base;
  lendShown();
  shown.strokes.push_back(line_at(10));
  open();
  edits.commit();
  const size_t most = SheetEdits::kMostPicturesAtOnce;
  auto addPictures = [&](size_t count, double z) {
    for (size_t i = 0; i < count; ++i) {
      SheetImage picture;
      picture.id = Uuid::random();
      picture.frame = {double(i % 100) * 30, double(i / 100) * 30 + z, 20, 20};
      picture.z = z + double(i);
      shown.images.push_back(picture);
    }
    edits.thingsChanged();
  };
  // The pictures handed over as each hand-over began (a read of the document would have it handed
  // the whole sheet next); `between` runs after the first.
  std::vector<size_t> held;
  std::function<void()> between;
  edits.lend = [&] {
    held.push_back(edits.seenPictures.size());
    if (held.size() == 1 && between) clock.after(0, between);
    return SheetEdits::Lent{&shown.strokes, &shown.images};
  };
  struct Case {
    const char* name;
    size_t pictures;
    bool commitBetween;
    std::vector<size_t> held;  // past those held before
  };
  const std::vector<Case> cases = {
      {"a few go at once", 5, false, {0}},
      {"many by slices", 2 * most + 5, false, {0, most, 2 * most}},
      {"the rest at a commit between", 2 * most + 5, true, {0, most}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string before = whole(shown);
    const size_t had = shown.images.size();
    addPictures(c.pictures, 100.0 + double(had));
    held.clear();
    between = c.commitBetween ? std::function<void()>([&] {
      EXPECT_TRUE(edits.waiting());
      edits.commit();
      EXPECT_FALSE(edits.waiting());
    })
                              : nullptr;
    edits.next = Step::New;
    edits.scheduleCommit();
    clock.advance(0.1);
    EXPECT_TRUE(held.empty());
    clock.advance(0.1);
    std::vector<size_t> expected;
    for (size_t h : c.held) expected.push_back(had + h);
    EXPECT_EQ(held, expected);
    EXPECT_FALSE(edits.waiting());
    EXPECT_EQ(clock.pending(), 0u);
    EXPECT_EQ(*readSheet(*edits.document())->jsonData(), whole(shown));
    EXPECT_EQ(edits.seenPictures.size(), shown.images.size());
    // One step, undone and done again.
    const std::string after = whole(shown);
    auto undone = edits.undo();
    ASSERT_TRUE(undone);
    EXPECT_EQ(*undone->jsonData(), before);
    auto redone = edits.redo();
    ASSERT_TRUE(redone);
    EXPECT_EQ(*redone->jsonData(), after);
    // Shown as the canvas takes it; once handed over whole, only what changes is handed again.
    shown = *redone;
    edits.thingsChanged();
    edits.commit();
  }
}

std::vector<std::string> warned;

// Out of memory while a change is gathered to be handed over, the change is told unwritten and
// the app goes on; the next commit, with memory again, writes it.
TEST_F(SheetEditsTest, AChangeThatFindsNoMemoryIsToldUnwrittenAndTheNextCommitWritesIt) {
  open();
  bool full = true;
  edits.sheet = [&] {
    if (full) throw std::bad_alloc();
    return shown;
  };
  shown.strokes.push_back(line_at(0));
  warned.clear();
  auto before = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
    if (type == QtWarningMsg) warned.push_back(text.toStdString());
  });
  edits.scheduleCommit();
  EXPECT_NO_THROW(clock.advance(0.2));
  qInstallMessageHandler(before);
  EXPECT_EQ(documentStrokes(), 0u);
  ASSERT_EQ(warned.size(), 1u);
  EXPECT_EQ(warned[0], "Vovadavare: couldn't write a change to sheet " + shown.id.to_string() +
                           ": there wasn't memory enough to write it");
  full = false;
  edits.commit();
  EXPECT_EQ(documentStrokes(), 1u);
}

TEST_F(SheetEditsTest, NextFollowsItsTable) {
  // Without a document the first commit makes one and records nothing.
  edits.newStep();
  EXPECT_TRUE(edits.document());
  EXPECT_EQ(edits.next, Step::New);
  EXPECT_FALSE(edits.undo());

  open();
  EXPECT_EQ(edits.next, Step::Background);
  edits.newStep();
  edits.newStep();
  EXPECT_EQ(edits.next, Step::New);
  shown.strokes.push_back(line_at(0));
  edits.commit();
  EXPECT_EQ(edits.next, Step::Continue);

  auto key = shown.strokes[0].key->to_string();
  ASSERT_TRUE(edits.apply(core::edit::cases::StickPin{key, 0.5, 0.5, std::nullopt}, false, false));
  EXPECT_EQ(edits.next, Step::Background);
  ASSERT_TRUE(edits.apply(core::edit::cases::StickPin{key, 0.2, 0.2, std::nullopt}, false, true));
  EXPECT_EQ(edits.next, Step::Background);
  ASSERT_TRUE(edits.apply(core::edit::cases::StickPin{key, 0.1, 0.1, std::nullopt}, true, false));
  EXPECT_EQ(edits.next, Step::Continue);

  // A failed edit leaves `next` alone.
  edits.next = Step::New;
  EXPECT_FALSE(edits.apply(core::edit::cases::Delete{{"not an id"}}, false, false));
  EXPECT_EQ(edits.next, Step::Continue);  // the commit before it moved it on

  edits.endRun();
  EXPECT_EQ(edits.runs(), 0);
}

TEST_F(SheetEditsTest, AnAgentRunIsOneStepThatRollsBack) {
  open();
  int64_t mark = edits.beginRun();
  for (double x : {0.0, 20.0, 40.0}) {
    edits.newStep();
    shown.strokes.push_back(line_at(x));
    edits.commit();
  }
  edits.endRun();
  EXPECT_EQ(documentStrokes(), 3u);
  auto rolled = edits.rollBack(mark);
  ASSERT_TRUE(rolled);
  EXPECT_TRUE(rolled->strokes.empty());
  EXPECT_EQ(edits.next, Step::Background);

  // A run that changed nothing rolls nothing back.
  shown = *rolled;
  int64_t idle = edits.beginRun();
  edits.endRun();
  EXPECT_FALSE(edits.rollBack(idle));
}

// Most commits hand over only what changed; whatever the change, the document must end up as
// handing over the whole sheet leaves it, undo steps included.
TEST_F(SheetEditsTest, HandingOverChangesKeepsTheDocumentAsTheWholeSheetWould) {
  using Change = std::function<void(Sheet&)>;
  auto lineWithoutDepth = [](double x) {
    Stroke s = line_at(x);
    s.z.reset();
    return s;
  };
  auto pictureAt = [](double z) {
    SheetImage picture;
    picture.id = Uuid::random();
    picture.frame = {z, 5, 20, 20};
    picture.z = z;
    return picture;
  };
  struct Case {
    const char* name;
    Change change;
  };
  const std::vector<Case> cases = {
      {"a line on top", [&](Sheet& s) { s.strokes.push_back(lineWithoutDepth(5)); }},
      {"another line", [&](Sheet& s) { s.strokes.push_back(lineWithoutDepth(6)); }},
      {"the new lines given depths, as ordering the canvas gives them",
       [](Sheet& s) {
         s.strokes[3].z = 100;
         s.strokes[4].z = 101;
       }},
      {"nothing", [](Sheet&) {}},
      {"a line moved", [](Sheet& s) { s.strokes[1].points.change(0, [&](auto& p) { p.x += 3; }); }},
      // Lines kept below a changed one, and a line drawn on top that is not above it.
      {"the bottom line raised above all", [](Sheet& s) { s.strokes[0].z = 500; }},
      {"a line drawn below it", [](Sheet& s) { s.strokes.push_back(line_at(300)); }},
      {"a line erased", [](Sheet& s) { s.strokes.erase(s.strokes.begin() + 2); }},
      {"a picture moved", [](Sheet& s) { s.images[0].frame.x += 1; }},
      {"pinned",
       [](Sheet& s) {
         s.pins.push_back(Pin{Uuid::random(), *s.strokes[0].key, {0.5, 0.5}, std::nullopt});
       }},
      // Groups the document holds already are left out of what is handed over: they must stay, and
      // a change of them must still reach it.
      {"lines grouped in nested groups",
       [](Sheet& s) {
         const Uuid inner = Uuid::random(), outer = Uuid::random();
         s.strokes[0].group = inner;
         s.strokes[1].group = outer;
         s.groupParents = {{inner, outer}, {Uuid::random(), outer}};
       }},
      {"nothing, with groups", [](Sheet&) {}},
      {"a line on top, with groups", [&](Sheet& s) { s.strokes.push_back(lineWithoutDepth(7)); }},
      {"a group moved under another",
       [](Sheet& s) {
         s.groupParents.push_back({s.groupParents[0].second, Uuid::random()});
       }},
      {"a group out of its parent, and a line moved",
       [](Sheet& s) {
         s.groupParents.erase(s.groupParents.begin());
         s.strokes[2].points.change(0, [&](auto& p) { p.y += 1; });
       }},
      {"a line below the others", [](Sheet& s) { s.strokes.push_back(line_at(-1)); }},
      {"lines swapped", [](Sheet& s) { std::swap(s.strokes[0], s.strokes[1]); }},
      // Pictures put down above everything, as a paste's share: only they are handed over.
      {"pictures on top, the lines' missing depths filled as the canvas does",
       [&](Sheet& s) {
         for (Stroke& line : s.strokes)
           if (!line.z) line.z = 900;
         for (double z : {1000.0, 1001.0}) s.images.push_back(pictureAt(z));
       }},
      {"a line and a picture on top",
       [&](Sheet& s) {
         s.strokes.push_back(line_at(1002));
         s.images.push_back(pictureAt(1003));
       }},
      {"a picture below the others", [&](Sheet& s) { s.images.push_back(pictureAt(-1)); }},
      {"a picture at the top one's depth", [&](Sheet& s) { s.images.push_back(pictureAt(1003)); }},
      {"a picture on top under a taken id",
       [&](Sheet& s) {
         SheetImage twin = s.images.front();
         twin.z = 2000;
         s.images.push_back(twin);
       }},
      {"the twin picture gone", [](Sheet& s) { s.images.pop_back(); }},
      {"a new picture",
       [](Sheet& s) {
         SheetImage picture;
         picture.id = Uuid::random();
         picture.frame = {5, 5, 20, 20};
         s.images.push_back(picture);
       }},
      {"a line without a key",
       [&](Sheet& s) {
         Stroke keyless = lineWithoutDepth(8);
         keyless.key.reset();
         s.strokes.push_back(keyless);
       }},
      {"a key twice", [](Sheet& s) { s.strokes.push_back(s.strokes.front()); }},
      {"the twin gone", [](Sheet& s) { s.strokes.pop_back(); }},
      {"the keyless line gone and a line drawn",
       [&](Sheet& s) {
         s.strokes.pop_back();
         s.strokes.push_back(lineWithoutDepth(9));
       }},
  };
  // Once with the sheet copied for each hand-over, once with the canvas's arrays lent in place,
  // and once lent with only the strokes that changed told.
  for (int run : {0, 1, 2}) {
    const bool lent = run > 0, told = run == 2;
    SCOPED_TRACE(lent ? (told ? "lent, changes told" : "lent") : "copied");
    openLinesAndPicture(lent, {100, 100, 40, 30});
    std::vector<std::string> steps{whole(shown)};
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      edits.newStep();
      const Sheet before = shown;
      c.change(shown);
      tellChange(before, told);
      edits.commit();
      auto held = readSheet(*edits.document());
      ASSERT_TRUE(held);
      EXPECT_EQ(*held->jsonData(), whole(shown));
      if (steps.back() != *held->jsonData()) steps.push_back(*held->jsonData());
    }
    // Each change that changed something is one step back.
    undoEach(steps);
    // After the undos the document no longer holds what was last handed over.
    edits.newStep();
    shown.strokes.push_back(lineWithoutDepth(11));
    edits.thingsChanged();
    edits.commit();
    EXPECT_EQ(*readSheet(*edits.document())->jsonData(), whole(shown));
  }
}

// A sheet read with its document: the first hand-over after it opens writes only what the canvas
// changed of it (the whole sheet is never asked for), and leaves the document as handing over the
// whole sheet would.
TEST_F(SheetEditsTest, ADocumentMadeFromTheSheetIsNotHandedItWhole) {
  struct Case {
    const char* name;
    std::function<void(Sheet&)> change;
  };
  const std::vector<Case> cases = {
      {"nothing", [](Sheet&) {}},
      {"the line without a depth given one, as the canvas does on opening",
       [](Sheet& s) { s.strokes[1].z = 40; }},
      {"depths filled and a line on top",
       [](Sheet& s) {
         s.strokes[1].z = 40;
         s.strokes.push_back(line_at(50));
       }},
      {"a line moved", [](Sheet& s) { s.strokes[0].points.change(0, [](auto& p) { p.x += 3; }); }},
      {"a line erased", [](Sheet& s) { s.strokes.erase(s.strokes.begin()); }},
      {"a picture moved", [](Sheet& s) { s.images[0].frame.x += 1; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    openLinesAndPicture(true, {100, 100, 40, 30});
    shown.strokes[1].z.reset();
    open();
    edits.documentHolds(shown);
    asked = 0;
    c.change(shown);
    edits.thingsChanged();
    edits.commit();
    EXPECT_EQ(asked, 0);
    EXPECT_EQ(*readSheet(*edits.document())->jsonData(), whole(shown));
  }
  // Once the document was handed something, it no longer holds the sheet it was made from.
  openLinesAndPicture(true, {100, 100, 40, 30});
  const Sheet made = shown;
  shown.strokes.push_back(line_at(60));
  edits.thingsChanged();
  edits.commit();
  edits.documentHolds(made);
  shown.strokes[0].points.change(0, [](auto& p) { p.y += 2; });
  edits.thingsChanged();
  edits.commit();
  EXPECT_EQ(*readSheet(*edits.document())->jsonData(), whole(shown));
}

// On opening, the canvas may change the sheet read (it gives depths to what has none) before the
// document is told it holds that sheet; then a line comes on top, told as leaving every other stroke
// in its place, as a note added by an agent is. What the canvas changed before must still reach
// the document; what it left as read is not compared again.
TEST_F(SheetEditsTest, WhatTheCanvasChangedBeforeTheDocumentHeldItIsStillHandedOver) {
  struct Case {
    const char* name;
    bool depthless;                       // the second line is read without a depth
    std::function<void(Sheet&)> shownAs;  // the canvas's change of the sheet read, before it is held
  };
  const std::vector<Case> cases = {
      {"shown as read", false, [](Sheet&) {}},
      {"a line given a depth", true, [](Sheet& s) { s.strokes[1].z = 40; }},
      {"a line moved", false, [](Sheet& s) { s.strokes[0].points.change(0, [](auto& p) { p.x += 3; }); }},
      {"a picture moved", false, [](Sheet& s) { s.images[0].frame.x += 1; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    openLinesAndPicture(true, {100, 100, 40, 30});
    if (c.depthless) shown.strokes[1].z.reset();
    open();
    const Sheet read = shown;
    c.shownAs(shown);
    edits.thingsChanged();
    edits.documentHolds(read);
    asked = 0;
    shown.strokes.push_back(line_at(60));
    edits.thingsChanged(shown.strokes.size() - 1);
    edits.commit();
    EXPECT_EQ(asked, 0);
    EXPECT_EQ(*readSheet(*edits.document())->jsonData(), whole(shown));
  }
}

// After a structural edit the canvas takes its answer (mostly in place, at its own depths) and
// goes on drawing: the hand-overs that follow must leave the document as handing over the whole
// sheet would, and each step must still undo to what it was.
TEST_F(SheetEditsTest, ChangesAfterAnEditKeepTheDocumentAsTheWholeSheetWould) {
  using namespace core::edit::cases;
  using Make = std::function<core::edit::Edit(SheetEdits&, const Sheet&)>;
  auto id = [](const Sheet& s, size_t i) { return s.strokes[i].key->to_string(); };
  struct Case {
    const char* name;
    Make edit;
    bool inPlace;
  };
  const std::vector<Case> cases = {
      {"a line grouped with a picture",
       [&](SheetEdits&, const Sheet& s) {
         return core::edit::Edit{Group{{id(s, 3), s.images[0].id.to_string()}, {}}};
       },
       true},
      {"recoloured",
       [&](SheetEdits&, const Sheet& s) {
         return core::edit::Edit{Recolour{{{id(s, 1), core::Colour{1, 0, 0, 1}}}}};
       },
       true},
      {"pinned",
       [&](SheetEdits&, const Sheet& s) {
         return core::edit::Edit{StickPin{id(s, 0), 0.5, 0.5, {}}};
       },
       true},
      {"to the back",
       [&](SheetEdits&, const Sheet& s) {
         return core::edit::Edit{Reorder{{id(s, 2)}, core::edit::Reorder::Back}};
       },
       false},
      // Grouping what a group holds nests the groups.
      {"a grouped line grouped again",
       [&](SheetEdits&, const Sheet& s) {
         return core::edit::Edit{Group{{id(s, 3), id(s, 4)}, {}}};
       },
       true},
      {"deleted", [&](SheetEdits&, const Sheet& s) { return core::edit::Edit{Delete{{id(s, 1)}}}; }, false},
      {"pasted",
       [&](SheetEdits& e, const Sheet& s) {
         return core::edit::Edit{Paste{*e.document()->copy({id(s, 0)}), 5, 5, {}}};
       },
       false},
  };
  // Lines drawn on the canvas have no depth until it orders its things: two of them tie. An edit
  // whose answer is taken in place may be answered with only what it changed.
  struct Run {
    bool lent, depthless, answeredInPlace, told = false;
  };
  for (const Run& run :
       {Run{false, false, false}, Run{true, false, false}, Run{true, true, false}, Run{false, false, true},
        Run{true, true, true}, Run{true, false, true, true}, Run{true, true, true, true}}) {
    const bool lent = run.lent, depthless = run.depthless;
    SCOPED_TRACE(run.told ? "changes told" : "any change");
    SCOPED_TRACE(lent ? "lent" : "copied");
    SCOPED_TRACE(depthless ? "lines without a depth" : "lines with depths");
    SCOPED_TRACE(run.answeredInPlace ? "answered in place" : "answered whole");
    openLinesAndPicture(lent, {0, 0, 60, 60});
    std::vector<std::string> steps{whole(shown)};
    double next = 40;
    auto drawn = [&] {
      Stroke line = line_at(next++);
      if (depthless) line.z.reset();
      return line;
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      // A line drawn, the edit, then a line drawn and one moved.
      edits.newStep();
      Sheet before = shown;
      shown.strokes.push_back(drawn());
      tellChange(before, run.told);
      edits.commit();
      steps.push_back(*readSheet(*edits.document())->jsonData());
      const bool partly = c.inPlace && run.answeredInPlace;
      auto applied = partly ? edits.applyInPlace(c.edit(edits, shown), false, false)
                            : edits.apply(c.edit(edits, shown), false, false);
      ASSERT_TRUE(applied);
      // In step with what was handed over, only the changed line comes back, if any.
      if (partly) EXPECT_LE(applied->sheet.strokes.size(), 1u);
      before = shown;
      if (c.inPlace)
        takeInPlace(shown, applied->sheet);
      else
        shown = applied->sheet;
      tellChange(before, run.told);
      EXPECT_EQ(*readSheet(*edits.document())->jsonData(), whole(shown));
      steps.push_back(*readSheet(*edits.document())->jsonData());
      edits.newStep();
      before = shown;
      shown.strokes.push_back(drawn());
      shown.strokes.front().points.change(0, [&](auto& p) { p.y += 2; });
      // A recolour taken back by hand: the document must not keep the edit's colour.
      for (Stroke& line : shown.strokes) line.color = {0, 0, 0, 1};
      tellChange(before, run.told);
      edits.commit();
      auto held = readSheet(*edits.document());
      ASSERT_TRUE(held);
      EXPECT_EQ(*held->jsonData(), whole(shown));
      steps.push_back(*held->jsonData());
    }
    undoEach(steps);
  }
}

TEST_F(SheetEditsTest, SeenPicturesAndMissingSources) {
  open();
  SheetImage card;
  card.id = Uuid::random();
  card.frame = {0, 0, 10, 10};
  card.card = Card{};
  card.card->icon = Uuid::random();
  shown.images.push_back(card);
  edits.commit();
  EXPECT_EQ(edits.seenPictures, (std::set<Uuid>{card.id, *card.card->icon}));

  edits.sheet = nullptr;
  asked = 0;
  edits.commit();
  edits.scheduleCommit();
  clock.advance(1);
  EXPECT_EQ(asked, 0);
  // Undo still reaches the document.
  EXPECT_FALSE(edits.redo());
}

// The canvas takes an edit's answer as the sheet: it must be what the document now holds, whether
// the answer was put together from the changes or, for things the canvas can't name, read whole.
TEST_F(SheetEditsTest, AnEditAnswersTheSheetTheDocumentHolds) {
  using namespace core::edit::cases;
  using Make = std::function<core::edit::Edit(SheetEdits&, const Sheet&)>;
  auto id = [](const Sheet& s, size_t i) { return s.strokes[i].key->to_string(); };
  struct Case {
    const char* name;
    Make edit;
    bool keyless = false;  // one stroke the document must name itself
    bool inPlace = false;  // answered for the canvas to take in place
  };
  const std::vector<Case> cases = {
      {"paste",
       [&](SheetEdits& e, const Sheet& s) {
         return core::edit::Edit{
             Paste{*e.document()->copy({id(s, 0), s.images[0].id.to_string()}), 5, 5, {}}};
       }},
      {"delete", [&](SheetEdits&, const Sheet& s) { return core::edit::Edit{Delete{{id(s, 1)}}}; }},
      {"to the back",
       [&](SheetEdits&, const Sheet& s) {
         return core::edit::Edit{Reorder{{id(s, 2)}, core::edit::Reorder::Back}};
       }},
      {"group",
       [&](SheetEdits&, const Sheet& s) {
         return core::edit::Edit{Group{{id(s, 0), s.images[0].id.to_string()}, {}}};
       }},
      {"pin",
       [&](SheetEdits&, const Sheet& s) {
         return core::edit::Edit{StickPin{id(s, 2), 0.5, 0.5, {}}};
       }},
      {"keyless", [&](SheetEdits&, const Sheet& s) { return core::edit::Edit{Delete{{id(s, 0)}}}; }, true},
      {"group, taken in place",
       [&](SheetEdits&, const Sheet& s) {
         return core::edit::Edit{Group{{id(s, 1), s.images[0].id.to_string()}, {}}};
       },
       false, true},
      {"group, keyless, taken in place",
       [&](SheetEdits&, const Sheet& s) {
         return core::edit::Edit{Group{{id(s, 1), s.images[0].id.to_string()}, {}}};
       },
       true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    shown = base;
    for (double x : {30.0, 10.0, 50.0}) shown.strokes.push_back(line_at(x));  // z out of list order
    SheetImage picture;
    picture.id = Uuid::random();
    picture.frame = {100, 100, 40, 30};
    picture.z = 20;
    shown.images.push_back(picture);
    if (c.keyless) {
      shown.strokes.push_back(line_at(70));
      shown.strokes.back().key.reset();
    }
    open();
    auto edit = c.edit(edits, shown);
    auto applied = c.inPlace ? edits.applyInPlace(edit, false, false) : edits.apply(edit, false, false);
    ASSERT_TRUE(applied);
    auto held = readSheet(*edits.document());
    ASSERT_TRUE(held);
    if (c.inPlace && !c.keyless) {
      // Taken in place, the answer leaves the canvas holding what the document does.
      takeInPlace(shown, applied->sheet);
      EXPECT_EQ(whole(shown), *held->jsonData());
    } else {
      // A document that names what the canvas can't answers the sheet whole.
      EXPECT_EQ(*applied->sheet.jsonData(), *held->jsonData());
    }
    edits.setDocument(nullptr);
  }
}

}  // namespace sheet_edits_test
}  // namespace sheets

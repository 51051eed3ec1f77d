/*
 * Calls CanvasModel's commands directly and checks the sheet, the view and the undo steps they
 * leave. Changes wait on a fake clock before they are committed, so tests advance it through
 * commitNow() to close one step before the next begins. Many tests first commit their starting
 * sheet this way, which keeps a later undo from removing it. Hooks and Qt signals record hints,
 * sounds and requests to redraw or change the cursor. The last part covers settings pushed into
 * the model, such as tool and colour, which can also alter a gesture that is under way.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <cmath>

#include "app/canvas/CanvasModel.h"
#include "app/platform/Fakes.h"
#include "app/sheetdrawing/StrokeDrawing.h"
#include "app/sheetdrawing/StrokeGeometry.h"
#include "app/sounds/Sounds.h"
#include "app/tests/qt_support.h"

namespace canvas {
namespace canvas_commands_test {

using sheets::DrawingTool;
using sheets::Uuid;

// Dereferences the parsed result unchecked, so the text must be a well-formed UUID.
Uuid idOf(const char* text) { return *Uuid::parse(text); }

// Three points, 40 wide and 10 high, with an optional group so that tests can build nested groups
// in one line.
sheets::Stroke ink(double x, double y, std::optional<Uuid> group = std::nullopt) {
  sheets::Stroke s;
  s.tool = DrawingTool::pencil;
  s.size = 2;
  s.points = {{x, y}, {x + 20, y + 10}, {x + 40, y}};
  s.key = Uuid::random();
  s.group = group;
  return s;
}

sheets::SheetImage picture(double x, double y, double w, double h, std::optional<Uuid> group = std::nullopt) {
  sheets::SheetImage image;
  image.id = Uuid::random();
  image.frame = {x, y, w, h};
  image.group = group;
  return image;
}

// The stroke starts at the origin with letters of size 20, the size from which the fitting tests
// expect them to shrink.
sheets::Stroke note(std::string text) {
  sheets::Stroke s;
  s.tool = DrawingTool::gelPen;
  s.points = {{0, 0}};
  s.text = std::move(text);
  s.fontSize = 20;
  s.note = sheets::StickyNote{{1, 0.9, 0.5, 1}, {200, 190}, std::nullopt};
  s.key = Uuid::random();
  return s;
}

class CommandsTest : public ::testing::Test {
 protected:
  CommandsTest() {
    apptest::ensureApp();
    m.setBounds({800, 600});
    m.hooks().onHint = [this](const std::string& h) { hints.push_back(h); };
    m.hooks().onSound = [this](const std::string& s) { sounds.push_back(s); };
  }
  // A waiting change is committed after a short delay on the clock. Advancing by 0.2 gets past it
  // without any real waiting.
  void commitNow() { clock.advance(0.2); }

  platform::FakeClock clock;
  CanvasModel m{clock};
  std::vector<std::string> hints, sounds;
};

TEST_F(CommandsTest, AShortIdFindsExactlyOneThing) {
  // The stroke without a key makes sure the search steps over things that have no id to compare.
  auto a = ink(0, 0), b = ink(50, 0), keyless = ink(90, 0);
  a.key = idOf("ABCDEF01-0000-4000-8000-000000000001");
  b.key = idOf("ABCDEF02-0000-4000-8000-000000000002");
  keyless.key.reset();
  auto p = picture(0, 0, 10, 10);
  p.id = idOf("12345678-0000-4000-8000-000000000003");
  m.setStrokes({a, b, keyless});
  m.setImages({p});
  struct Case {
    const char* text;
    std::optional<Item> found;
  };
  // Spaces round the text are trimmed and case is ignored. A prefix shared by two things finds
  // neither, and blank text finds nothing, although an empty prefix would fit them all.
  const std::vector<Case> cases = {
      {"  abcdef01 ", Item::stroke(0)}, {"ABCDEF02", Item::stroke(1)},
      {"abcdef0", std::nullopt},  // both strokes share it
      {"1234", Item::image(0)},         {"   ", std::nullopt},
      {"ffff", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(m.itemForIdPrefix(c.text), c.found) << c.text;
}

TEST_F(CommandsTest, TheViewReadsAndFitsInSheetPoints) {
  m.placeZoom(2);
  m.placeOffset({100, 50});
  auto state = m.viewState();
  EXPECT_EQ(state.zoom, 2);
  // A screen position is sheet × zoom + offset. The screen's origin is therefore at ((0 − 100) /
  // 2, (0 − 50) / 2), and 800 by 600 covers 400 by 300 of the sheet.
  EXPECT_EQ(state.visible, QRectF(-50, -25, 400, 300));
  m.fitRect(QRectF(0, 0, 100, 50), 10);
  EXPECT_DOUBLE_EQ(m.zoom(), 4);  // 0.9 × 800 / 100 = 7.2, held to 4
  // The box's middle, (25 × 2, 25), goes to the middle of the view, which gives an offset of (200,
  // 200).
  EXPECT_EQ(m.offset(), QPointF(400 - 4 * 50, 300 - 4 * 25));
  // The tighter direction decides: 0.9 × 800 / 1000 = 0.72 for the width against 0.9 × 600 / 100 =
  // 5.4 for the height.
  m.fitRect(QRectF(0, 0, 1000, 100), 10);
  EXPECT_DOUBLE_EQ(m.zoom(), 0.72);
  m.fitRect(QRectF(), 1);
  EXPECT_DOUBLE_EQ(m.zoom(), 0.72);  // a null box changes nothing
}

TEST_F(CommandsTest, MovingTakesWholeGroupsAndMovingNowhereCommitsNothing) {
  Uuid inner = Uuid::random(), outer = Uuid::random();
  m.setStrokes({ink(0, 0, inner), ink(100, 0, inner), ink(0, 100, outer), ink(500, 500)});
  m.setImages({picture(200, 0, 100, 60, outer)});
  // Makes `inner` a child of `outer`, so strokes 0 and 1 belong to the outer group only through
  // the inner one.
  m.setGroupParents({{inner, outer}});
  // The second argument is a place for the middle, the third a distance to move by. This move is
  // committed first, to give the undo below something to find.
  m.moveThings({Item::stroke(3)}, std::nullopt, QPointF(10, 0));
  commitNow();
  auto before = m.strokes();

  m.setSelectedStrokes({3});
  // The destination is where the stroke already is, so the move amounts to nothing.
  m.moveThings({Item::stroke(3)}, m.thingBox(Item::stroke(3)).center(), std::nullopt);
  EXPECT_TRUE(m.selectedStrokes().empty());  // put down all the same
  EXPECT_FALSE(m.edits().waiting());
  m.undo();
  EXPECT_EQ(m.strokes()[3].points[0].x, 500);  // the undo took the first move: nothing came after

  struct Case {
    const char* name;
    std::optional<Uuid> scope;
    std::vector<bool> moved;  // strokes 0–3, then the picture
  };
  const std::vector<Case> cases = {
      {"the outermost group", std::nullopt, {true, true, true, false, true}},
      {"stepped into the outer group: the inner one", outer, {true, true, false, false, false}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    m.setScope(c.scope);
    // The moves of one case stay for the next, so each case measures from a snapshot of its own.
    auto strokes = m.strokes();
    auto images = m.images();
    // Only stroke 0 is named. The others that move do so through the group the current scope
    // selects.
    m.moveThings({Item::stroke(0)}, std::nullopt, QPointF(0, 7));
    for (size_t i = 0; i < 4; ++i)
      EXPECT_EQ(m.strokes()[i].points[0].y - strokes[i].points[0].y, c.moved[i] ? 7 : 0) << i;
    EXPECT_EQ(m.images()[0].frame.y - images[0].frame.y, c.moved[4] ? 7 : 0);
  }
  EXPECT_TRUE(m.isDirty());
}

// A note put on top of a big line and moved beside it: the line keeps the boxes measured of it,
// the note is measured where it now is.
TEST_F(CommandsTest, AddingAndMovingANoteKeepsTheBoxesOfWhatStayed) {
  m.setStrokes({ink(0, 0), ink(300, 300)});
  const QRectF line = m.drawnBox(Item::stroke(0));
  // Called for its effect: asking for a drawn box measures it and remembers the result.
  m.drawnBox(Item::stroke(1));
  // The size is checked first, because the list of boxes may be shorter than the list of strokes.
  // The bit tells whether a drawn box is remembered.
  auto kept = [&](size_t i) {
    return m.strokeBoxes().size() > i && (m.strokeBoxes()[i].known & CanvasModel::StrokeBoxes::drawnKnown);
  };
  auto added = note("Far");
  added.z = 5;
  m.addStroke(added);
  EXPECT_TRUE(kept(0));
  EXPECT_TRUE(kept(1));
  const QRectF noteWas = m.drawnBox(Item::stroke(2));
  m.moveThings({Item::stroke(2)}, std::nullopt, QPointF(100, 40));
  EXPECT_TRUE(kept(0));
  EXPECT_TRUE(kept(1));
  // Has to come before the next drawnBox() call, which measures the note again and would set the
  // bit.
  EXPECT_FALSE(kept(2));
  EXPECT_EQ(m.drawnBox(Item::stroke(2)), noteWas.translated(100, 40));
  EXPECT_EQ(m.drawnBox(Item::stroke(0)), line);
  EXPECT_EQ(m.strokes()[2].points[0].x, 100);
  EXPECT_TRUE(m.isDirty());
}

TEST_F(CommandsTest, ResizingKeepsTheMiddleAndFitsANotesWords) {
  m.setImages({picture(0, 0, 200, 100)});
  ASSERT_TRUE(m.resizeThing(Item::image(0), 100, std::nullopt));
  // With only a width given, an image keeps its proportions: 200 by 100 becomes 100 by 50. The
  // middle stays at (100, 50), so the corner moves to (50, 25).
  EXPECT_EQ(m.images()[0].frame, (sheets::Rect{50, 25, 100, 50}));
  ASSERT_TRUE(m.resizeThing(Item::image(0), 10, 300));
  // With both given, the proportions are dropped. The middle is still (100, 50), hence 100 − 5 =
  // 95 and 50 − 150 = −100.
  EXPECT_EQ(m.images()[0].frame, (sheets::Rect{95, -100, 10, 300}));

  std::string many;
  for (int i = 0; i < 30; ++i) many += "words on a small note ";
  m.setStrokes({ink(0, 0), note("short"), note(many)});
  // A drawn line can't be resized. The call answers false and leaves the points alone.
  EXPECT_FALSE(m.resizeThing(Item::stroke(0), 50, 50));
  EXPECT_EQ(m.strokes()[0].points, ink(0, 0).points);

  QPointF middle = noteFrame(m.strokes()[1])->center();
  ASSERT_TRUE(m.resizeThing(Item::stroke(1), 300, std::nullopt));
  // Unlike an image, a note given only a width keeps its height: 190, not the 285 that its
  // proportions would give.
  EXPECT_EQ(m.strokes()[1].note->size, (sheets::Size{300, 190}));
  EXPECT_EQ(m.strokes()[1].fontSize, 20);
  EXPECT_NEAR(noteFrame(m.strokes()[1])->center().x(), middle.x(), 1e-9);
  EXPECT_NEAR(noteFrame(m.strokes()[1])->center().y(), middle.y(), 1e-9);

  ASSERT_TRUE(m.resizeThing(Item::stroke(2), 120, 60));
  // Letters shrink no further than 11, even when the words still don't fit.
  EXPECT_EQ(m.strokes()[2].fontSize, 11);  // still overflowing: it stops there
  auto roomy = note("short words");
  // A smaller starting size shows that the letters can grow back as well as shrink.
  roomy.fontSize = 14;
  m.setStrokes({roomy});
  ASSERT_TRUE(m.resizeThing(Item::stroke(0), 200, 190));
  EXPECT_EQ(m.strokes()[0].fontSize, 20);  // a height restarts the letters at 20
}

TEST_F(CommandsTest, ANotesLettersShrinkUntilTheyFit) {
  auto s = note("");
  for (int i = 0; i < 7; ++i) s.text = *s.text + "line of words\n";
  // Tries a size on a copy. The frame grows with its words, so a frame no higher than the note,
  // give or take 0.5, means that they fit.
  auto fitsAt = [&](double size) {
    auto t = s;
    t.fontSize = size;
    return noteFrame(t)->height() <= t.note->size.h + 0.5;
  };
  CanvasModel::fitNoteText(s);
  ASSERT_TRUE(s.fontSize);
  double size = *s.fontSize;
  EXPECT_LT(size, 20);
  // At 11 the shrinking stops whether or not the words fit, so fitting can be asked only above
  // that.
  if (size > 11) EXPECT_TRUE(fitsAt(size));
  EXPECT_FALSE(fitsAt(size + 1));  // the largest size that fits
  auto plain = ink(0, 0);
  // A stroke that isn't a note must pass through without gaining a font size.
  CanvasModel::fitNoteText(plain);
  EXPECT_FALSE(plain.fontSize);
}

TEST_F(CommandsTest, OnlyWordsAndQuotesTakeNewText) {
  auto words = ink(0, 0);
  // A single point with text, and no note, makes this stroke words on the sheet.
  words.points = {{0, 0}};
  words.text = "old";
  words.fontSize = 28;
  auto quote = picture(0, 0, 10, 10), link = picture(0, 0, 10, 10);
  quote.card = sheets::Card{};
  quote.card->kind = sheets::Card::Kind::quote;
  quote.card->summary = "before";
  link.card = sheets::Card{};
  link.card->kind = sheets::Card::Kind::page;
  m.setStrokes({words, ink(0, 0)});
  m.setImages({quote, link});
  QPointF middle = canvas::bounds(m.strokes()[0])->center();
  EXPECT_TRUE(m.editText(Item::stroke(0), "a much longer text"));
  EXPECT_EQ(m.strokes()[0].text, "a much longer text");
  // Longer text widens the box, so the stroke's point has to shift for the middle to stay put.
  EXPECT_NEAR(canvas::bounds(m.strokes()[0])->center().x(), middle.x(), 1e-6);
  EXPECT_FALSE(m.editText(Item::stroke(1), "x"));
  EXPECT_TRUE(m.editText(Item::image(0), "after"));
  EXPECT_EQ(m.images()[0].card->summary, "after");
  EXPECT_FALSE(m.editText(Item::image(1), "x"));
  // A refused edit must not leave a summary behind on the page card.
  EXPECT_FALSE(m.images()[1].card->summary);
}

TEST_F(CommandsTest, ArrangingNumbersTheItemsInTheOrderGiven) {
  auto a = ink(0, 0), b = ink(0, 0), c = ink(0, 0);
  a.z = 3, b.z = 7, c.z = 5;
  m.setStrokes({a, b, c});
  // False sends things below the rest. The lowest z is 3, so two things take 1 and 2 in the order
  // listed, whatever order they had before.
  m.arrangeThings({Item::stroke(1), Item::stroke(2)}, false);
  EXPECT_EQ(m.strokes()[1].z, 1);
  EXPECT_EQ(m.strokes()[2].z, 2);
  m.arrangeThings({Item::stroke(0)}, true);
  // True brings things to the top, one above the highest z on the sheet. That highest is this
  // stroke's own 3, so it becomes 4.
  EXPECT_EQ(m.strokes()[0].z, 4);
}

TEST_F(CommandsTest, StructuralEditsAnswerAndAreOneUndoStepEach) {
  m.setStrokes({ink(0, 0), ink(100, 0)});
  m.setImages({picture(200, 0, 50, 50)});
  m.setDirty(true);
  // Commits the starting sheet, so that the undo below takes back the deletion and not the set-up.
  commitNow();
  auto group = m.groupThings({Item::stroke(0), Item::image(0)});
  ASSERT_TRUE(group);
  EXPECT_EQ(m.strokes()[0].group, group);
  m.ungroupThings({Item::stroke(0), Item::image(0)});
  EXPECT_FALSE(m.strokes()[0].group);
  m.deleteThings({Item::stroke(1)});
  EXPECT_EQ(m.strokes().size(), 1u);
  // The list holds one sound, so grouping and ungrouping sent none through this hook.
  EXPECT_EQ(sounds, std::vector<std::string>{"swish"});
  m.undo();
  EXPECT_EQ(m.strokes().size(), 2u);
  EXPECT_FALSE(m.disconnectThings(Item::stroke(0), Item::stroke(1)));  // no thread between them
}

TEST_F(CommandsTest, LooseEndsAreDroppedBeforeTheSheetIsRead) {
  auto s = ink(0, 0);
  s.z.reset();
  s.key.reset();
  auto p = picture(0, 0, 10, 10);
  m.setStrokes({s});
  m.setImages({p});
  Uuid gone = Uuid::random();
  sheets::Pin onPicture{Uuid::random(), p.id, {0.5, 0.5}, std::nullopt};
  // This pin hangs on an image that isn't on the sheet. Dropping it leaves the first thread with a
  // missing end, so that thread must go too.
  sheets::Pin onGone{Uuid::random(), gone, {0.5, 0.5}, std::nullopt};
  sheets::Pin another{Uuid::random(), p.id, {0.1, 0.1}, std::nullopt};
  m.setPins({onPicture, onGone, another});
  m.setThreads({{Uuid::random(), onPicture.id, onGone.id, {}, std::nullopt, std::nullopt},
                {Uuid::random(), onPicture.id, another.id, {}, std::nullopt, std::nullopt}});
  m.dropLooseEnds();
  // A stroke that lacks a key or a z is given one, not removed.
  EXPECT_TRUE(m.strokes()[0].key);
  EXPECT_TRUE(m.strokes()[0].z);
  EXPECT_EQ(m.pins(), (std::vector<sheets::Pin>{onPicture, another}));
  ASSERT_EQ(m.threads().size(), 1u);
  EXPECT_EQ(m.threads()[0].to, another.id);
  // The tidying doesn't count as a change to the sheet, so it must not mark it dirty.
  EXPECT_FALSE(m.isDirty());
}

// --- the panel controller's commands --------------------------------------------------------

TEST_F(CommandsTest, ClearingStrokesIsOneStepAndNothingWithoutStrokes) {
  m.setImages({picture(0, 0, 10, 10)});
  m.setDirty(true);
  commitNow();
  m.clearStrokes();
  // With no strokes there is nothing to clear, and an empty change would cost the user an undo
  // that does nothing visible.
  EXPECT_FALSE(m.edits().waiting());
  m.setStrokes({ink(0, 0), ink(10, 10)});
  m.setDirty(true);
  commitNow();
  m.clearStrokes();
  EXPECT_TRUE(m.strokes().empty());
  EXPECT_EQ(m.images().size(), 1u);
  commitNow();
  m.undo();
  EXPECT_EQ(m.strokes().size(), 2u);
}

TEST_F(CommandsTest, RenamedVaultNotesAreFollowedWithoutAnUndoStep) {
  auto note = picture(0, 0, 10, 10), other = picture(50, 0, 10, 10);
  note.link = "obsidian://open?vault=V&file=Old";
  note.title = "Old";
  other.link = "https://example.org";
  m.setImages({note, other});
  m.setDirty(true);
  commitNow();
  // Starts a step of the user's own, committed before the rename, so the undo at the end has
  // something to take back.
  m.beginChange();
  m.setStrokes({ink(0, 0)});
  m.setDirty(true);
  commitNow();
  // False means that no link matched and nothing was changed.
  EXPECT_FALSE(m.applyVaultRenames({{"Other", "X"}}, "V"));
  // The vault's name matches without regard to case. The new path is written with its slash
  // escaped as %2F, and the title takes only the last part, `New`.
  ASSERT_TRUE(m.applyVaultRenames({{"Old", "Dir/New"}}, "v"));
  EXPECT_EQ(m.images()[0].link, "obsidian://open?vault=V&file=Dir%2FNew");
  EXPECT_EQ(m.images()[0].title, "New");
  EXPECT_EQ(m.images()[1].link, other.link);
  commitNow();
  m.undo();  // the user's line, not the rename
  EXPECT_TRUE(m.strokes().empty());
  EXPECT_EQ(m.images()[0].title, "New");
}

TEST_F(CommandsTest, ShowingAThingFitsItAndPicksItUp) {
  m.setImages({picture(1000, 1000, 100, 50)});
  // An id that isn't on the sheet is answered with false.
  EXPECT_FALSE(m.showThing(Uuid::random()));
  ASSERT_TRUE(m.showThing(m.images()[0].id));
  EXPECT_EQ(m.selectedImages(), IndexSet{0});
  QPointF middle = m.thingBox(Item::image(0)).center();
  // Turns the middle into a screen position, where half of the 800-wide view is 400.
  EXPECT_NEAR((middle * m.zoom() + m.offset()).x(), 400, 1e-6);
  // Filling the view would allow 0.9 × 800 / 100 = 7.2, so this shows that a small thing is
  // enlarged only so far.
  EXPECT_LE(m.zoom(), 1.5);
}

TEST_F(CommandsTest, AVisitorsNoteIsStuckSignedAndShown) {
  // The name is empty on purpose, so the signature falls back to `Someone`.
  CanvasModel::VisitorNote note{"n1", 300, 200, "", "Nice board", 0};
  m.stickVisitorNote(note, QColor(255, 240, 150));
  ASSERT_EQ(m.strokes().size(), 1u);
  const auto& s = m.strokes()[0];
  EXPECT_EQ(s.text, "Nice board\n— Someone");
  EXPECT_EQ(s.fontSize, 20);
  EXPECT_EQ(s.note->size, (sheets::Size{200, 190}));
  // The tilt is in radians: 0.035 is about two degrees either way.
  EXPECT_LE(std::abs(*s.angle), 0.035);
  QRectF frame = *noteFrame(s);
  // The middle is put at (300 + 100, 200 − 95), and the stroke's point lies half a frame from it.
  // For a frame of 200 by 190 that comes back to (300, 200).
  EXPECT_NEAR(s.points[0].x, 300 + 100 - frame.width() / 2, 1e-9);
  EXPECT_NEAR(s.points[0].y, 200 - 95 + frame.height() / 2, 1e-9);
  EXPECT_TRUE(m.isDirty());
  note.name = "Ada";
  m.stickVisitorNote(note, Qt::white);
  EXPECT_EQ(m.strokes()[1].text, "Nice board\n— Ada");

  // Starts beyond the limit, so showing the note must also bring the zoom down to 4.
  m.placeZoom(8);
  m.showVisitorNote(note);
  EXPECT_EQ(m.readingVisitorNote(), "n1");
  EXPECT_EQ(m.zoom(), 4);
  QPointF at = QPointF(note.x, note.y) * m.zoom() + m.offset();
  // The note's point lands at (280, 340) on the screen, to the side of the middle and not on it.
  EXPECT_NEAR(at.x(), 400 - 120, 1e-9);
  EXPECT_NEAR(at.y(), 300 + 40, 1e-9);
}

TEST_F(CommandsTest, NewVisitorNotesCloseTheOneReadOnlyWhenItIsGone) {
  int displays = 0;
  QObject::connect(&m, &CanvasModel::displayNeeded, [&] { ++displays; });
  CanvasModel::VisitorNote a{"a", 0, 0, "A", "one", 1}, b{"b", 0, 0, "B", "two", 2};
  m.setVisitorNotes({a, b});
  m.setReadingVisitorNote("a");
  // Opening a note may ask for a redraw too, so the count starts again here.
  displays = 0;
  // An identical list must cause no redraw, which keeps repeated updates cheap.
  m.setVisitorNotes({a, b});
  EXPECT_EQ(displays, 0);
  b.body = "changed";
  m.setVisitorNotes({a, b});
  // The open note is followed by its id, so a changed body leaves it open and only asks for one
  // redraw.
  EXPECT_EQ(m.readingVisitorNote(), "a");
  EXPECT_EQ(displays, 1);
  m.setVisitorNotes({b});
  EXPECT_FALSE(m.readingVisitorNote());
}

TEST_F(CommandsTest, TheMenuHandsTheOwnerTheFirstNoteWithItsId) {
  CanvasModel::VisitorNote a{"a", 0, 0, "A", "one", 1}, b{"b", 0, 0, "B", "two", 2},
      b2{"b", 5, 5, "B2", "three", 3};
  std::vector<std::string> handed;
  auto owner = [&](const CanvasModel::VisitorNote& n) { handed.push_back(n.body); };
  m.sendVisitorNote(QVariant(QStringLiteral("b")), owner);  // no notes yet
  m.setVisitorNotes({a, b, b2});
  m.sendVisitorNote(QVariant(QStringLiteral("b")), owner);
  // Ids are compared as exact text: a number finds nothing, and neither does a capital `B`. A null
  // callback is tolerated even though the note exists.
  m.sendVisitorNote(QVariant(7), owner);
  m.sendVisitorNote(QVariant(QStringLiteral("B")), owner);
  m.sendVisitorNote(QVariant(QStringLiteral("a")), nullptr);
  EXPECT_EQ(handed, std::vector<std::string>{"two"});
  m.setVisitorNotes({a});
  // The id is looked up in the current notes when called, so one that has been removed since the
  // menu opened is not handed over.
  m.sendVisitorNote(QVariant(QStringLiteral("b")), owner);
  EXPECT_EQ(handed.size(), 1u);
}

// --- settings pushed in --------------------------------------------------------------------------

TEST_F(CommandsTest, ChangingToolsPutsDownExceptForTheLasso) {
  m.setStrokes({ink(0, 0), ink(100, 0)});
  m.setTool(DrawingTool::pencil);
  m.setSelectedStrokes({0});
  m.setScope(Uuid::random());
  m.setTool(DrawingTool::lasso);
  EXPECT_EQ(m.selectedStrokes(), IndexSet{0});
  m.pickPin(Uuid::random());
  m.startGesture(PanGesture{QPointF(1, 1)});
  // Taking up a tool other than the lasso clears the selection, the scope, the picked pin and the
  // gesture under way together.
  m.setTool(DrawingTool::gelPen);
  EXPECT_TRUE(m.selectedStrokes().empty());
  EXPECT_FALSE(m.scope());
  EXPECT_FALSE(m.pickedPin());
  EXPECT_FALSE(m.gestureIs<PanGesture>());
}

TEST_F(CommandsTest, TheCursorChangesOnlyUnderThePointerAndForANewSticker) {
  int cursors = 0;
  QObject::connect(&m, &CanvasModel::cursorNeeded, [&] { ++cursors; });
  bool under = false;
  // The hook reads `under` by reference, so changing the variable is enough to move the pointer in
  // or out.
  m.hooks().underPointer = [&] { return under; };
  m.setTool(DrawingTool::pencil);
  EXPECT_EQ(cursors, 0);  // behind another window
  under = true;
  m.setTool(DrawingTool::sticker);
  EXPECT_EQ(cursors, 1);
  m.setStickerID("star");
  m.setStickerID("star");
  m.setTool(DrawingTool::sticker);
  // One request came from taking up the sticker tool and one from the first `star`. Repeating the
  // same sticker or tool adds none.
  EXPECT_EQ(cursors, 2);
}

TEST_F(CommandsTest, ReachingTicksOnlyWhileShownWithAToolInHand) {
  m.setShown(false);
  m.setTool(std::nullopt);
  m.setShown(true);
  // Being shown isn't enough: without a tool the timer stays off, which is what 0 means here.
  EXPECT_EQ(m.reachTimer(), 0);
  m.setTool(DrawingTool::pencil);
  EXPECT_NE(m.reachTimer(), 0);
  // Lets some ticks pass, to show that the timer keeps going after it has first fired.
  clock.advance(0.1);
  EXPECT_NE(m.reachTimer(), 0);
  m.setShown(false);
  EXPECT_EQ(m.reachTimer(), 0);
}

TEST_F(CommandsTest, ALineGoesOnInEachNewColourFromWhereItStopped) {
  m.setTool(DrawingTool::pencil);
  m.setColor(Qt::black);
  sheets::Stroke line;
  line.tool = DrawingTool::pencil;
  line.color = rgbaOf(Qt::black);
  line.points = {{100, 100}, {120, 100}};
  m.startGesture(InkGesture{.stroke = line});
  // Stores the black part as stroke 0, and the gesture goes on in red from its last point, (120,
  // 100).
  m.setColor(Qt::red);
  m.setColor(Qt::red);  // the colour it already has changes nothing
  m.gestureAs<InkGesture>()->stroke.points.push_back({140, 100});
  // The red part, from (120, 100) to (140, 100), becomes stroke 1, and blue starts at (140, 100).
  m.setColor(Qt::blue);
  ASSERT_EQ(m.strokes().size(), 2u);
  const InkGesture* ink = m.gestureAs<InkGesture>();
  ASSERT_TRUE(ink);
  // Holds the indices of the parts already stored, which ties the pieces of one drawn line
  // together.
  EXPECT_EQ(ink->lineInColours, (std::vector<size_t>{0, 1}));
  EXPECT_EQ(m.strokes()[0].color, rgbaOf(Qt::black));
  EXPECT_EQ(m.strokes()[1].color, rgbaOf(Qt::red));
  // Neighbouring parts share the point where they meet, or a gap would show at each change of
  // colour.
  EXPECT_EQ(m.strokes()[1].points.front(), m.strokes()[0].points.back());
  EXPECT_EQ(ink->stroke.color, rgbaOf(Qt::blue));
  EXPECT_EQ(ink->stroke.points, (std::vector<sheets::Point>{{140, 100}}));
  EXPECT_TRUE(ink->continuedLine);
}

TEST_F(CommandsTest, AOnePointLineOnlyTakesTheNewColour) {
  sheets::Stroke dot;
  dot.tool = DrawingTool::pencil;
  dot.color = rgbaOf(Qt::black);
  dot.points = {{100, 100}};
  m.startGesture(InkGesture{.stroke = dot});
  m.setColor(Qt::red);
  // A single point is no finished part worth storing, so the gesture is recoloured and nothing is
  // committed.
  EXPECT_TRUE(m.strokes().empty());
  EXPECT_FALSE(m.edits().waiting());
  EXPECT_EQ(m.gestureAs<InkGesture>()->stroke.color, rgbaOf(Qt::red));
  EXPECT_EQ(m.gestureAs<InkGesture>()->stroke.points, dot.points);
}

TEST_F(CommandsTest, APinsNewColourIsNoStepAThreadsIsOne) {
  auto a = picture(0, 0, 10, 10), b = picture(100, 0, 10, 10);
  m.setImages({a, b});
  sheets::Pin pa{Uuid::random(), a.id, {0.5, 0.5}, std::nullopt},
      pb{Uuid::random(), b.id, {0.5, 0.5}, std::nullopt};
  m.setPins({pa, pb});
  sheets::PinThread thread{Uuid::random(), pa.id, pb.id, {0, 0, 0, 1}, std::nullopt, std::nullopt};
  m.setThreads({thread});
  m.setDirty(true);
  // Closes the set-up as a step of its own, so that the undo further down can reach only what
  // follows.
  commitNow();
  m.setThreadColor(Qt::red);  // nothing picked: only a redraw
  m.pickPin(pa.id);
  m.setThreadColor(Qt::green);
  EXPECT_EQ(m.pins()[0].color, rgbaOf(Qt::green));
  m.pickPin(std::nullopt);
  m.pickThread(thread.id);
  m.setThreadColor(Qt::blue);
  EXPECT_EQ(m.threads()[0].color, rgbaOf(Qt::blue));
  // Takes back the thread's blue. If the pin's green had been recorded as a step of its own or
  // with the thread's, the last check would tell.
  m.undo();
  EXPECT_EQ(m.threads()[0].color, (sheets::RGBA{0, 0, 0, 1}));
  EXPECT_EQ(m.pins()[0].color, rgbaOf(Qt::green));  // the pin's colour was no step
}

// Undo and redo are counted only when they step.
TEST_F(CommandsTest, UndoAndRedoAreCountedWhenTheyStep) {
  std::vector<std::string> events;
  m.hooks().onEvent = [&](const std::string& e, const std::string&) { events.push_back(e); };
  m.undo();
  m.redo();
  EXPECT_TRUE(events.empty()) << "nothing to step";
  // Gives undo something to take back. It must be committed first to count as a step.
  m.placeWords("Hello", std::nullopt, Qt::black, {100, 100});
  commitNow();
  m.undo();
  EXPECT_TRUE(m.strokes().empty());
  m.redo();
  EXPECT_EQ(m.strokes().size(), 1u);
  EXPECT_EQ(events, (std::vector<std::string>{"undo", "redo"}));
}

// Sounds played at a loudness of their own reach the player: stepping into a group, and words, a
// sticker or a visitor's note put on the sheet.
TEST_F(CommandsTest, SoundsAtTheirOwnLoudnessArePlayed) {
  std::vector<std::pair<std::string, double>> heard;
  // A process-wide hook that replaces listening to the player. The middle argument is ignored, as
  // only the effect and its gain are compared.
  shell::Sounds::heard = [&](std::string_view effect, double, double gain) {
    heard.emplace_back(effect, gain);
  };
  const Uuid group = Uuid::random();
  struct Case {
    const char* name;
    std::function<void()> act;
    std::pair<std::string, double> sound;
  };
  const Case cases[] = {
      {"stepping into a group",
       [&] {
         m.setStrokes({ink(0, 0, group), ink(100, 0, group)});
         EXPECT_TRUE(m.stepIntoGroup(Item::stroke(0)));
       },
       {"tick", 1}},
      {"words",
       [&] {
         m.placeWords("Hello", std::nullopt, Qt::black, {100, 100});
       },
       {"peel", 1}},
      {"a sticker",
       [&] {
         m.placeSticker("star", std::nullopt, {100, 100}, 1);
       },
       {"peel", 1}},
      {"a visitor's note",
       [&] {
         m.stickVisitorNote({"n1", 10, 20, "Ann", "Hi", 0}, Qt::yellow);
       },
       {"peel", 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Cleared for each case, so comparing the whole list also shows that an action plays exactly
    // one sound.
    heard.clear();
    c.act();
    EXPECT_EQ(heard, (std::vector<std::pair<std::string, double>>{c.sound}));
  }
  // The lambda refers to the local `heard`, so it must be removed before the test returns, or a
  // later sound would write to a list that is gone.
  shell::Sounds::heard = nullptr;
}

}  // namespace canvas_commands_test
}  // namespace canvas

// The quest tour: what counts for each quest, the 0.25 s look and the 0.9 s move, the stored step,
// the card's texts and stamps, and the controller's side (its panel, caps and the sample paper).
#include <gtest/gtest.h>

#include <QAccessible>
#include <QImage>
#include <QPainter>
#include <QTest>
#include <QWidget>

#include "app/canvas/CanvasView.h"
#include "app/tests/image_difference.h"
#include "app/tests/shell_fixture.h"
#include "app/welcome/QuestCard.h"
#include "app/welcome/QuestTour.h"

namespace welcome {
namespace quest_tour_test {

// Checks the quest tour from the inside out: how strokes are counted, how QuestTour moves through
// its steps, what the card says and paints, and how it all runs in the real shell. TourTest gives
// the tour a host whose callbacks read the fixture's fields, so a test changes a field and then
// advances the fake clock, which is when the tour looks. A quest lands first and the step moves on
// later, with questStep in the defaults following the step. The controller tests use the shell's
// own canvas and panel instead. The helper here makes the plain two-point stroke that the counting
// cases alter.
sheets::Stroke stroke(shell::DrawingTool tool) {
  sheets::Stroke s;
  s.tool = tool;
  s.points = {{0, 0}, {10, 10}};
  return s;
}

TEST(QuestCounts, InkLeavesOutNotesAreasTiesWordsAndTheEraser) {
  // The strokes are built by a function for each case, so a case can set one extra field on the
  // plain stroke.
  struct Case {
    const char* what;
    std::function<sheets::Stroke()> make;
    long ink, notes;
  };
  const Case cases[] = {
      {"pencil", [] { return stroke(shell::DrawingTool::pencil); }, 1, 0},
      {"stencil shape", [] { return stroke(shell::DrawingTool::stencil); }, 1, 0},
      {"sticker", [] { return stroke(shell::DrawingTool::sticker); }, 1, 0},
      {"eraser", [] { return stroke(shell::DrawingTool::eraser); }, 0, 0},
      {"note",
       [] {
         auto s = stroke(shell::DrawingTool::gelPen);
         s.note = sheets::StickyNote{};
         return s;
       },
       0, 1},
      {"area",
       [] {
         // The same tool as the "stencil shape" case, which counts as 1; the area alone brings it
         // to 0.
         auto s = stroke(shell::DrawingTool::stencil);
         s.area = sheets::SheetArea{};
         return s;
       },
       0, 0},
      {"tie",
       [] {
         // Again a tool that counts as ink when plain, so the 0 is due to the tie.
         auto s = stroke(shell::DrawingTool::pencil);
         s.tie = sheets::Tie{};
         return s;
       },
       0, 0},
      {"words",
       [] {
         auto s = stroke(shell::DrawingTool::gelPen);
         s.text = "hi";
         return s;
       },
       0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Threads and torn sheets are passed through as given. They are 2 and 3, not equal, so that
    // swapping them would show.
    auto counts = countStrokes({c.make()}, 2, 3);
    EXPECT_EQ(counts.ink, c.ink);
    EXPECT_EQ(counts.notes, c.notes);
    EXPECT_EQ(counts.threads, 2);
    EXPECT_EQ(counts.torn, 3);
  }
}

class TourTest : public ::testing::Test {
 protected:
  TourTest() {
    apptest::ensureApp();
    // Flattens an event to its name and " key=value" for each property, such as "quest_done
    // quest=open". A value that isn't a string becomes "?".
    shell::Telemetry::heard = [this](std::string_view e, const shell::Telemetry::Properties& p) {
      std::string line(e);
      for (const auto& [k, v] : p) line += " " + k + "=" + (v.is_string() ? *v.if_string() : "?");
      events.push_back(line);
    };
    // Each callback reads its field at the moment the tour asks, so changing the field has no
    // effect until the clock is advanced.
    host.isOpen = [this] { return open; };
    host.toolHeld = [this] { return held; };
    host.typing = [this] { return typing; };
    host.counts = [this] { return counts; };
    host.placeSamplePaper = [this] { ++samples; };
    host.cheer = [this](const std::string& word) { cheers.push_back(word); };
    host.end = [this] { ++ends; };
  }
  // The handler captures this fixture and is static, so it is taken off before the fixture's
  // fields are gone.
  ~TourTest() override { shell::Telemetry::heard = nullptr; }
  std::unique_ptr<QuestTour> start(Quest at) {
    return std::make_unique<QuestTour>(host, clock, defaults, at);
  }

  QTemporaryDir dir;
  shell::Defaults defaults{dir.path().toStdString() + "/defaults.json"};
  platform::FakeClock clock;
  QuestHost host;
  // A tool is held from the start, so that letting go of it is what lands Quest::away.
  bool open = false, held = true, typing = false;
  QuestCounts counts;
  int samples = 0, ends = 0;
  std::vector<std::string> cheers, events;
};

TEST_F(TourTest, EachQuestLandsWithinAQuarterSecondAndMovesOnAfterPointNine) {
  auto tour = start(Quest::open);
  // The step is stored as soon as the tour starts, not first when a quest is done.
  EXPECT_EQ(defaults.integer("questStep"), 0);
  open = true;
  clock.advance(0.25);
  EXPECT_EQ(tour->landed(), Quest::open);
  EXPECT_EQ(events.back(), "quest_done quest=open");
  EXPECT_TRUE(tour->isStamped(Quest::open));
  EXPECT_FALSE(tour->isStamped(Quest::draw));
  // The wait runs from the landing: 0.85 is short of 0.9 and the step stays, and another 0.1 makes
  // 0.95 and moves it.
  clock.advance(0.85);
  EXPECT_EQ(tour->step(), Quest::open);
  clock.advance(0.1);
  EXPECT_EQ(tour->step(), Quest::draw);
  EXPECT_EQ(defaults.integer("questStep"), 1);

  // Things made before a quest began never complete it.
  counts.ink = 1;
  clock.advance(0.25);
  EXPECT_EQ(tour->landed(), Quest::draw);
  clock.advance(0.9);

  // The note: being typed is "writing"; it lands once the typing ends.
  typing = true;
  counts.notes = 1;
  clock.advance(0.25);
  EXPECT_TRUE(tour->writing());
  EXPECT_FALSE(tour->landed());
  typing = false;
  clock.advance(0.25);
  EXPECT_EQ(tour->landed(), Quest::note);
  clock.advance(0.9);
  // Writing belongs to the note quest and is cleared once the tour has moved on.
  EXPECT_FALSE(tour->writing());
  EXPECT_EQ(tour->step(), Quest::thread);
  // The paper was placed on reaching the thread quest, so there is something to tie the note to.
  EXPECT_EQ(samples, 1);

  counts.threads = 1;
  // One advance covers both stages, 0.25 for the look and 0.9 for the move, 1.15 in all.
  clock.advance(1.15);
  EXPECT_EQ(tour->step(), Quest::away);
  held = false;
  clock.advance(1.15);
  EXPECT_EQ(tour->step(), Quest::keep);
  counts.torn = 1;
  clock.advance(1.15);
  EXPECT_FALSE(tour->step());
  // The stored step is removed at the end rather than set past the last quest, so nothing is left
  // to resume.
  EXPECT_FALSE(defaults.integer("questStep"));
  // Five words for six quests: finishing the last one sends no cheer through the host.
  EXPECT_EQ(cheers, (std::vector<std::string>{"START!", "NICE!", "ITEM GET!", "COMBO!", "PAUSE"}));
  for (auto q : kQuests) EXPECT_TRUE(tour->isStamped(q));
  tour->skip();
  // Skipping is still allowed after the last quest and is then reported as "end"; the host has
  // been told to end once in all.
  EXPECT_EQ(events.back(), "quests_skipped at=end");
  EXPECT_EQ(ends, 1);
}

TEST_F(TourTest, ANoteDeletedWhileTypedDoesNotCount) {
  auto tour = start(Quest::note);
  typing = true;
  counts.notes = 1;
  clock.advance(0.25);
  // The count drops back before the typing ends, so when the tour looks again there is no new
  // note. The full second leaves room for several looks.
  counts.notes = 0;
  typing = false;
  clock.advance(1);
  EXPECT_FALSE(tour->landed());
  counts.notes = 1;
  clock.advance(0.25);
  EXPECT_EQ(tour->landed(), Quest::note);
}

TEST_F(TourTest, SkippingWhileLandedLeavesNoMoveBehind) {
  auto tour = start(Quest::draw);
  counts.ink = 3;
  clock.advance(0.25);
  ASSERT_TRUE(tour->landed());
  tour->skip();
  EXPECT_EQ(events.back(), "quests_skipped at=draw");
  // The tour is destroyed while its move to the next quest would still be due. A timer left behind
  // would write the step again or call into the destroyed tour, so the stored step and the clock's
  // pending count are both checked.
  tour.reset();
  clock.advance(2);
  EXPECT_FALSE(defaults.integer("questStep"));
  EXPECT_EQ(clock.pending(), 0u);
}

TEST_F(TourTest, StoredStepResumesOnlyWithinRange) {
  // Steps 0 to 5 are quests. 7 and -1 fall outside and 2.5 isn't whole, so these give nothing
  // instead of being clamped or rounded.
  const std::pair<double, std::optional<Quest>> cases[] = {
      {3, Quest::thread}, {5, Quest::keep}, {7, std::nullopt}, {-1, std::nullopt}, {2.5, std::nullopt}};
  for (const auto& [stored, quest] : cases) {
    defaults.setNumber("questStep", stored);
    EXPECT_EQ(QuestTour::savedStep(defaults), quest) << stored;
  }
  defaults.remove("questStep");
  EXPECT_FALSE(QuestTour::savedStep(defaults));
}

TEST(QuestCard, TextsFollowTheStepAndTheWriting) {
  QuestCardState s;
  s.openKeys = {"Alt", "Alt"};
  s.step = Quest::open;
  auto text = questText(s);
  ASSERT_TRUE(text);
  EXPECT_EQ(text->title, "Open the zazez");
  EXPECT_EQ(text->keys, (std::vector<QString>{"Alt", "Alt"}));
  s.step = Quest::note;
  // Writing changes both the title and the key: the card now asks for the key that ends the note.
  s.writing = true;
  text = questText(s);
  EXPECT_EQ(text->title, "Finish the note");
  EXPECT_EQ(text->keys, std::vector<QString>{"esc"});
  s.step = Quest::keep;
  s.writing = false;
  EXPECT_TRUE(questText(s)->keys.empty());
  // An empty step means the tour is through, and there is no quest text to give.
  s.step.reset();
  EXPECT_FALSE(questText(s));
  EXPECT_EQ(stampLabel(Quest::note, false), "Peel a sticky note, to do");
  EXPECT_EQ(stampLabel(Quest::away, true), "Put the tools away, done");
  // The postmark drops from 1.8 and settles at full size, or is there at once.
  EXPECT_EQ(postmarkAt(0, true).scale, 1.8);
  EXPECT_EQ(postmarkAt(0, true).opacity, 0);
  EXPECT_NEAR(postmarkAt(2, true).scale, 1, 1e-3);
  EXPECT_NEAR(postmarkAt(2, true).opacity, 0.9, 1e-3);
  EXPECT_EQ(postmarkAt(0, false).scale, 1);
  EXPECT_EQ(postmarkAt(0, false).opacity, 0.9);
}

QImage card(const QuestCardState& state);

// Paints 330 by 176 units onto 660 by 352 pixels, so the goldens hold the card at double density.
// The white ground makes its see-through parts come out the same each time.
QImage card(const QuestCardState& state) {
  QImage image(QSize(330, 176) * 2, QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(2);
  image.fill(Qt::white);
  QPainter p(&image);
  drawQuestCard(p, state);
  return image;
}

TEST(QuestCard, Goldens) {
  apptest::ensureApp();
  // One state is carried from picture to picture, with just the named fields changed, so the order
  // of these steps is part of what each golden shows.
  QuestCardState s;
  s.openKeys = {"Alt", "Alt"};
  s.step = Quest::open;
  expectGolden(card(s), "quests", "open");
  s.step = Quest::note;
  s.writing = true;
  expectGolden(card(s), "quests", "writing");
  s.writing = false;
  s.landed = Quest::note;
  // Early in the landing, while the postmark is still dropping, so the picture differs from the
  // settled card.
  s.sinceLanding = 0.05;
  expectGolden(card(s), "quests", "landing");
  // The same moment with motion reduced, where the postmark is in place at once.
  s.reduceMotion = true;
  expectGolden(card(s), "quests", "landing-reduce-motion");
  s.step.reset();
  s.landed.reset();
  expectGolden(card(s), "quests", "through");
}

// Changing quests fades the old words out and the new in over 0.2 s, easing out; "Skip" and the
// stamps stay put.
TEST(QuestCard, TheWordsChangeWithAnEaseOut) {
  apptest::ensureApp();
  EXPECT_EQ(stepChangeAt(0), 0);
  EXPECT_EQ(stepChangeAt(kStepChange), 1);
  EXPECT_GT(stepChangeAt(kStepChange / 2), 0.5);  // quick at first, slow at the end
  EXPECT_LT(stepChangeAt(kStepChange / 2), 1);

  QuestCardState was, now;
  was.step = Quest::note;
  now.step = Quest::thread;
  // Both states have the same landing, so the two cards differ in the words alone.
  now.landed = was.landed = Quest::note;
  now.before = QuestCardState::Before{Quest::note, false};
  now.sinceStep = 0;
  // At time zero the new step's card must equal the old step's pixel for pixel, or the change
  // would begin with a jump.
  EXPECT_EQ(card(now), card(was));
  now.sinceStep = kStepChange / 2;
  QImage halfway = card(now);
  now.sinceStep = kStepChange;
  QImage after = card(now);
  now.before.reset();
  // Once the change is over, the remembered earlier step no longer affects the picture, so
  // clearing it makes no difference.
  EXPECT_EQ(after, card(now));
  EXPECT_NE(halfway, card(was));
  EXPECT_NE(halfway, after);
}

class QuestControllerTest : public shelltest::ShellFixture {
 protected:
  // Looks for the whole recorded line, properties included, anywhere among the events so far.
  bool heard(const std::string& line) const {
    return std::find(events.begin(), events.end(), line) != events.end();
  }
};

TEST_F(QuestControllerTest, PanelCornerCapsAndTheSampleCard) {
  make().start();
  // The corner away from the panel, 24 in; where the view controls stand in that corner (18 in,
  // 48 high), 12 above them.
  struct Corner {
    shell::ZazezEdge edge;
    std::optional<shell::Point> controls;  // the controls' place, as a share of the visible frame
    shell::Rect frame;
  };
  // Where the controls share the card's corner, 78 is their inset, height and gap, 18 + 48 + 12,
  // in place of the plain 24. In the last case the card runs from 512 to 688, which leaves 12 up
  // to 700.
  const Corner corners[] = {
      {shell::ZazezEdge::bottom, std::nullopt, {24, 627, 330, 176}},
      {shell::ZazezEdge::left, std::nullopt, {1440 - 330 - 24, 78, 330, 176}},
      {shell::ZazezEdge::right, std::nullopt, {24, 78, 330, 176}},
      {shell::ZazezEdge::top, std::nullopt, {24, 24, 330, 176}},
      {shell::ZazezEdge::bottom, shell::Point{0, 0.8}, {24, 700 - 12 - 176, 330, 176}},
  };
  for (const auto& c : corners) {
    zazez->useSettings([&](shell::StoredSettings& set) {
      set.edge = c.edge;
      set.controlsPlace = c.controls;
    });
    auto got = zazez->questPanelFrame();
    EXPECT_EQ(std::tie(got.x, got.y, got.w, got.h), std::tie(c.frame.x, c.frame.y, c.frame.w, c.frame.h));
    auto bar = zazez->controlsFrame();
    // Two frames are apart when one ends before the other begins, across or down; touching edges
    // count as apart.
    EXPECT_TRUE(got.maxX() <= bar.minX() || bar.maxX() <= got.minX() || got.maxY() <= bar.minY() ||
                bar.maxY() <= got.minY())
        << "the card leaves the view controls in sight";
  }
  zazez->useSettings([&](shell::StoredSettings& set) {
    set.edge = shell::ZazezEdge::right;
    set.controlsPlace.reset();
  });

  using shell::OpenKey;
  // With no shortcut stored, the caps depend on openKey alone, and the custom key has nothing to
  // show, so it reads "off".
  zazez->useSettings([&](shell::StoredSettings& set) { set.openShortcut.reset(); });
  const std::pair<OpenKey, std::vector<std::string>> caps[] = {
      {OpenKey::option, {"Alt", "Alt"}},
      {OpenKey::rightCommand, {"right Ctrl", "right Ctrl"}},
      {OpenKey::control, {"Super", "Super"}},
      {OpenKey::backtick, {"`", "`"}},
      {OpenKey::optionSpace, {"Alt", "space"}},
      {OpenKey::custom, {"off"}},
      {OpenKey::off, {"off"}}};
  for (const auto& [key, want] : caps) {
    // The capture copies key under its own name, because a structured binding can't be captured
    // directly before C++20.
    zazez->useSettings([key = key](shell::StoredSettings& set) { set.openKey = key; });
    EXPECT_EQ(zazez->openKeyCaps(), want);
  }

  // From an empty sheet no new sheet is made.
  zazez->startQuests(Quest::open, true);
  EXPECT_FALSE(heard("sheet_created"));
  EXPECT_TRUE(heard("quests_started at=open"));
  ASSERT_TRUE(zazez->welcome().questPanel());
  EXPECT_EQ(zazez->welcome().questPanel()->size(), QSize(330, 176));
  // The panel must not take the keyboard, since the quests are done with keys that go to the
  // canvas.
  EXPECT_TRUE(zazez->welcome().questPanel()->windowFlags() & Qt::WindowDoesNotAcceptFocus);

  // The sample paper goes on once a sheet, beside the newest note.
  zazez->putSampleCard();
  // The second call must change nothing: the sheet already has its sample, and the count stays at
  // 1.
  zazez->putSampleCard();
  EXPECT_EQ(zazez->canvas().model.images().size(), 1u);
  EXPECT_EQ(zazez->canvas().model.images()[0].link, "https://doi.org/10.1177/1525822X05279903");

  // A sheet holding anything: the tour begins on a new one.
  events.clear();
  zazez->startQuests(Quest::thread, true);
  EXPECT_TRUE(heard("sheet_created"));
  // Beginning at the thread quest puts the sample down at once. The count is 1 and not 2 because
  // the earlier sample stayed on the other sheet.
  EXPECT_EQ(zazez->canvas().model.images().size(), 1u);  // the sample on the new sheet
  zazez->quests()->skip();
  // Advancing by zero runs what is already due, and the tour and its panel are checked for being
  // gone after that.
  clock.advance(0);
  EXPECT_FALSE(zazez->quests());
  EXPECT_FALSE(zazez->welcome().questPanel());
  EXPECT_FALSE(defaults->integer("questStep"));
}

// Assistive technologies find the six stamp places named by their quests and the card's button,
// which they can press.
TEST_F(QuestControllerTest, TheCardReadsAloud) {
  make().start();
  // Starting at the note marks the two quests before it as done, so their names end in "done"
  // though nothing was drawn.
  zazez->startQuests(Quest::note, true);
  ASSERT_TRUE(zazez->welcome().questPanel());
  QAccessibleInterface* card = QAccessible::queryAccessibleInterface(zazez->welcome().questPanel());
  ASSERT_TRUE(card);
  // Six stamps and then the button, so the button's index is 6.
  ASSERT_EQ(card->childCount(), 7);
  const std::pair<int, QString> names[] = {{0, "Open the zazez, done"},
                                           {1, "Draw something, done"},
                                           {2, "Peel a sticky note, to do"},
                                           {5, "Keep the sheet, to do"},
                                           {6, "Skip"}};
  for (const auto& [index, name] : names) {
    QAccessibleInterface* part = card->child(index);
    ASSERT_TRUE(part);
    EXPECT_EQ(part->text(QAccessible::Name), name);
    EXPECT_EQ(part->childCount(), 0);
    EXPECT_EQ(card->indexOfChild(part), index);
    EXPECT_EQ(part->role(), index == 6 ? QAccessible::Button : QAccessible::Graphic);
  }
  auto* press = card->child(6)->actionInterface();
  ASSERT_TRUE(press);
  // Presses "Skip" through the accessibility interface, with no mouse event, and it must end the
  // tour just the same.
  press->doAction(QAccessibleActionInterface::pressAction());
  clock.advance(0);
  EXPECT_FALSE(zazez->quests());
}

// A newcomer's tour, key by key as its card says: a look chosen in the first welcome, then the
// open key, P and a scribble, N and words, I and a string from the note to the paper, and one
// Escape for the tools.
TEST_F(QuestControllerTest, EachQuestTakesTheKeysItsCardShows) {
  make();
  zazez->changeTheme(shell::ZazezTheme::pixel);  // "Use This One", before the panel is built
  zazez->start();
  zazez->startQuests(Quest::open, true);
  auto& model = zazez->canvas().model;
  // The pointer events take view positions while things are placed in sheet positions, so each
  // point goes through the zoom and the offset.
  auto view = [&](QPointF sheet) { return sheet * model.zoom() + model.offset(); };
  auto drag = [&](QPointF from, QPointF to) {
    model.mouseDown(canvas::Pointer{view(from)});
    // Moves in eight even steps, the last one at the end point, so the drag leaves a line and not
    // just two ends.
    for (int i = 1; i <= 8; ++i) model.mouseDragged(canvas::Pointer{view(from + (to - from) * i / 8.0)});
    model.mouseUp(canvas::Pointer{view(to)});
  };
  // 0.3 is enough for the look at 0.25 but not for the move, so the landing can be seen; another 1
  // passes the 0.9 and brings the next quest.
  auto done = [&](Quest quest) {
    clock.advance(0.3);
    EXPECT_EQ(zazez->quests()->landed(), quest);
    clock.advance(1);
  };
  open();
  // Longer than the 1.15 that the look and the move need together.
  clock.advance(1.5);
  ASSERT_EQ(zazez->quests()->step(), Quest::draw);

  QTest::keyClick(&zazez->canvas(), 'p');
  EXPECT_EQ(zazez->state().tool(), shell::DrawingTool::gelPen) << "P takes up a pen to scribble with";
  drag(model.sheetPoint({200, 200}), model.sheetPoint({400, 260}));
  done(Quest::draw);

  QTest::keyClick(&zazez->canvas(), 'n');
  QTest::keyClicks(&zazez->canvas(), "milk");
  // Ends the typing. Until then the quest counts as being written and doesn't land.
  QTest::keyClick(&zazez->canvas(), Qt::Key_Escape);
  done(Quest::note);
  ASSERT_EQ(zazez->quests()->step(), Quest::thread);

  QTest::keyClick(&zazez->canvas(), 'i');
  ASSERT_EQ(model.images().size(), 1u) << "the sample paper";
  // The scribble is a stroke too, so the note is looked up by its note field. If there is none,
  // the search stops at the number of strokes, which the check after it catches.
  size_t note = 0;
  while (note < model.strokes().size() && !model.strokes()[note].note) ++note;
  ASSERT_LT(note, model.strokes().size());
  // From centre to centre, so that both ends of the string lie well inside the things it ties.
  drag(model.thingBox(canvas::Item::stroke(note)).center(), model.thingBox(canvas::Item::image(0)).center());
  ASSERT_EQ(model.threads().size(), 1u);
  done(Quest::thread);

  ASSERT_EQ(zazez->quests()->step(), Quest::away);
  QTest::keyClick(&zazez->canvas(), Qt::Key_Escape);
  EXPECT_EQ(zazez->state().tool(), std::nullopt) << "one Escape puts the tools away";
  done(Quest::away);
  EXPECT_EQ(zazez->quests()->step(), Quest::keep);
}

TEST_F(QuestControllerTest, AnUnfinishedTourResumesAtItsQuest) {
  // Stored before the shell starts, as an earlier run would have left it; 3 stands for
  // Quest::thread.
  defaults->setNumber("questStep", 3);
  make().start();
  zazez->welcome().resumeQuests();
  ASSERT_TRUE(zazez->quests());
  EXPECT_EQ(zazez->quests()->step(), Quest::thread);
  // A resumed tour reports the quest it takes up, not the first one.
  EXPECT_TRUE(heard("quests_started at=thread"));
}

}  // namespace quest_tour_test
}  // namespace welcome

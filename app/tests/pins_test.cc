#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <cmath>
#include <functional>

#include "app/canvas/CanvasModel.h"
#include "app/platform/Fakes.h"
#include "app/sheetdrawing/HandwritingMeasure.h"
#include "app/sheetdrawing/PinDrawing.h"
#include "app/standins/StandIns.h"
#include "app/tests/qt_support.h"

namespace canvas {
namespace pins_test {

using sheets::DrawingTool;
using sheets::Uuid;

sheets::SheetImage pinBoard(double x, double y, double w, double h, double z) {
  sheets::SheetImage image;
  image.id = Uuid::random();
  image.frame = {x, y, w, h};
  image.z = z;
  return image;
}

sheets::Stroke inkLine(std::vector<sheets::Point> points, double z) {
  sheets::Stroke s;
  s.tool = DrawingTool::pencil;
  s.size = 1;
  s.points = std::move(points);
  s.key = Uuid::random();
  s.z = z;
  return s;
}

// A view with sheet and view points alike: four pictures of 100 × 60 at (0, 0), (300, 0), (0, 300)
// and (300, 300); the canvas has its own document so structural edits answer.
class PinsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    apptest::ensureApp();
    m.setBounds({800, 600});
    m.setHasKeyboard(true);
    m.placeTool(DrawingTool::pin);
    m.setImages({pinBoard(0, 0, 100, 60, 1), pinBoard(300, 0, 100, 60, 2), pinBoard(0, 300, 100, 60, 3),
                 pinBoard(300, 300, 100, 60, 4)});
    m.hooks().onHint = [this](const std::string& text) { hints.push_back(text); };
    shell::Sounds::heard = [this](std::string_view effect, double, double gain) {
      sounds.emplace_back(effect, gain);
    };
    m.edits().commit();
  }
  void TearDown() override { shell::Sounds::heard = nullptr; }

  void press(QPointF at, int clicks = 1, bool option = false) {
    Pointer e;
    e.at = at;
    e.clickCount = clicks;
    e.option = option;
    m.mouseDown(e);
  }
  void drag(QPointF at) { m.mouseDragged(Pointer{at}); }
  void release(QPointF at) { m.mouseUp(Pointer{at}); }
  void click(QPointF at, int clicks = 1) {
    press(at, clicks);
    release(at);
  }
  void key(int code, QString text = {}, bool command = false) {
    KeyPress k;
    k.key = code;
    k.text = std::move(text);
    k.command = command;
    m.keyDown(k);
  }
  Uuid imageID(size_t i) const { return m.images()[i].id; }
  // Changes a thread in place, as a change from elsewhere would.
  template <class Change>
  void setThread(size_t index, Change change) {
    auto threads = m.threads();
    change(threads[index]);
    m.setThreads(std::move(threads));
  }
  // The ids of the things the pins are stuck in, in order.
  std::vector<Uuid> pinnedThings() const {
    std::vector<Uuid> out;
    for (const auto& pin : m.pins()) out.push_back(pin.thing);
    return out;
  }
  // Strings a thread from the first picture to the second with a drag.
  void stringTwo() {
    press({50, 30});
    drag({350, 30});
    release({350, 30});
  }

  platform::FakeClock clock;
  CanvasModel m{clock};
  std::vector<std::string> hints;
  std::vector<std::pair<std::string, double>> sounds;
};

TEST_F(PinsTest, PressesAndReleasesStickPinsAndStringThreadsAsOneStep) {
  // A click sticks a held pin at its share of the thing's box; its release adds nothing.
  click({25, 15});
  ASSERT_EQ(m.pins().size(), 1u);
  EXPECT_TRUE(m.threads().empty());
  EXPECT_EQ(m.pickedPin(), m.pins()[0].id);
  EXPECT_FALSE(m.stringFrom());
  QPointF at = *m.pinPoint(m.pins()[0]);
  EXPECT_NEAR(at.x(), 25, 1e-6);
  EXPECT_NEAR(at.y(), 15, 1e-6);
  EXPECT_EQ(hints.back(), "Pinned · click another thing to run a thread to it · or drag to it · Esc to stop");
  EXPECT_EQ(sounds.front(), (std::pair<std::string, double>("tick", 1)));
  m.undo();
  EXPECT_TRUE(m.pins().empty()) << "one ⌘Z takes back the press with its release";

  // A drag from one thing to another: two pins and a thread, one undo step.
  stringTwo();
  ASSERT_EQ(m.pins().size(), 2u);
  ASSERT_EQ(m.threads().size(), 1u);
  EXPECT_EQ(m.threads()[0].from, m.pins()[0].id);
  EXPECT_EQ(m.threads()[0].to, m.pins()[1].id);
  EXPECT_EQ(m.pickedPin(), m.pins()[1].id);
  m.undo();
  EXPECT_TRUE(m.pins().empty());
  EXPECT_TRUE(m.threads().empty());
}

TEST_F(PinsTest, ClicksWhileHoldingAPin) {
  struct Case {
    const char* name;
    QPointF second;
    size_t pins, threads;
    bool secondHeld;
  };
  const Case cases[] = {
      {"another thing strings a thread to a new pin", {350, 30}, 2, 1, true},
      {"the pin's own thing sticks a second pin without a thread", {80, 40}, 2, 0, true},
      {"the held pin itself keeps holding it", {50, 30}, 1, 0, false},
      {"empty sheet lets go", {600, 500}, 1, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    m.setPins({});
    m.setThreads({});
    m.pickPin(std::nullopt);
    m.edits().commit();
    click({50, 30});
    Uuid first = m.pins().at(0).id;
    click(c.second);
    EXPECT_EQ(m.pins().size(), c.pins);
    EXPECT_EQ(m.threads().size(), c.threads);
    if (c.secondHeld)
      EXPECT_EQ(m.pickedPin(), m.pins().back().id);
    else if (c.second == QPointF(50, 30))
      EXPECT_EQ(m.pickedPin(), first);
    else
      EXPECT_FALSE(m.pickedPin());
    if (c.threads) {
      m.undo();
      EXPECT_EQ(m.pins().size(), 1u) << "the second click is one step of its own";
      EXPECT_TRUE(m.threads().empty());
    }
  }
}

TEST_F(PinsTest, DragsFromAHeldPinThatEndOnNothingChangeNothing) {
  for (QPointF end : {QPointF(600, 500), QPointF(90, 50)}) {
    m.setPins({});
    m.edits().commit();
    click({20, 20});
    press({20, 20});
    drag(end);
    EXPECT_EQ(m.stringEnd(), end);
    release(end);
    EXPECT_EQ(m.pins().size(), 1u);
    EXPECT_FALSE(m.pickedPin()) << "the pin is let go";
    EXPECT_FALSE(m.stringFrom());
  }
}

TEST_F(PinsTest, HitTestTakesTheLaterPinAndSkipsHiddenOnes) {
  click({50, 30});
  m.pickPin(std::nullopt);
  click({60, 30});  // on the same thing, 10 from the first
  ASSERT_EQ(m.pins().size(), 2u);
  EXPECT_EQ(m.pinAt({55, 30})->id, m.pins()[1].id) << "within 8 of both: the later";
  EXPECT_EQ(m.pinAt({51, 30})->id, m.pins()[0].id);
  EXPECT_FALSE(m.pinAt({42, 30})) << "8 view points is not close enough";

  // An ink line drawn above does not hide a pin; a picture or note drawn above does.
  auto images = m.images();
  auto strokes = m.strokes();
  strokes.push_back(inkLine({{0, 30}, {120, 30}}, 10));
  m.setStrokes(strokes);
  EXPECT_TRUE(m.pinAt({55, 30}));
  images.push_back(pinBoard(40, 20, 30, 20, 11));
  m.setImages(images);
  EXPECT_FALSE(m.pinAt({55, 30}));
  // Pulled with the tweezers, a pin is never covered and is hit where it is pulled.
  m.startGesture(CanvasModel::PinPull{m.pins()[1].id, {60, 30}, {200, 200}});
  EXPECT_EQ(m.pinAt({200, 200})->id, m.pins()[1].id);
}

TEST_F(PinsTest, TakingOutIsOneStepAndDeleteKeys) {
  EXPECT_EQ(m.pinToolOptionCursor({600, 500}), Cursor::notAllowed);
  press({600, 500}, 1, true);
  EXPECT_EQ(hints.back(), "⌥-click a pin or a thread to take it out");

  stringTwo();
  m.edits().commit();
  EXPECT_EQ(m.pinToolOptionCursor(*m.pinPoint(m.pins()[0])), Cursor::takeOut);
  EXPECT_EQ(m.pinToolOptionCursor(curvePoint(0.5, *m.pinPoint(m.pins()[0]), *m.pinPoint(m.pins()[1]))),
            Cursor::takeOut)
      << "over a thread";
  press(*m.pinPoint(m.pins()[0]), 1, true);
  EXPECT_EQ(hints.back(), "Taken out · ⌘Z puts it back");
  EXPECT_EQ(m.pins().size(), 1u);
  EXPECT_TRUE(m.threads().empty()) << "a pin takes its threads out with it";
  EXPECT_EQ(sounds.back().first, "swish");
  m.undo();
  EXPECT_EQ(m.pins().size(), 2u);
  EXPECT_EQ(m.threads().size(), 1u);

  // Both a held pin and a picked thread: one step takes out both, the thread first.
  click({50, 300 + 30});
  m.pickThread(m.threads()[0].id);
  size_t before = m.pins().size();
  key(Qt::Key_Backspace);
  EXPECT_EQ(m.pins().size(), before - 1);
  EXPECT_TRUE(m.threads().empty());
  m.undo();
  EXPECT_EQ(m.pins().size(), before);
  EXPECT_EQ(m.threads().size(), 1u);
}

TEST_F(PinsTest, PullingAPinWithTheTweezers) {
  click({50, 30});
  m.placeTool(DrawingTool::lasso);
  Uuid id = m.pins()[0].id;
  struct Case {
    const char* name;
    QPointF to;
    std::optional<Uuid> thing;  // none: pulled out
    const char* hint;
  };
  const Case cases[] = {
      {"a small pull changes nothing", {52, 31}, imageID(0), nullptr},
      {"within its own thing it moves", {80, 40}, imageID(0), "Pin moved · ⌘Z puts it back"},
      {"onto another thing", {320, 10}, imageID(1), "Pin moved onto it, with its threads · ⌘Z puts it back"},
      {"onto empty sheet it comes out", {600, 500}, std::nullopt, "Pin pulled out · ⌘Z puts it back"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    hints.clear();
    QPointF from = *m.pinPointForID(id);
    press(from);
    ASSERT_TRUE(m.gestureIs<PinPullGesture>());
    drag(c.to);
    EXPECT_EQ(m.pinPointForID(id), c.to) << "drawn where it is pulled";
    release(c.to);
    if (c.thing) {
      ASSERT_EQ(m.pins().size(), 1u);
      EXPECT_EQ(m.pins()[0].thing, *c.thing);
    } else {
      EXPECT_TRUE(m.pins().empty());
    }
    if (c.hint) {
      ASSERT_FALSE(hints.empty());
      EXPECT_EQ(hints.back(), c.hint);
    } else {
      EXPECT_TRUE(hints.empty());
    }
  }
}

TEST_F(PinsTest, RunningThreadsNeverDoublesOrLoops) {
  stringTwo();
  hints.clear();
  Uuid a = m.pins()[0].id, b = m.pins()[1].id;
  m.runThread(a, a);
  m.runThread(b, a);
  m.runThread(a, b);
  EXPECT_EQ(m.threads().size(), 1u);
  EXPECT_TRUE(hints.empty());
}

TEST_F(PinsTest, ArrowKeysPointAPickedThread) {
  stringTwo();  // left to right
  Uuid left = m.pins()[0].id, right = m.pins()[1].id;
  m.pickThread(m.threads()[0].id);
  struct Step {
    int key;
    bool arrow;
    Uuid to;
    const char* hint;
  };
  const Step steps[] = {
      {Qt::Key_Right, true, right, "Arrow on · the same arrow again takes it off"},
      {Qt::Key_Right, false, right, "Arrow off · arrows point it again"},
      {Qt::Key_Left, true, left, "Arrow on · the same arrow again takes it off"},
  };
  for (const auto& s : steps) {
    m.pointThread(s.key);
    ASSERT_EQ(m.threads().size(), 1u);
    EXPECT_EQ(m.threads()[0].arrow.value_or(false), s.arrow);
    if (s.arrow) EXPECT_EQ(m.threads()[0].to, s.to);
    EXPECT_EQ(hints.back(), s.hint);
  }
  m.undo();
  EXPECT_FALSE(m.threads()[0].arrow.value_or(false)) << "each arrow change is its own step";

  // A thread running straight up does not take → or ←.
  m.setPins({});
  m.setThreads({});
  m.edits().commit();
  press({50, 30});
  drag({50, 330});
  release({50, 330});
  m.pickThread(m.threads().at(0).id);
  auto before = m.threads();
  m.pointThread(Qt::Key_Right);
  EXPECT_EQ(hints.back(), "This thread runs the other way · ↑ ↓ point it");
  EXPECT_EQ(m.threads(), before);
}

TEST_F(PinsTest, TypingALabel) {
  stringTwo();
  Uuid thread = m.threads()[0].id;
  m.pickThread(thread);
  key(Qt::Key_Return);
  ASSERT_TRUE(m.labelling()) << "Return labels the picked thread";
  key(Qt::Key_Backspace);
  EXPECT_EQ(m.labelling()->words, "") << "Delete on empty words does nothing";
  for (int i = 0; i < 70; ++i) key(Qt::Key_A, "a");
  EXPECT_EQ(m.labelling()->words.size(), 60u);
  m.inputMethod("é", "");
  EXPECT_EQ(m.labelling()->words.size(), 60u);
  key(Qt::Key_Backspace);
  m.inputMethod("é", "");
  EXPECT_EQ(QString::fromStdString(m.labelling()->words).size(), 60) << "an input method types as keys do";
  key(Qt::Key_Return);
  EXPECT_FALSE(m.labelling());
  EXPECT_EQ(m.pickedThread(), thread) << "the thread stays picked";
  EXPECT_EQ(QString::fromStdString(m.threads()[0].label.value_or("")).size(), 60);

  // Esc leaves the old label.
  m.startThreadLabel(thread);
  key(Qt::Key_B, "b");
  key(Qt::Key_Escape);
  EXPECT_FALSE(m.labelling());
  EXPECT_EQ(QString::fromStdString(m.threads()[0].label.value_or("")).size(), 60);

  // A ⌘ key keeps the words as one step and goes on to the other keys.
  m.startThreadLabel(thread);
  m.gestureAs<ThreadLabelGesture>()->words = "c";
  key(Qt::Key_S, "s", true);
  EXPECT_FALSE(m.labelling());
  EXPECT_EQ(m.threads()[0].label, "c");
  m.undo();
  EXPECT_EQ(QString::fromStdString(m.threads()[0].label.value_or("")).size(), 60);

  // Return with the words emptied takes the label off.
  m.startThreadLabel(thread);
  m.gestureAs<ThreadLabelGesture>()->words.clear();
  key(Qt::Key_Return);
  EXPECT_FALSE(m.threads()[0].label && !m.threads()[0].label->empty());
}

TEST_F(PinsTest, ThreadColourStepsAndRecoloursWhatIsHeld) {
  const auto& palette = sheets::Pin::colors();
  click({50, 30});
  m.stepThreadColor(false);
  EXPECT_EQ(m.pen().threadColor, palette[1]);
  ASSERT_TRUE(m.pins()[0].color);
  EXPECT_NEAR(m.pins()[0].color->b, palette[1].b, 1e-6) << "the held pin takes the colour";
  m.undo();
  EXPECT_TRUE(m.pins().empty()) << "a pin's colour change is no step of its own";
  m.stepThreadColor(true);
  m.stepThreadColor(true);
  EXPECT_EQ(m.pen().threadColor, palette[4]);
  m.placeThreadColor({0.5, 0.5, 0.5, 1});
  m.stepThreadColor(true);
  EXPECT_EQ(m.pen().threadColor, palette[4]) << "a colour off the palette steps back to the last";
  m.placeThreadColor({0.5, 0.5, 0.5, 1});
  m.stepThreadColor(false);
  EXPECT_EQ(m.pen().threadColor, palette[0]);
}

TEST_F(PinsTest, HoverLightsTheChainThroughThreadsAndSharedThings) {
  stringTwo();  // pins 0 and 1
  m.pickPin(std::nullopt);
  click({20, 320});  // pin 2, alone, on the third picture
  m.pickPin(std::nullopt);
  click({360, 50});  // pin 3 on the second picture beside pin 1
  m.pickPin(std::nullopt);
  m.updatePinHover(*m.pinPoint(m.pins()[0]), false);
  EXPECT_EQ(m.hoveredPins(), std::set<Uuid>{m.pins()[0].id});
  auto lit = m.litPins();
  EXPECT_TRUE(lit.count(m.pins()[1].id));
  EXPECT_TRUE(lit.count(m.pins()[3].id)) << "stuck in the same thing as a lit pin";
  EXPECT_FALSE(lit.count(m.pins()[2].id));
  m.updatePinHover({}, true);
  EXPECT_TRUE(m.hoveredPins().empty());
}

// The pins' lookups are kept between calls: every change of strokes or pictures must reach them.
TEST_F(PinsTest, PinPlacesFollowEveryChangeOfStrokesAndPictures) {
  m.changeStrokes([](std::vector<sheets::Stroke>& strokes) {
    strokes.push_back(inkLine({{500, 100}, {560, 100}, {620, 100}}, 10));
  });
  click({560, 100});
  ASSERT_EQ(m.pins().size(), 1u);
  ASSERT_EQ(m.pins()[0].thing, *m.strokes()[0].key);
  const Uuid pin = m.pins()[0].id;
  QPointF was = m.pinPlaces().at.at(pin);
  m.changeStrokes([](std::vector<sheets::Stroke>& strokes) {
    strokes[0].points.transform([](sheets::Point p) { return sheets::Point{p.x, p.y + 50}; });
  });
  EXPECT_NEAR(m.pinPlaces().at.at(pin).y(), was.y() + 50, 1e-6) << "the stroke moved";
  EXPECT_TRUE(m.pinPlaces().covers.at(pin).empty());
  auto images = m.images();
  images.push_back(pinBoard(520, 120, 80, 60, 30));
  m.setImages(images);
  EXPECT_EQ(m.pinPlaces().covers.at(pin).size(), 1u) << "a picture laid over it";
  m.changeImages([](std::vector<sheets::SheetImage>& all) { all.back().z = 5; });
  EXPECT_TRUE(m.pinPlaces().covers.at(pin).empty()) << "the picture sent below the stroke";
}

// --- drawing ------------------------------------------------------------------------------------

class PinDrawingTest : public PinsTest {
 protected:
  // Pins and threads alone over a transparent 800 × 600 bitmap, y up.
  QImage draw() {
    QImage image(800, 600, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.translate(0, 600);
    painter.scale(m.zoom(), -m.zoom());
    m.drawPinsAndThreads(painter);
    return image;
  }
  // The most opaque pixel within 3 above or below the point, so a line's partly covered edge
  // pixels do not count.
  static int alphaAt(const QImage& image, QPointF sheet) {
    int most = 0;
    for (int dy = -3; dy <= 3; ++dy)
      most = std::max(
          most, qAlpha(image.pixel(static_cast<int>(sheet.x()), static_cast<int>(600 - sheet.y()) + dy)));
    return most;
  }
};

TEST_F(PinDrawingTest, ACoveredPinHidesAndItsThreadVanishesOnlyInsideTheCover) {
  stringTwo();
  m.pickPin(std::nullopt);
  QImage open = draw();
  EXPECT_GT(alphaAt(open, {50, 30}), 200) << "the pin head";
  auto images = m.images();
  images.push_back(pinBoard(20, 10, 60, 40, 20));  // above the first picture, over its pin
  m.setImages(images);
  QImage covered = draw();
  EXPECT_EQ(alphaAt(covered, {50, 30}), 0) << "the covered pin";
  QPointF inside = curvePoint(0.05, {50, 30}, {350, 30}), outside = curvePoint(0.5, {50, 30}, {350, 30});
  EXPECT_EQ(alphaAt(covered, inside), 0) << "within the cover grown by 5";
  EXPECT_GT(alphaAt(covered, outside), 100);
  EXPECT_GT(alphaAt(covered, {350, 30}), 200) << "the other pin still shows";
}

TEST_F(PinDrawingTest, ThreadsAwayFromALitChainDim) {
  stringTwo();
  m.pickPin(std::nullopt);
  press({50, 330});
  drag({350, 330});
  release({350, 330});
  m.pickPin(std::nullopt);
  QPointF lower = curvePoint(0.5, {50, 30}, {350, 30}), upper = curvePoint(0.5, {50, 330}, {350, 330});
  QImage plain = draw();
  int neither = alphaAt(plain, upper);
  m.updatePinHover(*m.pinPoint(m.pins()[0]), false);
  QImage lit = draw();
  // Black at 0.22 under colour at 0.6 cover 1 − 0.78 × 0.4; dimmed, 1 − 0.92 × 0.75.
  EXPECT_NEAR(neither, 255 * (1 - 0.78 * 0.4), 8);
  EXPECT_NEAR(alphaAt(lit, upper), 255 * (1 - 0.92 * 0.75), 8);
  EXPECT_GT(alphaAt(lit, lower), 250) << "the active thread is drawn in full";
}

TEST_F(PinDrawingTest, ArrowHeadsOnlyAboveThirtyViewPoints) {
  // Two pins 20 apart on one picture: 20 view points at zoom 1, 40 at zoom 2.
  click({30, 30});
  click({50, 30});
  m.pickPin(std::nullopt);
  ASSERT_EQ(m.pins().size(), 2u);
  m.runThread(m.pins()[0].id, m.pins()[1].id);
  ASSERT_EQ(m.threads().size(), 1u);
  for (double zoom : {1.0, 2.0}) {
    m.placeZoom(zoom);
    setThread(0, [&](auto& t) { t.arrow = false; });
    QImage without = draw();
    setThread(0, [&](auto& t) { t.arrow = true; });
    QImage with = draw();
    EXPECT_EQ(with == without, zoom == 1) << "zoom " << zoom;
  }
}

TEST_F(PinDrawingTest, LabelTagsStandFurtherBackWithAnArrow) {
  stringTwo();
  m.pickPin(std::nullopt);
  // Spaces: a tag of paper with no letters over it.
  setThread(0, [&](auto& t) { t.label = std::string(12, ' '); });
  QPointF a{50, 30}, b{350, 30};
  for (bool arrow : {false, true}) {
    setThread(0, [&](auto& t) { t.arrow = arrow; });
    QImage image = draw();
    QPointF at = curvePoint(arrow ? 0.38 : 0.5, a, b) + QPointF(0, 6),
            other = curvePoint(arrow ? 0.5 : 0.38, a, b) + QPointF(0, 6);
    QColor paper = image.pixelColor(static_cast<int>(at.x()), static_cast<int>(600 - at.y()));
    EXPECT_GT(paper.blueF(), 0.85) << "paper at the tag's place, arrow " << arrow;
    // At most a faint edge of the line's smoothing: no opaque paper.
    EXPECT_LT(qAlpha(image.pixel(static_cast<int>(other.x()), static_cast<int>(600 - other.y()))), 40)
        << "no tag where the other tag would stand, arrow " << arrow;
  }
  EXPECT_EQ(m.threadAt(curvePoint(0.38, a, b) + QPointF(0, 9)), m.threads()[0].id) << "the tag is hit";
}

// A label that came in a sheet file may be of any length: drawing it measures and shapes only
// the part a view can show, and a label of that part or less is drawn whole as it is.
TEST_F(PinDrawingTest, ALabelOfTenMegabytesIsMeasuredAndShapedOnlyAsFarAsItCanShow) {
  struct Case {
    std::string label, shown;
  } cases[] = {
      {"", ""},
      {"word", "word"},
      {std::string(kLabelShownBytes, 'a'), std::string(kLabelShownBytes, 'a')},
      {std::string(kLabelShownBytes + 1, 'a'), std::string(kLabelShownBytes, 'a') + "\u2026"},
      // Cut before a letter that would straddle the bound, not inside it.
      {std::string(kLabelShownBytes - 1, 'a') + "\u00e9z", std::string(kLabelShownBytes - 1, 'a') + "\u2026"},
  };
  for (const auto& c : cases) EXPECT_EQ(shownLabel(c.label), c.shown) << c.label.size();

  stringTwo();
  m.pickPin(std::nullopt);
  std::string huge;
  while (huge.size() < 10'000'000) huge += "word ";
  setThread(0, [&](auto& t) { t.label = huge; });
  QPointF at = curvePoint(0.5, {50, 30}, {350, 30});
  // The tag's frame is the shown part's: far along the whole label's line is no tag.
  EXPECT_EQ(m.threadAt(at), m.threads()[0].id);
  EXPECT_FALSE(m.threadAt(at + QPointF(1e6, 0))) << "measured past what shows";
  const uint64_t before = Ink::shapedLetters();
  draw();
  sheets::Sheet sheet = sheets::Sheet::make();
  sheet.images = m.images();
  sheet.pins = m.pins();
  sheet.threads = m.threads();
  QImage picture(800, 600, QImage::Format_ARGB32_Premultiplied);
  picture.fill(Qt::transparent);
  QPainter painter(&picture);
  painter.translate(0, 600);
  painter.scale(1, -1);
  drawPinsAndThreads(painter, sheet, 1, 1);
  painter.end();
  EXPECT_LE(Ink::shapedLetters() - before, 2 * (kLabelShownBytes + 1)) << "shaped past what shows";
}

// An unchanged frame is copied from the last one drawn: every change that shows must still show
// at once, the same as drawn afresh.
TEST_F(PinDrawingTest, AFrameKeptBetweenPaintsFollowsEveryChange) {
  stringTwo();
  m.pickPin(std::nullopt);
  auto afresh = [this] {
    QImage other(10, 10, QImage::Format_ARGB32_Premultiplied);
    other.fill(Qt::transparent);
    QPainter painter(&other);
    m.drawPinsAndThreads(painter);  // a frame of another size in between
    painter.end();
    return draw();
  };
  struct Change {
    const char* what;
    std::function<void()> make;
  };
  std::vector<Change> changes = {
      {"a pinned picture moved",
       [this] {
         auto images = m.images();
         images[1].frame.y += 40;
         m.setImages(images);
       }},
      {"a thread recoloured", [this] { setThread(0, [&](auto& t) { t.color = sheets::Pin::colors()[3]; }); }},
      {"a label", [this] { setThread(0, [&](auto& t) { t.label = "why"; }); }},
      {"zoomed", [this] { m.placeZoom(1.5); }},
      {"a pin lit by the pointer", [this] { m.updatePinHover(*m.pinPoint(m.pins()[0]), false); }},
      {"a thread picked", [this] { m.pickThread(m.threads()[0].id); }},
      {"a covering picture added",
       [this] {
         auto images = m.images();
         images.push_back(pinBoard(20, 10, 60, 40, 20));
         m.setImages(images);
       }},
  };
  QImage before = draw();
  EXPECT_EQ(draw(), before) << "drawn again unchanged";
  for (const auto& change : changes) {
    change.make();
    QImage after = draw();
    EXPECT_NE(after, before) << change.what;
    EXPECT_EQ(after, afresh()) << change.what;
    before = after;
  }
  // A view scrolled with nothing else changed.
  QImage moved(800, 600, QImage::Format_ARGB32_Premultiplied);
  moved.fill(Qt::transparent);
  QPainter painter(&moved);
  painter.translate(0, 500);
  painter.scale(m.zoom(), -m.zoom());
  m.drawPinsAndThreads(painter);
  painter.end();
  EXPECT_EQ(moved.copy(0, 0, 800, 500), before.copy(0, 100, 800, 500));
}

// A change to one thread draws again only the pixels around it: the threads crossing there, above
// and below it, and the cut where a cover hides an end must come out as a drawing afresh would.
TEST_F(PinDrawingTest, RedrawingAroundOneThreadKeepsTheThreadsAcrossIt) {
  press({50, 30});
  drag({350, 330});
  release({350, 330});
  m.pickPin(std::nullopt);
  press({350, 30});
  drag({50, 330});
  release({50, 330});
  m.pickPin(std::nullopt);
  ASSERT_EQ(m.threads().size(), 2u);
  auto images = m.images();
  images.push_back(pinBoard(20, 10, 60, 40, 20));  // over the first thread's first pin
  m.setImages(images);
  auto afresh = [this] {
    QImage other(10, 10, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&other);
    m.drawPinsAndThreads(painter);
    painter.end();
    return draw();
  };
  QImage before = draw();
  for (size_t thread : {0u, 1u}) {
    setThread(thread, [&](auto& t) { t.color = sheets::Pin::colors()[3]; });
    QImage after = draw();
    EXPECT_NE(after, before) << "thread " << thread;
    EXPECT_EQ(after, afresh()) << "thread " << thread;
    before = after;
  }
}

}  // namespace pins_test
}  // namespace canvas

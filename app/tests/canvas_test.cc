#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QRegion>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <cmath>
#include <functional>
#include <random>

#include "app/canvas/CanvasModel.h"
#include "app/canvas/CanvasRender.h"
#include "app/canvas/CanvasView.h"
#include "app/canvas/Overlays.h"
#include "app/look/Pads.h"
#include "app/platform/Fakes.h"
#include "app/platform/FileOpener.h"
#include "app/sheetdrawing/StrokeDrawing.h"
#include "app/sheetdrawing/StrokeGeometry.h"
#include "app/sheets/SheetPictures.h"
#include "app/tests/qt_support.h"
#include "service/sheet_document.h"

namespace canvas {
namespace canvas_test {

using sheets::DrawingTool;

sheets::Stroke line(std::vector<sheets::Point> points, double z, sheets::RGBA colour = {0.1, 0.2, 0.7, 1}) {
  sheets::Stroke s;
  s.tool = DrawingTool::gelPen;
  s.color = colour;
  s.size = 3;
  s.points = std::move(points);
  s.z = z;
  s.key = sheets::Uuid::random();
  return s;
}

sheets::Stroke words(std::string text, sheets::Point at) {
  sheets::Stroke s;
  s.tool = DrawingTool::pencil;
  s.text = std::move(text);
  s.fontSize = 28;
  s.points = {at};
  s.key = sheets::Uuid::random();
  return s;
}

// A sheet of crossing lines spread wider than the view, so pans uncover new ink.
std::vector<sheets::Stroke> scene() {
  std::vector<sheets::Stroke> out;
  for (int i = 0; i < 24; ++i) {
    double x = -300 + 37.0 * i, y = -200 + 23.0 * i;
    out.push_back(line({{x, y}, {x + 90, y + 140}, {x + 160, y + 30}}, i));
  }
  return out;
}

QImage frameOf(CanvasModel& model) {
  QImage image(static_cast<int>(model.bounds().width() * model.scale()),
               static_cast<int>(model.bounds().height() * model.scale()),
               QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(model.scale());
  image.fill(Qt::transparent);
  QPainter painter(&image);
  drawCanvas(model, painter, QRectF(QPointF(), model.bounds()));
  return image;
}

// The share of pixels whose channels differ by more than `tolerance`.
double mismatch(const QImage& a, const QImage& b, int tolerance = 40) {
  if (a.size() != b.size()) return 1;
  long bad = 0;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x) {
      QRgb p = a.pixel(x, y), q = b.pixel(x, y);
      int d = std::max({std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                        std::abs(qBlue(p) - qBlue(q)), std::abs(qAlpha(p) - qAlpha(q))});
      if (d > tolerance) ++bad;
    }
  return static_cast<double>(bad) / (a.width() * a.height());
}

// A widget's picture kept between paints, repainted only where the model marks, as Qt does.
struct Screen {
  CanvasModel& model;
  QImage image;
  QRegion dirty;
  explicit Screen(CanvasModel& m) : model(m), image(frameOf(m)) {
    QObject::connect(&m, &CanvasModel::displayNeeded, &m, [this](const QRectF& r) {
      double h = model.bounds().height();
      dirty += r.isEmpty() ? QRect(QPoint(), model.bounds().toSize())
                           : QRectF(r.x(), h - r.bottom(), r.width(), r.height()).toAlignedRect();
    });
  }
  void paint() {
    QPainter painter(&image);
    painter.setClipRegion(dirty);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(image.rect(), Qt::transparent);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    drawCanvas(model, painter, QRectF(QPointF(), model.bounds()));
    dirty = QRegion();
  }
};

class CanvasTest : public ::testing::Test {
 protected:
  CanvasTest() { apptest::ensureApp(); }

  void setUpView(CanvasModel& m, double scale = 2) {
    m.setBounds({240, 160});
    m.setScale(scale);
  }

  // What a canvas with nothing cached shows at the same view.
  QImage direct(CanvasModel& m) {
    CanvasModel fresh(clock);
    setUpView(fresh, m.scale());
    fresh.setStrokes(m.strokes());
    fresh.placeZoom(m.zoom());
    fresh.placeOffset(m.offset());
    fresh.setSelectedStrokes(m.selectedStrokes());
    fresh.placeTool(m.pen().tool);  // the mode ring
    fresh.setHasKeyboard(m.hasKeyboard());
    return frameOf(fresh);
  }

  static int strokeCount(service::SheetDocument& document) {
    auto s = sheets::readSheet(document);
    return s ? static_cast<int>(s->strokes.size()) : -1;
  }

  platform::FakeClock clock;
};

// A line of 150,000 points is drawn on another thread: the first frame goes on without it, and
// once it is made the canvas redraws and shows it as the same line in two halves drawn at once
// (but where their ends lie over each other).
TEST_F(CanvasTest, AHeavyLineIsDrawnAsideWhileFramesGoOn) {
  std::vector<sheets::Point> points;
  const int n = 150'000;
  for (int k = 0; k <= n; ++k) {
    const double a = 6 * M_PI * k / n;
    points.push_back({120 + (30 + 0.0002 * k) * std::cos(a), 80 + (30 + 0.0002 * k) * std::sin(a)});
  }
  for (DrawingTool tool : {DrawingTool::pencil, DrawingTool::gelPen, DrawingTool::highlighter}) {
    SCOPED_TRACE(static_cast<int>(tool));
    sheets::Stroke heavy = line(points, 1);
    heavy.tool = tool;
    heavy.size = 0.5;  // the spiral's turns stay apart
    CanvasModel empty(clock), m(clock), halves(clock);
    for (CanvasModel* model : {&empty, &m, &halves}) setUpView(*model);
    m.setStrokes({heavy});
    sheets::Stroke first = heavy, second = heavy;
    first.points = std::vector<sheets::Point>(points.begin(), points.begin() + n / 2 + 1);
    second.points = std::vector<sheets::Point>(points.begin() + n / 2, points.end());
    second.key = sheets::Uuid::random();
    halves.setStrokes({first, second});
    bool redrawn = false;
    QObject::connect(&m, &CanvasModel::displayNeeded, &m, [&] { redrawn = true; });
    const QImage blank = frameOf(empty);
    EXPECT_EQ(mismatch(frameOf(m), blank, 0), 0);
    QElapsedTimer waited;
    waited.start();
    while (!redrawn && waited.elapsed() < 60'000) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
      QThread::msleep(5);
    }
    ASSERT_TRUE(redrawn);
    const QImage shown = frameOf(m);
    EXPECT_GT(mismatch(shown, blank), 0.01);
    EXPECT_LT(mismatch(shown, frameOf(halves)), 0.005);
  }
}

// Every piece of a line strewn across the view crosses it: ten million points take minutes to
// draw aside. The canvas shows what the picture holds while it is drawn, so the line shows long
// before its picture is whole, all but as it ends.
TEST_F(CanvasTest, AHeavyLineStrewnAcrossTheViewShowsWhileItIsDrawn) {
  std::mt19937 random(3);
  std::uniform_real_distribution<double> x(90, 150), y(60, 100);
  std::vector<sheets::Point> points;
  for (int k = 0; k < 300'000; ++k) points.push_back({x(random), y(random)});
  sheets::Stroke heavy = line(points, 1);
  heavy.tool = DrawingTool::pencil;
  heavy.size = 1;
  CanvasModel m(clock), empty(clock);
  setUpView(m, 1);
  setUpView(empty, 1);
  m.setStrokes({heavy});
  int redraws = 0;
  QObject::connect(&m, &CanvasModel::displayNeeded, &m, [&] { ++redraws; });
  const QImage blank = frameOf(empty);
  EXPECT_EQ(mismatch(frameOf(m), blank, 0), 0);
  // 293 runs of pieces: shown after the 16th, 64th and 256th, then whole.
  std::vector<QImage> shown;
  QElapsedTimer waited;
  waited.start();
  while (shown.size() < 4 && waited.elapsed() < 120'000) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    if (redraws > static_cast<int>(shown.size())) shown.push_back(frameOf(m));
    QThread::msleep(5);
  }
  ASSERT_GE(shown.size(), 2u);
  EXPECT_GT(mismatch(shown.front(), blank), 0.03);
  EXPECT_LT(mismatch(shown.front(), shown.back()), 0.01);
}

TEST_F(CanvasTest, PansAndZoomsEndAsAFullRenderWould) {
  struct Move {
    const char* name;
    double zoom;
    QPointF by;
  };
  const std::vector<Move> moves = {
      {"sub-pixel", 1, {0.2, -0.1}}, {"partial", 1, {37.5, -21}}, {"wider than the view", 1, {500, 40}},
      {"zoom in", 1.6, {0, 0}},      {"zoom out", 0.7, {0, 0}},   {"pan after zoom", 0.7, {-13, 58}},
  };
  for (double scale : {1.0, 2.0}) {
    CanvasModel m(clock);
    setUpView(m, scale);
    m.setStrokes(scene());
    m.placeOffset({120, 80});
    frameOf(m);
    for (const auto& move : moves) {
      SCOPED_TRACE(std::string(move.name) + " at scale " + std::to_string(scale));
      m.renderCache().zoomingOut = move.zoom < m.zoom();
      if (move.zoom != m.zoom()) m.renderCache().redrawCost = 1;  // costly: the progressive path
      m.placeZoom(move.zoom);
      m.placeOffset(m.offset() + move.by);
      m.viewMoved();
      for (int i = 0; i < 400 && (m.renderCache().underway || m.renderCache().cacheZoom != m.zoom()); ++i) {
        frameOf(m);
        if (m.renderCache().underwayFor == m.zoom() && !m.renderCache().underway) break;
      }
      clock.advance(0.2);  // settles
      QImage shown = frameOf(m);
      EXPECT_LT(mismatch(shown, direct(m)), 0.002);
    }
  }
}

TEST_F(CanvasTest, ZoomingOutACostlySheetRedrawsStepByStepAtThreeQuarters) {
  for (double zoom : {0.8, 0.12}) {
    CanvasModel m(clock);
    setUpView(m);
    m.setStrokes(scene());
    frameOf(m);
    m.renderCache().redrawCost = 1;
    m.renderCache().zoomRedrawBudget = 0;  // every step runs out at once, yet draws one thing
    m.renderCache().zoomingOut = true;
    m.placeZoom(zoom);
    frameOf(m);
    ASSERT_TRUE(m.renderCache().underway);
    EXPECT_EQ(m.renderCache().underway->next, 1u);
    EXPECT_DOUBLE_EQ(m.renderCache().underway->zoom, std::max(0.1, 0.75 * zoom));
    size_t steps = 1, things = m.renderCache().underway->things.size();
    while (m.renderCache().underway) {
      frameOf(m);
      ++steps;
    }
    EXPECT_EQ(steps, things);
    EXPECT_DOUBLE_EQ(m.renderCache().cacheZoom, std::max(0.1, 0.75 * zoom));
    EXPECT_GE(m.renderCache().redrawCost, 0);
  }
}

TEST_F(CanvasTest, PickedAndTypedStrokesAreDrawnLiveNotCached) {
  CanvasModel m(clock);
  setUpView(m, 1);
  m.setStrokes({line({{20, 20}, {100, 100}}, 0), words("Hi", {150, 120})});
  frameOf(m);
  QPoint onLine(60, 160 - 60);  // y up in the sheet, y down in the bitmap
  ASSERT_GT(qAlpha(m.renderCache().cache->pixel(onLine)), 0);
  m.setSelectedStrokes({0});
  m.redrawBox(m.drawnBox(Item::stroke(0)));
  EXPECT_EQ(qAlpha(m.renderCache().cache->pixel(onLine)), 0);
  EXPECT_GT(qAlpha(frameOf(m).pixel(onLine)), 0);
  m.putDown();
  EXPECT_GT(qAlpha(m.renderCache().cache->pixel(onLine)), 0);
  m.setTyping(Typing::inText(1, 0, 0));
  EXPECT_TRUE(m.isExcluded(Item::stroke(1)));
  EXPECT_FALSE(m.isExcluded(Item::stroke(0)));
}

// Picked letters lie under the typed words, so the words keep their own ink.
TEST_F(CanvasTest, PickedLettersOfTypedWordsLieUnderTheirInk) {
  CanvasModel m(clock);
  setUpView(m, 1);
  sheets::Stroke typed = words("MMMM", {20, 80});
  typed.color = {0, 0, 0, 1};
  m.setStrokes({typed});
  m.setTyping(Typing::inText(0, 0, 4));
  QImage frame = frameOf(m);
  int darkest = 3 * 255;
  for (int y = 0; y < frame.height(); ++y)
    for (int x = 0; x < frame.width(); ++x) {
      QColor c = QColor::fromRgba(frame.pixel(x, y));
      if (c.alpha() == 255) darkest = std::min(darkest, c.red() + c.green() + c.blue());
    }
  EXPECT_LT(darkest, 120) << "the letters were tinted by the selection drawn over them";
}

// The landing mark is drawn under the pins, which stay as they are on top of it.
TEST_F(CanvasTest, TheLandingMarkLiesUnderThePins) {
  CanvasModel m(clock);
  setUpView(m, 1);
  sheets::Stroke drawn = line({{40, 40}, {200, 120}}, 0);
  m.setStrokes({drawn});
  sheets::Pin pin{sheets::Uuid::random(), *drawn.key, {0.5, 0.5}, std::nullopt};
  m.setPins({pin});
  QPointF at = *m.pinPointForID(pin.id);
  QPoint pixel(static_cast<int>(at.x()), static_cast<int>(160 - at.y()));
  QRgb plain = frameOf(m).pixel(pixel);
  m.land(QRectF(30, 30, 180, 100), false);
  QRgb marked = frameOf(m).pixel(pixel);
  EXPECT_NEAR(qRed(marked), qRed(plain), 6);
  EXPECT_NEAR(qGreen(marked), qGreen(plain), 6);
  EXPECT_NEAR(qBlue(marked), qBlue(plain), 6);
}

// Picking a note by its tape lets go of what was picked before: it goes back into the cache, and
// the note leaves it, as any change of what is picked does.
TEST_F(CanvasTest, ANoteTakenByItsTapeSwapsWhatTheCacheHolds) {
  CanvasModel m(clock);
  setUpView(m, 1);
  m.setHasKeyboard(true);
  m.placeTool(DrawingTool::pencil);
  sheets::Stroke note = words("", {120, 140});
  note.note = sheets::StickyNote{{1, 0.9, 0.5, 1}, {100, 90}, std::nullopt};
  m.setStrokes({line({{20, 20}, {100, 100}}, 0), note});
  m.beginChange();
  m.setSelection({0}, {});
  frameOf(m);
  QPoint onLine(60, 160 - 60), onNote(170, 160 - 80);  // y up in the sheet, y down in the bitmap
  ASSERT_EQ(qAlpha(m.renderCache().cache->pixel(onLine)), 0) << "picked, so drawn live";
  ASSERT_GT(qAlpha(m.renderCache().cache->pixel(onNote)), 0);
  m.mouseDown({{170, 135}});
  m.mouseUp({{170, 135}});
  EXPECT_EQ(m.selectedStrokes(), (IndexSet{1}));
  EXPECT_GT(qAlpha(m.renderCache().cache->pixel(onLine)), 0) << "put down, so cached again";
  EXPECT_EQ(qAlpha(m.renderCache().cache->pixel(onNote)), 0) << "picked up, so drawn live";
}

TEST_F(CanvasTest, ChangesCommitTogetherAndEachAddingPathIsOneStep) {
  CanvasModel m(clock);
  m.placeTool(DrawingTool::pencil);
  m.setHasKeyboard(true);
  auto draw = [&](double y) {
    m.mouseDown({{10, y}});
    m.mouseDragged({{40, y + 5}});
    m.mouseUp({{40, y + 5}});
  };
  draw(10);
  auto document = m.edits().document();
  ASSERT_TRUE(document);
  EXPECT_TRUE(m.edits().waiting());
  clock.advance(0.05);
  draw(30);
  EXPECT_EQ(strokeCount(*document), 1);  // the second line's own commit closed the first
  clock.advance(0.05);
  m.setDirty(true);
  clock.advance(0.05);
  EXPECT_TRUE(m.edits().waiting());
  clock.advance(0.06);
  EXPECT_FALSE(m.edits().waiting());
  EXPECT_EQ(strokeCount(*document), 2);

  m.undo();
  EXPECT_EQ(m.strokes().size(), 1u);
  clock.advance(0.2);
  m.undo();
  EXPECT_EQ(m.strokes().size(), 0u);
  clock.advance(0.2);
  m.redo();
  EXPECT_EQ(m.strokes().size(), 1u);
  clock.advance(0.2);
  m.redo();
  EXPECT_EQ(m.strokes().size(), 2u);
  m.redo();  // nothing left to redo: the canvas stays
  EXPECT_EQ(m.strokes().size(), 2u);

  m.setDirty(false);
  clock.advance(0.2);
  int64_t mark = m.edits().beginRun();
  m.changeStrokes([](auto& all) { all.push_back(line({{0, 0}, {5, 5}}, 9)); });
  m.setDirty(true);
  m.edits().endRun();
  m.rollBack(mark);
  EXPECT_EQ(m.strokes().size(), 2u);
}

TEST_F(CanvasTest, PressesSetTheirGestureAndReleasesClearIt) {
  struct Press {
    const char* name;
    std::optional<DrawingTool> tool;
    bool keyboard, space, locked, shift, command;
    const char* expect;  // the one gesture field set
  };
  const std::vector<Press> presses = {
      {"no keyboard", DrawingTool::pencil, false, false, false, false, false, "focusing"},
      {"space pans", DrawingTool::pencil, true, true, false, false, false, "pan"},
      {"locked falls through", DrawingTool::pencil, true, true, true, false, false, "ink"},
      {"pencil", DrawingTool::pencil, true, false, false, false, false, "ink"},
      {"highlighter", DrawingTool::highlighter, true, false, false, false, false, "ink"},
      {"tweezers", DrawingTool::lasso, true, false, false, false, false, "lasso"},
      {"tweezers with shift", DrawingTool::lasso, true, false, false, true, false, "lasso+adding"},
      {"tweezers with command", DrawingTool::lasso, true, false, false, false, true, "lasso+deep"},
      {"no tool", std::nullopt, true, false, false, false, false, "none"},
  };
  for (const auto& press : presses) {
    SCOPED_TRACE(press.name);
    CanvasModel m(clock);
    m.placeTool(press.tool);
    m.setHasKeyboard(press.keyboard);
    m.setSpaceHeld(press.space);
    m.setLocked(press.locked);
    int askedKeyboard = 0;
    m.hooks().onWantsKeyboard = [&] { ++askedKeyboard; };
    Pointer p{{50, 50}};
    p.shift = press.shift;
    p.command = press.command;
    m.mouseDown(p);
    const auto* lasso = m.gestureAs<LassoGesture>();
    std::string got =
        m.gestureIs<FocusGesture>() ? "focusing"
        : m.gestureIs<PanGesture>() ? "pan"
        : m.gestureIs<InkGesture>() ? "ink"
        : lasso ? std::string("lasso") + (lasso->adding ? "+adding" : "") + (lasso->deep ? "+deep" : "")
                : "none";
    EXPECT_EQ(got, press.expect);
    EXPECT_EQ(askedKeyboard, press.keyboard ? 1 : 1);
    m.mouseDragged({{60, 50}});
    m.mouseUp({{60, 50}});
    EXPECT_TRUE(m.gestureIs<std::monostate>()) << "the release ends every gesture";
    if (!press.keyboard) EXPECT_TRUE(m.strokes().empty());  // a focusing press draws nothing
    if (std::string(press.expect) == "pan") EXPECT_EQ(m.offset(), QPointF(10, 0));
  }
}

TEST_F(CanvasTest, InkTakesRealMovesLeavesDotsAndHandsClicksOnWordsToTyping) {
  CanvasModel m(clock);
  m.placeTool(DrawingTool::pencil);
  m.setHasKeyboard(true);
  m.mouseDown({{10, 10}});
  m.mouseDragged({{10.4, 10.5}});  // 0.64: no point
  m.mouseDragged({{10.7, 10}});
  EXPECT_EQ(m.gestureAs<InkGesture>()->stroke.points.size(), 1u);
  m.mouseDragged({{11, 10.1}});
  EXPECT_EQ(m.gestureAs<InkGesture>()->stroke.points.size(), 2u);
  m.mouseUp({{11, 10.1}});
  ASSERT_EQ(m.strokes().size(), 1u);
  EXPECT_FALSE(m.strokes()[0].pressures);

  m.mouseDown({{100, 100}});
  m.mouseUp({{100, 100}});
  ASSERT_EQ(m.strokes().size(), 2u);
  EXPECT_EQ(m.strokes()[1].points.size(), 1u);
  ASSERT_TRUE(m.typing());
  EXPECT_EQ(m.typing()->kind, Typing::Kind::caret);
  setUpView(m, 1);
  auto caret = m.caretRect();
  ASSERT_TRUE(caret);
  EXPECT_GT(caret->left(), 101) << "right of the dot";
  QPointF mid = caret->center();
  EXPECT_GT(qAlpha(frameOf(m).pixel(int(mid.x()), int(160 - mid.y()))), 0) << "the caret shows";
  clock.advance(0.6);
  EXPECT_FALSE(m.caretOn()) << "it blinks";

  m.changeStrokes([](auto& all) { all.push_back(words("Hello", {200, 200})); });
  QPointF inWords = frame(m.strokes()[2])->center();
  m.mouseDown({inWords});
  m.mouseUp({inWords});
  EXPECT_EQ(m.strokes().size(), 3u) << "no dot on the words";
  ASSERT_TRUE(m.typing());
  EXPECT_EQ(m.typing()->kind, Typing::Kind::text);
  EXPECT_TRUE(m.caretOn());
  EXPECT_EQ(m.strokes()[m.typing()->index].text, "Hello");
}

TEST_F(CanvasTest, AColourChangeMidLineCommitsEachPartAsItsOwnStep) {
  CanvasModel m(clock);
  m.placeTool(DrawingTool::gelPen);
  m.setHasKeyboard(true);
  m.mouseDown({{0, 0}});
  m.mouseDragged({{20, 0}});
  m.continueLineInColour(Qt::red);
  EXPECT_EQ(m.strokes().size(), 1u);
  EXPECT_TRUE(m.gestureAs<InkGesture>()->continuedLine);
  m.mouseDragged({{40, 10}});
  m.mouseUp({{40, 10}});
  ASSERT_EQ(m.strokes().size(), 2u);
  EXPECT_EQ(m.strokes()[1].points.front().x, 20);
  EXPECT_EQ(m.strokes()[1].color, rgbaOf(Qt::red));
  clock.advance(0.2);
  m.undo();
  EXPECT_EQ(m.strokes().size(), 1u);
}

TEST_F(CanvasTest, AReleasedLineIsPaintedOntoACurrentCache) {
  CanvasModel m(clock);
  setUpView(m, 1);
  m.placeTool(DrawingTool::gelPen);
  m.setHasKeyboard(true);
  frameOf(m);
  ASSERT_TRUE(m.cacheIsCurrent());
  const uchar* before = m.renderCache().cache->constBits();
  m.mouseDown({{20, 80}});
  m.mouseDragged({{200, 80}});
  m.mouseUp({{200, 80}});
  ASSERT_TRUE(m.cacheIsCurrent()) << "no full render";
  EXPECT_EQ(m.renderCache().cache->constBits(), before);
  EXPECT_GT(qAlpha(m.renderCache().cache->pixel(100, 80)), 0);
}

TEST_F(CanvasTest, ALineDrawnPieceByPieceShowsAndLandsAsOneDrawnWhole) {
  struct Ink {
    const char* name;
    DrawingTool tool;
    bool panMidway;   // the view moves while the line is drawn
    bool dropMidway;  // the panel rests while it is drawn, letting go of the line's bitmap
  };
  const std::vector<Ink> inks = {
      {"pencil", DrawingTool::pencil, false, false},
      {"gel pen", DrawingTool::gelPen, false, false},
      {"highlighter", DrawingTool::highlighter, false, false},
      {"pencil, panned midway", DrawingTool::pencil, true, false},
      {"highlighter, its bitmap let go of midway", DrawingTool::highlighter, false, true}};
  for (const auto& ink : inks) {
    SCOPED_TRACE(ink.name);
    CanvasModel m(clock);
    setUpView(m);
    m.setStrokes(scene());
    m.placeOffset({30, 20});
    m.placeTool(ink.tool);
    m.setHasKeyboard(true);
    Screen screen(m);
    // The same line under way on a canvas that never showed it.
    auto whole = [&] {
      CanvasModel fresh(clock);
      setUpView(fresh);
      fresh.setStrokes(m.strokes());
      fresh.placeOffset(m.offset());
      fresh.placeTool(m.pen().tool);
      fresh.setHasKeyboard(true);
      if (const auto* ink = m.gestureAs<InkGesture>()) fresh.startGesture(InkGesture{.stroke = ink->stroke});
      return frameOf(fresh);
    };
    const QImage unpressed = screen.image;
    m.mouseDown({{20, 30}});
    // The press shows its dot, and repaints no more than around it.
    QRect pressed = screen.dirty.boundingRect();
    EXPECT_FALSE(pressed.isEmpty());
    EXPECT_LT(pressed.width() * pressed.height(), 60 * 60);
    screen.paint();
    auto aroundDot = [](const QImage& frame) { return frame.copy(QRect(20, 240, 40, 40)); };
    EXPECT_LT(mismatch(aroundDot(screen.image), aroundDot(whole())), 0.002) << "the dot";
    EXPECT_GT(mismatch(aroundDot(unpressed), aroundDot(screen.image), 8), 0) << "no dot";
    for (int k = 1; k <= 60; ++k) {
      m.mouseDragged({{20 + 3.0 * k, 30 + 40 * std::sin(k * 0.2)}});
      if (k % 7 == 0) screen.paint();
      if (k == 30 && ink.panMidway) m.setView(false, m.zoom(), m.offset() + QPointF(5, -3));
      if (k == 30 && ink.dropMidway) dropRestingBitmaps(m);
    }
    screen.paint();
    EXPECT_LT(mismatch(screen.image, whole()), 0.002);

    m.mouseUp({{200, 30}});
    screen.paint();
    ASSERT_EQ(m.strokes().size(), scene().size() + 1);
    EXPECT_LT(mismatch(screen.image, direct(m)), 0.002) << "the released line on the cache";
  }
}

// The line under way is kept on a bitmap and only its changed pixels are redrawn as it grows. After
// every point the frame must hold what drawing the whole line into a cleared picture gives, or the
// line would shimmer as it grows and jump when it lands. Our rasteriser sums a pixel's coverage in
// single precision from the corner of the pixels it covers, rounding cell by cell: drawn over
// another box, or with other pieces beside it, a sum can round the other way, one level of 255 at
// most (the whole line drawn again one point longer moves as much where nothing changed).
TEST_F(CanvasTest, ALineUnderWayIsTheWholeLineAfterEveryPoint) {
  auto wave = [](int n, double step, double bend) {
    std::vector<sheets::Point> points;
    double angle = 0.3, x = 30, y = 40;
    for (int k = 0; k < n; ++k) {
      points.push_back({x, y});
      angle += bend * std::sin(k * 0.7);
      x += step * std::cos(angle);
      y += step * std::sin(angle);
    }
    return points;
  };
  // Out along a line and back over it, a little apart, then across it.
  std::vector<sheets::Point> doubled;
  for (int k = 0; k < 25; ++k) doubled.push_back({20 + 4.0 * k, 50 + 0.2 * k});
  for (int k = 0; k < 25; ++k) doubled.push_back({116 - 4.0 * k, 53 + 0.1 * k});
  for (int k = 0; k < 12; ++k) doubled.push_back({30 + 2.0 * k, 30 + 4.0 * k});
  struct Line {
    const char* name;
    DrawingTool tool;
    double size;
    std::vector<sheets::Point> points;
    bool pressed;  // a pressure for every point, rising and falling
    double zoom;
    QPointF offset;
  };
  const std::vector<Line> lines = {
      {"pencil, thin", DrawingTool::pencil, 0.5, wave(45, 3, 0.35), false, 1, {}},
      {"pencil, wide", DrawingTool::pencil, 3, wave(45, 3, 0.35), false, 1, {}},
      {"pencil, pressed", DrawingTool::pencil, 1.4, wave(45, 3, 0.35), true, 1, {}},
      {"gel pen", DrawingTool::gelPen, 1, wave(45, 3, 0.35), false, 1, {}},
      {"gel pen, wide and pressed", DrawingTool::gelPen, 2.5, wave(40, 4, 0.25), true, 1, {}},
      {"highlighter", DrawingTool::highlighter, 1, wave(40, 3, 0.3), false, 1, {}},
      {"highlighter, thin, tight turns", DrawingTool::highlighter, 0.4, wave(40, 2, 0.9), false, 1, {}},
      {"pencil, doubling back", DrawingTool::pencil, 1, doubled, false, 1, {}},
      {"gel pen, doubling back", DrawingTool::gelPen, 1.5, doubled, false, 1, {}},
      {"pencil, zoomed and moved", DrawingTool::pencil, 1, wave(45, 3, 0.35), false, 2.3, {-17.25, 9.5}},
      {"highlighter, zoomed out and moved", DrawingTool::highlighter, 1, doubled, false, 0.6, {31.3, -4.7}},
  };
  for (const Line& l : lines) {
    SCOPED_TRACE(l.name);
    CanvasModel m(clock);
    setUpView(m);
    m.placeZoom(l.zoom);
    m.placeOffset(l.offset);
    sheets::Stroke stroke;
    stroke.tool = l.tool;
    stroke.size = l.size;
    stroke.color = {0.15, 0.3, 0.65, 1};
    stroke.key = sheets::Uuid::random();
    m.startGesture(InkGesture{.stroke = stroke});
    // The line drawn whole into a cleared picture of the view, as the canvas lays it.
    auto whole = [&](const sheets::Stroke& line) {
      QImage image(static_cast<int>(m.bounds().width() * m.scale()),
                   static_cast<int>(m.bounds().height() * m.scale()), QImage::Format_ARGB32_Premultiplied);
      image.setDevicePixelRatio(m.scale());
      image.fill(Qt::transparent);
      QPainter painter(&image);
      painter.setRenderHint(QPainter::Antialiasing);
      painter.translate(0, m.bounds().height());
      painter.scale(1, -1);
      painter.setBrushOrigin(m.offset());
      painter.translate(m.offset());
      painter.scale(m.zoom(), m.zoom());
      drawStroke(painter, line, 1);
      return image;
    };
    for (size_t k = 0; k < l.points.size(); ++k) {
      sheets::Stroke& line = m.gestureAs<InkGesture>()->stroke;
      line.points.push_back(l.points[k]);
      if (l.pressed) {
        if (!line.pressures) line.pressures.emplace();
        line.pressures->push_back(0.5 + 0.45 * std::sin(k * 0.4));
      }
      QImage shown = frameOf(m), expected = whole(line);
      if (shown == expected) continue;
      int differ = 0, worst = 0;
      for (int y = 0; y < shown.height(); ++y)
        for (int x = 0; x < shown.width(); ++x) {
          QRgb p = shown.pixel(x, y), q = expected.pixel(x, y);
          int d = std::max({std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                            std::abs(qBlue(p) - qBlue(q)), std::abs(qAlpha(p) - qAlpha(q))});
          differ += d > 0;
          worst = std::max(worst, d);
        }
      if (worst <= 1) continue;
      ADD_FAILURE() << "after point " << k << ": " << differ << " pixels differ, by up to " << worst;
      break;
    }
  }
}

// The pad copied from its kept bitmap onto a clear frame is the pad drawn there, to the pixel,
// for each look it can have, and follows a change of look.
TEST_F(CanvasTest, TheKeptPadIsThePadDrawn) {
  const look::PadStyle was = look::PadStyle::current;
  struct Look {
    const char* name;
    std::optional<look::Colour> colour;
    double shown, scale;
  };
  const Look looks[] = {{"washi, faint", std::nullopt, 0.1, 2},
                        {"red, half", look::Colour{0.8, 0.2, 0.2}, 0.5, 2},
                        {"green, solid with its clip", look::Colour{0.2, 0.7, 0.3}, 1, 2},
                        {"at one pixel a point", std::nullopt, 0.5, 1}};
  CanvasModel m(clock);
  setUpView(m);
  m.setStrokes(scene());
  for (const Look& l : looks) {
    SCOPED_TRACE(l.name);
    look::PadStyle::current.colour = l.colour;
    m.setPadShown(l.shown);
    m.setScale(l.scale);
    auto frame = [&](bool overClear) {
      QImage image(static_cast<int>(m.bounds().width() * m.scale()),
                   static_cast<int>(m.bounds().height() * m.scale()), QImage::Format_ARGB32_Premultiplied);
      image.setDevicePixelRatio(m.scale());
      image.fill(Qt::transparent);
      QPainter painter(&image);
      drawCanvas(m, painter, QRectF(QPointF(), m.bounds()), overClear);
      return image;
    };
    QImage drawn = frame(false);
    EXPECT_TRUE(frame(true) == drawn) << "made";
    EXPECT_TRUE(frame(true) == drawn) << "kept";
    dropRestingBitmaps(m);
    EXPECT_TRUE(frame(true) == drawn) << "made again after a rest";
  }
  look::PadStyle::current = was;
}

TEST_F(CanvasTest, TheModeRingFollowsItsLook) {
  CanvasModel m(clock);
  setUpView(m);
  auto ringAlone = [&] {
    QImage image(frameOf(m).size(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(m.scale());
    image.fill(Qt::transparent);
    QPainter painter(&image);
    drawModeRing(m, painter, QRectF(QPointF(), m.bounds()));
    return image;
  };
  // Each change of look after a frame shows at the next.
  for (auto step : std::vector<std::function<void()>>{
           [&] { m.placeTool(DrawingTool::pencil); }, [&] { m.setHasKeyboard(true); },
           [&] { m.setReaching(true); }, [&] { m.placeDropOver(true); },
           [&] {
             m.setBounds({200, 120});
           },
           [&] { m.setScale(1); },
           // 16 points from the edges falls between device pixels.
           [&] { m.setScale(1.3); }}) {
    frameOf(m);
    step();
    m.redrawAll();
    EXPECT_LT(mismatch(frameOf(m), ringAlone(), 8), 0.0005);
  }
}

TEST_F(CanvasTest, PuttingDownEndingTypingAndTheArraysObservers) {
  CanvasModel m(clock);
  sheets::Stroke note = words("", {0, 100});
  note.note = sheets::StickyNote{};
  m.setStrokes({words(" \n ", {0, 0}), note, words("a", {0, 50})});
  for (size_t i : {2u, 1u, 0u}) {
    m.setTyping(Typing::inText(i, 0, 0));
    m.endTyping();
  }
  ASSERT_EQ(m.strokes().size(), 2u) << "only the blank words go";
  EXPECT_TRUE(m.strokes()[0].note);

  m.changeStrokes([](auto&) {});
  m.drawnBox(Item::stroke(0));
  m.sortByDepth();  // fills in depths alone
  EXPECT_EQ(m.strokeBoxes().size(), 2u);
  m.changeStrokes([](auto&) {});
  EXPECT_TRUE(m.strokeBoxes().empty());

  m.startGesture(LassoGesture{.points = {{1, 1}}});
  m.setSelectedStrokes({0, 7});
  m.putDown();
  EXPECT_FALSE(m.gestureIs<LassoGesture>());
  m.startGesture(MoveGesture{.offset = {3, 4}});
  m.putDown();
  EXPECT_TRUE(m.moveOffset().isNull());
  EXPECT_FALSE(m.hasSelection());
}

TEST_F(CanvasTest, DepthsKeysAndRaising) {
  CanvasModel m(clock);
  sheets::SheetImage picture;
  picture.id = sheets::Uuid::random();
  picture.frame = {0, 0, 10, 10};
  sheets::Stroke keyless = line({{0, 0}, {1, 1}}, 0);
  keyless.z.reset();
  keyless.key.reset();
  m.setStrokes({keyless});
  m.setImages({picture});
  auto order = m.sortByDepth();
  ASSERT_EQ(order.size(), 2u);
  EXPECT_TRUE(order[0].isImage());
  EXPECT_EQ(m.strokes()[0].z, 1);
  sheets::Uuid id = m.thingID(Item::stroke(0));
  EXPECT_EQ(m.thingID(Item::stroke(0)), id);

  m.changeStrokes([&](auto& all) { all[0].key = picture.id; });
  EXPECT_EQ(m.itemFor(picture.id), Item::stroke(0));

  std::vector<sheets::Stroke> many;
  for (double z : {2.0, 9.0, 5.0}) many.push_back(line({{0, 0}, {1, 1}}, z));
  m.setStrokes(many);
  m.setImages({});
  m.raiseToTop({0, 2}, {});
  EXPECT_EQ(m.strokes()[0].z, 10);
  EXPECT_EQ(m.strokes()[2].z, 11);
  EXPECT_TRUE(m.isDirty());

  // The order asked for before a change is not the one given after it.
  using Order = std::vector<Item>;
  EXPECT_EQ(m.sortByDepth(), (Order{Item::stroke(1), Item::stroke(0), Item::stroke(2)}));
  m.changeStrokes([](auto& all) { all[2].z = 1; });
  EXPECT_EQ(m.sortByDepth(), (Order{Item::stroke(2), Item::stroke(1), Item::stroke(0)}));
  picture.z = 20;
  m.changeImages([&](auto& all) { all.push_back(picture); });
  EXPECT_EQ(m.sortByDepth().back(), Item::image(0));
  m.changeImages([](auto& all) { all[0].z = 0; });
  EXPECT_EQ(m.sortByDepth().front(), Item::image(0));
  m.setStrokes({});
  EXPECT_EQ(m.sortByDepth(), Order{Item::image(0)});
}

TEST_F(CanvasTest, TheMovieMarkOpensOnlyAKeptFile) {
  struct Opener : platform::FileOpener {
    std::vector<std::string> opened;
    bool open(const std::string& path) override {
      opened.push_back(path);
      return true;
    }
  } opener;
  QTemporaryDir folder;
  sheets::Pictures::setWorkingFolder(folder.path().toStdString());
  QDir(folder.path()).mkpath("files/A");
  QFile kept(folder.path() + "/files/A/clip.mp4");
  ASSERT_TRUE(kept.open(QIODevice::WriteOnly));
  kept.write("x");
  kept.close();
  CanvasModel m(clock);
  m.setFileOpener(&opener);
  m.setHasKeyboard(true);
  m.placeTool(DrawingTool::pencil);
  for (std::string file : {"A/clip.mp4", "../../outside.mp4"}) {
    sheets::SheetImage movie;
    movie.id = sheets::Uuid::random();
    movie.frame = {0, 0, 200, 100};
    movie.file = file;
    m.setImages({movie});
    m.mouseDown({{100, 50}});
    m.mouseUp({{100, 50}});
    EXPECT_TRUE(m.strokes().empty()) << file << ": the press opens, it draws no dot";
  }
  ASSERT_EQ(opener.opened.size(), 1u);
  EXPECT_EQ(opener.opened[0], (folder.path() + "/files/A/clip.mp4").toStdString());
  sheets::Pictures::setWorkingFolder("");
}

TEST_F(CanvasTest, APointerDragOnTheWidgetDrawsAPencilLineInSheetCoordinates) {
  CanvasView view(clock);
  view.resize(300, 200);
  view.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
  view.model.placeTool(DrawingTool::pencil);
  view.model.setHasKeyboard(true);
  QTest::mousePress(&view, Qt::LeftButton, {}, QPoint(50, 150));
  for (int x = 60; x <= 150; x += 10) {
    QMouseEvent move(QEvent::MouseMove, QPointF(x, 120), view.mapToGlobal(QPointF(x, 120)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&view, &move);
  }
  QTest::mouseRelease(&view, Qt::LeftButton, {}, QPoint(150, 120));
  ASSERT_EQ(view.model.strokes().size(), 1u);
  const auto& points = view.model.strokes()[0].points;
  ASSERT_GE(points.size(), 2u);
  EXPECT_EQ(points.front().x, 50);
  EXPECT_EQ(points.front().y, 50);  // 200 − 150: y grows upwards
  EXPECT_EQ(points.back().y, 80);
  EXPECT_EQ(view.model.strokes()[0].tool, DrawingTool::pencil);
}

// Clicks count by when they happened: two clicks a second apart that a busy application gets to
// one right after the other are no double click, and open nothing.
TEST_F(CanvasTest, PressesMakeADoubleClickByTheirOwnTimes) {
  CanvasView view(clock);
  view.resize(300, 200);
  view.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
  view.model.placeTool(DrawingTool::lasso);
  view.model.setHasKeyboard(true);
  sheets::Stroke words;
  words.text = "words";
  words.points = {{40, 100}};
  view.model.setStrokes({words});
  QRectF hits;
  for (int x = 0; x < 300; x += 2)
    for (int y = 0; y < 200; y += 2)
      if (view.model.typedWordsAt(QPointF(x, y))) hits |= QRectF(x, y, 1, 1);
  ASSERT_FALSE(hits.isEmpty());
  QPointF at(hits.center().x(), view.height() - hits.center().y());
  auto click = [&](QEvent::Type press, ulong time) {
    QMouseEvent down(press, at, view.mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    down.setTimestamp(time);
    QApplication::sendEvent(&view, &down);
    QMouseEvent up(QEvent::MouseButtonRelease, at, view.mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                   Qt::NoModifier);
    up.setTimestamp(time + 50);
    QApplication::sendEvent(&view, &up);
  };
  click(QEvent::MouseButtonPress, 10000);
  click(QEvent::MouseButtonPress, 11000);
  EXPECT_FALSE(view.model.typing().has_value()) << "two clicks a second apart opened the words";
  click(QEvent::MouseButtonDblClick, 11150);
  EXPECT_TRUE(view.model.typing().has_value()) << "a double click opens the words";
}

// The widget on the offscreen screen, drawn on as the app draws: the model's press, moves and
// release, each followed by the event loop's turn, on the fake clock.
class PacedViewTest : public CanvasTest {
 protected:
  void SetUp() override {
    view.model.placeTool(DrawingTool::pencil);
    view.model.setHasKeyboard(true);
    view.resize(300, 200);
    // Each paint starts from the backdrop: the offscreen window's store is not cleared between
    // paints, and see-through pixels would gather paint after paint.
    QImage paper(300, 200, QImage::Format_ARGB32_Premultiplied);
    paper.fill(Qt::white);
    view.setBackdrop(paper);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    view.installEventFilter(&paints);
    settle();
  }
  void settle() { QCoreApplication::processEvents(); }
  Pointer at(QPointF p) { return {p, false, false, false, 1, clock.now()}; }
  // What the window shows: its backing store, kept between paints.
  QImage onScreen() {
    return view.screen()->grabWindow(view.winId()).toImage().convertToFormat(QImage::Format_RGB32);
  }
  // The window with the whole view painted afresh.
  QImage fresh() {
    view.repaint();
    return onScreen();
  }
  int pixelsOff(const QImage& a, const QImage& b) {
    return static_cast<int>(std::lround(mismatch(a, b, 0) * a.width() * a.height()));
  }

  struct Paints : QObject {
    int count = 0;
    bool eventFilter(QObject*, QEvent* e) override {
      if (e->type() == QEvent::Paint) ++count;
      return false;
    }
  } paints;
  CanvasView view{clock};
};

TEST_F(PacedViewTest, MovesPaintAtTheScreensPaceHoweverOftenThePointerReports) {
  // 0.24 s of moves along the view; the offscreen screen shows 60 frames a second, 14 in that
  // time, and a pointer slower than the screen has each of its moves shown.
  struct Case {
    double step;  // seconds between moves
    int moves;
    int frames;  // paints after the press's own
  };
  for (auto [step, moves, frames] :
       {Case{0.001, 240, 14}, {0.004, 60, 14}, {0.008, 30, 14}, {0.020, 12, 12}}) {
    clock.advance(1);
    view.model.mouseDown(at({20, 100}));
    settle();
    const int before = paints.count;
    for (int i = 1; i <= moves; ++i) {
      clock.advance(step);
      view.model.mouseDragged(at({20 + 260.0 * i / moves, 100 + 10 * std::sin(i / 7.0)}));
      settle();
    }
    EXPECT_NEAR(paints.count - before, frames, 1) << "a move every " << step << " s";
    view.model.mouseUp(at({280, 100}));
    settle();
  }
}

TEST_F(PacedViewTest, AChangeAfterARestOrOutsideADragPaintsAtOnce) {
  int n = paints.count;
  view.model.mouseDown(at({50, 100}));
  settle();
  EXPECT_EQ(paints.count, ++n) << "the press";
  clock.advance(0.1);
  view.model.mouseDragged(at({60, 100}));
  settle();
  EXPECT_EQ(paints.count, ++n) << "the first move after a rest";
  clock.advance(0.002);
  view.model.mouseDragged(at({70, 100}));
  settle();
  EXPECT_EQ(paints.count, n) << "a move just after a frame waits for the next";
  view.model.mouseUp(at({70, 100}));
  settle();
  EXPECT_EQ(paints.count, ++n) << "the release";
  clock.advance(0.002);
  view.model.display();
  settle();
  EXPECT_EQ(paints.count, ++n) << "a change that is no drag's, just after a frame";
}

TEST_F(PacedViewTest, EverythingAFrameGatheredIsOnScreenByTheNextFrameAndAtTheRelease) {
  // Moves a millisecond apart along a zigzag: a frame gathers a dozen tails of the line.
  view.model.mouseDown(at({30, 60}));
  settle();
  QPointF p(30, 60);
  auto drag = [&](int moves) {
    for (int i = 0; i < moves; ++i) {
      clock.advance(0.001);
      p += QPointF(4, i % 2 ? 6 : -6);
      view.model.mouseDragged(at(p));
      settle();
    }
  };
  drag(12);
  const QImage held = onScreen();
  clock.advance(1.0 / 60);
  settle();
  const QImage framed = onScreen();
  const QImage whole = fresh();
  EXPECT_GT(pixelsOff(held, whole), 20) << "the moves wait for their frame";
  EXPECT_EQ(pixelsOff(framed, whole), 0) << "every tail and the line's end show with the frame";

  drag(8);
  view.model.mouseUp(at(p));
  settle();
  ASSERT_EQ(view.model.strokes().size(), 1u);
  const QImage released = onScreen();
  EXPECT_EQ(pixelsOff(released, fresh()), 0) << "the release shows at once";
}

}  // namespace canvas_test
}  // namespace canvas

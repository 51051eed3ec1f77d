#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QThread>
#include <QThreadPool>
#include <random>

#include "app/canvas/CanvasModel.h"
#include "app/canvas/CanvasRender.h"
#include "app/canvas/CanvasRender_added.h"
#include "app/paint/Primitives.h"
#include "app/platform/Fakes.h"
#include "app/tests/qt_support.h"
#include "core/doc/new_document.h"
#include "core/doc/sheet_json_cache.h"
#include "service/sheet_document.h"

namespace canvas {
namespace canvas_added_test {

using sheets::DrawingTool;

// Lines of every ink kind strewn over the view and past its edges, crowded so that most meet
// others that another thread may draw.
std::vector<sheets::Stroke> strewnInk(int count) {
  std::mt19937 random(5);
  auto uniform = [&random](double low, double high) {
    return std::uniform_real_distribution<>(low, high)(random);
  };
  const DrawingTool tools[] = {DrawingTool::pencil, DrawingTool::gelPen, DrawingTool::highlighter};
  std::vector<sheets::Stroke> lines;
  for (int i = 0; i < count; ++i) {
    sheets::Stroke s;
    s.tool = tools[i % 3];
    s.color = {uniform(0, 1), uniform(0, 1), uniform(0, 1), 1};
    s.size = uniform(0.5, 3);
    s.key = sheets::Uuid::random();
    s.z = i;
    double x = uniform(-40, 300), y = uniform(-40, 220);
    for (int k = 0; k < 12; ++k) s.points.push_back({x + 4 * k, y + uniform(-30, 30)});
    if (i % 4 == 0) s.pressures = std::vector<double>(s.points.size(), uniform(0.3, 1.6));
    lines.push_back(std::move(s));
  }
  return lines;
}

// How the canvas shows the sheet: its zoom, its offset and the screen's pixels a point.
struct View {
  double zoom = 1.5;
  QPointF offset{-17.25, 9.5};
  double scale = 2;
};

struct AddedFixture {
  platform::FakeClock clock;
  CanvasModel model{clock};

  explicit AddedFixture(std::vector<sheets::Stroke> strokes, std::vector<sheets::SheetImage> images = {},
                        View view = {}) {
    apptest::ensureApp();
    model.setBounds({260, 180});
    model.setScale(view.scale);
    model.placeZoom(view.zoom);
    model.placeOffset(view.offset);
    model.setStrokes(std::move(strokes));
    model.setImages(std::move(images));
    model.renderCache().cache = makeCacheBitmap(model);
    model.renderCache().cache->fill(Qt::transparent);
  }

  std::vector<Item> everything() const {
    std::vector<Item> items;
    for (size_t i = 0; i < model.strokes().size(); ++i) items.push_back(Item::stroke(i));
    for (size_t i = 0; i < model.images().size(); ++i) items.push_back(Item::image(i));
    return items;
  }

  // The same things drawn one after another onto one bitmap, bottom first.
  QImage oneByOne() {
    QImage expected = *makeCacheBitmap(model);
    expected.fill(Qt::transparent);
    std::vector<Item> items = model.sortByDepth();
    paintOnCache(model, expected, [&](QPainter& painter) {
      drawOnOneThread(painter, [&] {
        for (const Item& item : items) drawThing(model, painter, item);
      });
    });
    return expected;
  }
};

int differingPixels(const QImage& a, const QImage& b) {
  int differing = 0;
  for (int y = 0; y < b.height(); ++y)
    for (int x = 0; x < b.width(); ++x) differing += a.pixel(x, y) != b.pixel(x, y);
  return differing;
}

}  // namespace canvas_added_test

using namespace canvas_added_test;

TEST(CanvasAddedTest, InkSharedOutOverThreadsLooksAsDrawnOneByOne) {
  // Lines that meet, pressed ones with their wide layers among them, keep their order whatever
  // thread draws them, and the grain keeps its phase at fractional offsets and odd pixel ratios.
  const View views[] = {
      {},
      {1, {0, 0}, 1},
      {0.7, {3.3, -11.1}, 3},
      {2.25, {-101.6, 47.3}, 2},
  };
  for (const View& view : views) {
    SCOPED_TRACE(testing::Message() << "zoom " << view.zoom << ", ratio " << view.scale);
    AddedFixture f(strewnInk(240), {}, view);
    paintAddedOnCache(f.model, f.everything());
    QImage expected = f.oneByOne();
    ASSERT_EQ(f.model.renderCache().cache->size(), expected.size());
    EXPECT_EQ(differingPixels(*f.model.renderCache().cache, expected), 0);
  }
}

TEST(CanvasAddedTest, ALineFromFarAwayKeepsItsOrderAmongTheLinesItCrosses) {
  // Its box runs past whole pixel numbers; cut to the view, it still meets the lines it crosses.
  std::vector<sheets::Stroke> lines = strewnInk(120);
  sheets::Stroke far;
  far.tool = DrawingTool::pencil;
  far.size = 3;
  far.color = {0.1, 0.2, 0.9, 1};
  far.key = sheets::Uuid::random();
  far.z = 60;
  far.points = {{-1e12, 80}, {130, 95}, {1e12, 80}};
  lines.insert(lines.begin() + 60, far);
  for (size_t i = 0; i < lines.size(); ++i) lines[i].z = static_cast<double>(i);
  AddedFixture f(lines);
  paintAddedOnCache(f.model, f.everything());
  EXPECT_EQ(differingPixels(*f.model.renderCache().cache, f.oneByOne()), 0);
}

TEST(CanvasAddedTest, APoolHeldElsewhereLeavesTheLinesToTheCallingThread) {
  // Every thread of the pool is busy a while, as with another part's long work: the lines are
  // drawn here, and the helpers that start late join in without drawing any line twice.
  AddedFixture f(strewnInk(120));
  QThreadPool* pool = QThreadPool::globalInstance();
  for (int t = 0; t < pool->maxThreadCount(); ++t) pool->start([] { QThread::msleep(150); });
  paintAddedOnCache(f.model, f.everything());
  pool->waitForDone();
  EXPECT_EQ(differingPixels(*f.model.renderCache().cache, f.oneByOne()), 0);
}

TEST(CanvasAddedTest, AddedThingsKeepTheirDepthsAmongThemselves) {
  // A picture pasted above a line covers it, though pictures are listed apart from lines.
  sheets::Stroke line;
  line.tool = DrawingTool::pencil;
  line.size = 4;
  line.color = {0, 0, 1, 1};
  line.key = sheets::Uuid::random();
  line.z = 0;
  line.points = {{20, 90}, {200, 90}};
  sheets::SheetImage picture;
  picture.id = sheets::Uuid::random();
  picture.frame = {80, 60, 60, 60};
  picture.z = 1;
  AddedFixture f({line}, {picture});
  paintAddedOnCache(f.model, f.everything());
  QImage expected = f.oneByOne();
  QPoint onBoth = (QPointF(110, 90) * 1.5 + f.model.offset()).toPoint() * 2;
  onBoth.setY(f.model.renderCache().cache->height() - onBoth.y());
  EXPECT_EQ(f.model.renderCache().cache->pixel(onBoth), expected.pixel(onBoth));
  EXPECT_LT(
      qBlue(f.model.renderCache().cache->pixel(onBoth)) - qRed(f.model.renderCache().cache->pixel(onBoth)),
      40)
      << "the line shows through the picture";
  EXPECT_TRUE(*f.model.renderCache().cache == expected);
}

// A fixture whose cache shows its sheet as the screen last did, ready for a paste.
struct PasteFixture : AddedFixture {
  PasteFixture() : AddedFixture(strewnInk(40)) {
    model.placeTool(DrawingTool::pencil);
    model.edits().commit();
    model.renderCache().cache = oneByOne();
    model.renderCache().cacheZoom = model.zoom();
    model.renderCache().cacheOffset = model.offset();
  }
  void paste(const sheets::Clipping& clipping) {
    model.pasteClipping(QByteArray::fromStdString(*clipping.jsonData()), QPointF(98, 53), false);
  }
};

TEST(CanvasAddedTest, APasteDrawnWhileTheDocumentTakesItInLooksAsDrawnOneByOne) {
  // The pasted ink is drawn onto the current cache, placed as the document will place it, while
  // the document takes the paste in; the answer keeps that drawing, which is the answered lines
  // drawn. Points far apart in size do not come back from being made relative to the first, so
  // the document keeps them as they are. Enough lines that the document takes them in on a
  // thread of its own, and fewer.
  std::vector<sheets::Stroke> farApart = strewnInk(200);
  for (size_t i = 0; i < farApart.size(); ++i)
    farApart[i].points.change(1 + i % 5, [&](auto& p) { p.x = i % 2 ? 0.1 : 3e-9; });
  farApart[0].points.set(0, {-0.0, -0.0});
  const struct {
    const char* name;
    std::vector<sheets::Stroke> lines;
  } cases[] = {{"many", strewnInk(300)}, {"far apart in size", farApart}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PasteFixture f;
    const QImage before = *f.model.renderCache().cache;
    sheets::Clipping clipping;
    clipping.strokes = c.lines;
    f.paste(clipping);
    ASSERT_EQ(f.model.strokes().size(), 40 + c.lines.size());
    ASSERT_TRUE(f.model.cacheIsCurrent()) << "the ink drawn while the document worked is kept";
    AddedFixture answered(f.model.strokes());
    answered.model.renderCache().cache = before;
    std::vector<Item> pasted;
    for (size_t i = 40; i < answered.model.strokes().size(); ++i) pasted.push_back(Item::stroke(i));
    paintAddedOnCache(answered.model, pasted);
    EXPECT_EQ(differingPixels(*f.model.renderCache().cache, *answered.model.renderCache().cache), 0);
    if (c.name == std::string("many"))
      EXPECT_EQ(differingPixels(*f.model.renderCache().cache, f.oneByOne()), 0);
  }
}

TEST(CanvasAddedTest, InkDrawnAheadOfAnAnswerThatFailsOrDiffersIsDrawnOver) {
  // The canvas ends as if it had waited for the answer: a failed paste leaves the sheet as it was,
  // an answer that differs from the canvas's reading of the clip is taken as answered, and in
  // both cases the cache holding the ink drawn ahead goes.
  for (bool fails : {true, false}) {
    SCOPED_TRACE(fails ? "fails" : "differs");
    PasteFixture f;
    std::shared_ptr<service::LiveSlot> slot;
    if (fails) {
      // The same sheet in a document whose engine refuses every edit: too few lines for the
      // document to answer before writing them.
      core::doc::SheetJsonCache read;
      ASSERT_TRUE(read.read(*f.model.edits().document()->sheet_json()));
      auto live = core::doc::new_document(read.sheet());
      ASSERT_TRUE(live);
      slot = std::make_shared<service::LiveSlot>(std::move(*live));
      f.model.edits().setDocument(std::make_shared<service::SheetDocument>(slot));
      ASSERT_TRUE(slot->live.doc.detach());
    }
    sheets::Clipping clipping;
    clipping.strokes = strewnInk(200);
    // The document keeps no font size on plain ink; the canvas reads it from the clip.
    if (!fails) clipping.strokes[7].fontSize = 30;
    f.paste(clipping);
    EXPECT_FALSE(f.model.cacheIsCurrent());
    if (fails) {
      EXPECT_EQ(f.model.strokes().size(), 40u);
      auto stored = sheets::readSheet(*f.model.edits().document());
      ASSERT_TRUE(stored);
      EXPECT_EQ(stored->strokes.size(), 40u);
    } else {
      ASSERT_EQ(f.model.strokes().size(), 240u);
      for (const sheets::Stroke& line : f.model.strokes()) EXPECT_FALSE(line.fontSize);
    }
  }
}

}  // namespace canvas

#include <gtest/gtest.h>

#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QTemporaryDir>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <random>

#include "app/paint/Primitives.h"
#include "app/platform/Fakes.h"
#include "app/sheetdrawing/CardArt.h"
#include "app/sheetdrawing/DrawnLayers.h"
#include "app/sheetdrawing/SheetPreview.h"
#include "app/sheetdrawing/StickerArt.h"
#include "app/sheetdrawing/StickerLibrary.h"
#include "app/sheetdrawing/StrokeDrawing.h"
#include "app/sheets/Layers.h"
#include "app/sheets/SheetPictures.h"
#include "app/storedsettings/Defaults.h"
#include "app/tests/image_difference.h"
#include "app/tests/qt_support.h"
#include "app/tests/sticker_fixture.h"

namespace drawn_layers_test {

using sheets::DrawingTool;
using sheets::Stroke;

// How a frame is set up: the device's pixel ratio, the view's zoom and offset, and the pattern
// phase at that offset, as the canvas sets them.
struct View {
  double ratio = 1, zoom = 1;
  QPointF offset;
  double stripes = 0;  // where the ground's first stripe starts
};

// A 240 × 160 point frame on a ground of stripes, so a multiplying ink shows what it lies on.
// `direct` clips the painter to the whole frame, which keeps every drawing off the kept layers.
QImage frame(const View& view, bool direct, const std::function<void(QPainter&)>& draw) {
  QImage image(int(240 * view.ratio), int(160 * view.ratio), QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(view.ratio);
  image.fill(QColor(250, 245, 230));
  QPainter p(&image);
  for (int x = 0; x < 240; x += 30) p.fillRect(QRectF(x + view.stripes, 0, 15, 160), QColor(120, 180, 230));
  p.setRenderHint(QPainter::Antialiasing);
  if (direct) p.setClipRect(QRectF(0, 0, 240, 160));
  p.translate(0, 160);
  p.scale(1, -1);
  p.setBrushOrigin(view.offset);
  p.translate(view.offset);
  p.scale(view.zoom, view.zoom);
  draw(p);
  p.end();
  return image;
}

Stroke ink(DrawingTool tool, std::vector<sheets::Point> points) {
  Stroke s;
  s.tool = tool;
  s.color = {0.7, 0.2, 0.1, 1};
  s.size = 1.5;
  s.points = std::move(points);
  return s;
}

}  // namespace drawn_layers_test

using namespace drawn_layers_test;

// Each kind of ink copied from its kept layer looks as drawn afresh, at any ratio, zoom and
// sub-pixel offset (the pencil's grain lines up with the pattern phase), and on the second
// frame, which copies, as on the first, which paints the layer.
TEST(DrawnLayers, InkFromItsLayerLooksAsDrawn) {
  apptest::ensureApp();
  std::vector<sheets::Point> wave;
  for (int i = 0; i < 40; ++i) wave.push_back({20 + 5.0 * i, 80 + 30 * std::sin(i * 0.3)});
  Stroke pressed = ink(DrawingTool::gelPen, wave);
  pressed.pressures = std::vector<double>(wave.size());
  for (size_t i = 0; i < wave.size(); ++i) (*pressed.pressures)[i] = 0.4 + 0.03 * double(i);
  Stroke hatched = ink(DrawingTool::pencil, {{60, 40}, {180, 40}, {180, 120}, {60, 120}, {60, 40}});
  hatched.fill = sheets::ShapeFill::hatch;
  struct Case {
    const char* name;
    Stroke stroke;
    View view;
  } cases[] = {
      {"pencil", ink(DrawingTool::pencil, wave), {}},
      {"pencil at 2x, zoomed, sub-pixel offset", ink(DrawingTool::pencil, wave), {2, 0.8, {13.37, 7.61}}},
      {"gel pen with pressure", pressed, {2, 1, {0.5, 0.25}}},
      {"highlighter multiplies what it lies on", ink(DrawingTool::highlighter, wave), {1, 1.2, {-9.3, 3.7}}},
      {"hatched shape", hatched, {1.5, 1, {2.2, 1.1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    canvas::dropKeptLayers();
    QImage direct = frame(c.view, true, [&](QPainter& p) { canvas::drawStroke(p, c.stroke, 1); });
    for (int round = 0; round < 2; ++round) {
      QImage kept = frame(c.view, false, [&](QPainter& p) { canvas::drawInk(p, {&c.stroke}, 1); });
      EXPECT_LE(largestDifference(direct, kept), 3) << "round " << round;
    }
    EXPECT_GT(canvas::keptLayerBytes(), 0u);
  }
}

// An edited line is drawn as it now is, never from the layer of what it was.
TEST(DrawnLayers, AnEditedLineIsDrawnAfresh) {
  apptest::ensureApp();
  canvas::dropKeptLayers();
  Stroke line = ink(DrawingTool::gelPen, {{20, 20}, {120, 90}, {220, 40}});
  auto kept = [&] { return frame({}, false, [&](QPainter& p) { canvas::drawInk(p, {&line}, 1); }); };
  auto direct = [&] { return frame({}, true, [&](QPainter& p) { canvas::drawStroke(p, line, 1); }); };
  QImage before = kept();
  struct Edit {
    const char* name;
    std::function<void(Stroke&)> change;
  } edits[] = {
      {"colour", [](Stroke& s) { s.color.b = 0.9; }},
      {"a point moved", [](Stroke& s) { s.points.change(1, [&](auto& p) { p.y = 60; }); }},
      {"size", [](Stroke& s) { s.size = 3; }},
      {"pressure added",
       [](Stroke& s) {
         s.pressures = std::vector<double>{0.3, 1.2, 0.5};
       }},
  };
  for (const Edit& edit : edits) {
    SCOPED_TRACE(edit.name);
    edit.change(line);
    QImage after = kept();
    EXPECT_GT(largestDifference(before, after), 40);
    EXPECT_LE(largestDifference(direct(), after), 3);
    before = after;
  }
}

class StickerLayers : public ::testing::Test {
 protected:
  void SetUp() override {
    apptest::ensureApp();
    defaults = std::make_unique<shell::Defaults>(dir.path().toStdString() + "/defaults.json");
    // A picture with a transparent corner and a gradient, so turning and scaling show.
    QImage picture(120, 80, QImage::Format_ARGB32);
    picture.fill(Qt::transparent);
    {
      QPainter p(&picture);
      QLinearGradient g(0, 0, 120, 80);
      g.setColorAt(0, Qt::red);
      g.setColorAt(1, Qt::blue);
      p.setBrush(g);
      p.setPen(Qt::NoPen);
      p.drawEllipse(QRectF(0, 0, 120, 80));
    }
    QByteArray png = apptest::pngOf(picture);
    id = canvas::stickerHash(png.toStdString());
    library = apptest::stickerLibraryOf(dir.path().toStdString(), *defaults, trash, png.toStdString());
  }
  QTemporaryDir dir;
  std::unique_ptr<shell::Defaults> defaults;
  platform::FakeTrash trash;
  std::unique_ptr<canvas::StickerLibrary> library;
  std::string id;
};

// A sticker copied from its layer looks as drawn afresh: turned, scaled, faded, with and without
// its shadow, and a changed sticker is drawn as it now is.
TEST_F(StickerLayers, StickersFromTheirLayersLookAsDrawn) {
  struct Case {
    const char* name;
    double size, angle, alpha;
    bool shadow;
    View view;
  } cases[] = {
      {"plain", 1, 0, 1, true, {}},
      {"turned and large at 2x", 1.5, 0.7, 1, true, {2, 1, {0.3, 0.6}}},
      {"faded without shadow", 0.6, -2.1, 0.5, false, {1, 1.3, {5.5, -3.25}}},
      {"faded with shadow", 0.8, 3.0, 0.4, true, {1.5, 0.9, {1.1, 2.2}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    canvas::dropKeptLayers();
    Stroke sticker;
    sticker.tool = DrawingTool::sticker;
    sticker.sticker = id;
    sticker.points = {{120, 80}};
    sticker.size = c.size;
    sticker.angle = c.angle;
    auto draw = [&](QPainter& p) { canvas::StickerArt::draw(p, sticker, c.shadow, c.alpha, *library); };
    QImage direct = frame(c.view, true, draw);
    for (int round = 0; round < 2; ++round)
      EXPECT_LE(largestDifference(direct, frame(c.view, false, draw)), 3) << "round " << round;
    sticker.angle = c.angle + 0.5;
    EXPECT_LE(largestDifference(frame(c.view, true, draw), frame(c.view, false, draw)), 3) << "turned";
  }
}

// A sticker a sheet file gives any size or place, however far past a screen, draws (or is left
// out) without a number its pixels can't hold.
TEST_F(StickerLayers, AStickerOfAnySizeOrPlaceDraws) {
  for (double size : {0.0, 1e-300, 1e300})
    for (double at : {0.0, 1e300, -1e300}) {
      SCOPED_TRACE(std::to_string(size) + " at " + std::to_string(at));
      Stroke sticker;
      sticker.tool = DrawingTool::sticker;
      sticker.sticker = id;
      sticker.points = {{at, at}};
      sticker.size = size;
      for (bool direct : {true, false})
        frame({2, 1, {}}, direct,
              [&](QPainter& p) { canvas::StickerArt::draw(p, sticker, true, 1, *library); });
    }
}

// A card copied from its layer looks as drawn afresh, and a card whose words change is drawn anew.
TEST(DrawnLayers, CardsFromTheirLayersLookAsDrawn) {
  apptest::ensureApp();
  canvas::dropKeptLayers();
  using Kind = sheets::Card::Kind;
  using Size = sheets::Card::Size;
  struct Case {
    Kind kind;
    Size size;
    View view;
  } cases[] = {
      {Kind::article, Size::card, {}},
      {Kind::quote, Size::large, {2, 0.7, {3.3, 1.7}}},
      {Kind::repo, Size::chip, {1.5, 1, {0.5, 0.5}}},
  };
  for (const Case& c : cases) {
    sheets::Card card;
    card.kind = c.kind;
    card.size = c.size;
    card.title = "A card of some length";
    card.site = "example.org";
    card.summary = "Words below the title, enough for a second line of them.";
    auto draw = [&](QPainter& p) { cards::CardArt::draw(p, card, QRectF(20, 10, 200, 140)); };
    QImage first = frame(c.view, false, draw);
    EXPECT_LE(largestDifference(frame(c.view, true, draw), first), 3);
    EXPECT_LE(largestDifference(frame(c.view, false, draw), first), 3);
    card.title = "Another title";
    EXPECT_GT(largestDifference(frame(c.view, false, draw), first), 40);
    EXPECT_LE(largestDifference(frame(c.view, true, draw), frame(c.view, false, draw)), 3);
  }
}

// Notes, words' outlines and pictures copied from their layers look as drawn afresh, on the frame
// that paints the layer and the one that copies it, and an edited one is drawn as it now is.
TEST(DrawnLayers, PlacedThingsFromTheirLayersLookAsDrawn) {
  apptest::ensureApp();
  QTemporaryDir dir;
  sheets::Pictures::setWorkingFolder(dir.path().toStdString());
  QImage photo(64, 48, QImage::Format_RGB32);
  photo.fill(QColor(200, 60, 40));
  QByteArray png = apptest::pngOf(photo);
  sheets::SheetImage picture, missing;
  picture.id = sheets::Uuid::random();
  picture.frame = {40, 30, 120, 90};
  ASSERT_TRUE(sheets::Pictures::savePicture(png, picture.id));
  missing.id = sheets::Uuid::random();
  missing.frame = {30, 20, 150, 110};

  Stroke note = ink(DrawingTool::gelPen, {{40, 140}});
  note.text = "A turned note";
  note.note = sheets::StickyNote{{1, 0.9, 0.55, 1}, {150, 110}, true};
  note.angle = 0.08;
  Stroke formatted = note;
  formatted.text = "# Plan\n- first **thing**\n- second";
  formatted.angle = -0.05;

  // Light words get a dark outline, which is kept; their letters are drawn afresh.
  Stroke outlined = ink(DrawingTool::gelPen, {{30, 110}});
  outlined.text = "light, outlined";
  outlined.color = {0.95, 0.95, 0.6, 1};

  struct Case {
    const char* name;
    std::optional<Stroke> stroke;
    std::optional<sheets::SheetImage> image;
    std::function<void(Stroke&, sheets::SheetImage&)> edit;
    View view;
  } cases[] = {
      {"turned note", note, {}, [](Stroke& s, auto&) { s.note->paper.b = 0.95; }, {2, 0.8, {-4.1, 2.6}}},
      {"formatted note", formatted, {}, [](Stroke& s, auto&) { s.angle = 0.1; }, {}},
      {"note's words", note, {}, [](Stroke& s, auto&) { s.text = "Other words"; }, {1.5, 1, {0.5, 0.25}}},
      {"outlined words",
       outlined,
       {},
       [](Stroke& s, auto&) { s.text = "other words"; },
       {2, 0.9, {3.3, 1.7}}},
      {"picture", {}, picture, [](auto&, sheets::SheetImage& i) { i.frame.x = 60; }, {2, 0.7, {2.2, 1.1}}},
      {"missing picture", {}, missing, [](auto&, sheets::SheetImage& i) { i.frame.w = 100; }, {}},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    canvas::dropKeptLayers();
    sheets::Sheet sheet = sheets::Sheet::make();
    if (c.stroke) sheet.strokes.push_back(*c.stroke);
    if (c.image) sheet.images.push_back(*c.image);
    auto draw = [&](QPainter& p) { canvas::drawSheetThings(p, sheet, 1, 1, 1); };
    QImage first = frame(c.view, false, draw);
    EXPECT_GT(canvas::keptLayerBytes(), 0u);
    EXPECT_LE(largestDifference(frame(c.view, true, draw), first), 3);
    EXPECT_LE(largestDifference(frame(c.view, false, draw), first), 3);
    Stroke noStroke;
    sheets::SheetImage noImage;
    c.edit(sheet.strokes.empty() ? noStroke : sheet.strokes[0],
           sheet.images.empty() ? noImage : sheet.images[0]);
    QImage edited = frame(c.view, false, draw);
    EXPECT_GT(largestDifference(edited, first), 40);
    EXPECT_LE(largestDifference(frame(c.view, true, draw), edited), 3);
  }
  sheets::Pictures::setWorkingFolder("");
}

// A kept layer is laid with the store's own blends, eight pixels at a time where it can: they
// give exactly the pixels Qt's drawImage gives, over and multiplying, on opaque and see-through
// ground, for spans of every length from one pixel to several blocks. A layer of one colour at
// varying coverage, opaque or see-through, is kept a byte a pixel and lays the same pixels.
TEST(DrawnLayers, LaidLayersGiveQtsPixels) {
  apptest::ensureApp();
  std::mt19937 random(5);
  auto byte = [&random](int most) { return static_cast<int>(random() % static_cast<unsigned>(most + 1)); };
  auto pixel = [&](int alpha) { return qRgba(byte(alpha), byte(alpha), byte(alpha), alpha); };
  struct Layer {
    const char* name;
    std::function<QRgb(int alpha)> paint;  // a pixel of about that alpha
    bool oneColour;
  };
  const Layer layers[] = {
      {"many colours", pixel, false},
      {"one opaque colour",
       [](int alpha) { return canvas::byteMul(qRgba(40, 90, 200, 255), uint32_t(alpha)); }, true},
      {"one see-through colour",
       [](int alpha) { return canvas::byteMul(qRgba(20, 60, 30, 140), uint32_t(alpha)); }, true},
  };
  const bool wideAtFirst = canvas::useWideBlends(true);
  for (const Layer& kind : layers) {
    QImage layer(37, 23, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < layer.height(); ++y) {
      // Clear ends of every length, so the painted spans start and end anywhere in a block.
      const int first = y % 9, last = layer.width() - 1 - (y * 5) % 11;
      for (int x = 0; x < layer.width(); ++x) {
        const int k = byte(3);
        const int alpha = k == 0 ? 0 : k == 1 ? 255 : byte(255);
        layer.setPixel(x, y, x < first || x > last ? 0 : kind.paint(alpha));
      }
    }
    for (int x = 0; x < layer.width(); ++x) layer.setPixel(x, 11, kind.paint(255));  // a wholly covered row
    for (bool wide : {true, false})
      for (auto mode : {QPainter::CompositionMode_SourceOver, QPainter::CompositionMode_Multiply})
        for (bool opaque : {true, false}) {
          canvas::useWideBlends(wide);
          SCOPED_TRACE(testing::Message()
                       << kind.name << (wide ? ", wide blends, " : ", narrow blends, ") << "mode " << mode
                       << (opaque ? ", opaque ground" : ", see-through ground"));
          canvas::dropKeptLayers();
          QImage ground(64, 40, QImage::Format_ARGB32_Premultiplied);
          for (int y = 0; y < ground.height(); ++y)
            for (int x = 0; x < ground.width(); ++x) ground.setPixel(x, y, pixel(opaque ? 255 : byte(255)));
          QImage expected = ground.copy();
          {
            QPainter p(&expected);
            p.setCompositionMode(mode);
            p.drawImage(QPoint(9, 6), layer);
          }
          for (int round = 0; round < 2; ++round) {
            QImage laid = ground.copy();
            QPainter p(&laid);
            canvas::LayerKey key;
            key.add(int64_t{mode});
            EXPECT_TRUE(canvas::drawThroughLayer(p, key, QRectF(9, 6, layer.width(), layer.height()), mode,
                                                 [&](QPainter& on) { on.drawImage(QPoint(9, 6), layer); }));
            p.end();
            EXPECT_EQ(largestDifference(expected, laid), 0) << "round " << round;
          }
          const size_t area = size_t(layer.width()) * size_t(layer.height());
          if (kind.oneColour)
            EXPECT_LT(canvas::keptLayerBytes(), 2 * area);
          else
            EXPECT_GT(canvas::keptLayerBytes(), 3 * area);
        }
  }
  canvas::useWideBlends(wideAtFirst);
}

// However many layers are drawn, what is kept stays within a budget set by the pictures drawn
// on: a sheet far too big to keep whole holds no more than that, rather than a fixed large sum.
TEST(DrawnLayers, KeptLayersStayWithinTheirBudget) {
  apptest::ensureApp();
  canvas::dropKeptLayers();
  QImage target(1000, 1000, QImage::Format_ARGB32_Premultiplied);
  target.fill(Qt::white);
  QPainter p(&target);
  for (int i = 0; i < 32; ++i) {
    canvas::LayerKey key;
    key.add(int64_t{i});
    // Every pixel differs from its neighbours, so nothing packs smaller than four bytes a pixel.
    QLinearGradient shade(0, 0, 1000, 0);
    shade.setColorAt(0, QColor(i * 7, 0, 0));
    shade.setColorAt(1, QColor(0, 0, 255 - i * 7));
    EXPECT_TRUE(
        canvas::drawThroughLayer(p, key, QRectF(0, 0, 1000, 1000), QPainter::CompositionMode_SourceOver,
                                 [&](QPainter& on) { on.fillRect(QRectF(0, 0, 1000, 1000), shade); }));
    // 24 pictures of this size, and one layer over while the next trim waits.
    EXPECT_LE(canvas::keptLayerBytes(), size_t{25} * 4 * 1000 * 1000) << "layer " << i;
  }
  p.end();
  canvas::dropKeptLayers();
}

namespace drawn_layers_test {

// Every thing of the sheet one after another, each layer laid the moment it is drawn: the
// pixels a frame must give however its layers are gathered, looked up and laid.
void oneAfterAnother(QPainter& p, const sheets::Sheet& sheet) {
  for (const auto& item : sheets::Layers::order(sheet.strokes, sheet.images)) {
    if (item.isImage()) {
      const sheets::SheetImage& image = sheet.images[item.index];
      if (!canvas::drawImageThroughLayer(p, image)) canvas::drawImage(p, image);
      continue;
    }
    const Stroke& stroke = sheet.strokes[item.index];
    if (canvas::isDrawnAsInk(stroke) ? canvas::drawInkThroughLayer(p, stroke, 1)
                                     : canvas::drawPlacedThroughLayer(p, stroke))
      continue;
    canvas::drawStroke(p, stroke, 1);
  }
}

// Crossing lines of every kept kind, with words (one wrapped), an area, a note, a lasso and a
// picture between them in the drawing order, so the runs of lines lie over and under what is
// painted directly.
sheets::Sheet crowdedSheet() {
  sheets::Sheet sheet = sheets::Sheet::make();
  const DrawingTool tools[] = {DrawingTool::pencil, DrawingTool::gelPen, DrawingTool::highlighter};
  for (int i = 0; i < 90; ++i) {
    const double x = 10 + (i * 37) % 200, y = 10 + (i * 53) % 140;
    Stroke s = ink(tools[i % 3], {});
    s.color = {0.1 + (i % 5) * 0.2, 0.5, 0.9 - (i % 4) * 0.2, 1};
    if (i % 15 == 7) {
      s.text = "words " + std::to_string(i);
      s.points = {{x, y}};
      if (i == 22) {  // wrapped onto lines of their own, each with its outline
        s.text = "Handwritten words " + std::to_string(i);
        s.wrap = 60;
      }
    } else if (i == 40) {
      s.tool = DrawingTool::stencil;
      s.text = "Area";
      s.points = {{30, 130}};
      s.area = sheets::SheetArea{{150, 90}};
    } else if (i == 61) {
      s.text = "A note";
      s.points = {{120, 110}};
      s.note = sheets::StickyNote{{1, 0.9, 0.55, 1}, {80, 60}, std::nullopt};
    } else if (i == 70) {
      s.tool = DrawingTool::lasso;
      s.points = {{x, y}, {x + 40, y + 20}};
    } else {
      for (int k = 0; k < 12; ++k)
        s.points.push_back({x + 9.0 * k, y + 25 * std::sin(i + 0.5 * k) + (i % 2 ? k * 3.0 : -k * 2.0)});
      if (i % 4 == 1) s.pressures = std::vector<double>(s.points.size(), 0.3 + (i % 3) * 0.4);
    }
    sheet.strokes.push_back(std::move(s));
  }
  sheets::SheetImage missing;  // a picture not on disk: drawn as missing, through its layer
  missing.id = sheets::Uuid::random();
  missing.frame = {150, 20, 60, 40};
  sheet.images.push_back(missing);
  return sheet;
}

}  // namespace drawn_layers_test

// A whole frame, gathered into one batch with the rows under directly painted things laid
// first, gives exactly the pixels of its things drawn one after another: on the frame that makes
// the layers, on the frames that copy them, and after a line inside a run and a note between
// runs change.
TEST(DrawnLayers, AFrameLaysItsThingsInOrder) {
  apptest::ensureApp();
  QTemporaryDir dir;
  sheets::Pictures::setWorkingFolder(dir.path().toStdString());
  const View views[] = {{}, {3, 1.3, {2.5, 1.25}}};
  for (const View& view : views) {
    SCOPED_TRACE(view.ratio);
    canvas::dropKeptLayers();
    sheets::Sheet sheet = crowdedSheet();
    auto whole = [&] {
      return frame(view, false, [&](QPainter& p) { canvas::drawSheetThings(p, sheet, 1, 1, 1); });
    };
    auto inOrder = [&] { return frame(view, false, [&](QPainter& p) { oneAfterAnother(p, sheet); }); };
    QImage first = whole();
    EXPECT_EQ(largestDifference(inOrder(), first), 0);
    EXPECT_EQ(largestDifference(whole(), first), 0);
    {
      // The same layers over another ground: what they made over the first is not taken up.
      View moved = view;
      moved.stripes = 7;
      QImage over = frame(moved, false, [&](QPainter& p) { canvas::drawSheetThings(p, sheet, 1, 1, 1); });
      EXPECT_EQ(largestDifference(frame(moved, false, [&](QPainter& p) { oneAfterAnother(p, sheet); }), over),
                0);
      EXPECT_GT(largestDifference(over, first), 40);
    }

    struct Edit {
      const char* name;
      std::function<void(sheets::Sheet&)> change;
    } edits[] = {
        {"a line inside a run",
         [](sheets::Sheet& s) {
           s.strokes[34].color = {0.9, 0.1, 0.1, 1};
         }},
        {"a note between runs",
         [](sheets::Sheet& s) { s.strokes[61].points.change(0, [&](auto& p) { p.x = 60; }); }},
        // Painted directly: the words and the tiles they cover are made again, no others.
        {"words between runs", [](sheets::Sheet& s) { s.strokes[37].text = "other words"; }},
        {"a line under words",
         [](sheets::Sheet& s) { s.strokes[36].points.change(0, [&](auto& p) { p.y += 6; }); }},
    };
    for (const Edit& edit : edits) {
      SCOPED_TRACE(edit.name);
      edit.change(sheet);
      QImage edited = whole();
      EXPECT_GT(largestDifference(edited, first), 40);
      EXPECT_EQ(largestDifference(inOrder(), edited), 0);
      canvas::dropKeptLayers();
      EXPECT_EQ(largestDifference(whole(), edited), 0) << "drawn afresh";
      first = edited;
    }
  }
  sheets::Pictures::setWorkingFolder("");
}

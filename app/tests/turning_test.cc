// Turning and resizing picked things goes through the core: what the canvas writes back is what
// the core's turn gives, in place, and a failure leaves the sheet as it was.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "app/canvas/CanvasModel.h"
#include "app/platform/Fakes.h"
#include "app/sheetdrawing/StrokeGeometry.h"
#include "app/tests/qt_support.h"
#include "service/sheet_files.h"

namespace canvas {
namespace turning_test {

using sheets::SheetImage;
using sheets::Stroke;
using sheets::Uuid;
constexpr double pi = std::numbers::pi;

// Strokes and pictures are compared as the JSON of a clipping, so one string comparison covers
// whatever that JSON holds, keys and points included, with no tolerance for rounding.
std::string text(const std::vector<Stroke>& strokes, const std::vector<SheetImage>& images) {
  return *sheets::Clipping{strokes, images, std::nullopt, std::nullopt, std::nullopt}.jsonData();
}

// The things of every kind a sheet holds, each an upright box or a line.
struct Things {
  std::vector<Stroke> strokes;
  std::vector<SheetImage> images;
  Things() {
    Stroke ink;
    ink.tool = shell::DrawingTool::gelPen;
    ink.points = {{10, 10}, {60, 30}, {90, 80}};
    ink.size = 3;
    // Copied before the key is set below, so this stroke matches the ink in everything but the
    // key.
    Stroke bare = ink;  // ink without a key
    ink.key = Uuid::random();
    Stroke words;
    words.tool = shell::DrawingTool::pencil;
    words.points = {{100, 200}};
    words.text = "Tides";
    words.fontSize = 24;
    words.key = Uuid::random();
    Stroke note;
    note.points = {{-50, 120}};
    note.note = sheets::StickyNote{{1, 0.9, 0.5, 1}, {200, 190}, std::nullopt};
    note.fontSize = 20;
    note.key = Uuid::random();
    Stroke area;
    area.points = {{300, -40}};
    area.text = "Shelf";
    area.area = sheets::SheetArea{{240, 160}};
    area.key = Uuid::random();
    // The tests pick strokes by their place in this list: 0 ink, 1 its keyless copy, 2 words, 3
    // note, 4 area.
    strokes = {ink, bare, words, note, area};
    SheetImage picture;
    picture.id = Uuid::random();
    picture.frame = {30, 20, 40, 40};
    images = {picture};
  }
};

class TurningTest : public ::testing::Test {
 protected:
  TurningTest() {
    apptest::ensureApp();
    m.setBounds({800, 600});
  }
  void show(const Things& things) { m.showParts({things.strokes, things.images, {}, {}, {}}); }
  platform::FakeClock clock;
  // Declared after the clock it is built with, so the clock exists first and is destroyed last.
  CanvasModel m{clock};
};

TEST_F(TurningTest, TheCanvasWritesBackWhatTheCoreTurns) {
  struct Case {
    double scale, angle;
  };
  // Scaling alone, quarter turns either way, then both at once, so a wrong sign or a dropped
  // factor shows up in a case of its own.
  const Case cases[] = {{0.5, 0}, {2, 0}, {1, pi / 2}, {1, -pi / 2}, {2, pi / 2}, {0.5, -pi / 2}};
  const QPointF about(20, -10);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.scale) + " " + std::to_string(c.angle));
    Things things;
    show(things);
    m.setSelection({0, 1, 2, 3, 4}, {0});
    m.scaleAndTurn(about, false, true, c.scale, c.angle);

    // Boxes are measured on the strokes as they were before the turn and filed under the stroke's
    // key. A plain line gets none, and neither can a keyless stroke, having no name to file it
    // under.
    std::map<std::string, core::Frame> boxes;
    for (const Stroke& s : things.strokes)
      if (s.key && (s.text || s.note || s.area))
        if (auto f = frame(s)) boxes[s.key->to_string()] = {f->x(), f->y(), f->width(), f->height()};
    // The expected sheet comes from the core itself, given the same factor, angle and point as the
    // canvas, so no turned coordinates are written down here.
    auto turned = service::turn_clip(text(things.strokes, things.images), c.scale, c.angle,
                                     {about.x(), about.y()}, boxes);
    ASSERT_TRUE(turned);
    auto expected = sheets::Clipping::fromJson(*turned);
    ASSERT_TRUE(expected);
    expected->strokes[1].key.reset();  // the keyless line stays keyless
    EXPECT_EQ(text(m.strokes(), m.images()), text(expected->strokes, expected->images));
    EXPECT_TRUE(m.isDirty());
  }
}

TEST_F(TurningTest, APictureTurnsAboutThePointAndTextStaysUpright) {
  Things things;
  show(things);
  m.setSelection({2}, {0});
  // The picture's middle is (50, 40). Doubling about the origin gives (100, 80), and the quarter
  // turn takes (x, y) to (-y, x), so it lands on (-80, 100) with its width grown from 40 to 80.
  m.scaleAndTurn({0, 0}, false, false, 2, pi / 2);
  const auto& f = m.images()[0].frame;
  EXPECT_NEAR(f.x + f.w / 2, -80, 1e-9);
  EXPECT_NEAR(f.y + f.h / 2, 100, 1e-9);
  EXPECT_NEAR(f.w, 80, 1e-9);
  const Stroke& words = m.strokes()[2];
  EXPECT_DOUBLE_EQ(*words.fontSize, 48);
  EXPECT_FALSE(words.angle) << "words turn about their middle and stay upright";
  EXPECT_EQ(text({m.strokes()[0]}, {}), text({things.strokes[0]}, {})) << "not picked: untouched";
}

TEST_F(TurningTest, OnlyThePickedKindsGoAndComeBack) {
  struct Case {
    const char* name;
    IndexSet strokes, images;
  };
  const Case cases[] = {
      {"pictures alone", {}, {0}},
      {"strokes alone, picked in any order", {4, 1, 3}, {}},
      {"a keyless text stroke turns without a box", {1}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Things things;
    // Text makes the keyless stroke one of the kinds that would have a box, which the last case
    // needs. It is set before the sheet is shown, so both sides start alike.
    things.strokes[1].text = "Loose words";
    show(things);
    m.setSelection(c.strokes, c.images);
    m.scaleAndTurn({0, 0}, false, true, 1, pi);
    for (size_t i = 0; i < things.strokes.size(); ++i) {
      bool picked = c.strokes.contains(i);
      // Checks both ways at once: a picked stroke must differ from its start, and one left out
      // must match it exactly.
      EXPECT_EQ(text({m.strokes()[i]}, {}) == text({things.strokes[i]}, {}), !picked) << i;
      EXPECT_EQ(m.strokes()[i].key.has_value(), things.strokes[i].key.has_value()) << i;
    }
    EXPECT_EQ(text({}, m.images()) == text({}, things.images), c.images.empty());
  }
  // The model still holds the last case, where only this stroke was picked. Its first point (10,
  // 10), given a half turn about the origin, comes to x = -10.
  EXPECT_NEAR(m.strokes()[1].points[0].x, -10, 1e-9) << "turned about its own point";
}

TEST_F(TurningTest, AFailedTurnLeavesTheSheetAsItWas) {
  Things things;
  show(things);
  m.setSelection({0, 2}, {0});
  std::string before = text(m.strokes(), m.images());
  // A scale that is not a number is what makes the turn fail, with strokes and a picture both
  // picked, so a half-done write to either would show.
  m.scaleAndTurn({0, 0}, false, true, std::nan(""), pi / 2);
  EXPECT_EQ(text(m.strokes(), m.images()), before);
  EXPECT_FALSE(m.isDirty());
}

}  // namespace turning_test
}  // namespace canvas

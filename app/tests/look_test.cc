/*
 * Checks the look's plain values by direct calls, then paints the panel's body and hint line into
 * images and measures the pixels. The painting tests share a fixture that builds a controller over
 * fake desktop services and a throwaway settings file. A test stores its settings, makes the
 * controller, moves the slider to an openness and then draws the controller's look. The hour is
 * passed in as a number, so day, evening and night can be painted without waiting on a real clock.
 */
#include "app/lookvalues/Look.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include "app/look/LookState.h"
#include "app/look/PanelViews.h"
#include "app/platform/Fakes.h"
#include "app/shell/ZazezController.h"
#include "app/storedsettings/Defaults.h"
#include "app/tests/qt_support.h"

namespace look {
namespace look_test {

// Raw names match exactly, case included: "pixel" is a theme and "Pixel" is not. An unknown name
// gives nullopt rather than a fallback, so the caller has to choose one.
TEST(LookOptions, RawValuesAndNames) {
  EXPECT_EQ(themeFromRaw("pixel"), ZazezTheme::pixel);
  EXPECT_EQ(themeFromRaw("Pixel"), std::nullopt);
  EXPECT_EQ(fabricFromRaw("sakura"), Fabric::sakura);
  EXPECT_EQ(fabricFromRaw("tweed"), std::nullopt);
  EXPECT_EQ(charmFromRaw("riceBall"), CharmKind::riceBall);
  EXPECT_EQ(sizeFromRaw("large"), ZazezSize::large);
  EXPECT_EQ(shownName(Fabric::navy), "Navy");
  EXPECT_EQ(shownName(CharmKind::windChime), "Wind Chime");
  // Going to the raw name and back must return the same fabric; a name spelt differently in one
  // direction would fail here.
  for (auto f : {Fabric::navy, Fabric::cream, Fabric::sakura, Fabric::black})
    EXPECT_EQ(fabricFromRaw(rawValue(f)), f);
}

TEST(LookWash, PaletteInksTakeTheirWashOthersBlend) {
  struct Case {
    Colour in;
    Colour out;
  };
  // The last row, worked through: the target is (1, 0.99, 0.97, 1), so black at alpha 0.5 gives
  // red 0.8 × 1 = 0.8, green 0.8 × 0.99 = 0.792, blue 0.8 × 0.97 = 0.776 and alpha 0.2 × 0.5 + 0.8
  // × 1 = 0.9.
  const Case cases[] = {
      {{0.184, 0.306, 0.659, 1}, {0.816, 0.871, 0.976}},  // school ink 1
      {{0.941, 0.478, 0.627, 1}, {0.996, 0.851, 0.894}},  // its second list
      {{0.25, 0.68, 0.29, 1}, {0.82, 0.937, 0.812}},      // pixel's second list, third entry
      {{0.9, 0.3, 0.29, 0.5}, {1.0, 0.843, 0.824}},       // a half-clear ink keeps no transparency
      {{0.0, 0.0, 0.0, 0.5}, {0.8, 0.792, 0.776, 0.9}},   // outside the palettes: 0.2 × own + 0.8 × target
  };
  for (const auto& c : cases) {
    Colour w = washColour(c.in.r, c.in.g, c.in.b, c.in.a);
    EXPECT_NEAR(w.r, c.out.r, 1e-9);
    EXPECT_NEAR(w.g, c.out.g, 1e-9);
    EXPECT_NEAR(w.b, c.out.b, 1e-9);
    EXPECT_NEAR(w.a, c.out.a, 1e-9);
  }
  // The match is strictly closer than 0.03 in summed distance.
  EXPECT_EQ(washColour(0.184, 0.306, 0.659 + 0.029, 1), (Colour{0.816, 0.871, 0.976}));
  // Blue is now 0.69, a distance of 0.031 from the ink, so the colour blends: 0.138 + 0.776 =
  // 0.914 instead of the palette's 0.976.
  Colour w = washColour(0.184, 0.306, 0.659 + 0.031, 1);
  EXPECT_NEAR(w.b, 0.2 * 0.69 + 0.8 * 0.97, 1e-9);
}

TEST(LookTimeOfDay, Boundaries) {
  // The hours come in neighbouring pairs, 6 and 7, 15 and 16, 18 and 19, so a boundary moved by
  // one hour in either direction fails. Night runs over midnight, from 19 through 6.
  const std::pair<int, TimeOfDay> cases[] = {{6, TimeOfDay::night},    {7, TimeOfDay::day},
                                             {15, TimeOfDay::day},     {16, TimeOfDay::evening},
                                             {18, TimeOfDay::evening}, {19, TimeOfDay::night}};
  for (auto [hour, tod] : cases) EXPECT_EQ(timeOfDay(hour), tod) << hour;
}

TEST(LookLumpyRect, PointsPerCornerAndSide) {
  // Square corners, sides shorter than 14 points: the four corners alone.
  auto count = [](std::array<double, 4> radii, double side) {
    return LumpyRect{radii, 0, 0}.points({0, 0, side, side}).size();
  };
  EXPECT_EQ(count({0, 0, 0, 0}, 13), 4u);
  // Radius 5 gives n = 3 (4 points), radius 15 gives n = 5 (6 points) per corner.
  EXPECT_EQ(count({5, 5, 5, 5}, 20), 16u);
  // Two radii of 15 use up the whole side of 30, so the count is 4 × 6 = 24 with nothing between
  // the corners. At radius 5 on a side of 20 the straight run is 10, still under 14, which gives 4
  // × 4 = 16.
  EXPECT_EQ(count({15, 15, 15, 15}, 30), 24u);
  auto wobbled = [](double seed) { return LumpyRect{{8, 8, 8, 8}, 2, seed}.points({0, 0, 100, 60}); };
  // The wobble depends on the seed alone, so a shape painted again with its seed keeps its
  // outline.
  EXPECT_EQ(wobbled(1), wobbled(1));
  EXPECT_NE(wobbled(1), wobbled(2));
}

// The painted box of an image: the smallest rectangle holding every pixel that is not clear.
QRect painted(const QImage& image) {
  // Starts as a null rectangle, which a union ignores, so a wholly clear image gives an empty box.
  // Coordinates are the image's own pixels, whatever its device pixel ratio.
  QRect box;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (qAlpha(image.pixel(x, y)) > 0) box |= QRect(x, y, 1, 1);
  return box;
}

// Holds what a controller needs to run without a real desktop. The controller is the last member,
// so it is destroyed before the defaults and fakes it was handed.
class LookBody : public ::testing::Test {
 protected:
  LookBody() {
    apptest::ensureApp();
    defaults = std::make_unique<shell::Defaults>(dir.path().toStdString() + "/d.json");
  }
  // Builds a fresh controller over the present settings, so store them first. A second call
  // destroys the earlier controller, and references to it or its look no longer hold.
  shell::ZazezController& make() {
    zazez = std::make_unique<shell::ZazezController>(
        shell::Desktop{*defaults, clock, keys, hotKeys, windows, trash, dir.path().toStdString() + "/Z"});
    // A fixed first frame keeps the measured sizes the same on any machine; the screen frame is
    // handed back as it was.
    zazez->state().setFrames({0, 0, 1440, 875}, zazez->state().screenFrame());
    return *zazez;
  }
  // Paints the body at one pixel per point. The size is rounded up so that a fractional frame is
  // not cut off at the right or bottom.
  QImage draw(shell::ZazezController& z, int hour = 12) {
    auto f = z.zazezFrame();
    QImage image(static_cast<int>(std::ceil(f.w)), static_cast<int>(std::ceil(f.h)),
                 QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, so it must be cleared before alpha can tell painted
    // from unpainted.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    drawZazezBody(z.look(), painter, hour);
    return image;
  }
  QTemporaryDir dir;
  std::unique_ptr<shell::Defaults> defaults;
  platform::FakeClock clock;
  platform::FakeKeys keys;
  platform::FakeHotKeys hotKeys;
  platform::FakeWindows windows;
  platform::FakeTrash trash;
  std::unique_ptr<shell::ZazezController> zazez;
};

TEST_F(LookBody, FillsThePanelForEachEdgeSizeAndOpenness) {
  struct Case {
    const char* edge;
    const char* size;
    double openness;
    QSize box;
  };
  // The sizes fit one medium case, 258 long, 100 deep open and 26 deep closed. Large is 1.25 times
  // that (322.5 becomes 323) and small 0.8 times (206.4 becomes 207, 20.8 becomes 21).
  const Case cases[] = {
      {"right", "medium", 1, {100, 258}}, {"right", "large", 1, {125, 323}},
      {"top", "medium", 1, {258, 100}},   {"left", "small", 0, {21, 207}},
      {"bottom", "medium", 0, {258, 26}},
  };
  for (const auto& c : cases) {
    defaults->setText("edge", c.edge);
    defaults->setText("zazezSize", c.size);
    auto& z = make();
    z.slider().showAt(c.openness);
    QRect box = painted(draw(z));
    // Open, the case spans its length while its depth leaves room below for the tool in hand.
    bool side = std::string(c.edge) == "right" || std::string(c.edge) == "left";
    // On the left and right edges the case stands upright, so its length is the box's height; on
    // the top and bottom it is the width.
    int length = side ? box.height() : box.width(), depth = side ? box.width() : box.height();
    int wantLength = side ? c.box.height() : c.box.width(), wantDepth = side ? c.box.width() : c.box.height();
    EXPECT_NEAR(length, wantLength, 1) << c.edge << " " << c.size;
    if (c.openness < 1) {
      EXPECT_NEAR(depth, wantDepth, 1) << c.edge << " " << c.size;
    } else {
      EXPECT_LE(depth, wantDepth) << c.edge << " " << c.size;
      // An open medium case may therefore measure from 70 to 100 points deep.
      EXPECT_GE(depth, 0.7 * wantDepth) << c.edge << " " << c.size;
    }
  }
}

TEST_F(LookBody, ClosedShowsTheZipStripAndEveningTints) {
  auto& z = make();
  z.slider().showAt(0);
  QImage closed = draw(z);
  // Closed, the 26 points out are the case's bottom strip, drawn in the fabric's shade.
  auto shade = fabricColours(Fabric::navy).shade;
  // The middle of the closed strip, which is 26 by 258, well away from its antialiased edges.
  QColor mid = closed.pixelColor(13, 129);
  EXPECT_NEAR(mid.redF(), shade.r, 0.02);
  EXPECT_NEAR(mid.blueF(), shade.b, 0.02);
  QColor evening = draw(z, 17).pixelColor(13, 129);
  EXPECT_LT(evening.blueF(), mid.blueF());
}

TEST_F(LookBody, EveningAndNightLightTheBodyOnlyAndGlowAboutIt) {
  auto& z = make();
  z.slider().showAt(1);
  QImage day = draw(z, 12);
  // True when the whole 5 by 5 square around the pixel is opaque. This leaves out the soft edge,
  // where the glow behind would mix into the measured tint.
  auto inside = [&](int x, int y) {
    for (int dy = -2; dy <= 2; ++dy)
      for (int dx = -2; dx <= 2; ++dx) {
        int u = x + dx, v = y + dy;
        if (u < 0 || v < 0 || u >= day.width() || v >= day.height() || qAlpha(day.pixel(u, v)) < 255)
          return false;
      }
    return true;
  };
  // True when a nearly opaque pixel lies within the given square distance. Clear pixels with the
  // body 2 to 6 away are left unjudged, since the glow may or may not reach them.
  auto opaqueNear = [&](int x, int y, int within) {
    for (int dy = -within; dy <= within; ++dy)
      for (int dx = -within; dx <= within; ++dx) {
        int u = x + dx, v = y + dy;
        if (u >= 0 && v >= 0 && u < day.width() && v < day.height() && qAlpha(day.pixel(u, v)) > 200)
          return true;
      }
    return false;
  };
  for (int hour : {17, 22}) {
    SCOPED_TRACE(hour);
    QImage lit = draw(z, hour);
    int glowing = 0, far = 0, counted = 0;
    // Index 0 sums the day image and index 1 the lit one. Comparing sums rather than single pixels
    // evens out 8-bit rounding and avoids dividing by a black pixel's zero.
    double red[2] = {0, 0}, blue[2] = {0, 0};
    for (int y = 0; y < day.height(); ++y)
      for (int x = 0; x < day.width(); ++x) {
        QRgb before = day.pixel(x, y), after = lit.pixel(x, y);
        if (inside(x, y)) {
          ++counted;
          red[0] += qRed(before), red[1] += qRed(after);
          blue[0] += qBlue(before), blue[1] += qBlue(after);
        } else if (qAlpha(before) == 0 && !opaqueNear(x, y, 6)) {
          ++far;
          EXPECT_EQ(qAlpha(after), 0) << "clear parts stay clear at " << x << "," << y;
        } else if (qAlpha(before) == 0 && opaqueNear(x, y, 1)) {
          glowing += qAlpha(after) > 0;
        }
      }
    // Stops before the division below if too little of the body was found to measure.
    ASSERT_GT(counted, 100);
    // Evening multiplies blue by 0.82 and red not at all; night red by 0.76 and blue by 0.98.
    double redKept = red[1] / red[0], blueKept = blue[1] / blue[0];
    if (hour == 17) {
      EXPECT_NEAR(redKept, 1.0, 0.03);
      EXPECT_NEAR(blueKept, 0.82, 0.03);
    } else {
      EXPECT_NEAR(redKept, 0.76, 0.03);
      EXPECT_NEAR(blueKept, 0.98, 0.03);
    }
    EXPECT_GT(far, 0);
    EXPECT_GT(glowing, 20) << "the glow reaches past the body's edge";
  }
}

TEST_F(LookBody, TheWindowPaintsTheBodyAsDrawnAtEveryPixelRatio) {
  auto& z = make();
  z.slider().showAt(1);
  auto f = z.zazezFrame();
  for (double dpr : {1.0, 2.0}) {
    for (int hour : {12, 22}) {
      SCOPED_TRACE(testing::Message() << dpr << " " << hour);
      auto paint = [&](bool throughPicture) {
        QImage image(int(std::ceil(f.w * dpr)), int(std::ceil(f.h * dpr)),
                     QImage::Format_ARGB32_Premultiplied);
        // The painter then works in points while the image holds dpr times as many pixels each
        // way, so both routes draw at the same scale.
        image.setDevicePixelRatio(dpr);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        if (throughPicture)
          paintZazezBody(z.look(), painter, hour);
        else
          drawZazezBody(z.look(), painter, hour);
        return image;
      };
      QImage direct = paint(false), throughPicture = paint(true);
      EXPECT_EQ(painted(direct), painted(throughPicture));
      int off = 0;
      for (int y = 0; y < direct.height(); ++y)
        for (int x = 0; x < direct.width(); ++x) {
          QRgb a = direct.pixel(x, y), b = throughPicture.pixel(x, y);
          // A pixel counts as off when alpha or red differs by more than 8 of 255. Fewer than one
          // in 200 may be off; 100 by 258 pixels would allow 128.
          off += std::abs(qAlpha(a) - qAlpha(b)) > 8 || std::abs(qRed(a) - qRed(b)) > 8;
        }
      EXPECT_LT(off, direct.width() * direct.height() / 200);
    }
  }
}

TEST_F(LookBody, ADragOverTheBodySwellsItWithASpringAndLeavingSpringsBack) {
  auto& z = make();
  auto& look = z.look();
  EXPECT_DOUBLE_EQ(look.swellAfter(5), 1);
  look.setDropOver(true);
  double peak = 0;
  // Samples the first second in steps of 0.01, because the overshoot above the settled 1.06 is
  // brief and a single reading could miss it.
  for (double t = 0; t < 1; t += 0.01) peak = std::max(peak, look.swellAfter(t));
  EXPECT_NEAR(look.swellAfter(0), 1, 1e-9);
  EXPECT_GT(peak, 1.065) << "a springy overshoot";
  EXPECT_NEAR(look.swellAfter(3), 1.06, 1e-4);
  look.setDropOver(true);  // still over: nothing restarts
  look.setDropOver(false);
  EXPECT_NEAR(look.swellAfter(3), 1, 1e-4);
}

TEST_F(LookBody, HintLineShowsHintElseStateElseResting) {
  auto& z = make();
  QImage image(520, 48, QImage::Format_ARGB32_Premultiplied);
  auto drawLine = [&] {
    image.fill(Qt::transparent);
    QPainter painter(&image);
    drawHintLine(z.look(), painter);
  };
  drawLine();
  EXPECT_TRUE(painted(image).isEmpty());
  z.hintLine().setRestingLabel("Tools away");
  drawLine();
  QRect resting = painted(image);
  EXPECT_FALSE(resting.isEmpty());
  // 55 % of 255 is about 140, so 160 leaves some room and still tells the resting line from a hint
  // at full strength.
  EXPECT_LT(qAlpha(image.pixel(resting.center())), 160);  // drawn at 55 %
  z.showHint("A much longer hint than the resting line");
  drawLine();
  QRect line = painted(image);
  EXPECT_GT(line.width(), resting.width());
  EXPECT_EQ(qAlpha(image.pixel(line.center())), 255);
}

}  // namespace look_test
}  // namespace look

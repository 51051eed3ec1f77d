#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include "app/look/Pads.h"
#include "app/look/Swatch.h"
#include "app/storedsettings/Defaults.h"
#include "app/storedsettings/StoredSettings.h"
#include "app/tests/qt_support.h"

namespace look {
namespace pads_test {

bool near(const Colour& a, const Colour& b) {
  return std::abs(a.r - b.r) < 1e-9 && std::abs(a.g - b.g) < 1e-9 && std::abs(a.b - b.b) < 1e-9 &&
         std::abs(a.a - b.a) < 1e-9;
}

TEST(Pads, FillColourBlendsWashiTowardThePad) {
  const Colour black{0, 0, 0};
  struct Case {
    std::optional<Colour> colour;
    double opacity;
    Colour want;
  } cases[] = {
      {black, 0, washi},
      {black, 1, black},
      {black, 0.5, {0.48, 0.465, 0.425}},
      {std::nullopt, 0.7, washi},
      {Colour{1, 1, 1}, 1, {1, 1, 1}},
  };
  for (const auto& c : cases) {
    auto got = PadStyle{c.colour, c.opacity, false}.padFillColour();
    EXPECT_TRUE(near(got, c.want)) << c.opacity << " → " << got.r << " " << got.g << " " << got.b;
  }
}

TEST(Pads, GridDotsAreDarkOnLightPaperAndWhiteOtherwise) {
  struct Case {
    Colour paper;
    double white;
  } cases[] = {
      {washi, 0.2},
      {{0, 0, 0}, 1.0},
      {{0.5, 0.5, 0.5}, 1.0},  // luminance exactly 0.5
      {{0.17, 0.24, 0.21}, 1.0},
      {{0.86, 0.95, 0.90}, 0.2},
  };
  for (const auto& c : cases) EXPECT_TRUE(near(gridDotColour(c.paper), {c.white, c.white, c.white, 0.32}));
  // The first four colours of the table are dark.
  auto colours = shell::padColours();
  for (size_t i = 0; i < colours.size(); ++i)
    EXPECT_EQ(gridDotColour(colours[i].colour).r, i < 4 ? 1.0 : 0.2) << colours[i].name;
  EXPECT_EQ(colours[3].name, "Chalk");
  EXPECT_EQ(colours[4].colour, washi);
}

TEST(Pads, MenuChecksAndPercentages) {
  EXPECT_TRUE(levelChecked(0.104, 0.1));
  EXPECT_FALSE(levelChecked(0.106, 0.1));
  EXPECT_TRUE(levelChecked(0, 0));
  const std::pair<double, const char*> shown[] = {
      {0.125, "13%"}, {0.994, "99%"}, {0, "0%"}, {1, "100%"}, {0.1, "10%"}};
  for (auto [v, want] : shown) EXPECT_EQ(percentText(v), want) << v;
  ASSERT_EQ(padOpacityLevels().size(), 4u);
  EXPECT_EQ(padOpacityLevels()[3].name, "Solid");
}

TEST(Pads, StoredColourOfFourNumbersIsBlack) {
  QTemporaryDir dir;
  shell::Defaults d((dir.path() + "/defaults.json").toStdString());
  d.setNumbers("padColor", {0.2, 0.4, 0.6, 1});
  EXPECT_EQ(shell::StoredSettings::read(d, std::nullopt).padColor, (Colour{0, 0, 0, 1}));
  d.setNumbers("padColor", {0.2, 0.4, 0.6});
  EXPECT_EQ(shell::StoredSettings::read(d, std::nullopt).padColor, (Colour{0.2, 0.4, 0.6, 1}));
  d.setNumber("padOpacity", 1.7);
  EXPECT_EQ(shell::StoredSettings::read(d, std::nullopt).padOpacity, 1);
}

QImage swatch(double opacity, bool dots) {
  QImage image(40, 40, QImage::Format_ARGB32);
  image.fill(Qt::white);
  QPainter p(&image);
  p.scale(2, 2);
  drawSwatch(p, QRectF(2, 1, 16, 18), {0, 0, 0}, opacity, dots, {0, 0, 1});
  return image;
}

TEST(Pads, SwatchFillsAtLeastAThirdAndDashesWhenClear) {
  apptest::ensureApp();
  // The middle of the swatch: white when clear, grey at 0.35 for 0.2, darker at 0.8.
  auto middle = [](double opacity) { return qRed(swatch(opacity, false).pixel(20, 20)); };
  EXPECT_EQ(middle(0), 255);
  EXPECT_NEAR(middle(0.2), 255 * 0.65, 3);
  EXPECT_NEAR(middle(0.8), 255 * 0.2, 3);
  // The clear swatch's left edge has gaps; the solid one's has none.
  auto gaps = [](const QImage& img) {
    int n = 0;
    for (int y = 8; y < 32; ++y) n += qBlue(img.pixel(4, y)) > 200 && qRed(img.pixel(4, y)) > 200;
    return n;
  };
  EXPECT_GT(gaps(swatch(0, false)), 3);
  EXPECT_EQ(gaps(swatch(0.5, false)), 0);
  // The dot-grid mark shows over the middle of a clear swatch.
  EXPECT_LT(qRed(swatch(0, true).pixel(20, 20)), 200);
}

}  // namespace pads_test
}  // namespace look

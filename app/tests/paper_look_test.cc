#include "app/look/Paper.h"

#include <gtest/gtest.h>
#include <unicode/locid.h>

#include <QImage>
#include <QPainter>

#include "app/export/StampView.h"
#include "app/platform/Fakes.h"
#include "app/tests/image_difference.h"
#include "app/tests/qt_support.h"

namespace look::paper {
namespace paper_look_test {

// A picture of `size` points at 2 pixels a point on the page colour.
QImage canvas(QSizeF size) {
  QImage image((size * 2).toSize(), QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(2);
  image.fill(tint(page));
  return image;
}

// The British date of 12 December 2025, noon, for the lines that show a day.
struct British {
  icu::Locale before = icu::Locale::getDefault();
  British() {
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale::setDefault(icu::Locale("en_GB"), status);
  }
  ~British() {
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale::setDefault(before, status);
  }
  static std::chrono::system_clock::time_point day() {
    return std::chrono::sys_days(std::chrono::year(2025) / 12 / 12) + std::chrono::hours(12);
  }
};

TEST(PaperLook, TranslucentAccentsShowWhatLiesBelow) {
  apptest::ensureApp();
  QImage image(2, 1, QImage::Format_ARGB32_Premultiplied);
  image.setPixelColor(0, 0, tint(page));
  image.setPixelColor(1, 0, tint(ink));
  {
    QPainter p(&image);
    p.fillRect(QRect(0, 0, 2, 1), tint(accentMid));
  }
  auto expected = [](const Colour& under, double channel, double over) {
    return int(std::lround(255 * (0.55 * over + 0.45 * channel))) + 0 * int(under.a);
  };
  EXPECT_NEAR(qRed(image.pixel(0, 0)), expected(page, page.r, accent.r), 2);
  EXPECT_NEAR(qRed(image.pixel(1, 0)), expected(ink, ink.r, accent.r), 2);
  EXPECT_NEAR(qBlue(image.pixel(1, 0)), expected(ink, ink.b, accent.b), 2);
}

TEST(PaperLook, ButtonsFollowTheirStateRules) {
  apptest::ensureApp();
  struct Case {
    ButtonStyle style;
    ButtonState state;
    double fill, opacity;
  };
  const Case cases[] = {
      {ButtonStyle::outline, {false, true, false}, 0, 1},
      {ButtonStyle::outline, {false, true, true}, 0.07, 1},
      {ButtonStyle::outline, {true, true, false}, 0.14, 1},
      {ButtonStyle::outline, {false, false, true}, 0, 0.4},  // disabled under the pointer: no hover fill
      {ButtonStyle::pill, {false, true, true}, 0, 1},
      {ButtonStyle::pill, {false, false, false}, 0, 0.4},
      {ButtonStyle::quiet, {false, true, false}, 0, 0.7},
      {ButtonStyle::quiet, {false, true, true}, 0, 1},
      {ButtonStyle::quietBright, {false, true, false}, 0, 1},
      {ButtonStyle::quietBright, {true, true, true}, 0, 0.7},
      {ButtonStyle::quietBright, {true, false, true}, 0, 0.4},
  };
  for (const auto& c : cases) {
    if (c.style == ButtonStyle::outline) EXPECT_DOUBLE_EQ(outlineFill(c.state), c.fill);
    EXPECT_DOUBLE_EQ(buttonOpacity(c.style, c.state), c.opacity) << int(c.style);
  }
  QImage image = canvas({10, 10});
  QSizeF normal = buttonSize(ButtonStyle::outline, "Copy", &image);
  QSizeF compact = buttonSize(ButtonStyle::outlineCompact, "Copy", &image);
  EXPECT_EQ(normal.height(), 28);
  EXPECT_EQ(compact.height(), 22);
  EXPECT_GT(normal.width() - compact.width(), 8);  // 24 points of padding against 16, and a larger font
  EXPECT_LT(buttonSize(ButtonStyle::outline, "Copy", &image).width(),
            buttonSize(ButtonStyle::outline, "Copy picture", &image).width());
  // A quiet label takes clicks over its whole rectangle, a capsule only inside its ends.
  QRectF r(0, 0, 80, 28);
  EXPECT_TRUE(buttonHitShape(ButtonStyle::quiet, r).contains(QPointF(1, 1)));
  EXPECT_FALSE(buttonHitShape(ButtonStyle::pill, r).contains(QPointF(1, 1)));
}

TEST(PaperLook, ChequersDrawWholeCellsFromTheTopLeft) {
  using Cells = std::vector<std::pair<int, int>>;
  EXPECT_EQ(greyChequers(20, 12), (Cells{{0, 0}, {0, 2}, {1, 1}}));
  EXPECT_EQ(greyChequers(5, 3), (Cells{{0, 0}}));
}

TEST(PaperLook, CapsuleChoicesWriteWhatIsClicked) {
  apptest::ensureApp();
  QImage image = canvas({10, 10});
  int selection = 2;
  std::vector<int> written;
  CapsuleChoices<int> choices{{1, 2, 3},
                              [&] { return selection; },
                              [&](const int& v) {
                                selection = v;
                                written.push_back(v);
                              },
                              [](const int& v) { return QString("%1×").arg(v); }};
  EXPECT_EQ(choices.look().chosen, 1u);
  auto rects = capsuleChoiceRects(choices.look().names, &image);
  ASSERT_EQ(rects.size(), 3u);
  EXPECT_TRUE(choices.click(rects[1].center(), &image));
  EXPECT_TRUE(choices.click(rects[2].center(), &image));
  EXPECT_FALSE(choices.click(QPointF(-5, 5), &image));
  EXPECT_EQ(written, (std::vector<int>{2, 3}));
  selection = 7;
  EXPECT_FALSE(choices.look().chosen);
  EXPECT_TRUE(choices.click(rects[0].center(), &image));
  EXPECT_EQ(selection, 1);
}

TEST(PaperLook, TheStampLandsAndFades) {
  struct Case {
    double t;
    bool reduce;
    double scale, opacity;
  };
  const Case cases[] = {
      {-1, false, 1, 0},     {0, false, 1.6, 0},   {0.08, false, -1, 0.9}, {0.13, false, 0.94, 0.9},
      {0.35, false, 1, 0.9}, {1.4, false, 1, 0.9}, {1.88, false, 1, 0},    {0, true, 1, 0},
      {0.15, true, 1, 0.9},  {1.9, true, 1, -1},   {1.95, true, 1, 0},
  };
  for (const auto& c : cases) {
    Thump thump = thumpAt(c.t, c.reduce);
    if (c.scale >= 0) EXPECT_NEAR(thump.scale, c.scale, 1e-6) << c.t << " " << c.reduce;
    if (c.opacity >= 0) EXPECT_NEAR(thump.opacity, c.opacity, 1e-6) << c.t << " " << c.reduce;
  }
  EXPECT_GT(thumpAt(1.9, true).opacity, 0);
  EXPECT_LT(thumpAt(1.0 + 0.13 + 0.1, false).scale, 1.02);

  // A second stamp half a second in starts again at 1.6, its fade from where the first stood.
  apptest::ensureApp();
  platform::FakeClock clock;
  exporting::StampView view(clock);
  view.setReduceMotion(false);
  EXPECT_EQ(view.thump().opacity, 0);
  exporting::Stamp first{sheets::Uuid::random(), "COPIED", "Markdown", British::day()};
  view.setStamp(first, "Copied, Markdown");
  EXPECT_EQ(view.accessibleDescription(), "Copied, Markdown");
  clock.advance(0.5);
  EXPECT_NEAR(view.thump().opacity, 0.9, 1e-6);
  exporting::Stamp second = first;
  second.id = sheets::Uuid::random();
  view.setStamp(second, "Copied, Markdown");
  EXPECT_NEAR(view.thump().scale, 1.6, 1e-6);
  EXPECT_NEAR(view.thump().opacity, 0.9, 1e-6);
  clock.advance(1.88);
  EXPECT_NEAR(view.thump().opacity, 0, 1e-9);
  // Still: shown at 0.9 while there is a stamp, hidden without one.
  view.setStill(true);
  EXPECT_NEAR(view.thump().opacity, 0.9, 1e-6);
  exporting::StampView blank(clock);
  blank.setStill(true);
  EXPECT_EQ(blank.thump().opacity, 0);
  EXPECT_GT(blank.sizeHint().width(), 40);
}

TEST(PaperLook, StampDetailFollowsTheLocale) {
  British british;
  EXPECT_EQ(stampDetail("Markdown", British::day()), QString::fromUtf8("MARKDOWN · 12 DEC 2025"));
}

TEST(PaperLook, LooksMatchTheirGoldens) {
  apptest::ensureApp();
  British british;
  const std::pair<const char*, ButtonState> states[] = {{"rest", {false, true, false}},
                                                        {"hover", {false, true, true}},
                                                        {"pressed", {true, true, true}},
                                                        {"disabled", {false, false, true}}};
  const ButtonStyle styles[] = {ButtonStyle::outline, ButtonStyle::outlineCompact, ButtonStyle::pill,
                                ButtonStyle::quiet, ButtonStyle::quietBright};
  QImage buttons = canvas({5 * 110, 4 * 40});
  {
    QPainter p(&buttons);
    for (size_t column = 0; column < std::size(styles); ++column)
      for (size_t row = 0; row < std::size(states); ++row) {
        QSizeF size = buttonSize(styles[column], "Save", &buttons);
        drawButton(p, styles[column], states[row].second,
                   QRectF(QPointF(10 + 110.0 * column, 6 + 40.0 * row), size), "Save");
      }
  }
  expectGolden(buttons, "paper", "buttons");

  QImage chequers = canvas({20, 12});
  {
    QPainter p(&chequers);
    drawChequers(p, QRectF(0, 0, 20, 12));
  }
  expectGolden(chequers, "paper", "chequers");

  QImage choices = canvas({260, 70});
  {
    QPainter p(&choices);
    p.setPen(tint(ink));
    drawCapsuleChoices(p, {{"PNG", "PDF", "Markdown", "BibTeX"}, 2}, {4, 4});
    drawCapsuleChoices(p, {{"1×", "2×", "3×"}, std::nullopt}, {4, 38});
    drawSectionHeader(p, QRectF(120, 38, 130, 28), "To add", 0);
  }
  expectGolden(choices, "paper", "choices");

  const std::pair<const char*, Thump> moments[] = {
      {"stamp_0", thumpAt(0, false)},        {"stamp_0.13", thumpAt(0.13, false)},
      {"stamp_0.35", thumpAt(0.35, false)},  {"stamp_1.88", thumpAt(1.88, false)},
      {"stamp_reduced_0", thumpAt(0, true)}, {"stamp_reduced_0.1", thumpAt(0.1, true)}};
  const QString detail = stampDetail("Markdown", British::day());
  for (const auto& [name, thump] : moments) {
    QImage stamp = canvas({300, 150});
    {
      QPainter p(&stamp);
      drawStamp(p, QRectF(0, 0, 300, 150), "COPIED", detail, thump);
    }
    expectGolden(stamp, "paper", name);
  }
}

}  // namespace paper_look_test
}  // namespace look::paper

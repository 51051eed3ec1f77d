#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <chrono>

#include "app/canvas/VisitorMarks.h"
#include "app/tests/image_difference.h"
#include "app/tests/qt_support.h"

namespace canvas {
namespace visitor_marks_test {

// The marks of `notes` on a 200 × 200 white picture, y up, at `scale`.
QImage drawn(const std::vector<core::publish::PublishNote>& notes, const std::optional<std::string>& reading,
             double scale) {
  QImage image(200, 200, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::white);
  QPainter painter(&image);
  painter.translate(0, 200);
  painter.scale(1, -1);
  drawVisitorMarks(painter, notes, reading, scale);
  return image;
}

bool near(QColor a, QColor b) {
  return std::abs(a.red() - b.red()) < 12 && std::abs(a.green() - b.green()) < 12 &&
         std::abs(a.blue() - b.blue()) < 12;
}

TEST(VisitorMarks, BubblesKeepTheirColourAndSizeAndOnlyTheReadNoteGetsACard) {
  apptest::ensureApp();
  EXPECT_EQ(visitorColour(""), visitorColour("Someone"));
  EXPECT_EQ(visitorColour("Ada"), visitorColour("Ada"));
  const core::publish::PublishNote ada{"a", 20, 20, "Ada", "Lovely", 1.7e12};
  // At zoom 1 the bubble is 26 wide: its lower left corner square on the note's point, y up.
  QImage one = drawn({ada}, std::nullopt, 1);
  EXPECT_TRUE(near(one.pixelColor(22, 200 - 22), visitorColour("Ada"))) << "the square corner";
  EXPECT_EQ(one.pixelColor(60, 200 - 25), QColor(Qt::white)) << "nothing past its side";
  // At zoom 2 it is 13 sheet points wide.
  QImage half = drawn({ada}, std::nullopt, 0.5);
  EXPECT_EQ(half.pixelColor(45, 200 - 22), QColor(Qt::white));
  EXPECT_TRUE(near(half.pixelColor(22, 200 - 22), visitorColour("Ada")));
  // Only the note being read has a card, beside its bubble.
  QImage reading = drawn({ada}, std::string("a"), 1);
  EXPECT_NE(reading.pixelColor(80, 200 - 40), QColor(Qt::white));
  EXPECT_EQ(drawn({ada}, std::string("other"), 1).pixelColor(80, 200 - 40), QColor(Qt::white));
}

TEST(VisitorMarks, TheInitialIsTheFirstCharacterAsAReaderSeesIt) {
  const struct {
    const char* name;
    const char* initial;
  } cases[] = {
      {"ada", "A"},
      {"", "S"},                                     // "Someone"
      {"\xF0\x9F\x98\x80 Joy", "\xF0\x9F\x98\x80"},  // an emoji past one UTF-16 unit
      {"e\xCC\x81mile", "E\xCC\x81"},                // a letter with its combining accent
  };
  for (const auto& c : cases) EXPECT_EQ(visitorInitial(c.name).toStdString(), c.initial) << c.name;
}

// Bubbles of two visitors, one of them read, with its card; dated three days back so that the card
// reads the same whenever it is drawn.
TEST(VisitorMarks, BubblesAndTheReadCardDrawAsTheirGoldens) {
  apptest::ensureApp();
  using namespace std::chrono;
  const double created =
      double(duration_cast<milliseconds>((system_clock::now() - hours(72)).time_since_epoch()).count());
  const std::vector<core::publish::PublishNote> notes{{"a", 20, 150, "Ada", "Lovely tides", created},
                                                      {"b", 120, 40, "", "Where is this?", created}};
  // The marks on a white picture `w` × `h` points at 2 pixels a point, y up.
  auto drawnAtTwo = [](const std::vector<core::publish::PublishNote>& shown, const std::string& read,
                       double scale, int w, int h) {
    QImage image(w * 2, h * 2, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(2);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(0, h);
    painter.scale(1, -1);
    drawVisitorMarks(painter, shown, read, scale);
    painter.end();
    return image;
  };
  for (double scale : {1.0, 0.5})
    expectGolden(drawnAtTwo(notes, "a", scale, 320, 200), "publish",
                 scale == 1 ? "marks_zoom_1" : "marks_zoom_2");
  // A body taller than the card holds ends in an ellipsis on its last shown line.
  std::string longer;
  for (int i = 0; i < 40; ++i) longer += "The tide came in over the rocks and went out again. ";
  expectGolden(drawnAtTwo({{"c", 10, 290, "Cy", longer, created}}, "c", 1, 320, 320), "publish",
               "marks_long_note");
}

}  // namespace visitor_marks_test
}  // namespace canvas

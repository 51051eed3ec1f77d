// The line drawings behind the sidebar's rows and the quest card's postmarks: every name those
// views ask for has one, each stays inside its square and leaves ink there, the postmarks' differ
// at their size, and the set as a picture.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <set>
#include <string>

#include "app/look/Paper.h"
#include "app/sections/Sections.h"
#include "app/symbols/Signs.h"
#include "app/tests/image_difference.h"
#include "app/tests/qt_support.h"
#include "app/welcome/QuestCard.h"

namespace look {
namespace signs_test {

std::vector<std::string> namesInUse() {
  std::vector<std::string> names;
  for (auto section : settings::allSections()) names.emplace_back(settings::sidebarSymbol(section));
  for (auto quest : welcome::kQuests) names.emplace_back(welcome::postmarkSymbol(quest));
  return names;
}

// A white square of `side` points at 2 pixels a point, with the sign drawn in the middle third.
QImage drawnAlone(const std::string& name, double side) {
  QImage image(QSize(static_cast<int>(side), static_cast<int>(side)) * 2,
               QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(2);
  image.fill(Qt::white);
  QPainter p(&image);
  drawSign(p, {name, QRectF(side / 3, side / 3, side / 3, side / 3), Qt::black, 2});
  return image;
}

TEST(Signs, EveryNameTheViewsUseIsDrawnInsideItsSquare) {
  apptest::ensureApp();
  std::set<std::string> distinct;
  for (const auto& name : namesInUse()) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(hasSign(name));
    QImage image = drawnAlone(name, 48);
    // The square is 32–64 pixels; round line ends may reach a line's half width beyond it.
    int inside = 0, outside = 0;
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x) {
        if (qGray(image.pixel(x, y)) > 128) continue;
        bool in = x >= 28 && x < 68 && y >= 28 && y < 68;
        ++(in ? inside : outside);
      }
    EXPECT_GT(inside, 40);
    EXPECT_EQ(outside, 0);
    distinct.insert(std::string(reinterpret_cast<const char*>(image.constBits()), image.sizeInBytes()));
  }
  // "bag" is both the Zazez row's and the open quest's: every other name looks different.
  EXPECT_EQ(distinct.size(), namesInUse().size() - 1);
  EXPECT_FALSE(hasSign("no.such.symbol"));
  // An unknown name or an empty square draws nothing.
  QImage blank = drawnAlone("no.such.symbol", 48);
  EXPECT_EQ(blank, drawnAlone("", 48));
  EXPECT_EQ(qGray(blank.pixel(48, 48)), 255);
}

// The ink of a postmark's sign as the card stamps it: 13 points square at 2.6, 4 pixels a point.
std::vector<bool> postmarkInk(const std::string& name) {
  QImage image(QSize(52, 52), QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::white);
  QPainter p(&image);
  p.scale(4, 4);
  drawSign(p, {name, QRectF(0, 0, 13, 13), Qt::black, 2.6});
  p.end();
  std::vector<bool> ink;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) ink.push_back(qGray(image.pixel(x, y)) < 128);
  return ink;
}

// Six red rings in a row: each postmark's sign is told from the others at a glance, so what two
// of them ink in the same places stays well under half of what they ink together.
TEST(Signs, PostmarksLookApart) {
  apptest::ensureApp();
  for (size_t i = 0; i < std::size(welcome::kQuests); ++i)
    for (size_t j = i + 1; j < std::size(welcome::kQuests); ++j) {
      std::string a = welcome::postmarkSymbol(welcome::kQuests[i]),
                  b = welcome::postmarkSymbol(welcome::kQuests[j]);
      SCOPED_TRACE(a + " and " + b);
      auto x = postmarkInk(a), y = postmarkInk(b);
      int both = 0, either = 0;
      for (size_t k = 0; k < x.size(); ++k) both += x[k] && y[k], either += x[k] || y[k];
      ASSERT_GT(either, 0);
      EXPECT_LT(double(both) / either, 0.45);
    }
}

TEST(Signs, Golden) {
  apptest::ensureApp();
  auto names = namesInUse();
  constexpr int kColumns = 6;
  constexpr double kCell = 40;
  int rows = int(names.size() + kColumns - 1) / kColumns;
  QImage image(QSize(int(kCell * kColumns), int(kCell * rows * 2)) * 2, QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(2);
  image.fill(Qt::white);
  QPainter p(&image);
  // Each in ink at the sidebar's size, then in the postmark's red at its size and weight.
  for (size_t i = 0; i < names.size(); ++i) {
    QPointF cell(kCell * double(i % kColumns), kCell * double(i / kColumns));
    drawSign(p, {names[i], QRectF(cell + QPointF(12, 12), QSizeF(16, 16)), paper::tint(paper::ink), 2.2});
    drawSign(p, {names[i], QRectF(cell + QPointF(13.5, 13.5 + kCell * rows), QSizeF(13, 13)),
                 paper::tint(paper::red), 2.6});
  }
  p.end();
  expectGolden(image, "look", "signs");
}

}  // namespace signs_test
}  // namespace look

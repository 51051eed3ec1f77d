#include "app/paint/Primitives.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QLineF>
#include <QPainter>
#include <QSemaphore>
#include <QTextLayout>
#include <QThreadPool>
#include <array>
#include <atomic>
#include <vector>

#include "app/tests/qt_support.h"
#include "app/typefaces/FontFaces.h"

namespace canvas {
namespace drawing_primitives_test {

TEST(SmoothPath, ElementsByPointCount) {
  EXPECT_TRUE(smoothPath({}).isEmpty());
  std::array one{QPointF(3, 4)};
  QPainterPath dot = smoothPath(one);
  ASSERT_EQ(dot.elementCount(), 2);
  EXPECT_NEAR(QLineF(dot.elementAt(0), dot.elementAt(1)).length(), 0, 1e-3);
  std::array two{QPointF(0, 0), QPointF(10, 0)};
  QPainterPath line = smoothPath(two);
  // A move, a quadratic (as Qt's cubic: three elements) to the midpoint, and the last line.
  ASSERT_EQ(line.elementCount(), 5);
  EXPECT_EQ(QPointF(line.elementAt(3)), QPointF(5, 0));
  EXPECT_EQ(QPointF(line.elementAt(4)), QPointF(10, 0));
  EXPECT_EQ(line.boundingRect(), QRectF(0, 0, 10, 0));
}

QByteArray digest(const QImage& image) {
  QCryptographicHash hash(QCryptographicHash::Sha256);
  for (int y = 0; y < image.height(); ++y)
    hash.addData(QByteArrayView(reinterpret_cast<const char*>(image.constScanLine(y)), image.width() * 4));
  return hash.result().toHex().left(16);
}

// Each item runs once and all have run on return, whatever the pool does with the helpers:
// among them none at all, more than there are items, and a pool already busy.
TEST(ShareWork, RunsEveryItemOnce) {
  apptest::ensureApp();
  struct Case {
    int count, helpers;
    bool busy;
  } cases[] = {{0, 3, false}, {1, 3, false}, {7, 0, false}, {40, 3, false}, {5, 16, false}, {40, 3, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.count << " items, " << c.helpers << " helpers");
    QSemaphore release;
    int blocking = 0;  // pool threads held until the case ends
    while (c.busy && QThreadPool::globalInstance()->tryStart([&release] { release.acquire(); })) ++blocking;
    for (int round = 0; round < 50; ++round) {
      std::vector<std::atomic<int>> runs(static_cast<size_t>(c.count));
      shareWork(c.count, c.helpers, [&](int i) { ++runs[static_cast<size_t>(i)]; });
      for (int i = 0; i < c.count; ++i) ASSERT_EQ(runs[static_cast<size_t>(i)].load(), 1) << "item " << i;
    }
    release.release(blocking);
    QThreadPool::globalInstance()->waitForDone();
  }
}

// A viewer over a thing a sheet file placed far off, or sized past what a double adds up to,
// gets a widget's frame it can hold; an ordinary frame its pixels rounded out.
TEST(WidgetPixels, HeldWithinAWidget) {
  const int most = (1 << 24) - 1;
  const double inf = INFINITY;
  struct Row {
    QRectF frame;
    QRect want;
  };
  for (const auto& row :
       {Row{{10.5, 20.25, 100, 50}, QRect(10, 20, 101, 51)},
        Row{{-1e300, -1e300, 2e300, 2e300}, QRect(QPoint(-most, -most), QPoint(most, most))},
        Row{{1e300, 0, 1e300, 10}, QRect()}, Row{{0, 0, inf, 10}, QRect()}}) {
    EXPECT_EQ(widgetPixels(row.frame), row.want) << row.frame.x() << " " << row.frame.width();
  }
}

TEST(Grain, TilesArePinned) {
  QImage grain = grainTile(7, 0.2, 0.2, 0.2, 1);
  ASSERT_EQ(grain.size(), QSize(48, 48));
  const uchar* p = grain.constScanLine(0);
  EXPECT_EQ((std::array<int, 4>{p[0], p[1], p[2], p[3]}), (std::array<int, 4>{28, 28, 28, 142}));
  EXPECT_EQ(digest(grain), QByteArray("1906e67585c857e5"));
  EXPECT_EQ(digest(paperTexture()), QByteArray("960e49a1578f65cc"));
  const QImage& a = pencilGrain(0.2, 0.2, 0.2, 1);
  EXPECT_EQ(&a, &pencilGrain(0.2, 0.2, 0.2, 1));
  EXPECT_EQ(digest(a), digest(grain));
  EXPECT_NE(&a, &pencilGrain(0.2, 0.2, 0.3, 1));
  // Paper noise never covers more than 5 %.
  int most = 0;
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 48; ++x) most = std::max(most, qAlpha(paperTexture().pixel(x, y)));
  EXPECT_LE(most, 12);
}

TEST(Bitmap, SizesInPixelsAndPoints) {
  auto bitmap = makeBitmap(360, 270, 2);
  ASSERT_TRUE(bitmap);
  EXPECT_EQ(bitmap->size(), QSize(720, 540));
  EXPECT_EQ(bitmap->deviceIndependentSize(), QSizeF(360, 270));
  EXPECT_EQ(makeBitmap(10.7, 3.3, 1)->size(), QSize(10, 3));
  EXPECT_FALSE(makeBitmap(0, 10, 2));
  EXPECT_FALSE(makeBitmap(1e300, 10, 2));
}

TEST(Shadow, FallsDownAndBlurs) {
  apptest::ensureApp();
  QImage image(100, 100, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::white);
  QPainter p(&image);
  // Sheet coordinates, y up.
  p.translate(0, 100);
  p.scale(1, -1);
  QPainterPath square;
  square.addRect(40, 40, 20, 20);
  paintShadow(p, square, QPointF(0, -10), 0, QColor(0, 0, 0));
  p.end();
  // y −10 in the sheet is 10 pixels further down the image.
  EXPECT_EQ(qRed(image.pixel(50, 55)), 0);
  EXPECT_EQ(qRed(image.pixel(50, 35)), 255);
  EXPECT_EQ(blend(QColor(200, 100, 0), 0.5, Qt::black), QColor(100, 50, 0));
}

TEST(Fonts, MeasuredInSheetPointsOnAnyDevice) {
  apptest::ensureApp();
  QFont font = look::faceFont(look::Face::chalkboard, 40, look::Face::hiragino);
  EXPECT_EQ(font.families().value(0), "Comic Neue");
  QTextLayout layout("Mm", font, look::measuringDevice());
  layout.beginLayout();
  QTextLine line = layout.createLine();
  layout.endLayout();
  EXPECT_NEAR(line.ascent() + line.descent(), 40 * 1.2, 40 * 0.3);
  // Drawn on a 96-dpi image at 2 pixels a point, the ink spans twice the laid-out width.
  QImage image(400, 200, QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(2);
  image.fill(Qt::white);
  QPainter p(&image);
  layout.draw(&p, QPointF(10, 10));
  p.end();
  int right = 0;
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 400; ++x)
      if (qRed(image.pixel(x, y)) < 128) right = std::max(right, x);
  EXPECT_NEAR(right, 2 * (10 + line.naturalTextWidth()), 8);
}

}  // namespace drawing_primitives_test
}  // namespace canvas

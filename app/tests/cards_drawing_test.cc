#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <cstdlib>
#include <filesystem>
#include <functional>

#include "app/sheetdrawing/CardArt.h"
#include "app/sheets/SheetPictures.h"
#include "app/tests/image_difference.h"
#include "app/tests/qt_support.h"

namespace cards::CardArt {
namespace cards_drawing_test {

namespace fs = std::filesystem;

// The rendered card at 2 pixels a point on transparency, drawn through a y-up painter.
QImage render(const Card& card, double width, double height) {
  QImage image(int(width * 2), int(height * 2), QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.scale(2, 2);
  painter.translate(0, height);
  painter.scale(1, -1);
  draw(painter, card, QRectF(0, 0, width, height));
  return image;
}

QImage render(const Card& card) {
  auto l = layout(card);
  return render(card, l->size.width(), l->size.height());
}

class CardDrawing : public ::testing::Test {
 protected:
  void SetUp() override {
    apptest::ensureApp();
    sheets::Pictures::setWorkingFolder(working.path().toStdString());
    QImage picture(320, 200, QImage::Format_RGB32);
    picture.fill(QColor(40, 150, 90));
    // A light top half shows the picture stands upright.
    for (int y = 0; y < 100; ++y)
      for (int x = 0; x < 320; ++x) picture.setPixelColor(x, y, QColor(230, 220, 120));
    pictureId = core::Uuid::random();
    ASSERT_TRUE(sheets::Pictures::savePicture(apptest::pngOf(picture), pictureId));
  }
  void TearDown() override { sheets::Pictures::setWorkingFolder(""); }

  Card make(Card::Kind kind, Card::Size size, bool withPicture = false) {
    Card card{};
    card.kind = kind;
    card.size = size;
    card.title = "The long afternoon of a small paper card";
    card.site = "example.com";
    card.summary = "A summary that runs on for a while, so that it wraps onto a few lines of small text.";
    if (withPicture) card.picture = pictureId;
    return card;
  }

  QTemporaryDir working;
  core::Uuid pictureId;
};

TEST_F(CardDrawing, MatchesGoldens) {
  struct Case {
    const char* name;
    Card card;
  };
  Card missing = make(Card::Kind::article, Card::Size::card);
  missing.missing = "File missing";
  Card loading = make(Card::Kind::page, Card::Size::card);
  loading.loading = true;
  Card quote = make(Card::Kind::quote, Card::Size::card);
  quote.note = "Kept with the words";
  Card byline = make(Card::Kind::paper, Card::Size::card, true);
  byline.byline = "Ann Smith, Bo Li";
  byline.detail = "12 pages";
  Card page = make(Card::Kind::page, Card::Size::page, true);
  page.missing = "Sheet deleted";
  const Case cases[] = {
      {"page", make(Card::Kind::page, Card::Size::card)},
      {"page_picture", make(Card::Kind::page, Card::Size::card, true)},
      {"video", make(Card::Kind::video, Card::Size::card)},
      {"video_picture", make(Card::Kind::video, Card::Size::card, true)},
      {"image_picture", make(Card::Kind::image, Card::Size::large, true)},
      {"pdf_picture", make(Card::Kind::pdf, Card::Size::card, true)},
      {"paper_picture", byline},
      {"post", make(Card::Kind::post, Card::Size::card)},
      {"quote", quote},
      {"chip", make(Card::Kind::article, Card::Size::chip)},
      {"large", make(Card::Kind::repo, Card::Size::large, true)},
      {"page_size", page},
      {"loading", loading},
      {"missing", missing},
  };
  const char* update = std::getenv("VOVA_UPDATE_GOLDENS");
  for (const auto& c : cases) {
    QImage drawn = render(c.card);
    QString path = QStringLiteral(VOVA_SOURCE_DIR "/app/tests/goldens/cards/%1.png").arg(c.name);
    if (update) {
      QDir().mkpath(QFileInfo(path).path());
      drawn.save(path);
      continue;
    }
    QImage golden(path);
    ASSERT_FALSE(golden.isNull()) << path.toStdString();
    EXPECT_LT(difference(drawn, golden), 0.015) << c.name;
  }
}

TEST_F(CardDrawing, HangsFromTheTopEdge) {
  Card card = make(Card::Kind::page, Card::Size::card);
  auto l = layout(card);
  QImage natural = render(card);
  QImage wide = render(card, 2 * l->size.width(), 3 * l->size.height());
  // The top rows are paper; the rows below the doubled card are empty.
  EXPECT_GT(qAlpha(wide.pixel(wide.width() / 4, 4)), 200);
  EXPECT_EQ(qAlpha(wide.pixel(wide.width() / 2, wide.height() - 4)), 0);
  EXPECT_GT(qAlpha(wide.pixel(wide.width() / 4, int(2 * 2 * l->size.height()) - 6)), 200);
  EXPECT_EQ(qAlpha(wide.pixel(wide.width() / 4, int(2 * 2 * l->size.height()) + 6)), 0);
  // Scaled down to the natural size it is the same card.
  QImage shrunk = wide.copy(0, 0, wide.width(), int(4 * l->size.height()))
                      .scaled(natural.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  EXPECT_LT(difference(shrunk, natural), 0.05);
}

TEST_F(CardDrawing, BadgeAndOutlineOnlyWhenThePictureDrew) {
  auto pixelAt = [](const QImage& image, QPointF cardPoint, double height) {
    return image.pixelColor(int(cardPoint.x() * 2), int((height - cardPoint.y()) * 2));
  };
  Card video = make(Card::Kind::video, Card::Size::card, true);
  auto l = layout(video);
  ASSERT_TRUE(l->picture);
  QImage drawn = render(video);
  QColor centre = pixelAt(drawn, l->picture->center(), l->size.height());
  EXPECT_NE(centre.rgb(), QColor(40, 150, 90).rgb());  // the badge covers the picture's middle
  // The light half of the picture is at the top: it stands upright.
  QColor top = pixelAt(drawn, {l->picture->center().x() - 40, l->picture->bottom() - 10}, l->size.height());
  EXPECT_GT(top.red(), 180);

  // Its file gone, the card is a slip with no badge and no picture.
  fs::remove_all(working.path().toStdString() + "/pictures");
  sheets::Pictures::setWorkingFolder("");
  sheets::Pictures::setWorkingFolder(working.path().toStdString());
  auto slip = layout(video);
  EXPECT_EQ(slip->paper, Paper::slip);
  EXPECT_FALSE(slip->picture);
  Card pdf = make(Card::Kind::pdf, Card::Size::card, true);
  EXPECT_FALSE(layout(pdf)->picture);
}

// The stamp's notched paper, a curve a notch, covers what the rectangle less its discs covers:
// corners cut off by two notches stay as islands, and no notch is filled. Shrunk, it covers the
// same with a round pen as wide as it was shrunk on each side, but for its sharp corners, which
// the pen rounds. Compared at 8 pixels a point, where the curves' 2% of the radius is under a
// third of a pixel.
TEST(StampPaper, IsTheRectangleLessItsNotches) {
  apptest::ensureApp();
  constexpr double kScale = 8;
  struct Case {
    QRectF rect;
    double inset;
    int most;  // the largest difference of a pixel allowed
  };
  // The stamp's own paper, with two corners cut off, and one with all four.
  for (const Case& k : {Case{{-15, -17.5, 30, 35}, 0, 96}, Case{{-15, -17.5, 30, 35}, 1.0 / 16, 128},
                        Case{{3, 1, 12.9, 8.6}, 0, 96}}) {
    const QRectF c = k.rect;
    const double inset = k.inset;
    QImage drawn(int(std::ceil(c.width() * kScale)) + 8, int(std::ceil(c.height() * kScale)) + 8,
                 QImage::Format_Alpha8);
    QImage expected = drawn;
    auto paint = [&](QImage& image, const std::function<void(QPainter&)>& draw) {
      image.fill(0);
      QPainter painter(&image);
      painter.setRenderHint(QPainter::Antialiasing);
      painter.translate(4, 4);
      painter.scale(kScale, kScale);
      painter.translate(-c.topLeft());
      draw(painter);
    };
    paint(drawn, [&](QPainter& p) {
      const QPainterPath paper = stampPaper(c, inset);
      p.fillPath(paper, Qt::black);
      if (inset > 0)
        p.strokePath(paper, QPen(Qt::black, 2 * inset, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    });
    paint(expected, [&](QPainter& p) {
      p.fillRect(c, Qt::black);
      p.setCompositionMode(QPainter::CompositionMode_Clear);
      p.setPen(Qt::NoPen);
      p.setBrush(Qt::black);
      for (double x = c.left() + 2.15; x < c.right(); x += 4.3)
        for (double y : {c.top(), c.bottom()}) p.drawEllipse(QPointF(x, y), 1.6, 1.6);
      for (double y = c.top() + 2.15; y < c.bottom(); y += 4.3)
        for (double x : {c.left(), c.right()}) p.drawEllipse(QPointF(x, y), 1.6, 1.6);
    });
    int most = 0;
    long long area = 0, want = 0;
    for (int y = 0; y < drawn.height(); ++y)
      for (int x = 0; x < drawn.width(); ++x) {
        const int a = drawn.constScanLine(y)[x], b = expected.constScanLine(y)[x];
        most = std::max(most, std::abs(a - b));
        area += a;
        want += b;
      }
    EXPECT_LT(most, k.most) << c.width() << " × " << c.height() << " less " << inset;
    EXPECT_NEAR(double(area) / want, 1, 0.01) << c.width() << " × " << c.height() << " less " << inset;
  }
}

}  // namespace cards_drawing_test
}  // namespace cards::CardArt

/*
 * Checks how a picture becomes a sticker and how that sticker is drawn. The first tests encode
 * pictures in memory, pass them to prepare and decode the PNG that comes back to check its size,
 * band and orientation. The later ones use a library holding a single red picture of 300 × 150 and
 * compare what draw leaves in an image, or the cursor made from it. A sticker's id is the hash of
 * its file's bytes, so the same pixels encoded differently count as another sticker.
 */
#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QTemporaryDir>
#include <filesystem>
#include <fstream>

#include "app/platform/Fakes.h"
#include "app/sheetdrawing/StickerArt.h"
#include "app/sheetdrawing/StickerLibrary.h"
#include "app/storedsettings/Defaults.h"
#include "app/tests/qt_support.h"
#include "app/tests/sticker_fixture.h"

namespace canvas::StickerArt {
namespace sticker_art_test {

namespace fs = std::filesystem;

// For JPEG the 30 is a lossy quality, so tests on such pictures compare colours loosely. For PNG
// it changes just the compression, and the pixels stay exact.
std::string encoded(const QImage& image, const char* format) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, format, 30);
  return bytes.toStdString();
}

// A transparent square picture with `content` painted in its middle.
QImage onClear(int side, const std::function<void(QPainter&)>& content) {
  QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter p(&image);
  content(p);
  return image;
}

bool outlineOf(const QImage& image) {
  auto px = pixels(image);
  EXPECT_TRUE(px);
  // The span looks into the bytes px holds, without a copy, so px has to live until hasOutline
  // returns.
  return hasOutline(std::span(reinterpret_cast<const uint8_t*>(px->bytes.data()), px->bytes.size()),
                    px->width, px->height);
}

// `jpeg` with an EXIF orientation tag inserted after its start marker.
std::string withOrientation(const std::string& jpeg, uint8_t orientation) {
  // Big-endian TIFF data ("MM") with its one directory at offset 8. The entry is tag 0x0112, type
  // 3 (a 16-bit number), count 1, with the value in the first two of its four value bytes. The
  // closing four zeros say that no directory follows.
  const char tiff[] = {'E',  'x',  'i', 'f', 0, 0, 'M', 'M', 0, 0x2a,
                       0,    0,    0,   8,  // header
                       0,    1,             // one entry
                       0x01, 0x12, 0,   3,   0, 0, 0,   1,   0, static_cast<char>(orientation),
                       0,    0,  // orientation
                       0,    0,    0,   0};
  std::string segment = "\xFF\xE1";
  segment += static_cast<char>(0);
  // The length counts its own two bytes but not the marker: 32 + 2 = 34. It fits in the low byte,
  // which is why the high byte can be a plain 0.
  segment += static_cast<char>(sizeof tiff + 2);
  segment.append(tiff, sizeof tiff);
  return jpeg.substr(0, 2) + segment + jpeg.substr(2);
}

TEST(StickerArt, LightOutlineTest) {
  apptest::ensureApp();
  QImage opaque(50, 50, QImage::Format_ARGB32);
  opaque.fill(Qt::red);
  struct Case {
    const char* name;
    QImage image;
    bool outline;
  };
  // The border case has a white rim 6 pixels wide around red. The last case is white too, so what
  // turns it away is its size of 4 × 4 and not its colour.
  const Case cases[] = {
      {"opaque photo", opaque, false},
      {"white border",
       onClear(100,
               [](QPainter& p) {
                 p.fillRect(20, 20, 60, 60, Qt::white);
                 p.fillRect(26, 26, 48, 48, Qt::red);
               }),
       true},
      {"black edge", onClear(100, [](QPainter& p) { p.fillRect(20, 20, 60, 60, Qt::black); }), false},
      {"too few edge pixels", onClear(100, [](QPainter& p) { p.fillRect(40, 40, 4, 4, Qt::white); }), false},
  };
  for (const auto& c : cases) EXPECT_EQ(outlineOf(c.image), c.outline) << c.name;
}

TEST(StickerArt, PreparedStickers) {
  apptest::ensureApp();
  // An opaque photo gets the band: 2m wider and higher than its thumbnail.
  QImage photo(800, 600, QImage::Format_RGB32);
  photo.fill(QColor(30, 120, 200));
  auto prepared = prepare(encoded(photo, "JPG"));
  ASSERT_TRUE(prepared);
  EXPECT_FALSE(prepared->hadOutline);
  // The id comes from the prepared PNG, not from the photo that was handed in.
  EXPECT_EQ(prepared->id, canvas::stickerHash(prepared->png));
  QImage sticker = QImage::fromData(QByteArray::fromStdString(prepared->png), "PNG");
  // The 800 × 600 photo shrinks to 400 × 300, and a margin of m = 20 on each side gives 440 × 340.
  EXPECT_EQ(sticker.size(), QSize(440, 340));
  EXPECT_EQ(qAlpha(sticker.pixel(0, 0)), 0);
  EXPECT_GT(qRed(sticker.pixel(220, 3)), 180) << "the grey and white band";

  // A picture with its own white border is kept as it is.
  QImage bordered = onClear(100, [](QPainter& p) {
    p.fillRect(20, 20, 60, 60, Qt::white);
    p.fillRect(26, 26, 48, 48, Qt::red);
  });
  auto kept = prepare(encoded(bordered, "PNG"));
  ASSERT_TRUE(kept);
  EXPECT_TRUE(kept->hadOutline);
  EXPECT_EQ(QImage::fromData(QByteArray::fromStdString(kept->png)).size(), QSize(100, 100));

  auto small = outlined(QImage(100, 50, QImage::Format_ARGB32));
  ASSERT_TRUE(small);
  // A small picture is not enlarged. Its margin is 7, so 100 × 50 becomes 114 × 64.
  EXPECT_EQ(small->size(), QSize(114, 64));

  EXPECT_FALSE(prepare("just words, in a file called picture.png"));
  EXPECT_FALSE(prepare(""));
}

TEST(StickerArt, OrientationAndSizeOfPhotos) {
  apptest::ensureApp();
  // Stored 60 × 30, red on the left; turned a quarter clockwise it stands 30 × 60, red on top.
  QImage wide(60, 30, QImage::Format_RGB32);
  wide.fill(Qt::blue);
  // The painter is a temporary, finished at the end of this statement, so the picture is complete
  // before it is encoded.
  QPainter(&wide).fillRect(0, 0, 30, 30, Qt::red);
  auto turned = prepare(withOrientation(encoded(wide, "JPG"), 6));
  ASSERT_TRUE(turned);
  QImage upright = QImage::fromData(QByteArray::fromStdString(turned->png));
  // The upright 30 × 60 picture with a margin of 7 all round. Red then covers rows 7 to 36 and
  // blue 37 to 66, so the samples at rows 20 and 54 lie well inside each half.
  ASSERT_EQ(upright.size(), QSize(44, 74));
  EXPECT_GT(qRed(upright.pixel(22, 20)), 200);
  EXPECT_GT(qBlue(upright.pixel(22, 54)), 200);

  // These are 108 million pixels, held at one byte each to keep the test's own memory down. The
  // shape is 4:3 like the 800 × 600 photo, so the same size is expected.
  QImage huge(12000, 9000, QImage::Format_Grayscale8);
  huge.fill(90);
  auto big = prepare(encoded(huge, "JPG"));
  ASSERT_TRUE(big);
  EXPECT_EQ(QImage::fromData(QByteArray::fromStdString(big->png)).size(), QSize(440, 340));
}

// The members are destroyed in reverse order: the library goes first, then the trash and defaults
// it was built with, and the temporary folder last.
class StickerDrawing : public ::testing::Test {
 protected:
  void SetUp() override {
    apptest::ensureApp();
    defaults = std::make_unique<shell::Defaults>(dir.path().toStdString() + "/defaults.json");
    QImage picture(300, 150, QImage::Format_ARGB32);
    picture.fill(Qt::red);
    std::string png = encoded(picture, "PNG");
    id = canvas::stickerHash(png);
    library = apptest::stickerLibraryOf(dir.path().toStdString(), *defaults, trash, png);
  }
  QTemporaryDir dir;
  std::unique_ptr<shell::Defaults> defaults;
  platform::FakeTrash trash;
  std::unique_ptr<canvas::StickerLibrary> library;
  std::string id;
};

TEST_F(StickerDrawing, DrawnAtItsScaleCentredOnItsPoint) {
  // The longer side is drawn at 96 points times the scale, so 300 × 150 at 2 gives 192 × 96.
  EXPECT_EQ(drawnSize({300, 150}, 2), QSizeF(192, 96));
  // A width of 0 counts as 1, which gives 0.64 and not a sticker without any width.
  EXPECT_EQ(drawnSize({0, 150}, 1), QSizeF(1 * 96 / 150.0, 96));
  sheets::Stroke stroke;
  stroke.tool = shell::DrawingTool::sticker;
  stroke.sticker = id;
  stroke.size = 2;
  stroke.points = {{200, 150}};
  QImage image(400, 300, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  {
    QPainter p(&image);
    p.translate(0, 300);
    p.scale(1, -1);
    draw(p, stroke, false, 1, *library);
    stroke.sticker = "0123456789abcdef0123456789abcdef";  // no picture: no mark
    draw(p, stroke, true, 1, *library);
  }
  // Starts as a null rectangle, which takes on the first inked pixel and then grows to the bounds
  // of them all.
  QRect inked;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (qAlpha(image.pixel(x, y)) > 128) inked |= QRect(x, y, 1, 1);
  EXPECT_NEAR(inked.width(), 192, 1);
  EXPECT_NEAR(inked.height(), 96, 1);
  EXPECT_NEAR(inked.center().x(), 200, 1);
  EXPECT_NEAR(inked.center().y(), 150, 1);
}

// The shadow's blur follows the drawn size: a sticker drawn large first and then small casts the
// small one's shadow, the same as a copy of it drawn small alone.
TEST_F(StickerDrawing, TheShadowFollowsTheDrawnSize) {
  QImage picture(300, 150, QImage::Format_ARGB32);
  picture.fill(Qt::red);
  std::string copy = encoded(picture, "PNG");
  {
    // Encoding again at quality 90 keeps the pixels but changes the bytes, and with them the id.
    // The copy therefore shares nothing that is kept by id with the first sticker.
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG", 90);
    copy = buffer.data().toStdString();
  }
  ASSERT_NE(canvas::stickerHash(copy), id) << "the copy needs bytes of its own";
  std::ofstream(fs::path(dir.path().toStdString()) / "Stickers" / "G" / "b.png", std::ios::binary) << copy;
  library->reload();
  auto shadowed = [&](const std::string& sticker, double size) {
    sheets::Stroke stroke;
    stroke.tool = shell::DrawingTool::sticker;
    stroke.sticker = sticker;
    stroke.size = size;
    stroke.points = {{200, 150}};
    QImage image(400, 300, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.translate(0, 300);
    p.scale(1, -1);
    draw(p, stroke, true, 1, *library);
    return image;
  };
  // The large drawing is thrown away. It is there so that a shadow kept from size 3 and reused at
  // size 1 would make the comparison fail.
  shadowed(id, 3);
  EXPECT_EQ(shadowed(id, 1), shadowed(canvas::stickerHash(copy), 1));
}

TEST_F(StickerDrawing, CursorShowsTheTurnedSticker) {
  EXPECT_EQ(cursor("0123456789abcdef0123456789abcdef", 1, 0, *library).shape(), Qt::CrossCursor);
  QCursor c = cursor(id, 1, 0.3, *library);
  EXPECT_EQ(c.shape(), Qt::BitmapCursor);
  // At scale 1 the sticker is 96 × 48 with a diagonal of about 107.3, so a square of 108 holds it
  // at any turn. The hot spot is the middle, the point the sticker is centred on.
  EXPECT_EQ(c.pixmap().size(), QSize(108, 108));
  EXPECT_EQ(c.hotSpot(), QPoint(54, 54));
}

}  // namespace sticker_art_test
}  // namespace canvas::StickerArt

#include "app/sheetdrawing/SheetPreview.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QImageReader>
#include <QTemporaryDir>
#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>
#include <vector>

#include "app/pictures/PngBytes.h"
#include "app/platform/Fakes.h"
#include "app/sheetdrawing/DrawnLayers.h"
#include "app/sheetdrawing/StrokeGeometry.h"
#include "app/sheets/SheetPictures.h"
#include "app/sheetstore/PreviewCache.h"
#include "app/sheetstore/SheetStore.h"
#include "app/tests/qt_support.h"

namespace canvas {
namespace sheet_preview_test {

sheets::SheetImage pictureAt(sheets::Rect frame) {
  sheets::SheetImage image;
  image.id = sheets::Uuid::random();
  image.frame = frame;
  return image;
}

sheets::Stroke ink(std::vector<sheets::Point> points) {
  sheets::Stroke s;
  s.tool = sheets::DrawingTool::gelPen;
  s.color = {0, 0, 0, 1};
  s.size = 4;
  s.points = std::move(points);
  return s;
}

// A sheet from elsewhere holding a filled stroke 10^8 points wide and a hundred thousand strokes
// each of its own colour draws in bounded memory: the fill is clipped to what shows and the
// pencil's tiles are not kept one a colour.
TEST(SheetPreview, AHostileSheetDrawsInBoundedMemory) {
  apptest::ensureApp();
  sheets::Sheet sheet = sheets::Sheet::make();
  const double side = 1e8;
  sheets::Stroke wide = ink({{0, 0}, {side, 0}, {side, 0}, {side, side}, {side, side}, {0, side}, {0, 0}});
  wide.tool = sheets::DrawingTool::pencil;
  wide.fill = shell::ShapeFill::hatch;
  sheet.strokes.push_back(wide);
  for (int i = 0; i < 100'000; ++i) {
    const double x = (i % 300) * 1e3, y = (i / 300) * 1e3;
    sheets::Stroke line = ink({{x, y}, {x + 400, y + 300}});
    line.tool = sheets::DrawingTool::pencil;
    line.color = {i * 1e-5, 0.5, 0.25, 1};
    sheet.strokes.push_back(std::move(line));
  }
  const size_t before = apptest::liveHeapBytes();
  auto bitmap = renderBitmap(sheet, 360);
  const size_t after = apptest::liveHeapBytes();
  ASSERT_TRUE(bitmap);
  EXPECT_LT(after > before ? after - before : 0, size_t{200} << 20) << before << " → " << after;
}

TEST(SheetPreview, FrameIsFourByThreeAroundContent) {
  apptest::ensureApp();
  sheets::Sheet sheet = sheets::Sheet::make();
  EXPECT_FALSE(previewFrame(sheet));
  sheet.pins.push_back({sheets::Uuid::random(), sheets::Uuid::random(), {0.5, 0.5}, std::nullopt});
  EXPECT_FALSE(previewFrame(sheet));
  struct Case {
    sheets::Rect content;
    QRectF frame;
  };
  for (const Case& c : std::array<Case, 3>{
           {{{0, 0, 100, 100}, {-350, -250, 800, 600}},
            {{5, 5, 1990, 390}, {-24, -568, 2048, 1536}},
            {{5, 5, 390, 1990}, {200 - 2730.6666666666665 / 2, -24, 2730.6666666666665, 2048}}}}) {
    sheet.images = {pictureAt(c.content)};
    auto frame = previewFrame(sheet);
    ASSERT_TRUE(frame);
    EXPECT_NEAR(frame->x(), c.frame.x(), 1e-6);
    EXPECT_NEAR(frame->y(), c.frame.y(), 1e-6);
    EXPECT_NEAR(frame->width(), c.frame.width(), 1e-6);
    EXPECT_NEAR(frame->height(), c.frame.height(), 1e-6);
  }
  // An area of no width still is something to frame; one of no size at all is not.
  sheets::Stroke flat;
  flat.tool = sheets::DrawingTool::stencil;
  flat.color = {0.5, 0.5, 0.5, 1};
  flat.points = {{100, 200}};
  flat.text = "";
  flat.area = sheets::SheetArea{{0, 100}};
  sheet.images.clear();
  sheet.strokes = {flat};
  auto frame = previewFrame(sheet);
  ASSERT_TRUE(frame);
  EXPECT_NEAR(frame->center().x(), 100, 1e-6);
  EXPECT_NEAR(frame->center().y(), 150, 1e-6);
  EXPECT_NEAR(frame->width(), 800, 1e-6);
  EXPECT_NEAR(frame->height(), 600, 1e-6);
  sheet.strokes[0].area = sheets::SheetArea{{0, 0}};
  EXPECT_FALSE(previewFrame(sheet));
}

TEST(SheetPreview, OpaquePngWithTheTopAtTheTop) {
  apptest::ensureApp();
  QTemporaryDir folder;
  sheets::Pictures::setWorkingFolder(folder.path().toStdString());
  sheets::Sheet sheet = sheets::Sheet::make();
  // A missing picture (a grey box) low on the sheet, a black line high above it.
  sheet.images = {pictureAt({0, 0, 300, 200})};
  sheet.strokes = {ink({{0, 500}, {300, 500}})};
  struct Size {
    double width;
    QSize pixels;
  };
  for (const Size& c : std::array<Size, 3>{{{360, {720, 540}}, {100, {200, 150}}, {10, {20, 16}}}}) {
    auto png = renderImage(sheet, c.width);
    ASSERT_TRUE(png);
    EXPECT_TRUE(png->startsWith("\x89PNG"));
    QImage image = QImage::fromData(*png);
    EXPECT_EQ(image.size(), c.pixels);
  }
  QImage image = QImage::fromData(*renderImage(sheet, 360));
  int lineRow = -1, boxRow = -1;
  for (int y = 0; y < image.height(); ++y) {
    QRgb p = image.pixel(360, y);
    ASSERT_EQ(qAlpha(p), 255);
    if (lineRow < 0 && qRed(p) < 60) lineRow = y;
    if (boxRow < 0 && qRed(p) == qBlue(p) && qRed(p) > 200 && qRed(p) < 245) boxRow = y;
  }
  EXPECT_GE(lineRow, 0);
  EXPECT_GT(boxRow, lineRow);
  EXPECT_FALSE(renderImage(sheets::Sheet::make(), 360));
}

// A pin in the sheet's picture is drawn at one readable size however far the sheet is shrunk into
// it: a head of radius 5.5 grown by 1.4 over the picture's scale, 7.7 points, so about 31 pixels
// across at 2 pixels a point; only a picture drawn larger than that shows it at the sheet's scale.
TEST(SheetPreview, PinsKeepAReadableSizeInThePicture) {
  apptest::ensureApp();
  QTemporaryDir folder;
  sheets::Pictures::setWorkingFolder(folder.path().toStdString());
  struct Case {
    double side, width, across;  // the inked line's width, the picture's width, the head in pixels
  };
  for (const Case c : {Case{300, 360, 30.8}, Case{1200, 360, 30.8}, Case{300, 1600, 44}}) {
    SCOPED_TRACE(testing::Message() << c.side << " at " << c.width);
    sheets::Sheet sheet = sheets::Sheet::make();
    sheet.strokes = {ink({{0, 0}, {c.side, c.side * 2 / 3}})};
    sheet.strokes[0].key = sheets::Uuid::random();
    sheets::Pin pin;
    pin.id = sheets::Uuid::random();
    pin.thing = *sheet.strokes[0].key;
    pin.at = {0.5, 0.5};
    sheet.pins = {pin};
    auto bitmap = renderBitmap(sheet, c.width);
    ASSERT_TRUE(bitmap);
    int left = bitmap->width(), right = -1;
    for (int y = 0; y < bitmap->height(); ++y)
      for (int x = 0; x < bitmap->width(); ++x) {
        QColor colour = bitmap->pixelColor(x, y);
        if (colour.red() > 180 && colour.green() < 110 && colour.blue() < 110)
          left = std::min(left, x), right = std::max(right, x);
      }
    ASSERT_GE(right, left) << "the pin shows";
    // The red of the head, inside its shaded rim.
    EXPECT_GE(right - left + 1, 0.8 * c.across);
    EXPECT_LE(right - left + 1, c.across + 2);
  }
  sheets::Pictures::setWorkingFolder("");
}

// Line boxes are kept by the points they come from: a line edited in place gets the box of its new
// points, and the frame around the sheet follows it.
TEST(SheetPreview, EditedLineMovesItsBox) {
  apptest::ensureApp();
  sheets::Sheet sheet = sheets::Sheet::make();
  sheet.strokes = {ink({{0, 0}, {100, 0}, {100, 100}})};
  auto before = bounds(sheet.strokes[0]);
  ASSERT_TRUE(before);
  sheet.strokes[0].points.transform([](sheets::Point p) { return sheets::Point{p.x + 1000, p.y}; });
  auto after = bounds(sheet.strokes[0]);
  ASSERT_TRUE(after);
  EXPECT_EQ(*after, before->translated(1000, 0));
  EXPECT_NEAR(previewFrame(sheet)->center().x(), after->center().x(), 1e-9);
}

// The PNG is written by hand in strips: what it decodes to must be the bitmap, pixel for pixel,
// across strip joins and at heights no strip count divides.
TEST(SheetPreview, PngHoldsTheBitmapExactly) {
  apptest::ensureApp();
  QTemporaryDir folder;
  sheets::Pictures::setWorkingFolder(folder.path().toStdString());
  sheets::Sheet sheet = sheets::Sheet::make();
  sheet.images = {pictureAt({0, 0, 300, 200})};
  sheet.strokes = {ink({{0, 500}, {150, 320}, {300, 500}}), ink({{-40, -60}, {340, 260}})};
  sheet.strokes[1].tool = sheets::DrawingTool::pencil;
  sheet.strokes[1].color = {0.1, 0.4, 0.9, 1};
  for (double width : {10.0, 300.0, 360.0}) {
    auto bitmap = renderBitmap(sheet, width);
    auto png = renderImage(sheet, width);
    ASSERT_TRUE(bitmap && png);
    QImage decoded = QImage::fromData(*png, "PNG");
    ASSERT_FALSE(decoded.isNull()) << width;
    EXPECT_FALSE(decoded.hasAlphaChannel());
    EXPECT_EQ(decoded.convertToFormat(QImage::Format_RGB32), bitmap->convertToFormat(QImage::Format_RGB32))
        << width;
  }
}

// Every pixel different from its neighbours (so no row filter hides a slip), with alpha from 0
// through 255 across each row.
QImage pattern(int width, int height, QImage::Format format) {
  QImage image(width, height, QImage::Format_ARGB32);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      image.setPixel(
          x, y, qRgba((x * 37 + y * 11) & 255, (x * 5 + y * 101) & 255, (x + y * 7) & 255, (x * 9) & 255));
  return image.convertToFormat(format);
}

// The decoded PNG holds the picture exactly: with alpha the straight colours Qt makes of it,
// without alpha its colours as they are; across strip joins and at heights no strip divides.
TEST(SheetPreview, PngWithAlphaHoldsThePictureExactly) {
  apptest::ensureApp();
  struct Case {
    QImage::Format format;
    bool opaque;
    int width, height;
  };
  const std::array cases{
      Case{QImage::Format_ARGB32_Premultiplied, false, 31, 1},
      Case{QImage::Format_ARGB32_Premultiplied, false, 64, 64},
      Case{QImage::Format_ARGB32_Premultiplied, false, 29, 65},
      Case{QImage::Format_ARGB32, false, 300, 201},
      Case{QImage::Format_RGB32, true, 300, 129},
      Case{QImage::Format_ARGB32_Premultiplied, true, 7, 130},
  };
  for (const Case& c : cases) {
    // An opaque picture is one whatever its format: its alpha is all 255.
    const QImage source = c.opaque
                              ? pattern(c.width, c.height, QImage::Format_RGB32).convertToFormat(c.format)
                              : pattern(c.width, c.height, c.format);
    auto png = pictures::pngBytes(source, c.opaque);
    ASSERT_TRUE(png) << c.width << "×" << c.height;
    const QImage decoded = QImage::fromData(*png, "PNG");
    ASSERT_FALSE(decoded.isNull()) << c.width << "×" << c.height;
    EXPECT_EQ(decoded.hasAlphaChannel(), !c.opaque);
    const QImage::Format as = c.opaque ? QImage::Format_RGB32 : QImage::Format_ARGB32;
    const QImage want = source.convertToFormat(as), got = decoded.convertToFormat(as);
    ASSERT_EQ(got.size(), want.size());
    for (int y = 0; y < want.height(); ++y)
      for (int x = 0; x < want.width(); ++x) {
        ASSERT_EQ(want.pixel(x, y), got.pixel(x, y)) << c.width << "×" << c.height << " at " << x << "," << y;
      }

    // Rows told to be read may be let go at once: scribbled over then, the bytes stay the same.
    // Each is told once; only the last row of a strip, which the next one reads, is kept.
    QImage held = source.copy();
    uchar* bits = held.bits();
    std::vector<int> told(static_cast<size_t>(c.height), 0);
    std::mutex guard;
    auto scribbled = pictures::pngBytes(held, c.opaque, [&](int top, int bottom) {
      std::lock_guard lock(guard);
      for (int y = top; y < bottom; ++y) {
        ++told[static_cast<size_t>(y)];
        std::memset(bits + static_cast<qsizetype>(y) * held.bytesPerLine(), 0x5a,
                    static_cast<size_t>(held.bytesPerLine()));
      }
    });
    ASSERT_TRUE(scribbled);
    EXPECT_TRUE(*scribbled == *png) << c.width << "×" << c.height;
    EXPECT_LE(*std::max_element(told.begin(), told.end()), 1);
    EXPECT_EQ(std::count(told.begin(), told.end(), 0), (c.height - 1) / 64);
  }
}

// Written over the strips of an earlier picture, a PNG is the one written afresh: a strip is
// taken over only when its rows are the same.
TEST(SheetPreview, PngOverKeptStripsIsThePngWrittenAfresh) {
  apptest::ensureApp();
  const QImage base = pattern(40, 70, QImage::Format_RGB32);
  struct Case {
    const char* name;
    std::vector<int> rows;  // rows changed
    QSize size;
  };
  const std::array cases{
      Case{"nothing", {}, {40, 70}},
      Case{"the first row", {0}, {40, 70}},
      Case{"a strip's last row", {15}, {40, 70}},
      Case{"a strip's first row", {16}, {40, 70}},
      Case{"the last row", {69}, {40, 70}},
      Case{"rows far apart", {3, 40}, {40, 70}},
      Case{"another size", {}, {40, 71}},
  };
  for (const Case& c : cases) {
    pictures::PngStrips kept;
    ASSERT_TRUE(pictures::pngBytes(base, true, kept)) << c.name;
    QImage next =
        c.size == base.size() ? base.copy() : pattern(c.size.width(), c.size.height(), QImage::Format_RGB32);
    for (int y : c.rows) next.setPixel(7, y, qRgb(1, 2, 3));
    auto png = pictures::pngBytes(next, true, kept);
    pictures::PngStrips fresh;
    auto afresh = pictures::pngBytes(next, true, fresh);
    ASSERT_TRUE(png && afresh) << c.name;
    EXPECT_TRUE(*png == *afresh) << c.name;
    EXPECT_TRUE(QImage::fromData(*png, "PNG").convertToFormat(QImage::Format_RGB32) == next) << c.name;
  }
}

TEST(SheetPreview, PngRefusesWhatItCannotWrite) {
  apptest::ensureApp();
  EXPECT_FALSE(pictures::pngBytes(QImage(), true));
  EXPECT_FALSE(pictures::pngBytes(QImage(4, 4, QImage::Format_Grayscale8), true));
}

// Rows handed over as a picture is drawn, in any steps and with any lead, write the bytes the
// whole picture writes; each row is told read once, and no row before it is handed over.
TEST(SheetPreview, PngOfRowsHandedOverIsThePngOfTheWhole) {
  apptest::ensureApp();
  struct Case {
    const char* name;
    QImage::Format format;
    bool opaque;
    int height;
    std::vector<int> steps;  // rows handed over, in turn; the rest at the end
    int lead;                // rows left to the helpers before this thread deflates too
  };
  const std::array cases{
      Case{"one row", QImage::Format_ARGB32_Premultiplied, false, 1, {}, 0},
      Case{"row by row", QImage::Format_ARGB32_Premultiplied, false, 130, {}, 64},
      Case{"steps off the strips", QImage::Format_RGB32, true, 200, {1, 63, 65, 128, 129, 199}, 0},
      Case{"steps on the strips", QImage::Format_ARGB32, false, 192, {64, 128, 192}, 1000},
      Case{"all at the end", QImage::Format_ARGB32_Premultiplied, true, 257, {}, 0},
      Case{"a strip short of the end", QImage::Format_RGB32, true, 129, {128}, 0},
  };
  for (const Case& c : cases) {
    const QImage source = c.opaque ? pattern(37, c.height, QImage::Format_RGB32).convertToFormat(c.format)
                                   : pattern(37, c.height, c.format);
    auto whole = pictures::pngBytes(source, c.opaque);
    ASSERT_TRUE(whole) << c.name;
    QImage held = source.copy();
    std::vector<int> told(static_cast<size_t>(c.height), 0);
    std::mutex guard;
    int handed = 0;
    bool early = false;
    std::optional<QByteArray> png;
    {
      pictures::PngRows rows(held, c.opaque, [&](int top, int bottom) {
        std::lock_guard lock(guard);
        early = early || bottom > handed;
        for (int y = top; y < bottom; ++y) {
          ++told[static_cast<size_t>(y)];
          // Let go: were it read again, the bytes would show it.
          std::memset(const_cast<uchar*>(held.constScanLine(y)), 0x5a,
                      static_cast<size_t>(held.bytesPerLine()));
        }
      });
      std::vector<int> steps = c.steps;
      if (std::string_view(c.name) == "row by row")
        for (int y = 1; y <= c.height; ++y) steps.push_back(y);
      for (int bottom : steps) {
        {
          std::lock_guard lock(guard);
          handed = bottom;
        }
        rows.handOver(bottom);
        rows.keepUp(c.lead);
      }
      {
        std::lock_guard lock(guard);
        handed = c.height;
      }
      png = rows.finish();
    }
    ASSERT_TRUE(png) << c.name;
    EXPECT_TRUE(*png == *whole) << c.name;
    EXPECT_FALSE(early) << c.name;
    EXPECT_LE(*std::max_element(told.begin(), told.end()), 1) << c.name;
  }
  // Nothing to write, nothing at the end; left unfinished, it waits for its strips and goes.
  const QImage grey(4, 4, QImage::Format_Grayscale8);
  pictures::PngRows refused(grey, true);
  refused.handOver(4);
  EXPECT_FALSE(refused.finish());
  const QImage large = pattern(300, 640, QImage::Format_RGB32);
  pictures::PngRows left(large, true);
  left.handOver(640);
}

// A sheet whose frame stays while lines are drawn inside it: words, a note, a missing picture and
// lines of every ink, with pressure and without, in the corners of the content.
sheets::Sheet framedSheet() {
  sheets::Sheet sheet = sheets::Sheet::make();
  sheet.images = {pictureAt({120, 40, 160, 120})};
  sheet.images[0].z = 0;
  auto add = [&sheet](sheets::Stroke s) {
    s.key = sheets::Uuid::random();
    s.z = double(sheet.strokes.size() + 1);
    sheet.strokes.push_back(std::move(s));
  };
  add(ink({{0, 0}, {40, 30}}));
  add(ink({{560, 400}, {600, 380}}));
  sheets::Stroke words = ink({{300, 300}});
  words.text = "Words";
  add(words);
  sheets::Stroke note = ink({{40, 200}});
  note.text = "A note";
  note.note = sheets::StickyNote{{1, 0.9, 0.55, 1}, {200, 190}, std::nullopt};
  add(note);
  return sheet;
}

// The i-th line drawn on top of framedSheet, inside its content.
sheets::Stroke drawnLine(const sheets::Sheet& on, int i) {
  const sheets::DrawingTool tools[] = {sheets::DrawingTool::pencil, sheets::DrawingTool::gelPen,
                                       sheets::DrawingTool::highlighter};
  sheets::Stroke s = ink({});
  for (int p = 0; p < 12; ++p) s.points.push_back({60.0 + 37 * i + 9 * p, 90.0 + 23 * i + (p % 3) * 7});
  s.tool = tools[i % 3];
  s.color = {0.1 * (i % 9), 0.4, 0.7, 1};
  s.size = 1 + (i % 2);
  if (i % 4 == 1) s.pressures = std::vector<double>(s.points.size(), 0.6 + 0.05 * i);
  s.key = sheets::Uuid::random();
  double top = 0;
  for (const auto& t : on.strokes) top = std::max(top, t.z.value_or(0));
  s.z = top + 1;
  return s;
}

// `png` decodes to the bitmap of the whole sheet drawn afresh, with no kept layers.
void expectWholeRender(const std::string& png, const sheets::Sheet& sheet, const std::string& what) {
  dropKeptLayers();
  auto whole = renderBitmap(sheet, 360);
  ASSERT_TRUE(whole) << what;
  QImage decoded = QImage::fromData(QByteArray::fromStdString(png), "PNG");
  ASSERT_FALSE(decoded.isNull()) << what;
  EXPECT_TRUE(decoded.convertToFormat(QImage::Format_RGB32) == whole->convertToFormat(QImage::Format_RGB32))
      << what;
}

// Lines drawn on top one save at a time are drawn alone over the kept picture, and the preview
// is, pixel for pixel, the one a whole render gives; a save with nothing new draws nothing.
TEST(SheetPreview, LinesAddedOnTopDrawOnlyThemselves) {
  apptest::ensureApp();
  QTemporaryDir folder;
  sheets::Pictures::setWorkingFolder(folder.path().toStdString());
  sheets::Sheet sheet = framedSheet();
  const QRectF frame = *previewFrame(sheet);
  sheets::PreviewCache cache;
  expectWholeRender(cache.png(sheet, 360), sheet, "the sheet");
  EXPECT_EQ(cache.lastDrawn(), sheets::PreviewCache::Drawn::whole);
  for (int i = 0; i < 12; ++i) {
    sheet.strokes.push_back(drawnLine(sheet, i));
    // Two lines at once now and then.
    if (i % 5 == 4) sheet.strokes.push_back(drawnLine(sheet, ++i));
    // A line drawn by another thing joins it in a group, which changes nothing drawn.
    if (i == 6) {
      const sheets::Uuid group = sheets::Uuid::random();
      sheet.strokes[0].group = group;
      sheet.strokes.back().group = group;
    }
    ASSERT_EQ(*previewFrame(sheet), frame);
    const std::string png = cache.png(sheet, 360);
    EXPECT_EQ(cache.lastDrawn(), sheets::PreviewCache::Drawn::added) << i;
    // The strips kept from the last PNG and those deflated anew make the PNG written afresh.
    pictures::PngStrips fresh;
    EXPECT_TRUE(png == pictures::pngBytes(*renderBitmap(sheet, 360), true, fresh)->toStdString()) << i;
    expectWholeRender(png, sheet, "line " + std::to_string(i));
  }
  const std::string png = cache.png(sheet, 360);
  EXPECT_EQ(cache.lastDrawn(), sheets::PreviewCache::Drawn::added);
  expectWholeRender(png, sheet, "no line");
}

// Whatever is not a thing put on top of all the rest draws the sheet whole, and the next line on
// top is drawn alone again.
TEST(SheetPreview, OtherChangesDrawTheWholeSheet) {
  apptest::ensureApp();
  QTemporaryDir folder;
  sheets::Pictures::setWorkingFolder(folder.path().toStdString());
  using Change = std::function<void(sheets::Sheet&)>;
  struct Case {
    const char* name;
    Change change;
  };
  const std::array cases{
      Case{"a line below the rest",
           [](sheets::Sheet& s) {
             sheets::Stroke line = drawnLine(s, 3);
             line.z = -1;
             s.strokes.push_back(line);
           }},
      Case{"a line between",
           [](sheets::Sheet& s) {
             s.strokes.push_back(drawnLine(s, 3));
             s.strokes.back().z = 2.5;
           }},
      Case{"a line taken away", [](sheets::Sheet& s) { s.strokes.erase(s.strokes.begin() + 2); }},
      Case{"the top line taken away", [](sheets::Sheet& s) { s.strokes.pop_back(); }},
      Case{"a line moved",
           [](sheets::Sheet& s) { s.strokes.back().points.change(3, [&](auto& p) { p.y += 40; }); }},
      Case{"a line recoloured", [](sheets::Sheet& s) { s.strokes.back().color.r = 0.9; }},
      Case{"a line brought to the top", [](sheets::Sheet& s) { s.strokes[2].z = 100; }},
      Case{"a line beyond the frame", [](sheets::Sheet& s) { s.strokes.push_back(drawnLine(s, 40)); }},
      Case{"a line on top with a pin",
           [](sheets::Sheet& s) {
             s.pins.push_back({sheets::Uuid::random(), *s.strokes[0].key, {0.5, 0.5}, std::nullopt});
             s.strokes.push_back(drawnLine(s, 3));
           }},
      Case{"its picture come in",
           [](sheets::Sheet& s) {
             QImage photo(64, 48, QImage::Format_RGB32);
             photo.fill(Qt::darkCyan);
             QByteArray bytes;
             QBuffer buffer(&bytes);
             buffer.open(QIODevice::WriteOnly);
             photo.save(&buffer, "PNG");
             ASSERT_TRUE(sheets::Pictures::savePicture(bytes, s.images[0].id));
           }},
      Case{"another sheet", [](sheets::Sheet& s) { s.id = sheets::Uuid::random(); }},
  };
  for (const Case& c : cases) {
    sheets::Sheet sheet = framedSheet();
    sheet.strokes.push_back(drawnLine(sheet, 0));
    sheets::PreviewCache cache;
    cache.png(sheet, 360);
    sheet.strokes.push_back(drawnLine(sheet, 1));
    cache.png(sheet, 360);
    ASSERT_EQ(cache.lastDrawn(), sheets::PreviewCache::Drawn::added) << c.name;
    c.change(sheet);
    std::string png = cache.png(sheet, 360);
    EXPECT_EQ(cache.lastDrawn(), sheets::PreviewCache::Drawn::whole) << c.name;
    expectWholeRender(png, sheet, c.name);
    if (!sheet.pins.empty()) continue;
    sheet.strokes.push_back(drawnLine(sheet, 2));
    png = cache.png(sheet, 360);
    EXPECT_EQ(cache.lastDrawn(), sheets::PreviewCache::Drawn::added) << c.name;
    expectWholeRender(png, sheet, std::string(c.name) + ", then a line");
  }
  sheets::PreviewCache cache;
  sheets::Sheet sheet = framedSheet();
  cache.png(sheet, 360);
  cache.forget(sheets::Uuid::random());
  sheet.strokes.push_back(drawnLine(sheet, 0));
  cache.png(sheet, 360);
  EXPECT_EQ(cache.lastDrawn(), sheets::PreviewCache::Drawn::added);
  cache.forget(sheet.id);
  sheet.strokes.push_back(drawnLine(sheet, 1));
  cache.png(sheet, 360);
  EXPECT_EQ(cache.lastDrawn(), sheets::PreviewCache::Drawn::whole);
  EXPECT_TRUE(cache.png(sheets::Sheet::make(), 360).empty());
}

// A sheet of plain lines at the bottom, of every ink, and over them words, a note and a picture.
sheets::Sheet inkUnderNotes() {
  sheets::Sheet sheet = sheets::Sheet::make();
  for (int i = 0; i < 6; ++i) sheet.strokes.push_back(drawnLine(sheet, i));
  sheets::Stroke note = ink({{40, 200}});
  note.text = "A note";
  note.note = sheets::StickyNote{{1, 0.9, 0.55, 1}, {200, 190}, std::nullopt};
  note.z = 20;
  sheet.strokes.push_back(note);
  sheets::Stroke words = ink({{300, 300}});
  words.text = "Words";
  words.z = 21;
  sheet.strokes.push_back(words);
  sheet.images = {pictureAt({120, 40, 160, 120})};
  sheet.images[0].z = 22;
  return sheet;
}

// The ink at a sheet's bottom drawn on another thread and the rest over it here give the bytes a
// drawing of the whole gives; the picture is kept, so a note put on top next is drawn alone. A
// sheet with other things at its bottom, pins, or too little ink is drawn at once.
TEST(SheetPreview, InkAtTheBottomDrawsAside) {
  apptest::ensureApp();
  QTemporaryDir folder;
  sheets::Pictures::setWorkingFolder(folder.path().toStdString());
  sheets::Sheet sheet = inkUnderNotes();
  // Each line weighs a few points more than it has: many short lines are heavy too.
  size_t points = 0;
  for (size_t i = 0; i < 6; ++i) points += sheet.strokes[i].points.size() + sheets::PreviewCache::kLineInk;
  sheets::PreviewCache whole;
  const std::string wanted = whole.png(sheet, 360);
  ASSERT_FALSE(wanted.empty());

  sheets::PreviewCache cache;
  EXPECT_FALSE(cache.aside(sheet, 360, points + 1)) << "too little ink";
  auto aside = cache.aside(sheet, 360, points);
  ASSERT_TRUE(aside);
  EXPECT_EQ(aside->below.strokes.size(), 6u);
  EXPECT_EQ(aside->above.strokes.size(), 2u);
  EXPECT_EQ(aside->above.images.size(), 1u);
  std::optional<QImage> below;
  std::thread([&] { below = sheets::PreviewCache::drawBelow(*aside); }).join();
  ASSERT_TRUE(below);
  const QRectF frame = aside->frame;
  EXPECT_TRUE(cache.finishAside(std::move(*aside), std::move(below)) == wanted);
  EXPECT_EQ(cache.lastDrawn(), sheets::PreviewCache::Drawn::whole);

  // Inside the content, so that the frame stays.
  sheets::Stroke top = ink({{150, 250}});
  top.text = "On top";
  top.note = sheets::StickyNote{{0.8, 0.9, 1, 1}, {60, 50}, std::nullopt};
  top.z = 30;
  sheet.strokes.push_back(top);
  ASSERT_EQ(previewFrame(sheet), frame);
  EXPECT_FALSE(cache.aside(sheet, 360, 1)) << "drawn over the kept picture";
  const std::string png = cache.png(sheet, 360);
  EXPECT_EQ(cache.lastDrawn(), sheets::PreviewCache::Drawn::added);
  expectWholeRender(png, sheet, "a note on top");

  sheets::Sheet under = inkUnderNotes();
  under.strokes[6].z = -1;
  EXPECT_FALSE(sheets::PreviewCache().aside(under, 360, 1)) << "a note at the bottom";
  sheets::Sheet pinned = inkUnderNotes();
  pinned.strokes[0].key = sheets::Uuid::random();
  pinned.pins.push_back({sheets::Uuid::random(), *pinned.strokes[0].key, {0.5, 0.5}, std::nullopt});
  EXPECT_FALSE(sheets::PreviewCache().aside(pinned, 360, 1)) << "a pin";
}

// A background save of a sheet of heavy ink leaves the interface thread at once and writes the
// preview once its ink is drawn; a later save's picture is the one that stays, whichever way each
// was drawn.
TEST(SheetPreview, ABackgroundSaveDrawsHeavyInkAside) {
  apptest::ensureApp();
  QTemporaryDir folder;
  platform::FakeTrash trash;
  sheets::SheetStore store(folder.path().toStdString(), trash);
  store.heavyInk = 1;
  sheets::Sheet sheet = inkUnderNotes();
  for (auto& stroke : sheet.strokes) stroke.key = sheets::Uuid::random();
  sheet.images.clear();
  auto saveThen = [&](const sheets::Sheet& which) {
    bool ended = false;
    store.saveInBackground(std::make_shared<const sheets::Sheet>(which), {}, true, [&](bool wrote) {
      EXPECT_TRUE(wrote);
      ended = true;
    });
    store.settle();
    EXPECT_TRUE(ended);
  };
  const std::string preview = (std::filesystem::path(store.folder(sheet)) / "preview.png").string();
  auto shown = [&] {
    QFile file(QString::fromStdString(preview));
    if (!file.open(QIODevice::ReadOnly)) return QImage();
    return QImage::fromData(file.readAll(), "PNG").convertToFormat(QImage::Format_RGB32);
  };
  // The picture of `which`, waited for until the preview shows it; what it showed last otherwise.
  auto waitFor = [&](const sheets::Sheet& which) {
    dropKeptLayers();
    auto saved = store.load(which.id);
    if (!saved) return false;
    const QImage wanted = renderBitmap(*saved, 360)->convertToFormat(QImage::Format_RGB32);
    QElapsedTimer clock;
    clock.start();
    QImage seen = shown();
    while (seen != wanted && clock.elapsed() < 120'000) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
      seen = shown();
    }
    return seen == wanted;
  };
  saveThen(sheet);
  EXPECT_TRUE(waitFor(sheet)) << "the first save's preview";
  // Two saves in a row: the second waits for the first's drawing, and its picture stays.
  sheets::Sheet more = sheet;
  more.strokes.push_back(drawnLine(more, 7));
  more.strokes.back().key = sheets::Uuid::random();
  more.strokes.back().z = 40;
  sheets::Sheet moved = more;
  moved.strokes[0].points.change(0, [](auto& p) { p.y += 30; });
  saveThen(moved);
  saveThen(more);
  EXPECT_TRUE(waitFor(more)) << "the later save's preview";
  // A save drawn at once meanwhile is not written over by the one drawn aside before it.
  saveThen(moved);
  EXPECT_TRUE(store.drawingPreviewAside());
  ASSERT_TRUE(store.save(more));
  QElapsedTimer clock;
  clock.start();
  while (store.drawingPreviewAside() && clock.elapsed() < 120'000)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  EXPECT_FALSE(store.drawingPreviewAside()) << "the drawing aside never came in";
  EXPECT_TRUE(waitFor(more)) << "the preview drawn at once";
}

TEST(SheetPreview, SavingASheetWritesIt) {
  apptest::ensureApp();
  QTemporaryDir folder;
  platform::FakeTrash trash;
  sheets::SheetStore store(folder.path().toStdString(), trash);
  sheets::Sheet sheet = sheets::Sheet::make();
  sheet.strokes = {ink({{0, 0}, {100, 50}})};
  sheet.strokes[0].key = sheets::Uuid::random();
  ASSERT_TRUE(store.save(sheet));
  std::string preview = (std::filesystem::path(store.folder(sheet)) / "preview.png").string();
  QImageReader reader(QString::fromStdString(preview));
  EXPECT_EQ(reader.size(), QSize(720, 540));

  auto frames = thingFrames(sheet);
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_NEAR(frames[sheet.strokes[0].key->to_string()].w, 100 + 12.8, 1e-9);

  // A line drawn on top and saved: the file is the whole sheet's preview.
  sheet.strokes.push_back(ink({{20, 10}, {60, 40}}));
  sheet.strokes[1].key = sheets::Uuid::random();
  sheet.strokes[1].z = 5;
  ASSERT_TRUE(store.save(sheet));
  QFile written(QString::fromStdString(preview));
  ASSERT_TRUE(written.open(QIODevice::ReadOnly));
  auto saved = store.load(sheet.id);
  ASSERT_TRUE(saved);
  QImage shown = QImage::fromData(written.readAll(), "PNG");
  EXPECT_TRUE(shown.convertToFormat(QImage::Format_RGB32) ==
              renderBitmap(*saved, 360)->convertToFormat(QImage::Format_RGB32));
}

}  // namespace sheet_preview_test
}  // namespace canvas

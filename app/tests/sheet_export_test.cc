#include "app/export/SheetExport.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <cmath>
#include <cstring>
#include <functional>

#include "app/export/PdfPages.h"
#include "app/look/Pads.h"
#include "app/tests/qt_support.h"

namespace exporting {
namespace sheet_export_test {

using sheets::DrawingTool;

sheets::SheetImage pictureAt(sheets::Rect frame) {
  sheets::SheetImage image;
  image.id = sheets::Uuid::random();
  image.frame = frame;
  return image;
}

sheets::Stroke line(DrawingTool tool, std::vector<sheets::Point> points,
                    std::optional<std::vector<double>> pressures = {}) {
  sheets::Stroke s;
  s.tool = tool;
  s.color = {0.1, 0.2, 0.6, 1};
  s.points = std::move(points);
  s.pressures = std::move(pressures);
  return s;
}

sheets::Sheet sheetOf(std::vector<sheets::Stroke> strokes, std::vector<sheets::SheetImage> images = {}) {
  sheets::Sheet sheet = sheets::Sheet::make();
  sheet.strokes = std::move(strokes);
  sheet.images = std::move(images);
  return sheet;
}

// The pad the controller last applied; each test sets its own and puts the old one back.
struct PadScope {
  look::PadStyle kept = look::PadStyle::current;
  explicit PadScope(look::PadStyle pad) { look::PadStyle::current = pad; }
  ~PadScope() { look::PadStyle::current = kept; }
};

TEST(SheetExport, ContentRectangleGrowsEachThingByItsInk) {
  const std::vector<sheets::Point> across{{0, 0}, {100, 50}};
  struct Case {
    const char* name;
    sheets::Sheet sheet;
    std::optional<QRectF> expected;
  };
  auto grownBy = [](double ink) {
    return QRectF(-ink - 40, -ink - 40, 100 + 2 * ink + 80, 50 + 2 * ink + 80);
  };
  const Case cases[] = {
      {"picture", sheetOf({}, {pictureAt({0, 0, 100, 50})}), QRectF(-45, -45, 190, 140)},
      {"highlighter", sheetOf({line(DrawingTool::highlighter, across)}), grownBy(8)},
      {"eraser", sheetOf({line(DrawingTool::eraser, across)}), grownBy(1)},
      {"lasso", sheetOf({line(DrawingTool::lasso, across)}), grownBy(1)},
      {"pressures not one a point",
       sheetOf({line(DrawingTool::pencil, {{0, 0}, {50, 25}, {100, 50}}, {{3, 3}})}), grownBy(1.7)},
      {"light pressures", sheetOf({line(DrawingTool::pencil, across, {{0.8, 0.5}})}), grownBy(1.7)},
      {"heavy pressures", sheetOf({line(DrawingTool::pencil, across, {{2, 1}})}), grownBy(3.4)},
      {"nothing", sheetOf({}), std::nullopt},
      {"beyond doubles", sheetOf({line(DrawingTool::gelPen, {{-1e308, -1e308}, {1e308, 1e308}})}),
       std::nullopt},
  };
  for (const auto& c : cases) {
    auto r = contentBounds(c.sheet);
    ASSERT_EQ(r.has_value(), c.expected.has_value()) << c.name;
    if (!r) continue;
    EXPECT_NEAR(r->x(), c.expected->x(), 1e-9) << c.name;
    EXPECT_NEAR(r->y(), c.expected->y(), 1e-9) << c.name;
    EXPECT_NEAR(r->width(), c.expected->width(), 1e-9) << c.name;
    EXPECT_NEAR(r->height(), c.expected->height(), 1e-9) << c.name;
  }
}

TEST(SheetExport, PinsAloneAndUnboundedSheetsGiveNothingInAnyForm) {
  apptest::ensureApp();
  sheets::Sheet pinned = sheetOf({});
  pinned.pins.push_back({sheets::Uuid::random(), sheets::Uuid::random(), {0.5, 0.5}, std::nullopt});
  sheets::Sheet far =
      sheetOf({line(DrawingTool::pencil, {{-1e308, 0}, {1e308, 10}})}, {pictureAt({1e308, -1e308, 10, 10})});
  for (const auto* sheet : {&pinned, &far}) {
    EXPECT_FALSE(contentBounds(*sheet));
    EXPECT_FALSE(pdfData(*sheet, Background::paper, std::nullopt));
    EXPECT_FALSE(pngData(*sheet, Background::paper, 2));
    EXPECT_FALSE(pixelSize(*sheet, 2));
    EXPECT_FALSE(previewImage(*sheet, Background::paper, 520));
  }
}

TEST(SheetExport, PictureSizesAreCappedWithoutDrawing) {
  apptest::ensureApp();
  // Content 5000 × 2000: asked at 4, the longer side is held to 16,000 pixels (s = 3.2).
  sheets::Sheet wide = sheetOf({}, {pictureAt({0, 0, 4910, 1910})});
  EXPECT_EQ(pixelSize(wide, 4), QSize(16000, 6400));
  EXPECT_EQ(pixelSize(wide, 1), QSize(5000, 2000));

  // A preview of content 300 wide at width 520 stays at 2 pixels a point.
  sheets::Sheet narrow = sheetOf({}, {pictureAt({0, 0, 210, 60})});
  auto preview = previewImage(narrow, Background::white, 520);
  ASSERT_TRUE(preview);
  EXPECT_EQ(preview->size(), QSize(600, 300));
  EXPECT_DOUBLE_EQ(preview->devicePixelRatio(), 2);

  // A column 10^8 points long: a preview within 16 megapixels, no PNG of zero pixels across.
  sheets::Sheet column = sheetOf({}, {pictureAt({0, 0, 10, 1e8})});
  auto tall = previewImage(column, Background::paper, 520);
  if (tall) EXPECT_LE(double(tall->width()) * tall->height(), 16e6);
  EXPECT_FALSE(pngData(column, Background::paper, 2));
  auto page = pdfData(column, Background::paper, std::nullopt);
  if (page) EXPECT_LT(page->size(), 1 << 20);
  EXPECT_EQ(pixelSize(column, 2)->height(), 16000);
}

// A peer program's exit code and what it printed.
struct Ran {
  int code = -1;
  QString out;
};
Ran run(const QString& program, const QStringList& arguments) {
  QProcess process;
  process.start(program, arguments);
  if (!process.waitForFinished(60000)) return {};
  return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
          QString::fromUtf8(process.readAllStandardOutput())};
}

QString saved(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes) {
  QString path = dir.filePath(name);
  QFile file(path);
  EXPECT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(bytes);
  return path;
}

// The page as poppler draws it, by default at 72 dots an inch: a pixel a point.
QImage popplerPicture(const QTemporaryDir& dir, const QString& pdf, bool transparent = false, int dpi = 72) {
  QString out = dir.filePath(transparent ? "cairo" : "ppm");
  const QString r = QString::number(dpi);
  Ran ran = transparent ? run("pdftocairo", {"-png", "-singlefile", "-transp", "-r", r, pdf, out})
                        : run("pdftoppm", {"-png", "-singlefile", "-r", r, pdf, out});
  EXPECT_EQ(ran.code, 0);
  return QImage(out + ".png").convertToFormat(QImage::Format_ARGB32);
}

sheets::Stroke words(std::string text, sheets::Point at) {
  sheets::Stroke s;
  s.points = {at};
  s.text = std::move(text);
  s.fontSize = 20;
  s.key = sheets::Uuid::random();
  return s;
}

TEST(SheetExport, PdfIsOnePageThatPeersRead) {
  apptest::ensureApp();
  PadScope pad({std::nullopt, 0, false});
  QTemporaryDir dir;
  sheets::Sheet sheet = sheetOf({}, {pictureAt({0, 0, 100, 50})});
  for (const std::optional<std::string>& title :
       {std::optional<std::string>(), std::optional<std::string>("Harbour notes")}) {
    auto pdf = pdfData(sheet, Background::paper, title);
    ASSERT_TRUE(pdf);
    QString path = saved(dir, "page.pdf", *pdf);
    Ran info = run("pdfinfo", {path});
    ASSERT_EQ(info.code, 0);
    EXPECT_TRUE(
        info.out.contains(QRegularExpression("^Creator: +Vovadavare$", QRegularExpression::MultilineOption)))
        << info.out.toStdString();
    EXPECT_TRUE(info.out.contains(
        QRegularExpression("^Page size: +190 x 140 pts", QRegularExpression::MultilineOption)))
        << info.out.toStdString();
    EXPECT_TRUE(info.out.contains(QRegularExpression("^Pages: +1$", QRegularExpression::MultilineOption)));
    if (title)
      EXPECT_TRUE(info.out.contains(
          QRegularExpression("^Title: +Harbour notes$", QRegularExpression::MultilineOption)))
          << info.out.toStdString();
    else
      EXPECT_FALSE(info.out.contains(QRegularExpression("^Title:", QRegularExpression::MultilineOption)))
          << info.out.toStdString();
    EXPECT_EQ(run("qpdf", {"--check", path}).code, 0);
  }

  // Typed words stay words.
  auto pdf = pdfData(sheetOf({words("Quiet harbour", {0, 100})}), Background::white, std::nullopt);
  ASSERT_TRUE(pdf);
  Ran text = run("pdftotext", {saved(dir, "words.pdf", *pdf), "-"});
  EXPECT_EQ(text.code, 0);
  EXPECT_TRUE(text.out.contains("Quiet harbour")) << text.out.toStdString();
}

TEST(SheetExport, DotsFallOnMultiplesOf24InsideThePage) {
  apptest::ensureApp();
  PadScope pad({std::nullopt, 0, true});
  const QColor washi = QColor::fromRgbF(0.96f, 0.93f, 0.85f);
  QTemporaryDir dir;
  // A picture whose content rectangle starts at (left, left) and is 100 points square; dots are
  // expected at these page offsets from the left edge (and from the bottom alike), and none in the
  // column `bare` points in. Left of zero the remainder keeps its sign, so the first multiple of 24
  // inside (12 points in) has no dots.
  struct Case {
    double left;
    std::vector<int> dots;
    int bare;
  };
  const Case cases[] = {{48, {24, 72, 96}, 12}, {-60, {36, 60, 84}, 12}};
  for (const auto& c : cases) {
    sheets::Sheet sheet = sheetOf({}, {pictureAt({c.left + 45, c.left + 45, 10, 10})});
    auto r = contentBounds(sheet);
    ASSERT_TRUE(r);
    ASSERT_DOUBLE_EQ(r->left(), c.left);
    auto pdf = pdfData(sheet, Background::paper, std::nullopt);
    ASSERT_TRUE(pdf);
    QImage page = popplerPicture(dir, saved(dir, "dots.pdf", *pdf));
    ASSERT_EQ(page.size(), QSize(100, 100));
    // A dot on a pixel corner shades the four pixels about it; between dots is the pad itself.
    auto shade = [&](int x, int yUp) {
      int y = 100 - yUp, total = 0;
      for (int dx : {-1, 0})
        for (int dy : {-1, 0}) total += 255 - qGreen(page.pixel(x + dx, y + dy));
      return total / 4;
    };
    const int paper = 255 - washi.green();
    for (int x : c.dots)
      for (int y : c.dots) EXPECT_GT(shade(x, y), paper + 6) << c.left << ": " << x << ", " << y;
    EXPECT_NEAR(shade(c.dots[0] + 12, c.dots[0] + 12), paper, 2) << c.left;
    EXPECT_NEAR(shade(c.dots[0] - 12 > 0 ? c.dots[0] - 12 : c.dots[0] + 6, 6), paper, 2) << c.left;
    for (int y : c.dots) EXPECT_NEAR(shade(c.bare, y), paper, 2) << c.left << ": " << c.bare << ", " << y;
  }

  // Without the grid the pad's colour fills the page and nothing more.
  PadScope plain({look::Colour{0.2, 0.4, 0.8, 1}, 0.5, false});
  auto pdf = pdfData(sheetOf({}, {pictureAt({93, 93, 10, 10})}), Background::paper, std::nullopt);
  ASSERT_TRUE(pdf);
  QImage page = popplerPicture(dir, saved(dir, "plain.pdf", *pdf));
  const QColor fill = QColor::fromRgbF(0.58f, 0.665f, 0.825f);
  for (QPoint at : {QPoint(24, 76), QPoint(72, 28), QPoint(3, 3)})
    EXPECT_LE(std::abs(qRed(page.pixel(at)) - fill.red()) + std::abs(qBlue(page.pixel(at)) - fill.blue()), 4);
}

TEST(SheetExport, NoneLeavesEverythingButTheThingsClear) {
  apptest::ensureApp();
  QTemporaryDir dir;
  sheets::Sheet sheet = sheetOf({line(DrawingTool::gelPen, {{0, 0}, {100, 50}})});
  auto pdf = pdfData(sheet, Background::none, std::nullopt);
  ASSERT_TRUE(pdf);
  QImage page = popplerPicture(dir, saved(dir, "clear.pdf", *pdf), true);
  auto png = pngData(sheet, Background::none, 1);
  ASSERT_TRUE(png);
  QImage picture = QImage::fromData(*png).convertToFormat(QImage::Format_ARGB32);
  for (const QImage* image : {&page, &picture}) {
    ASSERT_EQ(image->size(), QSize(183, 133));
    EXPECT_EQ(qAlpha(image->pixel(2, 2)), 0);
    EXPECT_EQ(qAlpha(image->pixel(180, 130)), 0);
    // The pen crosses the middle.
    EXPECT_GT(qAlpha(image->pixel(91, 66)), 200);
  }
}

TEST(SheetExport, PngAtOneMatchesThePdfPage) {
  apptest::ensureApp();
  PadScope pad({look::Colour{0.9, 0.8, 0.5, 1}, 0.3, true});
  QTemporaryDir dir;
  sheets::Sheet sheet = sheetOf({line(DrawingTool::gelPen, {{0, 0}, {60, 80}, {140, 20}}),
                                 line(DrawingTool::highlighter, {{10, 60}, {130, 60}})});
  auto pdf = pdfData(sheet, Background::paper, std::nullopt);
  auto png = pngData(sheet, Background::paper, 1);
  ASSERT_TRUE(pdf && png);
  QImage page = popplerPicture(dir, saved(dir, "same.pdf", *pdf));
  QImage picture = QImage::fromData(*png).convertToFormat(QImage::Format_ARGB32);
  // The page is whole points and the PNG whole pixels: both stand on the lower-left corner.
  ASSERT_LE(std::abs(page.width() - picture.width()) + std::abs(page.height() - picture.height()), 2);
  const int width = std::min(page.width(), picture.width()),
            height = std::min(page.height(), picture.height());
  long differing = 0;
  for (int y = 1; y <= height; ++y)
    for (int x = 0; x < width; ++x) {
      QRgb a = page.pixel(x, page.height() - y), b = picture.pixel(x, picture.height() - y);
      if (std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b)) > 60)
        ++differing;
    }
  EXPECT_LT(double(differing) / (width * height), 0.02);
}

// The share of pixels of two pictures laid on their lower-left corners that differ by more than a
// little, over the part both cover.
double differingShare(const QImage& first, const QImage& second) {
  const QImage a = first.convertToFormat(QImage::Format_ARGB32),
               b = second.convertToFormat(QImage::Format_ARGB32);
  const int width = std::min(a.width(), b.width()), height = std::min(a.height(), b.height());
  long differing = 0;
  for (int y = 1; y <= height; ++y)
    for (int x = 0; x < width; ++x) {
      QRgb p = a.pixel(x, a.height() - y), q = b.pixel(x, b.height() - y);
      if (std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) + std::abs(qBlue(p) - qBlue(q)) > 60)
        ++differing;
    }
  return width * height ? double(differing) / (width * height) : 1;
}

// A row of `count` groups 300 points apart: a pencil and a gel pen line, a highlighter stroke and
// dark words, which carry a light outline.
sheets::Sheet wideRow(int count) {
  std::vector<sheets::Stroke> strokes;
  for (int i = 0; i < count; ++i) {
    const double x = 300.0 * i;
    strokes.push_back(line(DrawingTool::pencil, {{x, 0}, {x + 150, 200}, {x + 280, 50}}));
    strokes.push_back(line(DrawingTool::gelPen, {{x, 300}, {x + 150, 380}, {x + 280, 320}}));
    strokes.push_back(line(DrawingTool::highlighter, {{x + 20, 120}, {x + 260, 140}}));
    sheets::Stroke label = words("Harbour " + std::to_string(i), {x + 20, 250});
    label.color = {0.1, 0.1, 0.2, 1};
    strokes.push_back(label);
  }
  return sheetOf(strokes);
}

// Below a pixel a point the pictures are still the whole sheet, scaled: the export panel's preview
// of a wide sheet is the saved PNG made smaller, and a PNG held to 16,000 pixels across is its PDF
// page at that scale.
TEST(SheetExport, PicturesBelowAPixelAPointAreTheSheetScaled) {
  apptest::ensureApp();
  PadScope pad({look::Colour{0.9, 0.8, 0.5, 1}, 1, true});
  QTemporaryDir dir;
  const sheets::Sheet wide = wideRow(6);
  auto preview = previewImage(wide, Background::paper, 520);
  auto png = pngData(wide, Background::paper, 1);
  ASSERT_TRUE(preview && png);
  ASSERT_LT(preview->devicePixelRatio(), 1);
  EXPECT_EQ(preview->width(), 1040);
  const QSizeF points = contentBounds(wide)->size();
  EXPECT_NEAR(preview->deviceIndependentSize().width(), points.width(), 2);
  EXPECT_NEAR(preview->deviceIndependentSize().height(), points.height(), 2);
  const QImage shrunk =
      QImage::fromData(*png).scaled(preview->size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  EXPECT_LT(differingShare(*preview, shrunk), 0.02);

  const sheets::Sheet longer = wideRow(107);
  const double scale = 16000 / contentBounds(longer)->width();
  ASSERT_LT(scale, 0.51);
  auto capped = pngData(longer, Background::paper, 1);
  auto pdf = pdfData(longer, Background::paper, std::nullopt);
  ASSERT_TRUE(capped && pdf);
  const QImage picture = QImage::fromData(*capped);
  EXPECT_EQ(picture.width(), 16000);
  const QString path = saved(dir, "longer.pdf", *pdf), out = dir.filePath("longer");
  ASSERT_EQ(run("pdftoppm", {"-png", "-singlefile", "-r", QString::number(72 * scale), path, out}).code, 0);
  const QImage page(out + ".png");
  ASSERT_LE(std::abs(page.width() - picture.width()) + std::abs(page.height() - picture.height()), 2);
  EXPECT_LT(differingShare(picture, page), 0.02);
}

// One of each kind of thing, each painting with its own states: pens of every tool (a see-through
// one outlined, the highlighter, a pressed pencil laid as a picture), words, a note and
// an area (both clipped), a link card and a picture, pinned and threaded.
sheets::Sheet everyKind() {
  sheets::Stroke thin = line(DrawingTool::gelPen, {{0, 0}, {40, 30}, {80, 5}, {120, 40}});
  thin.size = 0.3;
  sheets::Stroke wide = line(DrawingTool::gelPen, {{0, 60}, {50, 90}, {120, 70}});
  wide.size = 3;
  sheets::Stroke clear = line(DrawingTool::gelPen, {{0, 120}, {60, 100}, {130, 130}});
  clear.color = {0.1, 0.5, 0.2, 0.6};
  sheets::Stroke pressed = line(DrawingTool::pencil, {{150, 0}, {190, 40}, {230, 10}}, {{0.5, 1.5, 1}});
  sheets::Stroke note = words("Under the note", {260, 200});
  note.note = sheets::StickyNote{{1, 0.93, 0.6, 1}, {120, 100}, std::nullopt};
  sheets::Stroke area;
  area.tool = DrawingTool::pencil;
  area.points = {{-20, 260}};
  area.area = sheets::SheetArea{{200, 120}};
  area.text = "Harbour notes of the long summer at sea";  // cut at the area's edge
  area.key = sheets::Uuid::random();
  sheets::SheetImage card = pictureAt({150, 60, 110, 60});
  card.link = "https://example.org/page";
  sheets::Card c;
  c.title = "Page";
  c.site = "example.org";
  card.card = c;
  // Far from the pad's colour, so the state it is laid in shows.
  sheets::Stroke highlighter = line(DrawingTool::highlighter, {{0, 40}, {140, 40}});
  highlighter.color = {0, 1, 1, 1};
  sheets::SheetImage picture = pictureAt({280, 20, 90, 70});
  sheets::Sheet sheet =
      sheetOf({area, thin, wide, clear, line(DrawingTool::pencil, {{150, 150}, {200, 170}, {240, 140}}),
               highlighter, pressed, words("Quiet harbour", {10, 180}), note},
              {card, picture});
  const sheets::Uuid onCard = sheets::Uuid::random(), onPicture = sheets::Uuid::random();
  sheet.pins.push_back({onCard, card.id, {0.5, 0.8}, std::nullopt});
  sheet.pins.push_back({onPicture, picture.id, {0.3, 0.6}, std::nullopt});
  sheet.threads.push_back({sheets::Uuid::random(), onCard, onPicture, {0.8, 0.2, 0.2, 1}, "sails", true});
  return sheet;
}

// The page drawn straight into Qt's PDF painter, as pdfData lays it out.
QByteArray drawnStraight(const sheets::Sheet& sheet) {
  auto r = contentBounds(sheet);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  EXPECT_TRUE(r && buffer.open(QIODevice::WriteOnly));
  if (!r) return bytes;
  QPdfWriter writer(&buffer);
  writer.setResolution(72);
  QPageLayout layout(QPageSize(r->size(), QPageSize::Point, QString(), QPageSize::ExactMatch),
                     QPageLayout::Portrait, QMarginsF());
  layout.setMode(QPageLayout::FullPageMode);
  writer.setPageLayout(layout);
  QPainter painter(&writer);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.translate(0, writer.pageLayout().fullRectPoints().height());
  painter.scale(1, -1);
  draw(painter, sheet, Background::paper, *r);
  painter.end();
  return bytes;
}

// The PDF leaves out what Qt would write for nothing and writes a gel pen's shine as its ink
// moved; drawn by a reader it is the page Qt's painter draws straight, at a point and at an 8th.
TEST(SheetExport, PdfLooksAsDrawnStraight) {
  apptest::ensureApp();
  PadScope pad({look::Colour{0.9, 0.8, 0.5, 1}, 1, true});
  QTemporaryDir dir;
  sheets::Sheet sheet = everyKind();
  // Qt's painter lays a pressed pencil, a picture, at the alpha of the brush before it, which the
  // export doesn't: PressedPencilIsAsDarkInThePdfAsInThePng holds that one to the PNG.
  std::erase_if(sheet.strokes, [](const sheets::Stroke& s) { return s.pressures.has_value(); });
  auto pdf = pdfData(sheet, Background::paper, std::nullopt);
  ASSERT_TRUE(pdf);
  EXPECT_EQ(run("qpdf", {"--check", saved(dir, "kinds.pdf", *pdf)}).code, 0);
  const QString straight = saved(dir, "straight.pdf", drawnStraight(sheet));
  for (int dpi : {72, 576}) {
    QImage page = popplerPicture(dir, dir.filePath("kinds.pdf"), false, dpi);
    QImage expected = popplerPicture(dir, straight, false, dpi);
    ASSERT_EQ(page.size(), expected.size());
    long differing = 0;
    for (int y = 0; y < page.height(); ++y)
      for (int x = 0; x < page.width(); ++x) {
        QRgb a = page.pixel(x, y), b = expected.pixel(x, y);
        if (std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b)) >
            60)
          ++differing;
      }
    // The card's small pictures come out a little darker than in Qt's straight page, for the same
    // reason; clips not passed on differ by over 2%.
    EXPECT_LT(double(differing) / (page.width() * page.height()), 0.003) << dpi << " dpi: " << differing;
  }
}

// The picture pngData draws, drawn whole: clipped to itself (so no thing is kept as a layer), the
// ground over white unless it is none. Straight ARGB32 with alpha, else RGB32.
QImage drawnWhole(const sheets::Sheet& sheet, Background background, double scale) {
  auto r = contentBounds(sheet);
  auto size = pixelSize(sheet, scale);
  EXPECT_TRUE(r && size);
  if (!r || !size) return {};
  QImage image(*size, QImage::Format_ARGB32_Premultiplied);
  image.fill(background == Background::none ? Qt::transparent : Qt::white);
  // QPainter draws at a pixel a point at least, whatever the ratio: below that the transform scales.
  const double ratio = std::max(1.0, scale);
  image.setDevicePixelRatio(ratio);
  {
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(scale / ratio, scale / ratio);
    painter.setClipRect(QRectF(QPointF(), QSizeF(*size) / scale));
    painter.translate(0, image.height() / scale);
    painter.scale(1, -1);
    draw(painter, sheet, background, *r);
  }
  image.setDevicePixelRatio(1);
  return image.convertToFormat(background == Background::none ? QImage::Format_ARGB32 : QImage::Format_RGB32);
}

// A PNG decoder of its own: every chunk's CRC checked, the IDAT stream inflated, each filter undone;
// prints the width and height, and writes the samples to the second file.
constexpr const char* kPeerDecoder = R"(import struct, sys, zlib
data = open(sys.argv[1], 'rb').read()
assert data[:8] == b'\x89PNG\r\n\x1a\n'
at, idat, w, h, kind = 8, b'', 0, 0, 0
while at < len(data):
    n, = struct.unpack('>I', data[at:at + 4]); t = data[at + 4:at + 8]; body = data[at + 8:at + 8 + n]
    assert struct.unpack('>I', data[at + 8 + n:at + 12 + n])[0] == zlib.crc32(t + body)
    if t == b'IHDR': w, h, depth, kind = struct.unpack('>IIBB', body[:10]); assert depth == 8
    if t == b'IDAT': idat += body
    at += 12 + n
bpp = 4 if kind == 6 else 3
raw, line, above, out = zlib.decompress(idat), w * bpp, bytearray(w * bpp), bytearray()
assert len(raw) == h * (line + 1)
low, high = int.from_bytes(b'\x7f' * line, 'big'), int.from_bytes(b'\x80' * line, 'big')
for y in range(h):
    f, row = raw[y * (line + 1)], bytearray(raw[y * (line + 1) + 1:(y + 1) * (line + 1)])
    if f == 0: out += row; above = row; continue
    if f == 2:
        # Bytewise sum modulo 256 on whole rows at once: a Python loop a byte is minutes here.
        r, u = int.from_bytes(row, 'big'), int.from_bytes(above, 'big')
        row = bytearray((((r & low) + (u & low)) ^ ((r ^ u) & high)).to_bytes(line, 'big'))
        out += row; above = row; continue
    for i in range(line):
        a = row[i - bpp] if i >= bpp else 0; b = above[i]; c = above[i - bpp] if i >= bpp else 0
        if f == 1: row[i] = (row[i] + a) & 255
        elif f == 3: row[i] = (row[i] + (a + b) // 2) & 255
        elif f == 4:
            p = a + b - c; pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
            row[i] = (row[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        else: assert f == 0
    out += row; above = row
open(sys.argv[2], 'wb').write(out)
print(w, h)
)";

// The pixels of `want` against samples as the peer wrote them: red, green, blue and (with alpha) alpha.
long differingSamples(const QImage& want, const QByteArray& samples) {
  const bool alpha = want.format() == QImage::Format_ARGB32;
  const int per = alpha ? 4 : 3;
  if (samples.size() != qsizetype(want.width()) * want.height() * per) return -1;
  long differing = 0;
  const auto* at = reinterpret_cast<const uchar*>(samples.constData());
  for (int y = 0; y < want.height(); ++y)
    for (int x = 0; x < want.width(); ++x, at += per) {
      const QRgb p = want.pixel(x, y);
      differing +=
          at[0] != qRed(p) || at[1] != qGreen(p) || at[2] != qBlue(p) || (alpha && at[3] != qAlpha(p));
    }
  return differing;
}

// Drawn and deflated band by band, the PNG is the picture drawn whole to the last bit, read by Qt
// and by a decoder of its own: every kind of thing, pinned, and again unpinned over a picture
// under all of them (drawn a band at a time), at scales whose band edges cross them, on dotted
// paper and on none; a picture of one row and of a band's rows and one either side.
TEST(SheetExport, PngInBandsIsThePictureDrawnWhole) {
  apptest::ensureApp();
  PadScope pad({look::Colour{0.9, 0.8, 0.5, 1}, 0.3, true});
  QTemporaryDir dir;
  sheets::Sheet framed = everyKind();
  framed.pins.clear();
  framed.threads.clear();
  framed.images.insert(framed.images.begin(), pictureAt({-30, -50, 420, 330}));
  for (const sheets::Sheet& sheet : {everyKind(), framed}) {
    const double height = contentBounds(sheet)->height();
    struct Case {
      int rows;   // the picture's height
      bool peer;  // read by the decoder of its own too
    };
    const std::array cases{Case{1, true},
                           Case{kPngBandRows - 1, true},
                           Case{kPngBandRows, true},
                           Case{kPngBandRows + 1, true},
                           Case{2 * kPngBandRows + 300, false},
                           Case{3 * kPngBandRows + 17, false}};
    int n = 0;
    for (const Case& c : cases)
      for (Background background : {Background::paper, Background::none}) {
        const double scale = (c.rows + 0.5) / height;
        const std::string name = std::to_string(c.rows) + " rows on " + std::string(rawValue(background)) +
                                 (sheet.pins.empty() ? ", framed" : ", pinned");
        const QImage whole = drawnWhole(sheet, background, scale);
        ASSERT_EQ(whole.height(), c.rows) << name;
        auto png = pngData(sheet, background, scale);
        ASSERT_TRUE(png) << name;
        const QImage decoded = QImage::fromData(*png, "PNG").convertToFormat(whole.format());
        ASSERT_EQ(decoded.size(), whole.size()) << name;
        long differing = 0;
        const size_t rowBytes = size_t(whole.width()) * size_t(whole.depth() / 8);
        for (int y = 0; y < whole.height(); ++y)
          if (std::memcmp(decoded.constScanLine(y), whole.constScanLine(y), rowBytes) != 0)
            for (int x = 0; x < whole.width(); ++x) differing += decoded.pixel(x, y) != whole.pixel(x, y);
        EXPECT_EQ(differing, 0) << name;
        if (!c.peer) continue;
        const QString in = saved(dir, QString("banded%1.png").arg(n), *png),
                      out = dir.filePath(QString("samples%1").arg(n));
        ++n;
        Ran ran = run("/usr/bin/python3", {"-c", kPeerDecoder, in, out});
        ASSERT_EQ(ran.code, 0) << name;
        EXPECT_EQ(ran.out.trimmed(), QString("%1 %2").arg(whole.width()).arg(whole.height())) << name;
        QFile samples(out);
        ASSERT_TRUE(samples.open(QIODevice::ReadOnly)) << name;
        EXPECT_EQ(differingSamples(whole, samples.readAll()), 0) << name;
      }
  }
}

// A pencil pressed hard is laid as a picture, here after the pad's see-through dots: in the PDF it is
// as dark as in the PNG, not laid at the dots' alpha.
TEST(SheetExport, PressedPencilIsAsDarkInThePdfAsInThePng) {
  apptest::ensureApp();
  PadScope pad({look::Colour{0.9, 0.8, 0.5, 1}, 0.3, true});
  QTemporaryDir dir;
  sheets::Sheet sheet =
      sheetOf({line(DrawingTool::pencil, {{0, 20}, {60, 40}, {140, 0}}, {{1.5, 1.5, 1.5}})});
  sheet.strokes.back().size = 6;
  auto pdf = pdfData(sheet, Background::paper, std::nullopt);
  auto png = pngData(sheet, Background::paper, 1);
  ASSERT_TRUE(pdf && png);
  // The mean darkness of the whole page: the pencil's grain lies differently in the two.
  auto darkness = [](const QImage& image) {
    double sum = 0;
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x) sum += 255 - qGray(image.pixel(x, y));
    return sum / (image.width() * image.height());
  };
  const double inPdf = darkness(popplerPicture(dir, saved(dir, "pressed.pdf", *pdf)));
  const double inPng = darkness(QImage::fromData(*png).convertToFormat(QImage::Format_ARGB32));
  EXPECT_NEAR(inPdf, inPng, 0.1 * inPng);
}

// Pixels of `a` and `b`, two pictures of one size, whose colours lie more than 60 apart.
long differingPixels(const QImage& a, const QImage& b) {
  long differing = 0;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x) {
      QRgb p = a.pixel(x, y), q = b.pixel(x, y);
      if (std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) + std::abs(qBlue(p) - qBlue(q)) > 60)
        ++differing;
    }
  return differing;
}

QString infoLine(const QString& info, const QString& key) {
  auto found = QRegularExpression("^" + key + ": +(.*)$", QRegularExpression::MultilineOption).match(info);
  return found.hasMatch() ? found.captured(1) : QString();
}

// Drawn in parts, each a page of its own laid on one, the sheet reads and looks as the page drawn
// in one: the ground under the first part only, pins and threads over the last, the first part's
// title and creator, the page's size.
TEST(SheetExport, PdfInPartsLooksAsDrawnInOne) {
  apptest::ensureApp();
  PadScope pad({look::Colour{0.9, 0.8, 0.5, 1}, 1, true});
  QTemporaryDir dir;
  const sheets::Sheet sheet = everyKind();
  struct Case {
    int parts;
    Background background;
    std::optional<std::string> title;
  };
  for (const Case& c : {Case{2, Background::paper, "Harbour notes"}, Case{3, Background::white, std::nullopt},
                        Case{7, Background::none, std::nullopt}}) {
    auto pdf = pdfInParts(sheet, c.background, c.title, c.parts);
    auto one = pdfData(sheet, c.background, c.title);
    ASSERT_TRUE(pdf && one) << c.parts;
    EXPECT_EQ(pdf->count("/Subtype /Form"), c.parts);
    const QString path = saved(dir, "parts.pdf", *pdf), whole = saved(dir, "whole.pdf", *one);
    EXPECT_EQ(run("qpdf", {"--check", path}).code, 0) << c.parts;
    const QString info = run("pdfinfo", {path}).out, expected = run("pdfinfo", {whole}).out;
    EXPECT_EQ(infoLine(info, "Creator"), "Vovadavare");
    EXPECT_EQ(infoLine(info, "Pages"), "1");
    EXPECT_FALSE(infoLine(expected, "Page size").isEmpty());
    EXPECT_EQ(infoLine(info, "Page size"), infoLine(expected, "Page size"));
    if (c.title)
      EXPECT_EQ(infoLine(info, "Title"), QString::fromStdString(*c.title));
    else
      EXPECT_FALSE(info.contains(QRegularExpression("^Title:", QRegularExpression::MultilineOption)))
          << c.parts;
    const QString text = run("pdftotext", {path, "-"}).out.simplified();
    for (const char* typed : {"Quiet harbour", "Under the note", "sails"})
      EXPECT_TRUE(text.contains(typed)) << c.parts << ": " << text.toStdString();
    for (int dpi : {72, 288}) {
      QImage page = popplerPicture(dir, path, false, dpi);
      QImage drawn = popplerPicture(dir, whole, false, dpi);
      ASSERT_EQ(page.size(), drawn.size());
      EXPECT_EQ(differingPixels(page, drawn), 0) << c.parts << ", " << dpi << " dpi";
    }
    if (c.background == Background::none) {
      QImage page = popplerPicture(dir, path, true);
      EXPECT_EQ(qAlpha(page.pixel(2, 2)), 0);
      EXPECT_EQ(qAlpha(page.pixel(page.width() - 3, page.height() - 3)), 0);
    }
  }
}

// Laying pages on one reads back only what Qt's writer leaves, and refuses anything else without
// misreading it.
TEST(SheetExport, StackingRefusesWhatItCannotRead) {
  apptest::ensureApp();
  QTemporaryDir dir;
  const auto good =
      pdfData(sheetOf({line(DrawingTool::gelPen, {{0, 0}, {100, 50}}), words("Calm", {10, 60})}),
              Background::white, std::nullopt);
  const auto wider =
      pdfData(sheetOf({line(DrawingTool::gelPen, {{0, 0}, {300, 50}})}), Background::white, std::nullopt);
  ASSERT_TRUE(good && wider);
  const QString path = saved(dir, "good.pdf", *good);
  // As they are the pages stack, and one alone looks as it did.
  for (int copies : {1, 2}) {
    std::vector<QByteArray> parts(size_t(copies), *good);
    auto stacked = stackedPages(parts);
    ASSERT_TRUE(stacked) << copies;
    const QString out = saved(dir, "stacked.pdf", *stacked);
    EXPECT_EQ(run("qpdf", {"--check", out}).code, 0) << copies;
    EXPECT_TRUE(run("pdftotext", {out, "-"}).out.contains("Calm")) << copies;
  }
  EXPECT_EQ(differingPixels(popplerPicture(dir, saved(dir, "one.pdf", *stackedPages(std::vector{*good}))),
                            popplerPicture(dir, path)),
            0);

  auto edited = [&](const QString& pattern,
                    const std::function<QString(const QRegularExpressionMatch&)>& to) {
    QByteArray bytes = *good;
    auto match = QRegularExpression(pattern).match(QString::fromLatin1(bytes));
    EXPECT_TRUE(match.hasMatch()) << pattern.toStdString();
    if (match.hasMatch())
      bytes.replace(match.capturedStart(1), match.capturedLength(1), to(match).toLatin1());
    return bytes;
  };
  auto peer = [&](const QStringList& arguments, const QString& name) {
    EXPECT_EQ(run("qpdf", arguments + QStringList{dir.filePath(name)}).code, 0) << name.toStdString();
    QFile file(dir.filePath(name));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  };
  // The number one more, as many digits written.
  auto plusOne = [](const QRegularExpressionMatch& m) {
    return QString("%1").arg(m.captured(1).toLongLong() + 1, int(m.capturedLength(1)), 10, QChar('0'));
  };
  struct Case {
    const char* what;
    QByteArray bytes;
  };
  const Case cases[] = {
      {"nothing", QByteArray()},
      {"not a PDF", QByteArray("%PDF-1.4\nhello\n")},
      {"cut short", good->left(good->size() / 2)},
      {"cut before its end", good->left(good->size() - 7)},
      {"the table's offset moved", edited("startxref\\n(\\d+)", plusOne)},
      {"an object's offset moved", edited("(?s)xref\\n0 \\d+\\n.{20}(\\d{10})", plusOne)},
      {"a stream longer than its bytes",
       edited("obj\\n(\\d+)\\nendobj", [](const auto& m) { return QString(m.captured(1).size(), '9'); })},
      {"a reference to no object", edited("/Contents (\\d+) 0 R", [](const auto&) { return QString("99"); })},
      {"objects in streams", peer({"--object-streams=generate", path}, "streams.pdf")},
      {"two pages", peer({"--empty", "--pages", path, path, "--"}, "two.pdf")},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(stackedPages(std::vector{c.bytes})) << c.what;
    EXPECT_FALSE(stackedPages(std::vector{*good, c.bytes})) << c.what;
  }
  EXPECT_FALSE(stackedPages(std::vector{*good, *wider})) << "pages of two sizes";
  // Wherever it is cut, nothing is read past its end.
  for (qsizetype cut = 0; cut < good->size(); cut += std::max<qsizetype>(1, good->size() / 97))
    EXPECT_FALSE(stackedPages(std::vector{good->left(cut)})) << cut;
}

// The page's own operators, inflated by qpdf.
QStringList pageLines(const QTemporaryDir& dir, const QByteArray& pdf) {
  const QString path = saved(dir, "lines.pdf", pdf);
  const QStringList pages = run("qpdf", {"--show-pages", path}).out.split('\n', Qt::SkipEmptyParts);
  EXPECT_GE(pages.size(), 3);
  if (pages.size() < 3) return {};
  const QString contents = pages[2].simplified().section(' ', 0, 0);
  return run("qpdf", {"--show-object=" + contents, "--filtered-stream-data", path}).out.split('\n');
}

// Gel pens write each of their paths once, whatever their number: a shine is its ink's path again,
// and no state is written that nothing is drawn in.
TEST(SheetExport, PdfWritesEachPenPathOnceAndNoIdleState) {
  apptest::ensureApp();
  QTemporaryDir dir;
  // Groups of the last q not closed, each marked once something is painted in it.
  auto idleGroups = [](const QStringList& lines) {
    static const QSet<QString> painting{"S", "s", "f", "f*", "B", "B*", "b", "b*", "Tj", "TJ", "Do", "sh"};
    std::vector<bool> painted;
    int idle = 0;
    for (const QString& l : lines)
      for (const QString& op : l.split(' ', Qt::SkipEmptyParts)) {
        if (op == "q") {
          painted.push_back(false);
        } else if (op == "Q" && !painted.empty()) {
          idle += painted.back() ? 0 : 1;
          painted.pop_back();
        } else if (painting.contains(op)) {
          painted.assign(painted.size(), true);
        }
      }
    return idle;
  };
  auto pens = [](int count) {
    std::vector<sheets::Stroke> strokes;
    for (int i = 0; i < count; ++i)
      strokes.push_back(line(DrawingTool::gelPen,
                             {{0, 13.3 * i}, {40.7 + 3.1 * i, 13.3 * i + 9.1 - 0.7 * i}, {90.2, 14.6 * i}}));
    return sheetOf(strokes);
  };
  const QStringList one = pageLines(dir, *pdfData(pens(1), Background::white, std::nullopt));
  const QStringList many = pageLines(dir, *pdfData(pens(20), Background::white, std::nullopt));
  ASSERT_FALSE(one.isEmpty());
  EXPECT_EQ(idleGroups(many), idleGroups(one));
  // Each stroked path as written, from its move to its stroke.
  QStringList paths;
  QString path;
  for (const QString& l : many) {
    if (l.endsWith(" m")) path.clear();
    if (l.endsWith(" m") || l.endsWith(" c") || l.endsWith(" l")) path += l + '\n';
    if (l == "S") paths.append(path);
  }
  ASSERT_EQ(paths.size(), 40);
  EXPECT_EQ(QSet<QString>(paths.begin(), paths.end()).size(), 20);
}

// The PDF lays a gel pen's shine in its own way where it lies on its ink; it must look as the
// picture's does: on the shine, on the ink beside it and, where the pen is too thin to hold it or
// the ink shows what lies under it, on the shine that reaches past the ink.
TEST(SheetExport, GelPenShineLooksTheSameInThePdf) {
  apptest::ensureApp();
  PadScope pad({look::Colour{0.9, 0.8, 0.5, 1}, 1, false});
  QTemporaryDir dir;
  constexpr double kScale = 8;
  struct Case {
    double size;
    sheets::RGBA colour;
    double shineY;  // across the line, where the shine shows
  };
  const Case cases[] = {
      {1, {0.1, 0.2, 0.6, 1}, 0.6},
      {3, {0.7, 0.1, 0.1, 1}, 0.6},
      {0.3, {0.1, 0.2, 0.6, 1}, 0.65},
      {1, {0.1, 0.5, 0.2, 0.6}, 0.6},
  };
  for (const auto& c : cases) {
    sheets::Stroke pen = line(DrawingTool::gelPen, {{0, 0}, {50, 0}, {100, 0}});
    pen.size = c.size;
    pen.color = c.colour;
    sheets::Sheet sheet = sheetOf({pen});
    auto r = contentBounds(sheet);
    auto pdf = pdfData(sheet, Background::paper, std::nullopt);
    auto png = pngData(sheet, Background::paper, kScale);
    ASSERT_TRUE(r && pdf && png);
    QImage page = popplerPicture(dir, saved(dir, "shine.pdf", *pdf), false, int(72 * kScale));
    QImage picture = QImage::fromData(*png).convertToFormat(QImage::Format_ARGB32);
    // Both stand on the lower-left corner of the content.
    auto at = [&](const QImage& image, double x, double y) {
      return image.pixel(int((x - r->left()) * kScale), image.height() - 1 - int((y - r->top()) * kScale));
    };
    for (double y : {c.shineY, -0.5 * c.size}) {
      QRgb a = at(page, 50, y), b = at(picture, 50, y);
      EXPECT_LE(std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b)),
                18)
          << "size " << c.size << " alpha " << c.colour.a << " at " << y << ": "
          << QColor(a).name().toStdString() << " against " << QColor(b).name().toStdString();
    }
  }
}

// Words keep their light outline in the PDF (opaque there, on a finer grid of points) where the
// picture has it: over the pad and over ink, each compared as drawn at 4 pixels a point.
TEST(SheetExport, OutlinedWordsLookTheSameInThePdf) {
  apptest::ensureApp();
  PadScope pad({look::Colour{0.9, 0.8, 0.5, 1}, 1, false});
  QTemporaryDir dir;
  constexpr double kScale = 4;
  sheets::Stroke under = line(DrawingTool::gelPen, {{0, 4}, {60, 10}, {120, 4}});
  under.size = 3;
  for (const sheets::Sheet& sheet :
       {sheetOf({words("Quiet harbour", {0, 0})}), sheetOf({under, words("Quiet harbour", {0, 0})})}) {
    auto pdf = pdfData(sheet, Background::paper, std::nullopt);
    auto png = pngData(sheet, Background::paper, kScale);
    ASSERT_TRUE(pdf && png);
    // The outline is letters of a font: pdftoppm moves every letter to a whole pixel, the PNG does
    // not, and pdftocairo places them where they stand.
    QImage page = popplerPicture(dir, saved(dir, "words.pdf", *pdf), true, int(72 * kScale));
    QImage picture = QImage::fromData(*png).convertToFormat(QImage::Format_ARGB32);
    const int width = std::min(page.width(), picture.width()),
              height = std::min(page.height(), picture.height());
    long differing = 0, marked = 0;
    for (int y = 1; y <= height; ++y)
      for (int x = 0; x < width; ++x) {
        QRgb a = page.pixel(x, page.height() - y), b = picture.pixel(x, picture.height() - y);
        if (std::abs(qRed(b) - 230) + std::abs(qGreen(b) - 204) + std::abs(qBlue(b) - 128) > 30) ++marked;
        if (std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b)) >
            60)
          ++differing;
      }
    ASSERT_GT(marked, 2000);
    EXPECT_LT(double(differing) / marked, 0.05) << differing << " of " << marked << " marked pixels differ";
  }
}

// Many words in a PDF: each letter's outline is held once, and the outline adds no text, so every
// word reads once. Stroked word by word, each word's outline cost kilobytes.
TEST(SheetExport, PdfHoldsEachLettersOutlineOnce) {
  apptest::ensureApp();
  QTemporaryDir dir;
  auto pdfOf = [](int count) {
    std::vector<sheets::Stroke> strokes;
    for (int i = 0; i < count; ++i)
      strokes.push_back(words("Quiet harbour " + std::to_string(i), {37.3 * (i % 5), 29.7 * i}));
    return pdfData(sheetOf(strokes), Background::white, std::nullopt);
  };
  auto one = pdfOf(1), many = pdfOf(40);
  ASSERT_TRUE(one && many);
  EXPECT_LT((many->size() - one->size()) / 39, 600) << one->size() << " then " << many->size();
  Ran text = run("pdftotext", {saved(dir, "many.pdf", *many), "-"});
  ASSERT_EQ(text.code, 0);
  EXPECT_EQ(text.out.count("Quiet harbour"), 40) << text.out.toStdString();
  EXPECT_EQ(run("qpdf", {"--check", saved(dir, "many.pdf", *many)}).code, 0);
}

// Link cards cast their stamp's shadow, a blurred picture: wherever a card stands, a fraction of a
// point off the last, the PDF holds that picture once.
TEST(SheetExport, PdfHoldsEachShadowOnce) {
  apptest::ensureApp();
  QTemporaryDir dir;
  std::vector<sheets::SheetImage> cards;
  for (int i = 0; i < 12; ++i) {
    sheets::SheetImage card = pictureAt({130.0 * i + 0.37 * i, 17.0 * i + 0.61 * i, 110, 60});
    card.link = "https://example.org/page/" + std::to_string(i);
    sheets::Card c;
    c.title = "Page " + std::to_string(i);
    c.site = "example.org";
    card.card = c;
    cards.push_back(card);
  }
  auto pdf = pdfData(sheetOf({}, cards), Background::paper, std::nullopt);
  ASSERT_TRUE(pdf);
  Ran images = run("pdfimages", {"-list", saved(dir, "cards.pdf", *pdf)});
  ASSERT_EQ(images.code, 0);
  // After two heading lines, one line a picture drawn; its object number is the 11th column.
  QStringList lines = images.out.split('\n', Qt::SkipEmptyParts).mid(2);
  QSet<QString> objects;
  for (const QString& l : lines) {
    QStringList columns = l.simplified().split(' ');
    if (columns.size() > 10 && columns[2] == "image") objects.insert(columns[10]);
  }
  ASSERT_GE(lines.size(), 12) << images.out.toStdString();
  EXPECT_LE(objects.size(), 2) << images.out.toStdString();
}

}  // namespace sheet_export_test
}  // namespace exporting

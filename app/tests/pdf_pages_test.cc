#include <gtest/gtest.h>

#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QNativeGestureEvent>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QPointingDevice>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QToolButton>
#include <QWheelEvent>
#include <atomic>
#include <cmath>
#include <thread>

#include <sys/stat.h>

#include "app/cards/MarkdownPages.h"
#include "app/cards/PaperViewer.h"
#include "app/cards/PdfLoading.h"
#include "app/cards/PdfPages.h"
#include "app/cards/PdfReader.h"
#include "app/sheetdrawing/CardArt.h"
#include "app/tests/qt_support.h"
#include "app/typefaces/FontFaces.h"

namespace cards {
namespace pdf_pages_test {

namespace mp = canvas::MarkdownPages;

// A 400 × 600 point page: a red square at (300, 50) in the page's own space (y up) and a line of
// words near the top, and a second page.
const QRectF kRed(300, 50, 50, 50);

QString writePDF(const QString& path, const QString& title, int pages = 2) {
  QPdfWriter writer(path);
  writer.setTitle(title);
  writer.setPageSize(QPageSize(QSizeF(400, 600), QPageSize::Point));
  writer.setResolution(72);
  writer.setPageMargins(QMarginsF(0, 0, 0, 0));
  QPainter painter(&writer);
  QFont font(QStringLiteral("DejaVu Sans"));
  font.setPixelSize(20);
  painter.setFont(font);
  for (int page = 0; page < pages; ++page) {
    if (page > 0) writer.newPage();
    painter.drawText(QPointF(50, 100), QStringLiteral("Hello international quote"));
    painter.fillRect(QRectF(kRed.x(), 600 - kRed.y() - kRed.height(), kRed.width(), kRed.height()), Qt::red);
  }
  return path;
}

// The same file turned by qpdf; none when qpdf is missing.
std::optional<QString> turned(const QString& path, int degrees) {
  if (degrees == 0) return path;
  QString out = path + QString::number(degrees) + ".pdf";
  int rc =
      QProcess::execute(QStringLiteral("qpdf"), {QStringLiteral("--rotate=+%1").arg(degrees), path, out});
  if (rc != 0) return std::nullopt;
  return out;
}

QRect redIn(const QImage& image) {
  QRect found;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) {
      QColor c = image.pixelColor(x, y);
      if (c.red() > 200 && c.green() < 60) found |= QRect(x, y, 1, 1);
    }
  return found;
}

class PdfPagesTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { apptest::ensureApp(); }
  QTemporaryDir dir;
};

TEST(PageTurnTest, OwnAndShownRectanglesConvertBothWays) {
  const QRectF own(30, 40, 100, 20);
  struct Case {
    int rotation;
    QRectF up;  // the upright picture, y up
  } cases[] = {
      {0, {30, 40, 100, 20}},
      {90, {40, 400 - 30 - 100, 20, 100}},
      {180, {400 - 30 - 100, 600 - 40 - 20, 100, 20}},
      {270, {600 - 40 - 20, 30, 20, 100}},
  };
  for (const auto& c : cases) {
    PageTurn turn{c.rotation, {400, 600}};
    EXPECT_EQ(turn.displayRect(own), c.up) << c.rotation;
    QRectF shown = turn.shownRect(own);
    EXPECT_EQ(shown.y(), turn.upright().height() - c.up.y() - c.up.height()) << c.rotation;
    EXPECT_EQ(turn.ownRect(shown), own) << c.rotation;
  }
  EXPECT_EQ(quarterTurn(-90), 270);
  EXPECT_EQ(quarterTurn(450), 90);
  EXPECT_EQ(quarterTurn(45), 0);
}

// On every turn of the file: the red square's own rectangle lands where the page is drawn red,
// its region picture is the square, and the quote's words stand on the same place of the page.
TEST_F(PdfPagesTest, RegionsAndWordsKeepTheirPlaceOnEveryTurn) {
  QString plain = writePDF(dir.path() + "/a.pdf", QStringLiteral("Plain"));
  std::optional<QRectF> wordsOwn;
  for (int degrees : {0, 90, 180, 270}) {
    SCOPED_TRACE(degrees);
    auto path = turned(plain, degrees);
    if (!path) GTEST_SKIP() << "qpdf is missing";
    auto file = PdfFile::open(*path);
    ASSERT_TRUE(file);
    PageTurn turn = file->turn(0);
    EXPECT_EQ(turn.rotation, degrees);
    EXPECT_EQ(turn.crop, QSizeF(400, 600));

    QImage page = file->render(0, turn.upright().toSize());
    QRectF red = redIn(page);
    QRectF expected = turn.shownRect(kRed);
    EXPECT_NEAR(red.x(), expected.x(), 1.5);
    EXPECT_NEAR(red.y(), expected.y(), 1.5);
    EXPECT_NEAR(red.width(), expected.width(), 1.5);

    auto picture = mp::pageRegionPicture(*file, 0, kRed.adjusted(-5, -5, 5, 5), 3);
    ASSERT_TRUE(picture);
    QImage snip = QImage::fromData(*picture);
    EXPECT_EQ(snip.size(), QSize(180, 180));
    QRect inside = redIn(snip);
    EXPECT_NEAR(inside.width(), 150, 4);
    EXPECT_NEAR(inside.x(), 15, 4);

    const PageWords& words = file->words(0);
    auto span = service::find_quote(words.text.toStdString(), "international quote");
    ASSERT_TRUE(span) << words.text.toStdString();
    auto rects = words.lineRects(static_cast<qsizetype>(span->start), static_cast<qsizetype>(span->end));
    ASSERT_EQ(rects.size(), 1u);
    QRectF own = turn.ownRect(rects[0]);
    if (!wordsOwn) wordsOwn = own;
    EXPECT_NEAR(own.x(), wordsOwn->x(), 1);
    EXPECT_NEAR(own.y(), wordsOwn->y(), 1);
    EXPECT_NEAR(own.width(), wordsOwn->width(), 1);
  }
}

TEST_F(PdfPagesTest, RegionsPartlyOffThePageAreClippedAndThinOnesGiveNothing) {
  auto file = PdfFile::open(writePDF(dir.path() + "/a.pdf", QStringLiteral("Plain")));
  ASSERT_TRUE(file);
  auto half = mp::pageRegionPicture(*file, 0, QRectF(380, 580, 100, 100), 2);
  ASSERT_TRUE(half);
  EXPECT_EQ(QImage::fromData(*half).size(), QSize(40, 40));
  EXPECT_FALSE(mp::pageRegionPicture(*file, 0, QRectF(10, 10, 2, 100), 2));
  EXPECT_FALSE(mp::pageRegionPicture(*file, 0, QRectF(398, 10, 50, 100), 2)) << "2 points on the page";
  EXPECT_TRUE(mp::pageRegionPicture(*file, 0, QRectF(397, 10, 50, 100), 2));
  EXPECT_FALSE(mp::pageRegionPicture(*file, 5, QRectF(10, 10, 50, 50), 2));
  auto thumb = mp::pageThumbnail(*file, 0, 600);
  ASSERT_TRUE(thumb);
  EXPECT_EQ(QImage::fromData(*thumb).size(), QSize(600, 900));
}

TEST_F(PdfPagesTest, PreviewsNameTheFileWhenTheTitleSaysNothing) {
  struct Case {
    const char* title;
    const char* shown;
  } cases[] = {
      {"A  study of\tthings", "A study of things"},
      {"Microsoft Word - draft.docx", "Report"},
      {"UNTITLED 3", "Report"},
      {"ab", "Report"},
      {"scan0001.PDF", "Report"},
      {"abc", "abc"},
  };
  for (const auto& c : cases) {
    QString path = writePDF(dir.path() + "/Report.pdf", QString::fromUtf8(c.title), 1);
    auto preview = mp::pdfPreview(path.toStdString());
    ASSERT_TRUE(preview) << c.title;
    EXPECT_EQ(preview->title, c.shown) << c.title;
    EXPECT_EQ(preview->site, "Report.pdf");
    EXPECT_EQ(preview->detail, "1 page");
    ASSERT_TRUE(preview->picture);
    EXPECT_EQ(QImage::fromData(*preview->picture).width(), 600);
  }
  auto two = mp::pdfPreview(writePDF(dir.path() + "/Two.pdf", QString(), 2).toStdString());
  ASSERT_TRUE(two);
  EXPECT_EQ(two->detail, "2 pages");
  EXPECT_EQ(two->title, "Two");
  EXPECT_FALSE(two->byline);

  QFile junk(dir.path() + "/junk.pdf");
  ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
  junk.write("%PDF-1.4 not really");
  junk.close();
  EXPECT_FALSE(mp::pdfPreview(junk.fileName().toStdString()));
  EXPECT_FALSE(mp::pdfPreview((dir.path() + "/missing.pdf").toStdString()));
}

TEST(MarkdownPagesTest, OnlyWebLinksOfReadableKindsTakeThePageSize) {
  using K = sheets::Card::Kind;
  struct Case {
    K kind;
    std::optional<std::string> link;
    bool allowed;
  } cases[] = {
      {K::page, "https://a.example/x", true},
      {K::markdown, "http://a.example", true},
      {K::pdf, "https://a.example/x.pdf", false},
      {K::page, "ftp://a.example", false},
      {K::page, std::nullopt, false},
      {K::quote, "https://a.example", false},
      {K::page, "not a link at all", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(mp::allowsPageSize(c.kind, c.link), c.allowed) << c.link.value_or("-");
}

TEST(MarkdownPagesTest, SavingMergesWhatAnotherWriterChanged) {
  std::optional<std::string> disk = "one\ntwo\nthree\n";
  int writes = 0;
  mp::Editing editing;
  editing.read = [&] { return disk; };
  editing.write = [&](const std::string& text) {
    ++writes;
    disk = text;
    return true;
  };
  editing.loaded = *disk;
  using Kind = mp::Editing::Saved::Kind;

  disk = "one\ntwo\nthree, theirs\n";
  EXPECT_EQ(editing.save("one\ntwo\nthree\n").kind, Kind::nothing)
      << "nothing typed: nothing written, whatever the disk holds";
  EXPECT_EQ(writes, 0);

  auto saved = editing.save("one, mine\ntwo\nthree\n");
  ASSERT_EQ(saved.kind, Kind::written);
  EXPECT_EQ(saved.text, "one, mine\ntwo\nthree, theirs\n");
  EXPECT_EQ(disk, saved.text);
  EXPECT_EQ(editing.loaded, saved.text);

  disk = std::nullopt;  // unreadable: mine goes over it
  EXPECT_EQ(editing.save("mine alone\n").text, "mine alone\n");
  EXPECT_EQ(writes, 2);
}

TEST(MarkdownPagesTest, StylingFollowsTheSpansAndStaysOutOfTheUndoStack) {
  apptest::ensureApp();
  QTextDocument document;
  document.setPlainText(
      QStringLiteral("# Title **big**\nsome **bold _both_ end** and `code` [link](https://x.example)"));
  const int undo = document.availableUndoSteps();
  mp::Highlighter highlighter(&document, 15);
  auto formatAt = [&](const QString& needle, int offset = 0) {
    int at = static_cast<int>(document.toPlainText().indexOf(needle)) + offset;
    QTextBlock block = document.findBlock(at);
    for (const auto& range : block.layout()->formats())
      if (at - block.position() >= range.start && at - block.position() < range.start + range.length)
        return range.format;
    return QTextCharFormat();
  };
  EXPECT_DOUBLE_EQ(formatAt("Title").font().pointSizeF(), 15 * 1.75);
  EXPECT_TRUE(formatAt("Title").font().bold());
  EXPECT_DOUBLE_EQ(formatAt("big").font().pointSizeF(), 15 * 1.75)
      << "strong in a heading stays heading-sized";
  EXPECT_TRUE(formatAt("bold").font().bold());
  EXPECT_FALSE(formatAt("bold").font().italic());
  EXPECT_TRUE(formatAt("both").font().bold() && formatAt("both").font().italic());
  EXPECT_EQ(formatAt("code").font().pointSizeF(), 15 * 0.9);
  EXPECT_TRUE(formatAt("code").font().fixedPitch() ||
              formatAt("code").font().styleHint() == QFont::Monospace ||
              formatAt("code").font().family() != formatAt("some").font().family());
  EXPECT_EQ(formatAt("some").foreground().color(), CardArt::ink());
  EXPECT_DOUBLE_EQ(formatAt("some").font().pointSizeF(), 15);
  QColor link = formatAt("link").foreground().color();
  EXPECT_EQ(link, QColor::fromRgbF(0.2f, 0.35f, 0.75f));
  EXPECT_NEAR(formatAt("[link", 0).foreground().color().alphaF(), 0.3, 0.01)
      << "a mark in a link shows faint";
  EXPECT_EQ(document.availableUndoSteps(), undo);
}

// --- the reader -----------------------------------------------------------------------------------

std::unique_ptr<PdfReaderWidget> reader(const QString& path, int64_t page) {
  std::unique_ptr<PdfReaderWidget> made(PdfReaderWidget::open(path, QStringLiteral("T"), page, nullptr));
  if (made) {
    made->resize(640, 820);
    made->show();
  }
  return made;
}

TEST_F(PdfPagesTest, TheReaderOpensAtAPageItHasAndZoomsWithinItsBounds) {
  QString path = writePDF(dir.path() + "/a.pdf", QStringLiteral("Plain"), 3);
  auto first = reader(path, 0);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->pageText(), "1 / 3");
  auto last = reader(path, 500);
  EXPECT_EQ(last->pageText(), "3 / 3");
  SheetPDFView* view = last->pages();
  EXPECT_TRUE(view->autoScale());
  EXPECT_EQ(last->zoomText(), QStringLiteral("%1%").arg(std::lround(view->scale() * 100)));
  while (view->scale() < 15) view->zoomBy(1.25);
  view->zoomBy(15 / view->scale());
  view->zoomBy(1.25);
  EXPECT_DOUBLE_EQ(view->scale(), 16);
  EXPECT_EQ(last->zoomText(), "1600%");
  EXPECT_LE(view->cachedBytes(), SheetPDFView::kCacheBytes) << "renders at 16x stay within the bound";
  view->zoomBy(0.11 / view->scale());
  view->zoomBy(0.8);
  EXPECT_DOUBLE_EQ(view->scale(), 0.1);
  EXPECT_TRUE(last->zoomKey("0"));
  EXPECT_TRUE(view->autoScale());
  EXPECT_FALSE(last->zoomKey("x"));

  QFile junk(dir.path() + "/junk.pdf");
  ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
  junk.write("not a document");
  junk.close();
  EXPECT_FALSE(reader(junk.fileName(), 1));
}

// Every button of the bar shows its symbol: the page and zoom steps and Close alone, the rest
// before their titles. Over the rest of the bar, which drags the reader, the pointer is an open hand.
TEST_F(PdfPagesTest, TheBarShowsItsSymbolsAndAnOpenHandWhereItDrags) {
  auto shown = reader(writePDF(dir.path() + "/b.pdf", QStringLiteral("B"), 2), 1);
  ASSERT_TRUE(shown);
  struct Button {
    const char* symbol;
    const char* title;
  };
  const Button expected[] = {{"chevron.left", ""},
                             {"chevron.right", ""},
                             {"minus.magnifyingglass", ""},
                             {"plus.magnifyingglass", ""},
                             {"arrow.up.left.and.arrow.down.right", "Fit"},
                             {"doc.on.doc", "Stick Page"},
                             {"scissors", "Snip"},
                             {"quote.opening", "Stick Words"},
                             {"xmark", ""}};
  auto buttons = shown->findChildren<QToolButton*>();
  ASSERT_EQ(buttons.size(), qsizetype(std::size(expected)));
  for (size_t i = 0; i < std::size(expected); ++i) {
    SCOPED_TRACE(expected[i].symbol);
    QToolButton* b = buttons[qsizetype(i)];
    ASSERT_FALSE(b->icon().isNull());
    EXPECT_EQ(b->icon().name(), QString::fromLatin1(expected[i].symbol));
    EXPECT_EQ(b->text(), QString::fromUtf8(expected[i].title));
    EXPECT_EQ(b->toolButtonStyle(),
              *expected[i].title ? Qt::ToolButtonTextBesideIcon : Qt::ToolButtonIconOnly);
    EXPECT_EQ(b->cursor().shape(), Qt::ArrowCursor);
  }
  auto* bar = buttons.front()->parentWidget();
  EXPECT_EQ(bar->cursor().shape(), Qt::OpenHandCursor);
  EXPECT_EQ(shown->pages()->viewport()->cursor().shape(), Qt::IBeamCursor) << "the page keeps its own";
}

// The title is set in the handwriting face and, when the bar is short of room, loses its middle
// rather than its end.
TEST_F(PdfPagesTest, ALongTitleLosesItsMiddleInTheHandwritingFace) {
  const QString title = QStringLiteral("Attention Is All You Need, and other things a long title says");
  std::unique_ptr<PdfReaderWidget> shown(
      PdfReaderWidget::open(writePDF(dir.path() + "/t.pdf", QStringLiteral("T"), 1), title, 1, nullptr));
  ASSERT_TRUE(shown);
  shown->resize(760, 600);
  shown->show();
  auto* label = shown->findChild<ViewerTitle*>();
  ASSERT_TRUE(label);
  EXPECT_EQ(label->font().family(), look::family(look::Face::chalkboard));
  EXPECT_EQ(label->font().pointSizeF(), 14);
  EXPECT_EQ(label->title(), title);
  ASSERT_LT(label->width(), label->fontMetrics().horizontalAdvance(title));
  ASSERT_GT(label->width(), 100);
  const QString text = label->text();
  EXPECT_TRUE(text.contains(QChar(0x2026))) << text.toStdString();
  EXPECT_TRUE(text.startsWith(QStringLiteral("Att"))) << text.toStdString();
  EXPECT_TRUE(text.endsWith(QStringLiteral("says"))) << text.toStdString();
  EXPECT_LE(label->fontMetrics().horizontalAdvance(text), label->width());
  shown->resize(1400, 600);
  EXPECT_EQ(label->text(), title) << "with room it shows whole";
}

// Ctrl-scroll over the page zooms it from whatever lies on top of it in the reader's window, and
// so does a pinch; over the bar, without Ctrl or in another window the scroll is left alone.
TEST_F(PdfPagesTest, CtrlScrollAndPinchesAnywhereOverThePageZoomIt) {
  QString path = writePDF(dir.path() + "/z.pdf", QStringLiteral("Z"), 1);
  QWidget window;
  window.resize(800, 900);
  std::unique_ptr<PdfReaderWidget> made(PdfReaderWidget::open(path, QStringLiteral("T"), 1, &window));
  ASSERT_TRUE(made);
  made->setGeometry(0, 0, 640, 820);
  SheetPDFView* view = made->pages();
  auto* cover = new QWidget(&window);  // something of the canvas's lying over the page
  window.show();
  cover->setGeometry(QRect(view->mapTo(&window, QPoint(20, 20)), QSize(100, 100)));
  cover->raise();
  QWidget other;
  other.resize(800, 900);
  other.show();
  int zoomed = 0;
  made->onScrollZoom = [&] { ++zoomed; };
  const struct {
    QWidget* to;
    QPoint at;
    Qt::KeyboardModifiers modifiers;
    double factor;
  } cases[] = {
      {cover, {50, 50}, Qt::ControlModifier, std::exp(0.08)},
      {cover, {50, 50}, Qt::NoModifier, 1},
      {made.get(), view->geometry().topLeft() + QPoint(40, -3), Qt::ControlModifier, 1},
      {&other, view->mapTo(&window, QPoint(70, 70)), Qt::ControlModifier, 1},
  };
  for (const auto& c : cases) {
    const double before = view->scale();
    QWheelEvent wheel(c.at, c.to->mapToGlobal(QPointF(c.at)), QPoint(), QPoint(0, 120), Qt::NoButton,
                      c.modifiers, Qt::NoScrollPhase, false);
    QApplication::sendEvent(c.to, &wheel);
    EXPECT_NEAR(view->scale(), before * c.factor, 1e-9) << c.to->metaObject()->className() << " " << c.at.x();
  }
  EXPECT_EQ(zoomed, 1);

  const double before = view->scale();
  const QPointF at(60, 60);
  QNativeGestureEvent pinch(Qt::ZoomNativeGesture, QPointingDevice::primaryPointingDevice(), 2, at, at,
                            view->viewport()->mapToGlobal(at), 0.5, QPointF());
  QApplication::sendEvent(view->viewport(), &pinch);
  EXPECT_NEAR(view->scale(), before * 1.5, 1e-9);
}

TEST(StuckWordsTest, LineEndsJoinAndParagraphsStay) {
  struct Case {
    const char* selected;
    const char* stuck;
  } cases[] = {
      {"inter-\nnational", "international"},
      {"one line\nof a paragraph", "one line of a paragraph"},
      {"first.\n\nSecond", "first.\n\nSecond"},
      {"  \n padded \n", "padded"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(cleanStuckWords(QString::fromUtf8(c.selected)), QString::fromUtf8(c.stuck));
}

// Words and a snip taken on each turn of the file, then marked in a reader opened again: the
// marks lie on the same words and square, and a click on the square's mark names its thing.
TEST_F(PdfPagesTest, TakenWordsAndSnipsAreMarkedWhereTheyWereTakenOnEveryTurn) {
  QString plain = writePDF(dir.path() + "/a.pdf", QStringLiteral("Plain"));
  for (int degrees : {0, 90, 180, 270}) {
    SCOPED_TRACE(degrees);
    auto path = turned(plain, degrees);
    if (!path) GTEST_SKIP() << "qpdf is missing";
    auto taking = reader(*path, 1);
    ASSERT_TRUE(taking);
    SheetPDFView* view = taking->pages();
    auto file = PdfFile::open(*path);
    const PageWords& words = file->words(0);
    auto span = service::find_quote(words.text.toStdString(), "international");
    ASSERT_TRUE(span);
    std::vector<std::pair<QString, int64_t>> stuckWords;
    std::vector<std::pair<int64_t, std::optional<QRectF>>> stuckPictures;
    taking->onStickWords = [&](const QString& w, int64_t page) { stuckWords.push_back({w, page}); };
    taking->onStickPicture = [&](const QByteArray&, int64_t page, std::optional<QRectF> region) {
      stuckPictures.push_back({page, region});
    };
    EXPECT_FALSE(taking->wordsEnabled());
    view->select(0, static_cast<qsizetype>(span->start), static_cast<qsizetype>(span->end));
    EXPECT_TRUE(taking->wordsEnabled());
    taking->stickWords();
    ASSERT_EQ(stuckWords.size(), 1u);
    EXPECT_EQ(stuckWords[0].first, "international");
    EXPECT_EQ(stuckWords[0].second, 1);
    EXPECT_FALSE(taking->wordsEnabled()) << "the selection goes with the words";

    // A box dragged from bottom right to top left around the square, in the view's pixels.
    QRectF page = view->pageRect(0);
    QRectF red = file->turn(0).shownRect(kRed);
    QRectF box(page.topLeft() + red.topLeft() * view->scale(), red.size() * view->scale());
    taking->setSnipping(true);
    EXPECT_TRUE(taking->snipping());
    QTest::mousePress(taking->snipView(), Qt::LeftButton, {}, box.bottomRight().toPoint());
    QTest::mouseMove(taking->snipView(), box.center().toPoint());
    QTest::mouseMove(taking->snipView(), box.topLeft().toPoint());
    QTest::mouseRelease(taking->snipView(), Qt::LeftButton, {}, box.topLeft().toPoint());
    EXPECT_FALSE(taking->snipping());
    ASSERT_EQ(stuckPictures.size(), 1u);
    ASSERT_TRUE(stuckPictures[0].second);
    QRectF region = *stuckPictures[0].second;
    const double slack = 2 / view->scale();
    EXPECT_NEAR(region.x(), kRed.x(), slack);
    EXPECT_NEAR(region.y(), kRed.y(), slack);
    EXPECT_NEAR(region.width(), kRed.width(), slack);
    EXPECT_NEAR(region.height(), kRed.height(), slack);

    auto again = reader(*path, 1);
    sheets::Uuid quote = sheets::Uuid::random(), snip = sheets::Uuid::random();
    again->mark(
        {{quote.to_string(), 1, stuckWords[0].first.toStdString(), std::nullopt},
         {snip.to_string(), 1, std::nullopt,
          core::Frame{region.x(), region.y(), region.width(), region.height()}},
         {sheets::Uuid::random().to_string(), 7, std::string("gone"), std::nullopt},
         {sheets::Uuid::random().to_string(), 1, std::string("no such words anywhere"), std::nullopt}});
    const auto& marks = again->pages()->marks;
    ASSERT_EQ(marks.size(), 2u);
    auto wordRects = words.lineRects(static_cast<qsizetype>(span->start), static_cast<qsizetype>(span->end));
    EXPECT_EQ(marks[0].box, wordRects.at(0));
    EXPECT_NEAR(marks[1].box.x(), red.x(), 2);
    EXPECT_NEAR(marks[1].box.y(), red.y(), 2);

    QRectF at = again->pages()->pageRect(0);
    QPointF onSquare = at.topLeft() + red.center() * again->pages()->scale();
    EXPECT_EQ(again->takenAt(onSquare), snip);
    EXPECT_FALSE(again->takenAt(at.topLeft() + QPointF(5, 5)));
    std::vector<sheets::Uuid> shown;
    again->onShowTaken = [&](const sheets::Uuid& thing) { shown.push_back(thing); };
    QWidget* pages = again->pages()->viewport();
    QTest::mousePress(pages, Qt::LeftButton, {}, onSquare.toPoint());
    QTest::mouseRelease(pages, Qt::LeftButton, {}, onSquare.toPoint() + QPoint(2, 0));
    EXPECT_EQ(shown, std::vector<sheets::Uuid>{snip});
  }
}

// --- files made to hurt ----------------------------------------------------------------------

// A PDF of the objects `objects` (numbered from 1, the first the catalogue) with its table.
QByteArray writeObjects(const QString& path, const std::vector<QByteArray>& objects) {
  QByteArray out = "%PDF-1.4\n";
  std::vector<qsizetype> offsets;
  for (size_t i = 0; i < objects.size(); ++i) {
    offsets.push_back(out.size());
    out += QByteArray::number(qulonglong(i + 1)) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  qsizetype table = out.size();
  out += "xref\n0 " + QByteArray::number(qulonglong(objects.size() + 1)) + "\n0000000000 65535 f \n";
  for (qsizetype at : offsets) out += QByteArray::number(at).rightJustified(10, '0') + " 00000 n \n";
  out += "trailer\n<< /Size " + QByteArray::number(qulonglong(objects.size() + 1)) +
         " /Root 1 0 R >>\nstartxref\n" + QByteArray::number(table) + "\n%%EOF\n";
  QFile file(path);
  if (file.open(QIODevice::WriteOnly)) file.write(out);
  return out;
}

// Runs `work` aside; false when it has not finished within `limit` (it is left running).
bool finishesWithin(std::chrono::seconds limit, std::function<void()> work) {
  auto done = std::make_shared<std::atomic<bool>>(false);
  std::thread([work = std::move(work), done] {
    work();
    *done = true;
  }).detach();
  QElapsedTimer clock;
  clock.start();
  while (!*done && clock.elapsed() < std::chrono::milliseconds(limit).count())
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  return *done;
}

// Page trees that loop or lie about their count: Qt's library goes round for ever on some and
// takes seconds and megabytes on a count of a million, so they are read with its word checked.
TEST_F(PdfPagesTest, PageTreesThatLoopOrLieAreRefusedOrBounded) {
  const QByteArray catalogue = "<< /Type /Catalog /Pages 2 0 R >>";
  const QByteArray page = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 300] >>";
  const QByteArray filler = "<< /Filler true >>";
  struct Case {
    const char* what;
    QByteArray tree;
    int fillers;
    int pages;  // 0: refused
  } cases[] = {
      {"one page", "/Kids [3 0 R] /Count 1", 0, 1},
      {"a tree naming itself before its page", "/Kids [2 0 R 3 0 R] /Count 2", 0, 0},
      {"the same counting one page", "/Kids [2 0 R 3 0 R] /Count 1", 0, 0},
      {"the same counting a million", "/Kids [2 0 R 3 0 R] /Count 1000000", 0, 0},
      {"a tree naming itself after its page", "/Kids [3 0 R 2 0 R] /Count 2", 0, 0},
      {"a million pages declared over one", "/Kids [3 0 R] /Count 1000000", 0, 0},
      {"three declared over one, with objects enough", "/Kids [3 0 R] /Count 3", 4, 1},
      {"one page named twice", "/Kids [3 0 R 3 0 R] /Count 2", 0, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<QByteArray> objects{catalogue, "<< /Type /Pages " + c.tree + " >>", page};
    for (int i = 0; i < c.fillers; ++i) objects.push_back(filler);
    QString path = dir.path() + "/hurt.pdf";
    writeObjects(path, objects);
    auto opened = std::make_shared<int>(-1);
    ASSERT_TRUE(finishesWithin(std::chrono::seconds(20), [path, opened] {
      auto file = PdfFile::open(path);
      *opened = file ? file->pageCount() : 0;
    })) << "the file was read for ever";
    EXPECT_EQ(*opened, c.pages);
    if (c.pages > 0) {
      auto file = PdfFile::open(path);
      ASSERT_TRUE(file);
      EXPECT_EQ(file->uprightSize(c.pages - 1), QSizeF(200, 300));
      EXPECT_EQ(file->uprightSize(c.pages), QSizeF()) << "no page past those that exist";
      EXPECT_FALSE(file->render(0, QSize(20, 30)).isNull());
    }
  }
}

// A PDF lies in a folder others shape: only a plain file at its name is opened, never one a link
// points to nor a pipe, and the file checked is the file drawn, whatever is put at its name after.
TEST_F(PdfPagesTest, OnlyThePlainFileAtTheNameIsOpenedAndDrawn) {
  QTemporaryDir elsewhere;
  const QString away = writePDF(elsewhere.path() + "/away.pdf", QStringLiteral("Away"));
  QFile::link(away, dir.path() + "/linked.pdf");
  ASSERT_EQ(::mkfifo(QFile::encodeName(dir.path() + "/pipe.pdf").constData(), 0600), 0);
  for (const char* name : {"linked.pdf", "pipe.pdf", "missing.pdf", ""}) {
    SCOPED_TRACE(name);
    const QString path = dir.path() + "/" + name;
    ASSERT_TRUE(finishesWithin(std::chrono::seconds(20), [path] { EXPECT_FALSE(PdfFile::open(path)); }))
        << "waited on what stands there";
    EXPECT_FALSE(platform::OpenedFile(path).isOpen());
  }

  const QString plain = writePDF(dir.path() + "/plain.pdf", QStringLiteral("Plain"), 3);
  platform::OpenedFile opened(plain);
  ASSERT_TRUE(opened.isOpen());
  // Another file put at the name after it was opened is not the one read.
  writeObjects(dir.path() + "/other.pdf",
               {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [2 0 R 3 0 R] /Count 2 >>",
                "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 300] >>"});
  ASSERT_TRUE(QFile::remove(plain));
  ASSERT_TRUE(QFile::rename(dir.path() + "/other.pdf", plain));
  EXPECT_EQ(drawablePages(opened), 3);
  EXPECT_FALSE(PdfFile::open(plain)) << "the file now there loops";
}

// The canvas reads a PDF aside: it answers in time, or says it was late and drops what comes after.
TEST_F(PdfPagesTest, AReadAsideAnswersOnceAndNeverWaitsPastItsBound) {
  QObject context;
  auto release = std::make_shared<std::atomic<bool>>(false);
  std::vector<std::optional<int>> answers;
  readAside<int>(
      [release] {
        while (!*release) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return 1;
      },
      &context, [&](std::optional<int> answer) { answers.push_back(answer); }, std::chrono::milliseconds(50));
  int turns = 0;
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        ++turns;
        return !answers.empty();
      },
      20000));
  EXPECT_EQ(answers, std::vector<std::optional<int>>{std::nullopt}) << "late: none, while the work goes on";
  EXPECT_GT(turns, 1) << "the event loop went on meanwhile";
  *release = true;
  QTest::qWait(100);
  EXPECT_EQ(answers.size(), 1u) << "what comes late is dropped";

  readAside<int>([] { return 7; }, &context, [&](std::optional<int> answer) { answers.push_back(answer); });
  ASSERT_TRUE(QTest::qWaitFor([&] { return answers.size() == 2; }, 20000));
  EXPECT_EQ(answers.back(), 7);

  // The reader's read hands the open file to the main thread, which draws it.
  QString path = writePDF(dir.path() + "/Read.pdf", QStringLiteral("A reading"), 2);
  std::optional<mp::PdfPreview> read;
  mp::readPdfLater(path.toStdString(), &context, true, [&](std::optional<mp::PdfPreview> preview, bool late) {
    EXPECT_FALSE(late);
    read = std::move(preview);
  });
  ASSERT_TRUE(QTest::qWaitFor([&] { return read.has_value(); }, 20000));
  ASSERT_TRUE(read->file);
  EXPECT_EQ(read->title, "A reading");
  EXPECT_FALSE(read->picture);
  EXPECT_FALSE(read->file->render(1, QSize(40, 60)).isNull());
}

}  // namespace pdf_pages_test
}  // namespace cards

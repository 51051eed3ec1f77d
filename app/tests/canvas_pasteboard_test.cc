#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QBuffer>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QLineF>
#include <QMimeData>
#include <QMimeDatabase>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <map>

#include "app/canvas/CanvasKeys.h"
#include "app/canvas/CanvasModel.h"
#include "app/cards/DOIRecords.h"
#include "app/platform/ClipboardTypes.h"
#include "app/platform/Fakes.h"
#include "app/sheetdrawing/StrokeGeometry.h"
#include "app/sheets/AttachedFiles.h"
#include "app/sheets/Pasteboard.h"
#include "app/sheets/SheetPictures.h"
#include "app/sheets/ZazezFolder.h"
#include "app/storedsettings/Defaults.h"
#include "app/tests/declared_png.h"
#include "app/tests/qt_support.h"
#include "service/vault.h"

namespace canvas {
namespace canvas_pasteboard_test {

using sheets::Card;
using sheets::DrawingTool;
using sheets::SheetImage;

QByteArray pngOf(int w, int h) {
  QImage image(w, h, QImage::Format_RGB32);
  image.fill(Qt::darkRed);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}

// A small PNG, a 1200 × 900 JPEG and a PNG seen through: the pictures a drop or paste of files
// brings.
std::vector<QByteArray> threePictures() {
  QImage photo(1200, 900, QImage::Format_RGB32);
  for (int y = 0; y < photo.height(); ++y)
    for (int x = 0; x < photo.width(); ++x) photo.setPixel(x, y, qRgb(x % 256, y % 256, (x + y) % 256));
  QImage clear(50, 40, QImage::Format_ARGB32);
  clear.fill(QColor(10, 200, 30, 100));
  QByteArray jpeg, alpha;
  QBuffer a(&jpeg), b(&alpha);
  a.open(QIODevice::WriteOnly);
  b.open(QIODevice::WriteOnly);
  if (!photo.save(&a, "JPEG") || !clear.save(&b, "PNG")) return {};
  return {pngOf(40, 30), jpeg, alpha};
}

const char* kXmlWebloc =
    R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0"><dict><key>URL</key><string>%1</string></dict></plist>)";

// Citation entries and source links, as a reader for tests finds them.
class FakeCitations : public CitationReader {
 public:
  std::optional<Read> entries(const std::string& text) const override {
    if (text.rfind("@article", 0) != 0) return std::nullopt;
    Read read;
    for (const char* title : {"One", "Two", "Three"}) {
      Card card;
      card.kind = Card::Kind::paper;
      card.title = title;
      if (title == std::string("One")) card.detail = "doi:10.1000/one";
      read.cards.emplace_back(card, std::nullopt);
    }
    read.entries = 3;
    read.format = "BibTeX";
    return read;
  }
  std::vector<std::string> links(const std::string& text) const override {
    if (text.find("10.1000/") == std::string::npos) return {};
    return {"https://doi.org/10.1000/a", "https://doi.org/10.1000/b"};
  }
};

class PasteboardTest : public ::testing::Test {
 protected:
  PasteboardTest() {
    apptest::ensureApp();
    sheets::Pictures::setWorkingFolder(work.path().toStdString());
    QDir(files.path()).mkpath("Archive");
    m.setBounds({1000, 800});
    m.placeTool(DrawingTool::pencil);
    m.setCitations(&citations);
    m.hooks().archiveFolder = [this] { return (files.path() + "/Archive").toStdString(); };
    m.hooks().onHint = [this](const std::string& h) { hints.push_back(h); };
    m.hooks().onImagesAdded = [this](int n) { added.push_back(n); };
    m.hooks().onEvent = [this](const std::string& e, const std::string&) { events.push_back(e); };
    m.beginChange();
  }
  ~PasteboardTest() override { sheets::Pictures::setWorkingFolder(""); }

  QUrl file(const QString& name, const QByteArray& bytes) {
    QString path = files.path() + "/" + name;
    QFile out(path);
    EXPECT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(bytes);
    return QUrl::fromLocalFile(path);
  }
  static std::unique_ptr<QMimeData> withText(const QString& text) {
    auto data = std::make_unique<QMimeData>();
    data->setText(text);
    return data;
  }
  QTemporaryDir work, files;
  FakeCitations citations;
  platform::FakeClock clock;
  CanvasModel m{clock};
  std::vector<std::string> hints, events;
  std::vector<int> added;
};

TEST_F(PasteboardTest, PasteTakesTheFirstKindThatFits) {
  struct Case {
    const char* name;
    std::function<std::unique_ptr<QMimeData>()> data;
    size_t strokes, images;
    std::optional<std::string> words;
    std::optional<std::string> hint;
  };
  const std::vector<Case> cases = {
      {"three links: one card, for the first",
       [] {
         auto d = std::make_unique<QMimeData>();
         d->setUrls({QUrl("https://a.example/"), QUrl("https://b.example/"), QUrl("https://c.example/")});
         return d;
       },
       0, 1, std::nullopt, std::nullopt},
      {"CRLF lines become words", [] { return withText("one\r\ntwo\rthree"); }, 1, 0, "one\ntwo\nthree",
       std::nullopt},
      {"citation entries become cards", [] { return withText("@article{a, title={One}}"); }, 0, 3,
       std::nullopt, "3 cards from BibTeX · double-click for its details · ⇧⌘V pastes it as words"},
      {"source links are looked up", [] { return withText("10.1000/a and 10.1000/b"); }, 0, 2, std::nullopt,
       "Looking up 2 citations… · ⇧⌘V pastes it as words"},
      {"a selection with its page is a quote",
       [] {
         auto d = withText("  Well said.  ");
         d->setData(platform::mime::kChromiumSource, "https://news.example/story");
         return d;
       },
       0, 1, std::nullopt, std::nullopt},
      {"a selection from a local page is words",
       [] {
         auto d = withText("Well said.");
         d->setData(platform::mime::kMozUrlPriv, "file:///tmp/page.html\nPage");
         return d;
       },
       1, 0, "Well said.", std::nullopt},
      {"words before an address are not a link", [] { return withText("see https://x.example/"); }, 1, 0,
       "see https://x.example/", std::nullopt},
      {"an address as long as a link may be is one",
       [] { return withText(QString("https://a.example/") + QString(8192 - 18, 'a')); }, 0, 1, std::nullopt,
       "Fetching a preview of a.example… · ⇧⌘V pastes an address as words"},
      {"a longer one makes nothing, saying why",
       [] { return withText(QString("https://a.example/") + QString(8193 - 18, 'a')); }, 0, 0, std::nullopt,
       "That address is too long to be a link · ⇧⌘V pastes it as words"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    m.setStrokes({});
    m.setImages({});
    hints.clear();
    m.pasteFrom(*c.data());
    EXPECT_EQ(m.strokes().size(), c.strokes);
    EXPECT_EQ(m.images().size(), c.images);
    if (c.words) {
      ASSERT_FALSE(m.strokes().empty());
      EXPECT_EQ(m.strokes()[0].text, c.words);
      ASSERT_TRUE(m.typing());
      EXPECT_EQ(m.typing()->caret, QString::fromStdString(*c.words).size()) << "the caret stands at the end";
    }
    if (c.hint) EXPECT_EQ(hints.back(), *c.hint);
    m.endTyping();
  }
  EXPECT_EQ(std::count(events.begin(), events.end(), "pasted"), long(cases.size()));
}

TEST_F(PasteboardTest, WordsOnlyPasteAndThePenTheyTake) {
  m.placeTool(DrawingTool::highlighter);
  m.pasteWordsFrom(*withText("@article{a, title={One}}"));
  ASSERT_EQ(m.strokes().size(), 1u);
  EXPECT_EQ(m.strokes()[0].tool, DrawingTool::highlighter);
  EXPECT_TRUE(m.images().empty()) << "⇧⌘V pastes citation text as words";
  m.endTyping();
  m.placeTool(DrawingTool::eraser);
  m.pasteWordsFrom(*withText("rubbed"));
  EXPECT_EQ(m.strokes().back().tool, DrawingTool::stencil);
  EXPECT_TRUE(events.empty()) << "no event of its own";
}

TEST_F(PasteboardTest, NothingToPasteAndTheLandingMark) {
  m.pasteFrom(*withText(""));
  EXPECT_EQ(added, std::vector<int>({0}));
  EXPECT_TRUE(m.strokes().empty());

  auto picture = std::make_unique<QMimeData>();
  picture->setData(platform::mime::kPng, pngOf(40, 30));
  m.pasteFrom(*picture);
  EXPECT_EQ(added.back(), 1);
  EXPECT_FALSE(m.landed()) << "at zoom 1 no mark";
  m.placeZoom(0.5);
  m.pasteFrom(*picture);
  ASSERT_TRUE(m.landed());
  EXPECT_TRUE(m.landed()->ring);
  EXPECT_TRUE(m.landed()->box.contains(qrect(m.images().back().frame)));

  m.hooks().pointerInView = [] { return std::optional<QPointF>(); };
  m.placeZoom(1);
  m.pasteFrom(*withText("middle"));
  EXPECT_EQ(m.strokes().back().points[0].x, 500) << "the pointer is outside: the view's middle";
}

// A picture whose header declares more than is ever decoded of it, pasted as data or as its file,
// is told as too large: nothing of it is kept, and the words beside it aren't taken for it.
TEST_F(PasteboardTest, APictureTooLargeIsToldAndNothingOfItKept) {
  const std::string told = "That picture is too large to put on the sheet: it's 60000 × 60000 pixels.";
  auto data = withText("huge");
  data->setData(platform::mime::kPng, apptest::declaredPng(60000));
  m.pasteFrom(*data);
  auto copied = std::make_unique<QMimeData>();
  copied->setUrls({file("huge.png", apptest::declaredPng(60000))});
  m.pasteFrom(*copied);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !m.handingFiles(); }, 10000));
  EXPECT_TRUE(m.images().empty());
  EXPECT_TRUE(m.strokes().empty());
  EXPECT_EQ(hints, std::vector<std::string>({told, told}));
  EXPECT_FALSE(QDir(work.path() + "/pictures").exists() && !QDir(work.path() + "/pictures").isEmpty());
  EXPECT_FALSE(std::count(added.begin(), added.end(), 0)) << "never \"Nothing to paste\"";
}

// A picture file too large to read on the main thread is kept as a file, not read as a picture,
// though what is in it would read: a small picture with a long tail.
TEST_F(PasteboardTest, APictureFileTooLargeToReadHereIsKeptAsAFile) {
  const QUrl small = file("small.png", pngOf(40, 30));
  const QUrl large = file("large.png", pngOf(40, 30));
  ASSERT_TRUE(QFile(large.toLocalFile()).resize(Pasteboard::kLargestPictureRead + 1));
  auto data = std::make_unique<QMimeData>();
  data->setUrls({small, large});
  QList<QUrl> unread;
  EXPECT_EQ(Pasteboard::pictures(*data, &unread).size(), 1);
  EXPECT_EQ(unread, QList<QUrl>{large});
  // Dropped, the files are looked at as they are read aside: the small one lands as a picture, the
  // large one after it as a file.
  data->setUrls({large, small});
  ASSERT_TRUE(m.addFromPasteboard(*data, QPointF(0, 0), false));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !m.handingFiles() && m.images().size() >= 2; }, 10000))
      << "landed: " << m.images().size();
  ASSERT_EQ(m.images().size(), 2u);
  EXPECT_FALSE(m.images()[0].file) << "the small one is read as a picture";
  EXPECT_TRUE(m.images()[1].file) << "the large one is kept as a file";
}

TEST_F(PasteboardTest, DroppedFilesLandInRunsOfKinds) {
  auto data = std::make_unique<QMimeData>();
  data->setUrls({file("a.png", pngOf(40, 40)), file("b.png", pngOf(40, 40)), file("c.pdf", "%PDF-1.4 x")});
  ASSERT_TRUE(m.canAddFromPasteboard(*data, false));
  EXPECT_TRUE(m.addFromPasteboard(*data, QPointF(100, 100), false));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !m.handingFiles(); }, 10000));
  ASSERT_EQ(m.images().size(), 3u);
  EXPECT_EQ(qrect(m.images()[0].frame).center(), QPointF(100, 100));
  EXPECT_EQ(qrect(m.images()[2].frame).center(), QPointF(156, 44)) << "the file after the two pictures";
  EXPECT_EQ(added, std::vector<int>({3}));
  clock.advance(0.2);
  m.undo();
  EXPECT_EQ(m.images().size(), 2u) << "the file first";
  m.undo();
  EXPECT_TRUE(m.images().empty());
}

// Dropped picture files are read and decoded aside: the drop returns first. Each drop then lands
// whole and in turn, as it did at once: its pictures pixel for pixel as the same pictures added
// as data, on the cascade from the drop point, then its other files, then those that read as no
// picture, kept as files.
TEST_F(PasteboardTest, DroppedPictureFilesAreReadAsideAndLandInTurn) {
  const std::vector<QByteArray> pictures = threePictures();
  ASSERT_EQ(pictures.size(), 3u);
  auto first = std::make_unique<QMimeData>();
  first->setUrls({file("a.png", pictures[0]), file("broken.png", "not a picture"), file("b.jpg", pictures[1]),
                  file("c.pdf", "%PDF-1.4 x"), file("d.png", pictures[2])});
  auto second = std::make_unique<QMimeData>();
  second->setUrls({file("e.png", pngOf(20, 20))});
  EXPECT_TRUE(m.addFromPasteboard(*first, QPointF(100, 100), false));
  EXPECT_TRUE(m.addFromPasteboard(*second, QPointF(-300, -300), false));
  first.reset();  // the drag's data goes with the drop
  EXPECT_TRUE(m.images().empty()) << "nothing read or decoded on this thread";
  EXPECT_TRUE(m.handingFiles());
  ASSERT_TRUE(QTest::qWaitFor([&] { return !m.handingFiles(); }, 20000));
  ASSERT_EQ(m.images().size(), 6u);
  const QPointF spots[] = {{100, 100}, {128, 72}, {156, 44}, {184, 16}, {212, -12}, {-300, -300}};
  for (size_t i = 0; i < 6; ++i) EXPECT_EQ(qrect(m.images()[i].frame).center(), spots[i]) << i;
  EXPECT_FALSE(m.images()[2].file) << "the last picture";
  ASSERT_TRUE(m.images()[3].file && m.images()[4].file);
  EXPECT_TRUE(m.images()[3].file->ends_with("/c.pdf")) << *m.images()[3].file;
  EXPECT_TRUE(m.images()[4].file->ends_with("/broken.png")) << *m.images()[4].file;
  EXPECT_EQ(added, std::vector<int>({5, 1}));

  for (size_t i = 0; i < pictures.size(); ++i) {
    SCOPED_TRACE(i);
    ASSERT_EQ(m.addPictures({pictures[i]}, QPointF(5000, 5000)), 1);
    const auto& dropped = m.images()[i];
    const auto& alone = m.images().back();
    EXPECT_EQ(dropped.frame.w, alone.frame.w);
    EXPECT_EQ(dropped.frame.h, alone.frame.h);
    auto read = sheets::Pictures::wholePicture(dropped.id),
         expected = sheets::Pictures::wholePicture(alone.id);
    ASSERT_TRUE(read && expected);
    EXPECT_TRUE(*read == *expected);
    auto kept = sheets::Pictures::pictureURL(dropped.id), keptAlone = sheets::Pictures::pictureURL(alone.id);
    ASSERT_TRUE(kept && keptAlone);
    QFile a(QString::fromStdString(*kept)), b(QString::fromStdString(*keptAlone));
    ASSERT_TRUE(a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly));
    EXPECT_TRUE(a.readAll() == b.readAll());
  }
}

// Copied picture files pasted are read and decoded aside, as dropped ones are: the paste returns
// first. They land where they landed at once, on the landing spots from mid-view, marked when the
// view is zoomed out, then the other files and those that read as no picture; each picture pixel
// for pixel and byte for byte as the same picture added as data.
TEST_F(PasteboardTest, PastedPictureFilesAreReadAsideAndLandAsBefore) {
  const std::vector<QByteArray> pictures = threePictures();
  ASSERT_EQ(pictures.size(), 3u);
  m.hooks().pointerInView = [] { return std::optional<QPointF>(); };
  m.placeZoom(0.5);
  const QPointF middle = m.pasteSpot();
  auto data = std::make_unique<QMimeData>();
  data->setUrls({file("a.png", pictures[0]), file("broken.png", "not a picture"), file("b.jpg", pictures[1]),
                 file("c.pdf", "%PDF-1.4 x"), file("d.png", pictures[2])});
  data->setText(data->urls()[0].toLocalFile());  // what a file manager offers as text besides
  m.pasteFrom(*data);
  data.reset();  // the clipboard may change meanwhile
  EXPECT_TRUE(m.images().empty()) << "nothing read or decoded on this thread";
  EXPECT_TRUE(m.handingFiles());
  ASSERT_TRUE(QTest::qWaitFor([&] { return !m.handingFiles(); }, 20000));
  EXPECT_TRUE(m.strokes().empty()) << "no words";
  ASSERT_EQ(m.images().size(), 5u);
  for (size_t i = 0; i < 5; ++i)
    EXPECT_EQ(qrect(m.images()[i].frame).center(), middle + QPointF(28.0 * double(i), -28.0 * double(i)))
        << i;
  EXPECT_FALSE(m.images()[2].file) << "the last picture";
  ASSERT_TRUE(m.images()[3].file && m.images()[4].file);
  EXPECT_TRUE(m.images()[3].file->ends_with("/c.pdf")) << *m.images()[3].file;
  EXPECT_TRUE(m.images()[4].file->ends_with("/broken.png")) << *m.images()[4].file;
  EXPECT_EQ(added, std::vector<int>({5}));
  ASSERT_TRUE(m.landed()) << "zoomed out, where they landed is marked";
  for (const auto& image : m.images()) EXPECT_TRUE(m.landed()->box.contains(qrect(image.frame)));

  for (size_t i = 0; i < pictures.size(); ++i) {
    SCOPED_TRACE(i);
    ASSERT_EQ(m.addPictures({pictures[i]}, QPointF(5000, 5000)), 1);
    const auto& pasted = m.images()[i];
    const auto& alone = m.images().back();
    EXPECT_EQ(pasted.frame.w, alone.frame.w);
    EXPECT_EQ(pasted.frame.h, alone.frame.h);
    auto read = sheets::Pictures::wholePicture(pasted.id),
         expected = sheets::Pictures::wholePicture(alone.id);
    ASSERT_TRUE(read && expected);
    EXPECT_TRUE(*read == *expected);
    auto kept = sheets::Pictures::pictureURL(pasted.id), keptAlone = sheets::Pictures::pictureURL(alone.id);
    ASSERT_TRUE(kept && keptAlone);
    QFile a(QString::fromStdString(*kept)), b(QString::fromStdString(*keptAlone));
    ASSERT_TRUE(a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly));
    EXPECT_TRUE(a.readAll() == b.readAll());
  }
}

// More files pasted or dropped at once than go down each as its own step are sorted, drawn and
// copied aside, and land a share at a time: the paste or drop returns first and the event loop
// turns between shares. Each lands where it would have at once, none lost: a paste's on the
// landing spots from mid-view, a drop's on the cascade from its point after its picture, also
// when files handed over by the paper clip are still landing on the landing spots.
// A pasteboard that counts how often its file list is read: from the X clipboard, each read
// carries the whole list across once more.
class CountedData : public QMimeData {
 public:
  mutable int listReads = 0;

 protected:
  QVariant retrieveData(const QString& type, QMetaType as) const override {
    if (type == QStringLiteral("text/uri-list")) ++listReads;
    return QMimeData::retrieveData(type, as);
  }
};

TEST_F(PasteboardTest, ManyFilesPastedOrDroppedLandAsideEachOnItsSpot) {
  m.hooks().pointerInView = [] { return std::optional<QPointF>(); };
  const size_t n = CanvasModel::kEachItsOwnStep + 50;
  auto many = [&](const QString& stem) {
    QList<QUrl> urls;
    for (size_t i = 0; i < n; ++i) urls.append(file(stem + QString::number(i) + ".txt", "x"));
    return urls;
  };
  auto named = [](const SheetImage& image, const QString& stem, size_t i) {
    return image.file && image.file->ends_with(("/" + stem + QString::number(i) + ".txt").toStdString());
  };
  int turns = 0;
  QTimer ticks;
  ticks.setInterval(0);
  QObject::connect(&ticks, &QTimer::timeout, [&] { ++turns; });
  ticks.start();

  const QPointF middle = m.pasteSpot();
  auto pasted = std::make_unique<CountedData>();
  pasted->setUrls(many("p"));
  m.pasteFrom(*pasted);
  // Once as links and once as the text made of them, which the link and citation kinds tried first
  // read: every check reads the same holding of the pasteboard.
  EXPECT_LE(pasted->listReads, 2) << "the list is read once as links and once as text";
  pasted.reset();  // the clipboard may change meanwhile
  EXPECT_TRUE(m.images().empty()) << "none placed within the paste";
  EXPECT_EQ(added, std::vector<int>({int(n)}));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !m.handingFiles(); }, 60000));
  EXPECT_GE(turns, 2) << "the files land a share at a time";
  ASSERT_EQ(m.images().size(), n);
  for (size_t i = 0; i < n; ++i) {
    EXPECT_TRUE(named(m.images()[i], "p", i)) << i;
    EXPECT_EQ(qrect(m.images()[i].frame).center(), middle + QPointF(28.0 * double(i), -28.0 * double(i)))
        << i;
  }

  m.setImages({});
  std::vector<std::string> handed;
  for (const QUrl& url : many("h")) handed.push_back(url.toLocalFile().toStdString());
  EXPECT_EQ(m.attachFiles(handed), int(n));
  auto dropped = std::make_unique<CountedData>();
  QList<QUrl> urls = many("d");
  urls.prepend(file("a.png", pngOf(40, 40)));
  dropped->setUrls(urls);
  const QPointF at(-3000, 2000);
  turns = 0;
  EXPECT_TRUE(m.addFromPasteboard(*dropped, at, false));
  EXPECT_EQ(dropped->listReads, 1);
  dropped.reset();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !m.handingFiles(); }, 60000));
  EXPECT_GE(turns, 2);
  ASSERT_EQ(m.images().size(), 2 * n + 1);
  std::vector<const SheetImage*> fromDrop, fromHand;
  for (const SheetImage& image : m.images())
    if (image.file && image.file->find("/d") != std::string::npos)
      fromDrop.push_back(&image);
    else if (image.file)
      fromHand.push_back(&image);
  ASSERT_EQ(fromDrop.size(), n);
  ASSERT_EQ(fromHand.size(), n);
  for (size_t i = 0; i < n; ++i) {
    EXPECT_TRUE(named(*fromDrop[i], "d", i)) << i;
    EXPECT_EQ(qrect(fromDrop[i]->frame).center(), at + QPointF(28.0 * double(i + 1), -28.0 * double(i + 1)))
        << i;
    EXPECT_TRUE(named(*fromHand[i], "h", i)) << i;
    EXPECT_LT(QLineF(qrect(fromHand[i]->frame).center(), middle).length(),
              QLineF(qrect(fromHand[i]->frame).center(), at).length())
        << i << ": handed files land from mid-view, not on the drop's cascade";
  }
  sheets::Pictures::keptSoFar()();  // the copies written aside are on disk
  QDir kept(work.path() + "/files");
  EXPECT_EQ(kept.entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(), qsizetype(3 * n))
      << "every file kept, the paste's too";
}

// A drop of picture files read aside belongs to the sheet it was dropped on.
TEST_F(PasteboardTest, PicturesDroppedOnASheetThatIsGoneLandNowhere) {
  auto data = std::make_unique<QMimeData>();
  data->setUrls({file("a.png", pngOf(40, 30))});
  EXPECT_TRUE(m.addFromPasteboard(*data, QPointF(0, 0), false));
  QTemporaryDir other;
  sheets::Pictures::setWorkingFolder(other.path().toStdString());
  ASSERT_TRUE(QTest::qWaitFor([&] { return !m.handingFiles(); }, 10000));
  EXPECT_TRUE(m.images().empty());
  EXPECT_FALSE(QDir(work.path() + "/pictures").exists() && !QDir(work.path() + "/pictures").isEmpty());
  EXPECT_FALSE(QDir(other.path() + "/pictures").exists() && !QDir(other.path() + "/pictures").isEmpty());
  EXPECT_TRUE(added.empty());
}

// A file copied in a file manager pastes as the paper clip adds it, never as words typed on.
TEST_F(PasteboardTest, CopiedFilesPasteAsFilesNeverAsWords) {
  const QUrl pdf = file("Paper.pdf", "%PDF-1.4 not much of one");
  const QUrl picture = file("Photo.png", pngOf(60, 40));
  const QUrl missing = QUrl::fromLocalFile(files.path() + "/gone.pdf");
  auto uriList = [](QList<QUrl> urls) {
    auto d = std::make_unique<QMimeData>();
    d->setUrls(urls);
    d->setText(urls[0].toLocalFile());  // what a file manager offers as text besides
    return d;
  };
  auto gnome = [](QList<QUrl> urls) {
    auto d = std::make_unique<QMimeData>();
    QByteArray list = "copy";
    for (const QUrl& url : urls) list += "\n" + url.toEncoded();
    d->setData(platform::mime::kGnomeFiles, list);
    d->setText(urls[0].toLocalFile());
    return d;
  };
  struct Case {
    const char* name;
    std::unique_ptr<QMimeData> data;
    size_t files, pictures;
  };
  Case cases[] = {
      {"a PDF in a URI list", uriList({pdf}), 1, 0},     {"a PDF as GNOME copies it", gnome({pdf}), 1, 0},
      {"a picture file", uriList({picture}), 0, 1},      {"a PDF and a picture", gnome({pdf, picture}), 1, 1},
      {"a file that is gone", uriList({missing}), 0, 0},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    m.setStrokes({});
    m.setImages({});
    added.clear();
    m.pasteFrom(*c.data);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m.handingFiles(); }, 10000));
    EXPECT_TRUE(m.strokes().empty()) << "no words";
    EXPECT_FALSE(m.typing()) << "typing is not left open";
    size_t files = 0, pictures = 0;
    for (const auto& image : m.images()) ++(image.file ? files : pictures);
    EXPECT_EQ(files, c.files);
    EXPECT_EQ(pictures, c.pictures);
    EXPECT_EQ(added, std::vector<int>({int(c.files + c.pictures)}));
  }
}

// A pasteboard that counts the asks for its data.
class AskedData : public QMimeData {
 public:
  mutable int asks = 0;

 protected:
  QVariant retrieveData(const QString& type, QMetaType kind) const override {
    ++asks;
    return QMimeData::retrieveData(type, kind);
  }
};

// The paste's checks read what the pasteboard holds through one holding of it: it answers each
// reading as the pasteboard does, and asks the pasteboard once a reading however often it is read.
TEST_F(PasteboardTest, AHeldPasteboardAnswersAsItsSourceAskingItOnce) {
  QByteArray list;
  for (const char* name : {"a b.pdf", "c%25d.txt", "10.1000%2Fx.txt"})
    list += QUrl::fromLocalFile(files.path() + "/").toEncoded() + name + "\r\n";
  QImage red(3, 2, QImage::Format_RGB32);
  red.fill(Qt::red);
  struct Case {
    const char* name;
    std::function<void(QMimeData&)> fill;
  };
  const Case cases[] = {
      {"nothing", [](QMimeData&) {}},
      {"words", [](QMimeData& d) { d.setText("one\r\ntwo"); }},
      {"copied files, their text made of their list",
       [&](QMimeData& d) { d.setData("text/uri-list", list); }},
      {"files and words",
       [&](QMimeData& d) {
         d.setData("text/uri-list", list);
         d.setText("/tmp/a b.pdf");
       }},
      {"a page's selection",
       [](QMimeData& d) {
         d.setHtml("<b>said</b>");
         d.setText("said");
         d.setData(platform::mime::kChromiumSource, "https://news.example/story");
       }},
      {"a picture", [&](QMimeData& d) { d.setImageData(red); }},
      {"PNG bytes", [](QMimeData& d) { d.setData(platform::mime::kPng, pngOf(4, 3)); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AskedData source;
    c.fill(source);
    const Pasteboard::Held held(source);
    for (int round = 0; round < 2; ++round) {
      EXPECT_EQ(held.formats(), source.formats());
      for (const QString& type : source.formats() + QStringList{"text/plain", "text/x-none"}) {
        EXPECT_EQ(held.hasFormat(type), source.hasFormat(type)) << type.toStdString();
        EXPECT_EQ(held.data(type), source.data(type)) << type.toStdString();
      }
      EXPECT_EQ(held.hasText(), source.hasText());
      EXPECT_EQ(held.text(), source.text());
      EXPECT_EQ(held.text().isNull(), source.text().isNull());
      EXPECT_EQ(held.urls(), source.urls());
      EXPECT_EQ(held.hasHtml(), source.hasHtml());
      EXPECT_EQ(held.html(), source.html());
      EXPECT_EQ(held.hasImage(), source.hasImage());
      EXPECT_EQ(qvariant_cast<QImage>(held.imageData()), qvariant_cast<QImage>(source.imageData()));
    }
    // Read twice more through the holding: the source is asked no more.
    const int asked = source.asks;
    (void)held.text(), (void)held.urls(), (void)held.html(), (void)held.imageData();
    for (const QString& type : source.formats()) (void)held.data(type);
    EXPECT_EQ(source.asks, asked);
  }
}

// Many names are told apart by their endings, each ending asked of the type database once: the
// names of an ending are typed alike, and a pasted list sorts as the database types each name,
// whole-name and wildcard patterns, case and endings of several dots included.
TEST_F(PasteboardTest, ManyNamesSortAsTheTypeDatabaseTypesEach) {
  const QMimeDatabase mimes;
  auto typeOf = [&](const QString& path) {
    return mimes.mimeTypeForFile(path, QMimeDatabase::MatchExtension).name().toStdString();
  };
  const char* names[] = {
      "x.png",       "X.PNG",          "a.Png",    "readme.png", "README",    "Makefile",  "makefile.png",
      "Makefile.am", "SConscript.gif", "123.vdr",  "1234.vdr",   "x.png~",    "x.tar.gz",  "x.gz",
      "x.svgz",      "x.svg",          "a.C",      "a.c",        "noext",     ".png",      "x.jpeg",
      "x.anim1",     "x.anim9.png",    "x.1",      "libx.so.1",  "photo.JPG", "x.png.txt", "x.txt.png",
      "ümlaut.png",  "core",           "x.xcf.gz", "x.PNG.GZ",   "a b.webp",  "x.tiff",    "CMakeLists.txt"};
  std::vector<QString> paths;
  for (const QString& prefix :
       {QString(), QStringLiteral("7"), QStringLiteral("readme."), QStringLiteral("x.")})
    for (const char* name : names) paths.push_back(files.path() + "/" + prefix + QString::fromUtf8(name));
  // A folder's name is none of the file's.
  for (const char* name : {"folder.png/", "a.so.1/x.png", "readme/x.png", "x.1/y", "Makefile/z.txt"})
    paths.push_back(files.path() + "/" + name);

  const Pasteboard::PictureNames patterns;
  std::map<std::string, std::pair<std::string, std::string>> byEnding;  // ending → a path, its type
  int told = 0;
  for (const QString& path : paths) {
    auto ending = patterns.ending(path);
    if (!ending) continue;
    ++told;
    auto [known, fresh] = byEnding.try_emplace(ending->toStdString(), path.toStdString(), typeOf(path));
    if (!fresh)
      EXPECT_EQ(typeOf(path), known->second.second)
          << path.toStdString() << " and " << known->second.first << " end alike, in " << known->first;
  }
  EXPECT_GT(told, int(paths.size()) / 2) << "most names are told by their endings";
  EXPECT_EQ(patterns.ending(files.path() + "/README"), std::nullopt);
  EXPECT_EQ(patterns.ending(files.path() + "/ümlaut.png"), std::nullopt);

  QByteArray list;
  for (const QString& path : paths) list += QUrl::fromLocalFile(path).toEncoded() + "\r\n";
  QMimeData data;
  data.setData("text/uri-list", list);
  auto sortedAsEach = [&] {
    const Pasteboard::LocalFiles sorted = Pasteboard::sortedFiles(data);
    QList<QUrl> pictures, others;
    for (const QUrl& url : Pasteboard::localFiles(data))
      (Pasteboard::typeNamesPicture(url.toLocalFile()) ? pictures : others).append(url);
    EXPECT_EQ(sorted.pictures, pictures);
    EXPECT_EQ(sorted.others, others);
  };
  // As the database types each, before the patterns are at hand and after; twice, the second
  // time from the endings already asked.
  sortedAsEach();
  EXPECT_TRUE(QTest::qWaitFor([] { return Pasteboard::manyNamesByEnding(); }, 20000))
      << "the type database's patterns were not made aside";
  sortedAsEach();
  sortedAsEach();
}

// Ctrl+V while a dot waits for words, or while words are typed, puts a copied file on the sheet
// as a file and ends the typing; the file's path is never typed.
TEST_F(PasteboardTest, ACopiedFilePastedWhileTypingGoesOnAsAFile) {
  const QUrl pdf = file("Paper.pdf", "%PDF-1.4 not much of one");
  for (bool words : {false, true}) {
    SCOPED_TRACE(words ? "typing words" : "a dot waiting for words");
    sheets::Stroke s;
    s.tool = DrawingTool::gelPen;
    s.points = {{10, 10}};
    if (words) s.text = "ab";
    m.setStrokes({s});
    m.setImages({});
    m.setTyping(words ? Typing::inText(0, 2, 2) : Typing::atCaret(0));
    auto* data = new QMimeData;
    data->setUrls({pdf});
    data->setText(pdf.toLocalFile());
    QGuiApplication::clipboard()->setMimeData(data);
    KeyPress v;
    v.key = Qt::Key_V;
    v.command = true;
    v.text = "v";
    EXPECT_TRUE(m.commandKey(v));
    EXPECT_FALSE(m.typing()) << "typing ends";
    for (const auto& stroke : m.strokes()) EXPECT_EQ(stroke.text.value_or("ab"), "ab") << "no path typed";
    ASSERT_EQ(m.images().size(), 1u);
    EXPECT_TRUE(m.images()[0].file);
  }
  QGuiApplication::clipboard()->clear();
}

// Things added without a place land under the pointer over the sheet, else mid-view, and each
// next one 28 right of and 28 below the one before: what is there already is passed over, never
// covered, paste after paste and kind after kind.
TEST_F(PasteboardTest, WhatIsAddedWithNoPlaceCascadesPastWhatIsThere) {
  auto pasted = [](std::function<void(QMimeData&)> fill) {
    auto data = std::make_shared<QMimeData>();
    fill(*data);
    return data;
  };
  struct Kind {
    const char* name;
    std::shared_ptr<QMimeData> data;
    size_t each;  // things a paste adds
  };
  const Kind kinds[] = {
      {"a picture", pasted([](QMimeData& d) { d.setData(platform::mime::kPng, pngOf(200, 150)); }), 1},
      {"words", pasted([](QMimeData& d) { d.setText("Some words"); }), 1},
      {"a link", pasted([](QMimeData& d) { d.setUrls({QUrl("https://example.org/a")}); }), 1},
      {"a quote", pasted([](QMimeData& d) {
         d.setText("Quoted words");
         d.setData(platform::mime::kChromiumSource, "https://example.org/page");
       }),
       1},
      {"references", pasted([](QMimeData& d) { d.setText("@article{a, title={One}}"); }), 3},
  };
  struct Pointer {
    const char* name;
    std::optional<QPointF> at;
    QPointF anchor;  // sheet point
  };
  const Pointer pointers[] = {{"the pointer over the sheet", QPointF(300, 250), QPointF(300, 250)},
                              {"the pointer elsewhere", std::nullopt, QPointF(500, 400)}};
  auto middles = [&] {
    std::vector<QPointF> out;
    for (const auto& s : m.strokes()) out.push_back(canvas::bounds(s)->center());
    for (const auto& image : m.images()) out.push_back(qrect(image.frame).center());
    return out;
  };
  for (const auto& pointer : pointers)
    for (const auto& kind : kinds) {
      SCOPED_TRACE(std::string(pointer.name) + ", " + kind.name);
      m.setStrokes({});
      m.setImages({});
      m.hooks().pointerInView = [&pointer] { return pointer.at; };
      for (int i = 0; i < 3; ++i) {
        m.endTyping();
        m.pasteFrom(*kind.data);
      }
      auto at = middles();
      ASSERT_EQ(at.size(), 3 * kind.each);
      if (kind.each == 1 && std::string(kind.name) != "words") EXPECT_EQ(at[0], pointer.anchor);
      if (std::string(kind.name) == "words")
        EXPECT_EQ(QPointF(m.strokes()[0].points[0].x, m.strokes()[0].points[0].y), pointer.anchor);
      for (size_t i = 1; i < at.size(); ++i) {
        EXPECT_NEAR(at[i].x(), at[0].x() + 28.0 * double(i), 1e-6) << i;
        EXPECT_NEAR(at[i].y(), at[0].y() - 28.0 * double(i), 1e-6) << i;
      }
    }
  // A thing already on a spot of the cascade is passed over; a card added after goes on past it.
  m.hooks().pointerInView = [] { return std::nullopt; };
  m.setStrokes({});
  sheets::SheetImage there;
  there.id = core::Uuid::random();
  there.frame = {528 - 40, 372 - 30, 80, 60};  // on the second spot, a little off
  there.frame.x += 9;
  m.setImages({there});
  for (int i = 0; i < 2; ++i) m.pasteFrom(*kinds[0].data);
  m.addCard({Card{}, std::nullopt, std::nullopt});
  ASSERT_EQ(m.images().size(), 4u);
  EXPECT_EQ(qrect(m.images()[1].frame).center(), QPointF(500, 400));
  EXPECT_EQ(qrect(m.images()[2].frame).center(), QPointF(556, 344));
  EXPECT_EQ(qrect(m.images()[3].frame).center(), QPointF(584, 316));
}

TEST_F(PasteboardTest, WeblocFilesGiveLinksOnlyForWebAddresses) {
  struct Case {
    const char* name;
    QByteArray contents;
    bool link;
  };
  const Case cases[] = {
      {"a web address", QString(kXmlWebloc).arg("https://example.org/a").toUtf8(), true},
      {"a file address", QString(kXmlWebloc).arg("file:///etc/passwd").toUtf8(), false},
      {"not a property list", "garbage", false},
      {"too big to be one", QByteArray(70 * 1024, ' ') + QString(kXmlWebloc).arg("https://x.org/").toUtf8(),
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    m.setImages({});
    added.clear();
    auto data = std::make_unique<QMimeData>();
    QUrl url = file("page.webloc", c.contents);
    data->setUrls({url});
    EXPECT_EQ(bool(Pasteboard::weblocLink(url)), c.link);
    EXPECT_EQ(Pasteboard::isPlainFile(url, {}), !c.link);
    EXPECT_TRUE(m.addFromPasteboard(*data, QPointF(0, 0), false));
    ASSERT_EQ(m.images().size(), 1u);
    EXPECT_EQ(m.images()[0].link.has_value(), c.link);
  }
  // A link at the name is not followed, though what it leads to is a web address's file.
  QUrl real = file("real.webloc", QString(kXmlWebloc).arg("https://example.org/b").toUtf8());
  QString named = files.path() + "/named.webloc";
  ASSERT_TRUE(QFile::link(real.toLocalFile(), named));
  EXPECT_TRUE(Pasteboard::weblocLink(real));
  EXPECT_FALSE(Pasteboard::weblocLink(QUrl::fromLocalFile(named)));
}

TEST_F(PasteboardTest, OnlyRegularFilesAreReadAndUnreadablePicturesStayFiles) {
  QString fifo = files.path() + "/stream.png";
  ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
  auto data = std::make_unique<QMimeData>();
  data->setUrls({QUrl::fromLocalFile(fifo), file("broken.png", "not a picture")});
  EXPECT_TRUE(m.addFromPasteboard(*data, QPointF(0, 0), false)) << "returns without opening the FIFO";
  ASSERT_TRUE(QTest::qWaitFor([&] { return !m.handingFiles(); }, 10000));
  ASSERT_EQ(m.images().size(), 1u);
  EXPECT_TRUE(m.images()[0].file) << "the undecodable picture is kept as a file";
  EXPECT_EQ(Pasteboard::fileURLs(*data).size(), 0u) << "picture names are read as pictures";
  auto textFile = std::make_unique<QMimeData>();
  textFile->setUrls({file("notes.unknownkind", "x")});
  EXPECT_EQ(Pasteboard::fileURLs(*textFile).size(), 1u);
}

TEST_F(PasteboardTest, StickyNotesFromThePad) {
  struct Case {
    const char* paper;
    float red, green;
  };
  const Case cases[] = {{"Pink", 1.0f, 0.76f}, {"Nope", 1.0f, 0.9f}};
  for (const auto& c : cases) {
    auto data = std::make_unique<QMimeData>();
    data->setData(platform::mime::kStickyNote, c.paper);
    EXPECT_TRUE(m.canAddFromPasteboard(*data, true));
    EXPECT_TRUE(m.addFromPasteboard(*data, QPointF(300, 200), true));
    const auto& note = m.strokes().back();
    ASSERT_TRUE(note.note) << c.paper;
    EXPECT_NEAR(note.note->paper.g, c.green, 1e-3) << c.paper;
    EXPECT_EQ(note.points[0].x, 200);
    EXPECT_EQ(note.points[0].y, 295);
    EXPECT_LE(std::abs(*note.angle), 0.035);
  }
}

// A new note starts mid-view (N and the menu's New Sticky Note); a note there already, blank or
// with words, is passed over, never hidden exactly. A note dropped off the pad goes where it fell.
TEST_F(PasteboardTest, NewNotesGoOnPastTheNotesMidView) {
  auto firstPoint = [&] { return QPointF(m.strokes().back().points[0].x, m.strokes().back().points[0].y); };
  for (int i = 0; i < 4; ++i) {
    if (i == 2) m.changeStrokes([](auto& all) { all.back().text = "words"; });
    m.addStickyNote(std::nullopt, Qt::yellow);
    ASSERT_EQ(m.strokes().size(), size_t(i + 1));
    EXPECT_EQ(firstPoint(), QPointF(400 + 28.0 * i, 495 - 28.0 * i)) << i;
  }
  m.addStickyNote(QPointF(500, 400), Qt::yellow);
  EXPECT_EQ(firstPoint(), QPointF(400, 495));
}

TEST_F(PasteboardTest, ArchivedCardsComeOnlyFromOurOwnDragOutOfTheArchive) {
  sheets::Clipping clip;
  sheets::SheetImage card;
  card.id = core::Uuid::random();
  card.frame = {0, 0, 200, 100};
  card.card = Card{};
  card.card->title = "Kept";
  clip.images = {card};
  auto writeCard = [&](const QString& folder) {
    QDir().mkpath(folder + "/pictures");
    QFile out(folder + "/card.json");
    EXPECT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(QByteArray::fromStdString(*clip.jsonData()));
    return folder.toUtf8();
  };
  QByteArray inside = writeCard(files.path() + "/Archive/kept.vunkocard");
  QByteArray outside = writeCard(files.path() + "/elsewhere.vunkocard");
  QByteArray sneaky = writeCard(files.path() + "/Archive/../elsewhere2.vunkocard");
  // The archive is shared: a card whose card.json is a link to one elsewhere reads as none.
  QDir().mkpath(files.path() + "/Archive/linked.vunkocard");
  ASSERT_TRUE(QFile::link(QString::fromUtf8(outside) + "/card.json",
                          files.path() + "/Archive/linked.vunkocard/card.json"));
  QByteArray linked = (files.path() + "/Archive/linked.vunkocard").toUtf8();
  struct Case {
    const char* name;
    QByteArray path;
    bool own, pasted;
  };
  const Case cases[] = {
      {"our drag from the archive", inside, true, true},
      {"another program naming the archive", inside, false, false},
      {"our drag naming a folder elsewhere", outside, true, false},
      {"a path that climbs out of the archive", sneaky, true, false},
      {"a card whose card.json is a link", linked, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    m.setImages({});
    auto data = std::make_unique<QMimeData>();
    data->setData(platform::mime::kArchivedCard, c.path);
    EXPECT_EQ(m.canAddFromPasteboard(*data, c.own), c.pasted);
    EXPECT_EQ(m.addFromPasteboard(*data, QPointF(0, 0), c.own), c.pasted);
    EXPECT_EQ(m.images().size(), c.pasted ? 1u : 0u);
  }
}

TEST_F(PasteboardTest, BlankTextCanBeOfferedButAddsNothing) {
  auto data = withText(" \n\t ");
  EXPECT_TRUE(m.canAddFromPasteboard(*data, false));
  EXPECT_FALSE(m.addFromPasteboard(*data, QPointF(0, 0), false));
  EXPECT_EQ(added, std::vector<int>({0}));
  EXPECT_FALSE(m.canAddFromPasteboard(QMimeData(), false));
}

TEST_F(PasteboardTest, WhatTheOwnerAddedIsPickedWithTheTweezersAndMarked) {
  m.selectAdded(0, 0);
  EXPECT_FALSE(m.landed()) << "nothing appended: nothing";
  m.addWords("one", QPointF(0, 0));
  m.endTyping();
  m.selectAdded(0, 0);
  EXPECT_TRUE(m.landed());
  EXPECT_FALSE(m.hasSelection()) << "the pen leaves the selection alone";
  m.placeTool(DrawingTool::lasso);
  m.selectAdded(0, 0);
  EXPECT_EQ(m.selectedStrokes(), IndexSet({0}));
}

TEST_F(PasteboardTest, ADropOfTextLandsWhereItWasDropped) {
  m.placeZoom(2);
  m.placeOffset({100, 50});
  QPointF at = m.sheetPoint({300, 250});
  EXPECT_EQ(at, QPointF(100, 100));
  EXPECT_TRUE(m.addFromPasteboard(*withText("dropped"), at, false));
  EXPECT_EQ(m.strokes().back().points[0].x, 100);
  EXPECT_EQ(m.strokes().back().points[0].y, 100);
}

// Remembers what was looked for in the Zotero library; finds nothing.
class AskedLibrary : public cards::Zotero::Library {
 public:
  void findItems(const std::optional<std::string>& doi, const std::optional<std::string>&,
                 std::function<void(std::optional<cards::Zotero::Item>)> done) override {
    asked.push_back(doi.value_or("-"));
    done(std::nullopt);
  }
  std::vector<std::string> asked;
};

// Pasted references and source links are new sources: the owner checks them against its other
// sheets, and their papers are looked for in the Zotero library.
TEST_F(PasteboardTest, PastedSourcesAreCheckedAndLookedUp) {
  auto library = std::make_shared<AskedLibrary>();
  m.setZotero(library);
  std::vector<size_t> checked;
  m.hooks().onNewSources = [&](const std::vector<sheets::SheetImage>& news) {
    checked.push_back(news.size());
  };

  m.pasteFrom(*withText("@article{a, title={One}}"));
  ASSERT_EQ(m.images().size(), 3u);
  EXPECT_EQ(checked, std::vector<size_t>({3}));
  EXPECT_EQ(library->asked, std::vector<std::string>({"10.1000/one"})) << "only the card that names a DOI";

  checked.clear();
  library->asked.clear();
  m.pasteFrom(*withText("10.1000/a and 10.1000/b"));
  EXPECT_EQ(m.images().size(), 5u);
  EXPECT_EQ(checked, std::vector<size_t>({2}));
  EXPECT_EQ(library->asked, std::vector<std::string>({"10.1000/a", "10.1000/b"}));
}

// An Obsidian note's link and a link to one of the user's sheets paste as their cards; a link to a
// sheet that is nowhere goes on as words.
TEST_F(PasteboardTest, NoteAndSheetLinksPasteAsTheirCards) {
  m.hooks().noteCard = [](const std::string& link) -> std::optional<Card> {
    if (link.find("file=Found") == std::string::npos) return std::nullopt;
    Card card;
    card.kind = Card::Kind::obsidian;
    card.title = "Found";
    return card;
  };
  platform::FakeTrash trash;
  shell::Defaults defaults{files.path().toStdString() + "/defaults.json"};
  auto folder = std::make_unique<sheets::ZazezFolder>(defaults, files.path().toStdString(), trash);
  const std::string root = files.path().toStdString() + "/Mine";
  QDir().mkpath(QString::fromStdString(root));
  folder->choose(root);
  const core::Uuid workspace = folder->current()->id;
  sheets::ZazezFolder::install(std::move(folder));
  struct Uninstall {
    ~Uninstall() { sheets::ZazezFolder::install(nullptr); }
  } uninstall;
  sheets::Sheet sheet = sheets::Sheet::make();
  sheet.id = core::Uuid::random();
  sheet.name = "Plans";
  QDir().mkpath(QString::fromStdString(root + "/Sheets/Plans"));
  {
    QFile out(QString::fromStdString(root + "/Sheets/Plans/sheet.json"));
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(QByteArray::fromStdString(*sheet.jsonData()));
  }
  const std::string toSheet = *service::open_link(workspace.to_string(), sheet.id.to_string());
  const std::string toNowhere = *service::open_link(workspace.to_string(), core::Uuid::random().to_string());

  struct Case {
    const char* name;
    std::string text;
    std::optional<Card::Kind> card;  // none: words
    std::optional<std::string> link;
  };
  const Case cases[] = {
      {"a note in a vault", "  obsidian://open?vault=V&file=Found \n", Card::Kind::obsidian,
       "obsidian://open?vault=V&file=Found"},
      {"a note nowhere", "obsidian://open?vault=V&file=Gone", std::nullopt, std::nullopt},
      {"one of our sheets", "\n" + toSheet + "  ", Card::Kind::sheet, std::nullopt},
      {"a sheet that is gone", toNowhere, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    m.setStrokes({});
    m.setImages({});
    m.pasteFrom(*withText(QString::fromStdString(c.text)));
    EXPECT_EQ(m.images().size(), c.card ? 1u : 0u);
    EXPECT_EQ(m.strokes().size(), c.card ? 0u : 1u);
    if (c.card && !m.images().empty()) {
      ASSERT_TRUE(m.images()[0].card);
      EXPECT_EQ(m.images()[0].card->kind, *c.card);
      if (c.link) EXPECT_EQ(m.images()[0].link, c.link);
    }
    m.endTyping();
  }
}

// A long Markdown text pastes as a page whose words are found by search, its text kept as a file;
// undone, ⇧⌘V pastes the same text as words.
TEST_F(PasteboardTest, ALongPagePastesAsAPageCard) {
  QString page = "# Field notes\n\n";
  for (int i = 0; i < 140; ++i) page += QString("Line %1 of the walk by the river\n").arg(i);
  m.pasteFrom(*withText(page));
  ASSERT_EQ(m.images().size(), 1u);
  EXPECT_TRUE(m.strokes().empty());
  const auto& card = m.images()[0];
  ASSERT_TRUE(card.card);
  EXPECT_EQ(card.card->kind, Card::Kind::markdown);
  EXPECT_EQ(card.card->size, Card::Size::card);
  EXPECT_EQ(card.card->title, "Field notes");
  EXPECT_EQ(card.card->site, "Field notes.md") << "the card names the page's file";
  EXPECT_FALSE(card.link);
  ASSERT_TRUE(card.file);
  EXPECT_TRUE(card.file->ends_with(".md")) << *card.file;
  auto kept = sheets::AttachedFiles::fileURL(*card.file);
  ASSERT_TRUE(kept);
  QFile file(QString::fromStdString(*kept));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(file.readAll(), page.toUtf8());
  ASSERT_TRUE(card.words);
  EXPECT_NE(card.words->find("river"), std::string::npos);
  EXPECT_EQ(hints.back(),
            "Pasted as a page · double-click it to read · ⌘Z then ⇧⌘V pastes it as words instead");

  clock.advance(0.2);
  m.undo();
  EXPECT_TRUE(m.images().empty());
  m.pasteWordsFrom(*withText(page));
  EXPECT_TRUE(m.images().empty());
  ASSERT_EQ(m.strokes().size(), 1u);
  EXPECT_EQ(m.strokes()[0].text, page.toStdString());

  // A dozen plain lines are words, not a page.
  m.undo();
  QString lines;
  for (int i = 0; i < 12; ++i) lines += QString("Line %1\n").arg(i);
  m.pasteFrom(*withText(lines));
  EXPECT_TRUE(m.images().empty());
  ASSERT_EQ(m.strokes().size(), 1u);
}

}  // namespace canvas_pasteboard_test
}  // namespace canvas

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <QPdfWriter>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <set>

#include "app/canvas/CanvasModel.h"
#include "app/canvas/CanvasRender.h"
#include "app/platform/Fakes.h"
#include "app/platform/MovieFrames.h"
#include "app/sheetdrawing/CardArt.h"
#include "app/sheetdrawing/StrokeGeometry.h"
#include "app/sheets/AttachedFiles.h"
#include "app/sheets/Cards.h"
#include "app/sheets/Pasteboard.h"
#include "app/sheets/SheetPictures.h"
#include "app/tests/image_difference.h"
#include "app/tests/qt_support.h"
#include "core/store/files.h"
#include "core/store/folder_names.h"

namespace canvas {
namespace adding_test {

namespace fs = std::filesystem;
using sheets::Card;
using sheets::DrawingTool;
using sheets::SheetImage;

QByteArray encoded(const QImage& image, const char* format) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, format);
  EXPECT_TRUE(writer.write(image)) << format << ": " << writer.errorString().toStdString();
  return bytes;
}

// The JPEG with an EXIF orientation put in front of its other segments.
QByteArray withOrientation(QByteArray jpeg, int orientation) {
  QByteArray exif = QByteArray::fromHex(
      "ffe10022457869660000"
      "4d4d002a00000008"
      "0001"
      "011200030000000100");
  exif.append(static_cast<char>(orientation));
  exif.append(
      QByteArray::fromHex("0000"
                          "00000000"));
  return jpeg.insert(2, exif);
}

uint32_t crc32(const QByteArray& bytes) {
  uint32_t c = 0xffffffffu;
  for (char b : bytes) {
    c ^= static_cast<uint8_t>(b);
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xedb88320u & (0u - (c & 1u)));
  }
  return ~c;
}

QByteArray png(int w, int h) {
  QImage image(w, h, QImage::Format_RGB32);
  image.fill(QColor(200, 120, 40));
  return encoded(image, "PNG");
}

Card card(Card::Kind kind, Card::Size size = Card::Size::card, std::string title = "A title") {
  Card c;
  c.kind = kind;
  c.size = size;
  c.title = std::move(title);
  c.site = "example.org";
  return c;
}

QPointF centre(const SheetImage& image) {
  return {image.frame.x + image.frame.w / 2, image.frame.y + image.frame.h / 2};
}

class AddingTest : public ::testing::Test {
 protected:
  AddingTest() {
    apptest::ensureApp();
    sheets::Pictures::setWorkingFolder(dir.path().toStdString());
    m.setBounds({1000, 800});
    m.hooks().onEvent = [this](const std::string& e, const std::string& p) { events.push_back(e + " " + p); };
    m.hooks().onHint = [this](const std::string& h) { hints.push_back(h); };
    m.hooks().onSound = [this](const std::string& s) { sounds.push_back(s); };
  }
  ~AddingTest() override { sheets::Pictures::setWorkingFolder(""); }

  std::string file(const std::string& name, const QByteArray& bytes) {
    std::string path = (fs::path(source.path().toStdString()) / name).string();
    QFile out(QString::fromStdString(path));
    EXPECT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(bytes);
    return path;
  }
  // Kept files, as paths below files/.
  size_t keptFiles() {
    size_t n = 0;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(dir.path().toStdString() + "/files", ec);
         it != fs::recursive_directory_iterator(); ++it)
      n += it->is_regular_file();
    return n;
  }
  void commitNow() { clock.advance(0.2); }

  QTemporaryDir dir, source;
  platform::FakeClock clock;
  CanvasModel m{clock};
  std::vector<std::string> events, hints, sounds;
};

// --- cards -------------------------------------------------------------------------------------

TEST_F(AddingTest, CardsCascadeOnTopInOrderAndReportTheirKinds) {
  sheets::Stroke ink;
  ink.tool = DrawingTool::pencil;
  ink.points = {{0, 0}, {10, 10}};
  ink.z = 50;
  m.setStrokes({ink});
  m.setTyping(Typing::atCaret(0));
  int n = m.addCards({{card(Card::Kind::page), "https://a.org", std::nullopt},
                      {card(Card::Kind::quote), "https://b.org", std::nullopt},
                      {card(Card::Kind::page), std::nullopt, "X/file.pdf"}},
                     QPointF(0, 0));
  ASSERT_EQ(n, 3);
  ASSERT_EQ(m.images().size(), 3u);
  const QPointF expected[] = {{0, 0}, {28, -28}, {56, -56}};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_NEAR(centre(m.images()[i]).x(), expected[i].x(), 1e-9) << i;
    EXPECT_NEAR(centre(m.images()[i]).y(), expected[i].y(), 1e-9) << i;
    EXPECT_GT(*m.images()[i].z, i == 0 ? 50 : *m.images()[i - 1].z) << i;
    EXPECT_EQ(m.images()[i].frame.w, cards::CardArt::layout(*m.images()[i].card)->size.width());
  }
  EXPECT_EQ(m.images()[0].title, "A title");
  EXPECT_EQ(m.images()[2].file, "X/file.pdf");
  EXPECT_EQ(events, (std::vector<std::string>{"card_added {\"kind\":\"page\",\"count\":2}",
                                              "card_added {\"kind\":\"quote\",\"count\":1}"}));
  EXPECT_TRUE(m.typing().has_value());  // typing goes on
  EXPECT_TRUE(m.isDirty());
  events.clear();
  EXPECT_EQ(m.addCards({}, QPointF(0, 0)), 0);
  EXPECT_TRUE(events.empty());
}

TEST_F(AddingTest, AGroupOfCardsIsLaidOutAroundTheViewCentre) {
  m.placeOffset({100, -50});
  EXPECT_EQ(m.addCardGroup({{card(Card::Kind::page), std::nullopt, std::nullopt}}), 1);
  EXPECT_FALSE(m.images()[0].group);
  EXPECT_NEAR(centre(m.images()[0]).x(), 400, 1e-9);
  EXPECT_NEAR(centre(m.images()[0]).y(), 450, 1e-9);

  m.setImages({});
  std::vector<CanvasModel::CardItem> four(4, {card(Card::Kind::post), std::nullopt, std::nullopt});
  EXPECT_EQ(m.addCardGroup(four), 4);
  ASSERT_EQ(m.images().size(), 4u);
  ASSERT_TRUE(m.images()[0].group);
  for (const auto& image : m.images()) EXPECT_EQ(image.group, m.images()[0].group);
  EXPECT_TRUE(m.groupParents().empty());
  // A row of three, then one under the first: a short last row keeps the columns above it.
  EXPECT_EQ(centre(m.images()[0]).y(), centre(m.images()[2]).y());
  EXPECT_LT(centre(m.images()[0]).x(), centre(m.images()[1]).x());
  EXPECT_NEAR(centre(m.images()[3]).x(), centre(m.images()[0]).x(), 1e-9);
  EXPECT_LT(centre(m.images()[3]).y(), centre(m.images()[1]).y());
  EXPECT_NEAR((centre(m.images()[0]).y() + centre(m.images()[3]).y()) / 2, 450, 1e-9);
}

TEST_F(AddingTest, ObsidianCardsHintAndHandThemselvesToTheSourceCheck) {
  std::vector<SheetImage> handed;
  m.hooks().onNewSources = [&](const std::vector<SheetImage>& added) { handed = added; };
  int n = m.addObsidianCards({{card(Card::Kind::obsidian), "obsidian://open?vault=v&file=a"},
                              {card(Card::Kind::obsidian), "obsidian://open?vault=v&file=b"}},
                             std::nullopt);
  EXPECT_EQ(n, 2);
  EXPECT_EQ(hints.back(), "2 notes from Obsidian · double-click one to open it there");
  ASSERT_EQ(handed.size(), 2u);
  EXPECT_EQ(handed[1].id, m.images()[1].id);
  EXPECT_EQ(sounds, std::vector<std::string>{"thunk"});
}

// --- pictures ------------------------------------------------------------------------------------

TEST_F(AddingTest, PicturesCascadeSkippingWhatDoesNotDecodeAndFitTheView) {
  int n = m.addPictures({png(100, 80), QByteArray("no picture"), png(4000, 3000), png(20, 20)},
                        QPointF(100, 100));
  ASSERT_EQ(n, 3);
  const QPointF expected[] = {{100, 100}, {128, 72}, {156, 44}};
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(centre(m.images()[i]), expected[i]) << i;
  EXPECT_EQ(m.images()[0].frame.w, 100);  // never enlarged
  EXPECT_EQ(m.images()[0].frame.h, 80);
  EXPECT_NEAR(m.images()[1].frame.w, 400, 1e-9);  // 0.4 × 1000 / 4000
  EXPECT_NEAR(m.images()[1].frame.h, 300, 1e-9);
  EXPECT_TRUE(fs::exists(dir.path().toStdString() + "/pictures/" + m.images()[0].id.to_string() + ".png"));
  EXPECT_EQ(events, std::vector<std::string>{"picture_added {\"count\":3,\"video\":false}"});

  events.clear();
  EXPECT_EQ(m.addPictures({QByteArray("x"), QByteArray()}, std::nullopt), 0);
  EXPECT_TRUE(events.empty());
  EXPECT_EQ(m.images().size(), 3u);
}

TEST_F(AddingTest, EveryPictureFormatLandsUprightAndHugeOnesAreReadSmallOrSkipped) {
  QImage wide(40, 20, QImage::Format_RGB32);
  wide.fill(Qt::darkGreen);
  // A GIF of one pixel, as browsers hand it out.
  const QByteArray gif = QByteArray::fromHex(
      "47494638396101000100800000000000ffffff21f90401000000002c00000000010001000002024401003b");
  const QByteArray svg =
      "<svg xmlns='http://www.w3.org/2000/svg' width='30' height='12'><rect width='30' height='12'/></svg>";
  // A PNG whose header claims 100,000 × 100,000 pixels.
  QByteArray giant = png(1, 1);
  giant.replace(16, 8, QByteArray::fromHex("000186a0000186a0"));
  uint32_t crc = crc32(giant.mid(12, 17));  // the header chunk's type and data
  for (int i = 0; i < 4; ++i) giant[29 + i] = static_cast<char>(crc >> (24 - 8 * i));
  QImage photo(12000, 9000, QImage::Format_Grayscale8);
  photo.fill(128);
  struct Case {
    const char* name;
    QByteArray data;
    std::optional<QSizeF> size;
  };
  const Case cases[] = {
      {"orientation 6 swaps the sides", withOrientation(encoded(wide, "JPEG"), 6), QSizeF(20, 40)},
      {"gif", gif, QSizeF(1, 1)},
      {"webp", encoded(wide, "WEBP"), QSizeF(40, 20)},
      {"tiff", encoded(wide, "TIFF"), QSizeF(40, 20)},
      {"svg", svg, QSizeF(30, 12)},
      {"12,000 × 9,000 jpeg", encoded(photo, "JPEG"), QSizeF(3200, 2400)},
      {"garbage", QByteArray("\x89PNG\r\n\x1a\n garbage", 17), std::nullopt},
      {"a giant png", giant, std::nullopt},
  };
  for (const Case& c : cases) {
    auto size = sheets::Pictures::savePicture(c.data, core::Uuid::random());
    EXPECT_EQ(size, c.size) << c.name;
  }
  // What is skipped takes no spot: the next picture lands where it would have.
  m.setBounds({100000, 100000});
  EXPECT_EQ(m.addPictures({giant, png(10, 10)}, QPointF(0, 0)), 1);
  EXPECT_EQ(centre(m.images()[0]), QPointF(0, 0));
}

// A disk that takes no more: a picture is either placed with its file or not at all, and then the
// user is told, whether its file is written before it shows or, for a big photo, after.
TEST_F(AddingTest, APictureWhoseFileCannotBeWrittenIsTakenBackOutAndTold) {
  QImage photo(3000, 4000, QImage::Format_RGB32);
  photo.fill(QColor(90, 120, 150));
  struct Case {
    const char* name;
    QByteArray data;
  };
  const Case cases[] = {{"a photo written aside", encoded(photo, "JPEG")},
                        {"a picture written at once", png(40, 30)}};
  m.setScale(1);  // a window's: a big photo is decoded small first
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    hints.clear();
    core::store::fail_step = [](std::string_view step, const std::string& path) {
      return step == "rename" && path.find("/pictures/") != std::string::npos;
    };
    int placed = m.addPictures({c.data}, QPointF(0, 0));
    // Waits for the write aside, then lets its answer reach the canvas.
    for (const auto& image : m.images()) sheets::Pictures::pictureURL(image.id);
    core::store::fail_step = nullptr;
    QCoreApplication::processEvents();
    EXPECT_LE(placed, 1);
    EXPECT_TRUE(m.images().empty());
    ASSERT_EQ(hints.size(), 1u);
    EXPECT_TRUE(hints[0].starts_with("Couldn't keep that picture: ")) << hints[0];
    EXPECT_NE(hints[0].find("/pictures/"), std::string::npos) << hints[0];
    std::error_code ec;
    EXPECT_TRUE(fs::is_empty(dir.path().toStdString() + "/pictures", ec));
  }
}

// --- files ---------------------------------------------------------------------------------------

TEST_F(AddingTest, FilesAreKeptAndPlacedEachAsItsOwnStep) {
  auto a = file("notes.txt", "some words"), b = file("empty.bib", "% no entries here\n");
  m.addFiles({a, b}, QPointF(0, 0));
  ASSERT_EQ(m.images().size(), 2u);
  EXPECT_EQ(keptFiles(), 2u);  // the reference list without references is kept like any file
  EXPECT_EQ(centre(m.images()[1]), QPointF(28, -28));
  ASSERT_TRUE(m.images()[1].file);
  EXPECT_TRUE(m.images()[1].file->ends_with("/empty.bib"));
  EXPECT_EQ(events[0], "file_added {\"type\":\"other\"}");
  EXPECT_EQ(events[1], "picture_added {\"count\":1,\"video\":true}");
  commitNow();
  m.undo();
  EXPECT_EQ(m.images().size(), 1u);
  EXPECT_TRUE(m.images()[0].file->ends_with("/notes.txt"));
}

// More files at once than the undo history holds go down together, as one step: each still its
// own tile at its own spot, its picture kept whole, drawn as a tile placed alone is.
TEST_F(AddingTest, MoreFilesThanTheUndoHistoryHoldsArePlacedAsOneStep) {
  m.addFiles({file("alone.txt", "x")}, QPointF(0, 0));
  ASSERT_EQ(m.images().size(), 1u);
  const SheetImage alone = m.images()[0];
  commitNow();
  std::vector<std::string> many;
  for (size_t i = 0; i <= CanvasModel::kEachItsOwnStep; ++i)
    many.push_back(file(std::to_string(i) + ".txt", "x"));
  m.addFiles(many, QPointF(0, 0));
  ASSERT_EQ(m.images().size(), many.size() + 1);
  for (size_t i = 0; i < many.size(); ++i) {
    const SheetImage& tile = m.images()[i + 1];
    EXPECT_EQ(centre(tile), QPointF(28.0 * double(i), -28.0 * double(i))) << i;
    EXPECT_EQ(tile.frame.w, alone.frame.w) << i;
    EXPECT_EQ(tile.frame.h, alone.frame.h) << i;
    ASSERT_TRUE(tile.file) << i;
    EXPECT_TRUE(tile.file->ends_with("/" + std::to_string(i) + ".txt")) << *tile.file;
    auto kept = sheets::Pictures::pictureURL(tile.id);
    ASSERT_TRUE(kept) << i;
    QImage read(QString::fromStdString(*kept));
    EXPECT_EQ(read.size(), sheets::Pictures::picture(alone.id)->size()) << i;
  }
  EXPECT_EQ(keptFiles(), many.size() + 1);
  commitNow();
  m.undo();
  ASSERT_EQ(m.images().size(), 1u);
  EXPECT_EQ(m.images()[0].id, alone.id);
}

// The most live heap seen while a card's picture was being written, from `heapSampled` on: the
// pictures are written on the pool's threads.
size_t heapSampled = 0;
std::atomic<size_t> heapMost = 0;

// Thousands of files added at once are not all held decoded while their cards are kept: past what
// the picture cache holds, a card is kept as its PNG alone, and shows as drawn once decoded.
TEST_F(AddingTest, ManyFileCardsAreNotAllHeldDecodedWhileTheirPicturesAreWritten) {
  const size_t bound = size_t(4) << 20;  // some ten cards
  sheets::Pictures::setMostCachedBytes(bound);
  m.addFiles({file("alone.txt", "x")}, QPointF(0, 0));
  ASSERT_EQ(m.images().size(), 1u);
  const SheetImage alone = m.images()[0];
  std::vector<std::string> many;
  for (int i = 0; i < 200; ++i) many.push_back(file(std::to_string(i) + ".txt", "x"));  // 80 MB decoded
  heapSampled = apptest::liveHeapBytes();
  heapMost = heapSampled;
  core::store::fail_step = [](std::string_view, const std::string& path) {
    if (path.find("/pictures/") == std::string::npos) return false;
    const size_t now = apptest::liveHeapBytes();
    for (size_t most = heapMost; most < now && !heapMost.compare_exchange_weak(most, now);) {
    }
    return false;
  };
  m.addFiles(many, QPointF(0, 0));
  core::store::fail_step = nullptr;
  ASSERT_EQ(m.images().size(), many.size() + 1);
  EXPECT_LT(heapMost.load() - heapSampled, bound + (size_t(16) << 20));
  EXPECT_LE(sheets::Pictures::cachedBytes(), bound);
  // As on a sheet's preview, the last, never held whole, is drawn small from its small copy.
  auto small = sheets::Pictures::picture(m.images().back().id, QSizeF(40, 30));
  ASSERT_TRUE(small);
  EXPECT_LE(std::max(small->width(), small->height()), 48);
  for (size_t i : {size_t(1), many.size() / 2, many.size()}) {
    const SheetImage& tile = m.images()[i];
    EXPECT_EQ(tile.frame.w, alone.frame.w) << i;
    EXPECT_EQ(tile.frame.h, alone.frame.h) << i;
    ASSERT_TRUE(tile.file) << i;
    auto kept = sheets::AttachedFiles::fileURL(*tile.file);
    ASSERT_TRUE(kept) << i;
    auto drawn = sheets::AttachedFiles::drawnFileCard(*kept);
    auto shown = sheets::Pictures::picture(tile.id);
    ASSERT_TRUE(drawn && shown) << i;
    EXPECT_EQ(largestDifference(*shown, *drawn), 0) << i;
  }
  sheets::Pictures::setMostCachedBytes(sheets::Pictures::kMostCachedBytes);
}

// Copies into files/ and card pictures written into pictures/, by the thread that made them.
std::atomic<int> copiedHere, copiedAside, cardsWrittenHere, cardsWrittenAside;

// Many plain files handed over at once (Open over the bus) are sorted, drawn and encoded aside and
// land a share a turn, the interface answering between shares: each is copied into the sheet with
// its card's picture on the pool once its card is placed. Each lands on its spot of the cascade,
// its card pixel for pixel the one drawn alone, its copy its bytes; a file among them that is no
// plain tile (a reference list without references) is placed in its turn as it is alone.
TEST_F(AddingTest, ManyPlainFilesHandedOverLandAShareATurnWithTheirCopiesWrittenAside) {
  m.placeOffset({500, 400});
  const char* kinds[] = {".txt", ".csv", ".zip", "", ".html", ".tar.gz", ".odt"};
  const size_t n = 600, bib = 300;
  std::vector<std::string> handed, names;
  for (size_t i = 0; i < n; ++i) {
    names.push_back(i == bib
                        ? std::string("empty.bib")
                        : (i == 7 ? std::string("a long name cut short in the middle of its card, number ")
                                  : std::string("f")) +
                              std::to_string(i) + kinds[i % std::size(kinds)]);
    handed.push_back(file(names.back(), i == bib ? QByteArray("% no entries here\n")
                                                 : "words of " + QByteArray::number(qulonglong(i))));
  }
  copiedHere = copiedAside = cardsWrittenHere = cardsWrittenAside = 0;
  core::store::fail_step = [](std::string_view step, const std::string& path) {
    const bool here = QThread::currentThread() == QCoreApplication::instance()->thread();
    if (step == "mkdir" && path.find("/files/") != std::string::npos) ++(here ? copiedHere : copiedAside);
    if (step == "rename" && path.find("/pictures/") != std::string::npos)
      ++(here ? cardsWrittenHere : cardsWrittenAside);
    return false;
  };
  EXPECT_EQ(m.attachFiles(handed), int(n));
  EXPECT_TRUE(m.images().empty()) << "nothing copied, drawn or placed while handed over";
  std::set<size_t> turns;  // how many were placed after each turn of the event loop
  QElapsedTimer waited;
  waited.start();
  while (m.handingFiles() && waited.elapsed() < 60000) {
    QCoreApplication::processEvents();
    turns.insert(m.images().size());
    QThread::msleep(1);
  }
  ASSERT_EQ(m.images().size(), n);
  for (const SheetImage& image : m.images()) sheets::Pictures::pictureURL(image.id);  // their writes
  core::store::fail_step = nullptr;
  EXPECT_TRUE(std::any_of(turns.begin(), turns.end(), [&](size_t k) { return k > 0 && k < n; }))
      << "placed over more than one turn";
  EXPECT_EQ(copiedHere, 1) << "only the reference list, copied in its turn as when alone";
  EXPECT_EQ(copiedAside, int(n - 1));
  EXPECT_EQ(cardsWrittenHere, 1);
  EXPECT_EQ(cardsWrittenAside, int(n - 1));
  EXPECT_EQ(keptFiles(), n);
  for (size_t i = 0; i < n; ++i) {
    SCOPED_TRACE(names[i]);
    const SheetImage& tile = m.images()[i];
    EXPECT_EQ(centre(tile), QPointF(28.0 * double(i), -28.0 * double(i)));
    ASSERT_TRUE(tile.file);
    EXPECT_TRUE(tile.file->ends_with("/" + core::store::portable_name(names[i]))) << *tile.file;
    if (i % 97 != 7 && i != bib) continue;
    auto full = sheets::AttachedFiles::fileURL(*tile.file);
    ASSERT_TRUE(full);
    std::ifstream copied(*full);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(copied), {}),
              i == bib ? "% no entries here\n" : "words of " + std::to_string(i));
    auto alone = sheets::AttachedFiles::drawnFileCard(*full);
    auto kept = sheets::Pictures::pictureURL(tile.id);
    ASSERT_TRUE(alone && kept);
    EXPECT_EQ(largestDifference(QImage(QString::fromStdString(*kept)), *alone), 0);
    EXPECT_EQ(QSizeF(tile.frame.w, tile.frame.h), QSizeF(alone->size()) / 2);
  }
}

// Many files land a share at a time on a sheet that holds pictures already. Each share reaches
// the document as a part (a share handed over whole writes the whole sheet again, so a paste did
// work of sheet times shares), and each share stays an undo step of its own.
TEST_F(AddingTest, SharesOfManyFilesReachTheDocumentWithoutTheWholeSheet) {
  const sheets::Sheet base = sheets::Sheet::make();
  int wholeSheets = 0;  // asked only to hand over the whole sheet
  m.edits().sheet = [&] {
    ++wholeSheets;
    sheets::Sheet s = base;
    s.strokes = m.strokes();
    s.images = m.images();
    return s;
  };
  m.edits().head = [&] { return base; };
  std::vector<SheetImage> held(200);
  for (size_t i = 0; i < held.size(); ++i) {
    held[i].id = sheets::Uuid::random();
    held[i].frame = {double(i), 0, 10, 10};
    held[i].z = double(i);
  }
  m.setImages(held);
  m.edits().commit();
  ASSERT_TRUE(m.edits().document());
  wholeSheets = 0;

  std::vector<std::string> many;
  for (size_t i = 0; i < 400; ++i) many.push_back(file(std::to_string(i) + ".txt", "x"));
  events.clear();
  EXPECT_EQ(m.attachFiles(many), int(many.size()));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !m.handingFiles(); }, 120000)) << "waited for the files to land";
  commitNow();
  const std::vector<SheetImage> all = m.images();
  ASSERT_EQ(all.size(), held.size() + many.size());
  std::vector<size_t> shares;
  const std::string added = "picture_added {\"count\":";
  for (const std::string& e : events)
    if (e.starts_with(added)) shares.push_back(std::stoul(e.substr(added.size())));
  ASSERT_GE(shares.size(), 2u) << "the files land a share at a time";
  EXPECT_EQ(wholeSheets, 0) << "shares handed over as the whole sheet";
  auto ids = [](const std::vector<SheetImage>& images, size_t n) {
    std::vector<sheets::Uuid> out;
    for (size_t i = 0; i < n; ++i) out.push_back(images[i].id);
    return out;
  };
  auto stored = sheets::readSheet(*m.edits().document());
  ASSERT_TRUE(stored);
  EXPECT_EQ(ids(stored->images, stored->images.size()), ids(all, all.size()));

  // Undo takes the shares back one at a time, the last first.
  size_t left = all.size();
  for (auto share = shares.rbegin(); share != shares.rend(); ++share) {
    m.undo();
    left -= *share;
    ASSERT_EQ(m.images().size(), left);
    EXPECT_EQ(ids(m.images(), left), ids(all, left));
  }
  EXPECT_EQ(left, held.size());
}

// A save prunes the files and pictures its sheet does not name: while one is under way, many
// handed files wait to be placed, and so copied; once it has ended they land whole.
TEST_F(AddingTest, HandedFilesWaitForASaveUnderWayBeforeTheirCopiesBegin) {
  std::vector<std::string> handed;
  for (size_t i = 0; i <= CanvasModel::kEachItsOwnStep; ++i)
    handed.push_back(file(std::to_string(i) + ".txt", "x"));
  std::optional<std::function<void()>> saving = sheets::Pictures::keptSoFar();
  EXPECT_EQ(m.attachFiles(handed), int(handed.size()));
  QElapsedTimer waited;
  waited.start();
  while (waited.elapsed() < 1500) {
    QCoreApplication::processEvents();
    QThread::msleep(1);
  }
  EXPECT_TRUE(m.images().empty());
  EXPECT_EQ(keptFiles(), 0u);
  EXPECT_TRUE(m.handingFiles());
  saving.reset();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !m.handingFiles(); }, 60000));
  ASSERT_EQ(m.images().size(), handed.size());
  for (const SheetImage& image : m.images()) sheets::Pictures::pictureURL(image.id);
  EXPECT_EQ(keptFiles(), handed.size());
}

std::atomic<bool> writesHeld;

// A save asked for waits for every picture being written aside: the next share of handed files is
// placed only once the last one's copies and pictures are written, so none waits for many shares.
TEST_F(AddingTest, TheNextShareOfHandedFilesWaitsForTheLastOnesWrites) {
  std::vector<std::string> handed;
  for (size_t i = 0; i < 600; ++i) handed.push_back(file(std::to_string(i) + ".txt", "x"));
  writesHeld = true;
  core::store::fail_step = [](std::string_view step, const std::string& path) {
    while (step == "rename" && path.find("/pictures/") != std::string::npos && writesHeld) QThread::msleep(1);
    return false;
  };
  EXPECT_EQ(m.attachFiles(handed), int(handed.size()));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !m.images().empty(); }, 60000));
  const size_t first = m.images().size();
  QElapsedTimer waited;
  waited.start();
  while (waited.elapsed() < 1000) {
    QCoreApplication::processEvents();
    QThread::msleep(1);
  }
  EXPECT_LT(first, handed.size());
  EXPECT_EQ(m.images().size(), first) << "no share while the last one's pictures are written";
  writesHeld = false;
  ASSERT_TRUE(QTest::qWaitFor([&] { return !m.handingFiles(); }, 60000));
  core::store::fail_step = nullptr;
  EXPECT_EQ(m.images().size(), handed.size());
}

// Answers its frame once let go, on whatever thread asks, and notes that thread.
class HeldMovieFrames : public platform::MovieFrames {
 public:
  std::optional<QImage> firstFrame(const std::string&) override {
    asked = QThread::currentThread();
    // Bounded, so that asked on the interface thread the test fails rather than hangs.
    go.tryAcquire(1, 3000);
    return frame;
  }
  QImage frame;
  QSemaphore go;
  std::atomic<QThread*> asked = nullptr;
};

// How many pixels of the canvas, drawn from what it holds, are the movie's blue.
int bluePixels(CanvasModel& m) {
  QImage image(QSize(1000, 800), QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::white);
  QPainter painter(&image);
  drawCanvas(m, painter, QRectF(0, 0, 1000, 800));
  painter.end();
  int n = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) {
      QRgb p = image.pixel(x, y);
      n += qBlue(p) > 200 && qRed(p) < 40 && qGreen(p) < 40;
    }
  return n;
}

// The movie's tile shows its file's card while its first frame is decoded aside; the frame then
// takes the tile's place, drawn in at once, and is no step of its own.
TEST_F(AddingTest, AMovieShowsABigTileThenItsFirstFrameWithoutAStep) {
  HeldMovieFrames frames;
  frames.frame = QImage(64, 36, QImage::Format_RGB32);
  frames.frame.fill(Qt::blue);
  m.setMovieFrames(&frames);
  m.setScale(1);
  m.placeOffset({500, 400});
  m.addFiles({file("clip.mp4", "not really a movie")}, QPointF(0, 0));
  m.addFiles({file("other.txt", "x")}, QPointF(400, 0));
  ASSERT_EQ(m.images().size(), 2u);
  EXPECT_EQ(m.images()[0].frame.w, 2 * m.images()[1].frame.w);
  EXPECT_EQ(events[0], "file_added {\"type\":\"video\"}");
  EXPECT_EQ(events[1], "picture_added {\"count\":1,\"video\":true}");
  commitNow();
  QCoreApplication::processEvents();
  EXPECT_GT(m.images()[0].frame.w, 64) << "the card stands in while the frame is decoded";
  const int before = bluePixels(m);
  frames.go.release();
  ASSERT_TRUE(QTest::qWaitFor([&] { return m.images()[0].frame.w == 64; }, 10000));
  EXPECT_NE(frames.asked.load(), QCoreApplication::instance()->thread()) << "decoded aside";
  EXPECT_EQ(m.images()[0].frame.h, 36);
  auto poster = sheets::Pictures::picture(m.images()[0].id);
  ASSERT_TRUE(poster);
  EXPECT_EQ(poster->pixel(10, 10), QColor(Qt::blue).rgb());
  EXPECT_GE(bluePixels(m) - before, 64 * 36 / 2) << "the tile is drawn again with its frame";
  commitNow();
  m.undo();  // takes the other file back, not the frame
  EXPECT_EQ(m.images().size(), 1u);
  EXPECT_EQ(m.images()[0].frame.w, 64);
}

TEST_F(AddingTest, WhatCannotBeCopiedLeavesNothing) {
  std::string fifo = (fs::path(source.path().toStdString()) / "pipe").string();
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  m.addFiles({fifo}, QPointF(0, 0));  // would block for ever if it were read
  EXPECT_TRUE(m.images().empty());

  // A disk that fills up half way through.
  std::string big = file("big.bin", QByteArray(1 << 20, 'x'));
  rlimit was{};
  getrlimit(RLIMIT_FSIZE, &was);
  auto handler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = was;
  small.rlim_cur = 64 << 10;
  setrlimit(RLIMIT_FSIZE, &small);
  m.addFiles({big}, QPointF(0, 0));
  setrlimit(RLIMIT_FSIZE, &was);
  std::signal(SIGXFSZ, handler);
  EXPECT_TRUE(m.images().empty());
  EXPECT_EQ(keptFiles(), 0u);
  EXPECT_TRUE(events.empty());
}

TEST_F(AddingTest, ABigCopyRunsAsideAndIsDroppedWhenTheSheetChanged) {
  auto sparse = [&](const std::string& name) {
    std::string path = (fs::path(source.path().toStdString()) / name).string();
    std::ofstream(path).close();
    fs::resize_file(path, CanvasModel::kCopyInBackground + 1);
    return path;
  };
  auto settle = [&] {
    for (int i = 0; i < 2000 && m.copying() > 0; ++i) {
      QCoreApplication::processEvents();
      QThread::msleep(5);
    }
  };
  m.addFiles({sparse("one.bin")}, QPointF(0, 0));
  EXPECT_EQ(m.copying(), 1);
  EXPECT_TRUE(m.images().empty());
  settle();
  ASSERT_EQ(m.images().size(), 1u);
  EXPECT_EQ(keptFiles(), 1u);

  m.addFiles({sparse("two.bin")}, QPointF(0, 0));
  m.showParts({});  // another sheet, here in the same folder
  settle();
  EXPECT_TRUE(m.images().empty());
  EXPECT_EQ(keptFiles(), 1u);
}

// Resident memory of this process in bytes.
int64_t residentBytes() {
  std::ifstream statm("/proc/self/statm");
  int64_t pages = 0, resident = 0;
  statm >> pages >> resident;
  return resident * sysconf(_SC_PAGESIZE);
}

TEST_F(AddingTest, AHugeFileStreamsWhileThePanelKeepsPainting) {
  std::string huge = (fs::path(source.path().toStdString()) / "huge.bin").string();
  std::ofstream(huge).close();
  fs::resize_file(huge, int64_t(2) << 30);
  const int64_t before = residentBytes();
  int64_t peak = before;
  qint64 longestGap = 0;
  QElapsedTimer sinceFrame;
  sinceFrame.start();
  QTimer frames;  // the panel's frames while the copy runs
  frames.setInterval(16);
  QObject::connect(&frames, &QTimer::timeout, [&] {
    longestGap = std::max(longestGap, sinceFrame.restart());
    peak = std::max(peak, residentBytes());
  });
  frames.start();
  m.addFiles({huge}, QPointF(0, 0));
  EXPECT_EQ(m.copying(), 1);
  QElapsedTimer waited;
  waited.start();
  while (m.copying() > 0 && waited.elapsed() < 180000)
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
  frames.stop();
  ASSERT_EQ(m.images().size(), 1u) << "one tile";
  EXPECT_TRUE(m.images()[0].file);
  EXPECT_EQ(keptFiles(), 1u);
  EXPECT_LT(peak - before, int64_t(150) << 20) << "the copy streams";
  EXPECT_LT(longestGap, 500) << "the copy runs aside";
}

// Files handed over with no place of their own (the paper clip's chooser, Open over the bus)
// cascade from mid-view, the pictures first and the other files after them; handed over again,
// they go on past the first ones rather than over them.
TEST_F(AddingTest, AttachingTapesPicturesOnAndContinuesTheCascadeWithFiles) {
  m.placeOffset({500, 400});
  auto three = [&](const std::string& tag) {
    return std::vector<std::string>{file(tag + "a.png", png(10, 10)), file(tag + "b.txt", "words"),
                                    file(tag + "c.png", png(10, 10))};
  };
  EXPECT_EQ(m.attachFiles(three("1")), 3);
  EXPECT_EQ(m.attachFiles(three("2")), 3);
  ASSERT_EQ(m.images().size(), 6u);
  for (size_t i = 0; i < 6; ++i) EXPECT_EQ(centre(m.images()[i]), QPointF(28.0 * i, -28.0 * i)) << i;
  EXPECT_EQ(bool(m.images()[2].file), true) << "the file after the pictures";
  EXPECT_EQ(m.attachFiles({file("d.png", "not a picture")}), 0);
}

// Many picture files handed over at once are read through the store's plain reader and decoded
// aside, a share at a time, the panel painting between shares: each lands, in order and on its
// own spot, as the same picture added alone does, pixel for pixel and byte for byte in its kept
// file. A link named as a picture is not followed; a picture file too large to read as one is kept
// as a file, after the pictures, and the plain files after it.
TEST_F(AddingTest, ManyPictureFilesAreReadAsideAndEachLandsAsItDoesAlone) {
  m.placeOffset({500, 400});
  std::vector<QByteArray> pictures;
  std::vector<std::string> paths;
  for (int i = 0; i < 400; ++i) {
    QImage image(160 + i % 7, 120 + i % 5, i % 3 ? QImage::Format_RGB32 : QImage::Format_ARGB32);
    image.fill(QColor(i % 251, (i * 7) % 256, 90, i % 3 ? 255 : 128));
    for (int y = 0; y < image.height(); y += 3) image.setPixel(i % image.width(), y, qRgb(0, 0, 0));
    pictures.push_back(encoded(image, i % 5 == 4 ? "JPEG" : "PNG"));
    paths.push_back(file(std::to_string(i) + (i % 5 == 4 ? ".jpg" : ".png"), pictures.back()));
  }
  std::string linked = (fs::path(source.path().toStdString()) / "linked.png").string();
  fs::create_symlink(paths[0], linked);
  std::string large = file("large.png", "");
  fs::resize_file(large, Pasteboard::kLargestPictureRead + 1);
  std::vector<std::string> handed = paths;
  handed.insert(handed.begin() + 200, linked);
  handed.push_back(large);
  const size_t plain = 3 * CanvasModel::kEachItsOwnStep;
  for (size_t i = 0; i < plain; ++i) handed.push_back(file("p" + std::to_string(i) + ".txt", "x"));

  int turns = 0;  // of the event loop, while the files are taken
  QTimer ticks;
  ticks.setInterval(0);
  QObject::connect(&ticks, &QTimer::timeout, [&] { ++turns; });
  ticks.start();
  EXPECT_GT(m.attachFiles(handed), 0);
  EXPECT_TRUE(m.images().empty()) << "none read or decoded on this thread";
  EXPECT_TRUE(m.handingFiles());
  const size_t n = pictures.size();
  ASSERT_TRUE(QTest::qWaitFor([&] { return m.images().size() == n + 1 + plain; }, 120000));
  EXPECT_FALSE(m.handingFiles());
  ticks.stop();
  // Taken whole, the event loop would not turn before the last had landed.
  EXPECT_GE(turns, 2) << "the files are taken a share at a time, the pictures decoded aside";
  // The large one is copied aside, so it lands last, on the spot it was given.
  ASSERT_TRUE(m.images().back().file) << "the large one kept as a file";
  EXPECT_TRUE(m.images().back().file->ends_with("/large.png"));
  EXPECT_EQ(centre(m.images().back()), QPointF(28.0 * double(n), -28.0 * double(n)));
  for (size_t i = 0; i < plain; ++i) {
    const SheetImage& tile = m.images()[n + i];
    ASSERT_TRUE(tile.file) << i;
    EXPECT_TRUE(tile.file->ends_with("/p" + std::to_string(i) + ".txt")) << *tile.file;
    EXPECT_EQ(centre(tile), QPointF(28.0 * double(n + 1 + i), -28.0 * double(n + 1 + i))) << i;
  }
  EXPECT_EQ(keptFiles(), 1 + plain) << "the link was not followed";

  for (size_t i = 0; i < pictures.size(); ++i)
    ASSERT_EQ(m.addPictures({pictures[i]}, QPointF(-5000, -5000)), 1) << i;
  for (size_t i = 0; i < n; ++i) {
    const SheetImage& many = m.images()[i];
    const SheetImage& alone = m.images()[n + 1 + plain + i];
    EXPECT_EQ(centre(many), QPointF(28.0 * double(i), -28.0 * double(i))) << i;
    EXPECT_EQ(many.frame.w, alone.frame.w) << i;
    EXPECT_EQ(many.frame.h, alone.frame.h) << i;
    auto read = sheets::Pictures::wholePicture(many.id), expected = sheets::Pictures::wholePicture(alone.id);
    ASSERT_TRUE(read && expected) << i;
    EXPECT_TRUE(*read == *expected) << i;
    auto keptMany = sheets::Pictures::pictureURL(many.id), keptAlone = sheets::Pictures::pictureURL(alone.id);
    ASSERT_TRUE(keptMany && keptAlone) << i;
    EXPECT_EQ(fs::path(*keptMany).extension(), fs::path(*keptAlone).extension()) << i;
    EXPECT_EQ(core::store::read_plain(*keptMany)->value(), core::store::read_plain(*keptAlone)->value()) << i;
  }
}

// A PDF goes down as its file's tile at once and becomes its card once read aside; one whose page
// tree would keep Qt's library going for ever stays a tile, and the canvas goes on meanwhile.
TEST_F(AddingTest, APdfIsReadAsideAndOneThatLoopsStaysATile) {
  QByteArray paper;
  {
    QBuffer buffer(&paper);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    writer.setTitle("A study of things");
    QPainter painter(&writer);
    painter.drawText(100, 100, "Words");
  }
  // Its page tree names itself first among its kids.
  const QByteArray looping =
      "%PDF-1.4\n1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n2 0 obj\n<< /Type /Pages /Kids [2 0 R "
      "3 0 R] /Count 2 >>\nendobj\n3 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 300] >>\nendobj\n"
      "trailer\n<< /Root 1 0 R >>\n%%EOF\n";
  EXPECT_EQ(m.attachFiles({file("loop.pdf", looping), file("paper.pdf", paper)}), 2);
  ASSERT_EQ(m.images().size(), 2u) << "placed at once";
  for (const auto& image : m.images()) EXPECT_FALSE(image.card) << "tiles first";
  ASSERT_TRUE(QTest::qWaitFor([&] { return m.images()[1].card.has_value(); }, 20000));
  EXPECT_EQ(m.images()[1].card->kind, Card::Kind::pdf);
  EXPECT_EQ(m.images()[1].card->title, "A study of things");
  EXPECT_EQ(m.images()[1].card->detail, "1 page");
  QTest::qWait(200);
  EXPECT_FALSE(m.images()[0].card) << "the looping one stays its tile";
  EXPECT_NE(
      std::find(hints.begin(), hints.end(), "Vovadavare can't read “loop.pdf” as a PDF, so it stays a file."),
      hints.end())
      << "and the hint says why";
}

// --- cards in place ------------------------------------------------------------------------------

TEST_F(AddingTest, TabStepsThroughTheSizesACardCanTake) {
  struct Case {
    Card::Kind kind;
    std::string link;
    Card::Size from;
    bool backwards;
    Card::Size to;
  };
  using S = Card::Size;
  const Case cases[] = {
      {Card::Kind::page, "https://a.org", S::chip, false, S::card},
      {Card::Kind::page, "https://a.org", S::large, false, S::page},
      {Card::Kind::page, "https://a.org", S::page, false, S::chip},
      {Card::Kind::page, "https://a.org", S::chip, true, S::page},
      {Card::Kind::page, "ftp://a.org", S::chip, true, S::large},
      {Card::Kind::pdf, "https://a.org", S::chip, true, S::large},
  };
  for (const Case& c : cases) {
    SheetImage image;
    image.id = core::Uuid::random();
    image.link = c.link;
    image.card = card(c.kind, c.from);
    m.setImages({image});
    m.stepCardSize({0}, c.backwards);
    EXPECT_EQ(m.images()[0].card->size, c.to) << c.link << " " << static_cast<int>(c.from);
  }
}

// The key itself: Tab and ⇧Tab with the tweezers (or the stencil) on picked cards step their size;
// with no card picked, Tab is left to what else it does.
TEST_F(AddingTest, TheTabKeyStepsThePickedCardsSize) {
  SheetImage plain, link;
  plain.id = core::Uuid::random();
  plain.frame = {0, 0, 80, 60};
  link.id = core::Uuid::random();
  link.link = "https://a.org";
  link.card = card(Card::Kind::page, Card::Size::card);
  struct Case {
    const char* name;
    DrawingTool tool;
    bool shift;
    IndexSet picked;
    bool taken;
    Card::Size size;
  };
  using S = Card::Size;
  const Case cases[] = {
      {"Tab with the tweezers", DrawingTool::lasso, false, {0, 1}, true, S::large},
      {"⇧Tab steps back", DrawingTool::lasso, true, {1}, true, S::chip},
      {"with the stencil", DrawingTool::stencil, false, {1}, true, S::large},
      {"no card picked", DrawingTool::lasso, false, {0}, false, S::card},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m.placeTool(c.tool);
    m.setImages({plain, link});
    m.setSelectedImages(c.picked);
    KeyPress tab;
    tab.key = Qt::Key_Tab;
    tab.shift = c.shift;
    tab.text = "\t";
    bool taken = m.keyDown(tab);
    if (c.taken) EXPECT_TRUE(taken);
    EXPECT_EQ(m.images()[1].card->size, c.size);
  }
}

TEST_F(AddingTest, ResizingKeepsTheScaleAndTheTopLeftCorner) {
  SheetImage first, quote;
  first.id = core::Uuid::random();
  first.link = "https://a.org/page";
  first.card = card(Card::Kind::page, Card::Size::large);
  QSizeF large = cards::CardArt::layout(*first.card)->size;
  first.frame = {10, 20, 2 * large.width(), 2 * large.height()};
  quote.id = core::Uuid::random();
  quote.link = "https://a.org/page";
  quote.card = card(Card::Kind::quote, Card::Size::card);
  quote.frame = {500, 20, 100, 100};
  m.setImages({first, quote});
  m.stepCardSize({0, 1}, false);
  const auto& changed = m.images()[0];
  EXPECT_EQ(changed.card->size, Card::Size::page);
  QSizeF page = cards::CardArt::layout(*changed.card)->size;
  EXPECT_NEAR(changed.frame.x, 10, 1e-9);
  EXPECT_NEAR(changed.frame.y + changed.frame.h, 20 + 2 * large.height(), 1e-9);
  EXPECT_NEAR(changed.frame.w, 2 * page.width(), 1e-9);
  EXPECT_EQ(m.images()[1].card->size, Card::Size::card);  // a quote never takes page
  EXPECT_EQ(hints.back(),
            "Page · picked up, its page is live: use it as in a browser · Tab for the next size");
  EXPECT_EQ(sounds, std::vector<std::string>{"tick"});

  hints.clear();
  sounds.clear();
  m.setSelectedImages({1});
  m.pickCardSize("card");  // already that size: nothing at all
  m.pickCardSize("huge");
  EXPECT_TRUE(hints.empty());
  EXPECT_TRUE(sounds.empty());
  m.pickCardSize("chip");
  EXPECT_EQ(hints.back(), "Chip · Tab for the next size");

  auto images = m.images();
  CanvasModel::changeCard(images, core::Uuid::random(), [](SheetImage& i) { i.title = "x"; });
  EXPECT_EQ(images.size(), 2u);
  EXPECT_EQ(images[0].title, m.images()[0].title);
}

TEST_F(AddingTest, AWrittenCardIsABackgroundChangeOutsideTheUsersStep) {
  m.addCards({{card(Card::Kind::page), "https://a.org", std::nullopt}}, QPointF(0, 0));
  commitNow();
  core::Uuid id = m.images()[0].id;
  double top = m.images()[0].frame.y + m.images()[0].frame.h;
  m.beginChange();
  sheets::Stroke ink;
  ink.tool = DrawingTool::pencil;
  ink.points = {{0, 0}, {10, 10}};
  m.changeStrokes([&](auto& all) { all.push_back(ink); });
  m.setDirty(true);
  clock.advance(0.05);
  m.writeCard(id, [](SheetImage& image) {
    image.card->summary = "A much longer summary that makes the card taller than it was before, over lines.";
  });
  EXPECT_NEAR(m.images()[0].frame.y + m.images()[0].frame.h, top, 1e-9);
  commitNow();
  m.undo();
  EXPECT_TRUE(m.strokes().empty());
  EXPECT_TRUE(m.images()[0].card->summary);

  m.setDirty(false);
  m.writeCard(core::Uuid::random(), [](SheetImage& image) { image.title = "never"; });
  EXPECT_TRUE(m.isDirty());
}

// --- previews and page shots ---------------------------------------------------------------------

struct FakeFetcher : LinkCards::Fetcher {
  struct Call {
    QUrl url;
    std::function<void(std::optional<double>)> progress;
    std::function<void(LinkCards::Preview)> done;
  };
  void preview(const QUrl& url, std::function<void(std::optional<double>)> progress,
               std::function<void(LinkCards::Preview)> done) override {
    calls.push_back({url, std::move(progress), std::move(done)});
  }
  std::vector<Call> calls;
};

struct FakeShots : PageShots {
  std::vector<QUrl> asked;
  std::vector<std::function<void(std::optional<QByteArray>)>> open;
  void finish() {
    auto done = std::move(open.front());
    open.erase(open.begin());
    done(std::nullopt);
  }

 protected:
  void shoot(const QUrl& address, std::function<void(std::optional<QByteArray>)> done) override {
    asked.push_back(address);
    open.push_back(std::move(done));
  }
};

// What the canvas shows around the sheet's origin, drawn afresh.
QImage shown(CanvasModel& m) {
  m.setBounds({800, 600});
  m.setScale(1);
  m.placeOffset({400, 300});
  m.redrawAll();
  QImage image(QSize(800, 600), QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  drawCanvas(m, painter, QRectF(0, 0, 800, 600));
  return image;
}

// Many file tiles keep no more decoded pictures than the cache's bound: those off screen are kept
// only as small copies. A tile that comes back on screen is read and decoded aside, its small copy
// standing in meanwhile, and drawn into its place once it arrives, as it was drawn before.
TEST_F(AddingTest, ManyTilesKeepTheCacheWithinItsBoundAndATileBackOnScreenIsDrawnAgain) {
  const size_t bound = size_t(4) << 20;  // some ten tiles
  sheets::Pictures::setMostCachedBytes(bound);
  std::vector<std::string> first;
  for (int i = 0; i < 3; ++i) first.push_back(file("first" + std::to_string(i) + ".txt", "x"));
  m.addFiles(first, QPointF(0, 0));
  ASSERT_EQ(m.images().size(), 3u);
  const QImage before = shown(m);

  std::vector<std::string> many;
  for (size_t i = 0; i <= CanvasModel::kEachItsOwnStep; ++i)
    many.push_back(file(std::to_string(i) + ".txt", "x"));
  m.addFiles(many, QPointF(100000, 0));
  ASSERT_EQ(m.images().size(), many.size() + 3);
  EXPECT_LE(sheets::Pictures::cachedBytes(), bound);
  // Drawn small, as on a sheet's preview, a tile off screen is drawn from its small copy.
  auto small = sheets::Pictures::picture(m.images()[0].id, QSizeF(40, 30));
  ASSERT_TRUE(small);
  EXPECT_LE(std::max(small->width(), small->height()), 48);
  EXPECT_FALSE(sheets::Pictures::decoding(m.images()[0].id));

  const QImage waiting = shown(m);
  for (size_t i = 0; i < 3; ++i) EXPECT_TRUE(sheets::Pictures::decoding(m.images()[i].id)) << i;
  EXPECT_GT(largestDifference(waiting, before), 16) << "their small copies stand in while they are decoded";
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        return std::none_of(m.images().begin(), m.images().begin() + 3,
                            [](const SheetImage& tile) { return sheets::Pictures::decoding(tile.id); });
      },
      20000));
  QImage arrived(QSize(800, 600), QImage::Format_ARGB32_Premultiplied);
  arrived.fill(Qt::transparent);
  {
    QPainter painter(&arrived);
    drawCanvas(m, painter, QRectF(0, 0, 800, 600));  // from the cache's bitmap, not drawn afresh
  }
  EXPECT_LE(largestDifference(arrived, before), 2);
  EXPECT_LE(largestDifference(shown(m), before), 2);
  EXPECT_LE(sheets::Pictures::cachedBytes(), bound);
  sheets::Pictures::setMostCachedBytes(sheets::Pictures::kMostCachedBytes);
}

TEST_F(AddingTest, PreviewsAreFetchedOnceAndWrittenIntoTheirCards) {
  FakeFetcher fetcher;
  m.setPreviews(&fetcher);
  m.addLinkCards({"https://www.example.org/a", "https://b.org/"}, QPointF(0, 0));
  m.addQuote("the words", "https://www.quoted.org/x", QPointF(0, 0));
  m.fetchPreviews();
  ASSERT_EQ(fetcher.calls.size(), 3u);
  EXPECT_EQ(m.fetching().size(), 3u);

  fetcher.calls[0].progress(0.5);
  QImage before = shown(m);
  QCoreApplication::processEvents();
  EXPECT_EQ(m.downloads().size(), 1u);
  EXPECT_NE(m.downloadTicks(), 0);
  EXPECT_NE(shown(m), before) << "the card shows its download bar";

  LinkCards::Preview answer;
  answer.kind = Card::Kind::article;
  answer.title = "Fetched";
  answer.site = "Example";
  answer.summary = "What it says";
  m.changeImages([](auto& all) { all[0].card->picture = core::Uuid::random(); });
  for (auto& call : fetcher.calls) call.done(answer);
  EXPECT_TRUE(m.fetching().empty());
  EXPECT_TRUE(m.downloads().empty());
  EXPECT_EQ(m.downloadTicks(), 0);
  const Card& first = *m.images()[0].card;
  EXPECT_EQ(first.kind, Card::Kind::article);
  EXPECT_EQ(first.title, "Fetched");
  EXPECT_FALSE(first.picture);  // a preview without a picture clears it
  EXPECT_FALSE(first.loading);
  EXPECT_EQ(m.images()[0].title, "Fetched");
  const Card& quote = *m.images()[2].card;
  EXPECT_EQ(quote.kind, Card::Kind::quote);
  EXPECT_EQ(quote.summary, "the words");
  EXPECT_EQ(quote.site, "quoted.org");

  fetcher.calls[1].progress(0.9);  // a report after the end
  QCoreApplication::processEvents();
  EXPECT_TRUE(m.downloads().empty());
  EXPECT_EQ(m.downloadTicks(), 0);
}

TEST_F(AddingTest, ADownloadedFileIsKeptAndOnlyOurOwnDownloadFolderRemoved) {
  QTemporaryDir cache;
  qputenv("XDG_CACHE_HOME", cache.path().toUtf8());
  std::string ours = cache.path().toStdString() + "/Vovadavare/Downloads/job";
  fs::create_directories(ours);
  std::ofstream(ours + "/paper.pdf") << "%PDF";
  std::string theirs = file("elsewhere.pdf", "%PDF");
  FakeFetcher fetcher;
  m.setPreviews(&fetcher);
  m.addLinkCards({"https://a.org/1", "https://a.org/2"}, QPointF(0, 0));
  LinkCards::Preview answer;
  answer.file = ours + "/paper.pdf";
  fetcher.calls[0].done(answer);
  answer.file = theirs;
  fetcher.calls[1].done(answer);
  qunsetenv("XDG_CACHE_HOME");
  EXPECT_FALSE(fs::exists(ours));
  EXPECT_TRUE(fs::exists(theirs));
  ASSERT_TRUE(m.images()[0].file && m.images()[1].file);
  EXPECT_EQ(keptFiles(), 2u);
}

TEST_F(AddingTest, PageShotsAreAskedOnlyForPageCardsThatNeedThem) {
  FakeShots shots;
  m.setPageShots(&shots);
  auto page = [](std::optional<core::Uuid> shot, bool loading) {
    SheetImage image;
    image.id = core::Uuid::random();
    image.link = "https://a.org/";
    image.card = card(Card::Kind::page, Card::Size::page);
    image.card->shot = shot;
    if (loading) image.card->loading = true;
    return image;
  };
  m.setImages({page(core::Uuid::random(), false), page(std::nullopt, true)});
  m.shootPages({0, 1, 7}, false);
  EXPECT_TRUE(shots.asked.empty());
  m.shootPages({0, 1}, true);
  EXPECT_EQ(shots.asked.size(), 1u);
  shots.finish();

  shots.asked.clear();
  SheetImage three = page(std::nullopt, false);
  three.card->size = Card::Size::card;
  m.setImages({three, three, three});
  m.changeImages([](auto& all) {
    for (auto& i : all) i.id = core::Uuid::random();
  });
  m.setCardSize(Card::Size::page, {0, 1, 2});
  EXPECT_EQ(shots.asked.size(), 1u);  // one at a time
  EXPECT_EQ(shots.waiting.size(), 2u);
  shots.finish();
  shots.finish();
  EXPECT_EQ(shots.asked.size(), 3u);
}

TEST_F(AddingTest, RefreshingAPreviewMarksItLoadingInOneStep) {
  FakeFetcher fetcher;
  m.setPreviews(&fetcher);
  SheetImage bare;
  bare.id = core::Uuid::random();
  bare.link = "https://a.org/x";
  bare.frame = {0, 0, 50, 50};
  m.setImages({bare});
  m.setDirty(true);
  commitNow();
  m.refreshCardPreview(bare.id);
  ASSERT_TRUE(m.images()[0].card);
  EXPECT_TRUE(m.images()[0].card->loading.value_or(false));
  EXPECT_EQ(m.images()[0].frame.w, 50);
  EXPECT_EQ(hints.back(), "Fetching a fresh preview…");
  EXPECT_EQ(fetcher.calls.size(), 1u);
  commitNow();
  m.undo();
  EXPECT_FALSE(m.images()[0].card);

  m.refreshCardPreview(bare.id);
  m.refreshCardPreview(bare.id);  // the first fetch still runs: no second one
  EXPECT_EQ(fetcher.calls.size(), 1u);
  LinkCards::Preview answer;
  answer.title = "Filled in";
  fetcher.calls[0].done(answer);
  EXPECT_EQ(m.images()[0].card->title, "Filled in");
  EXPECT_FALSE(m.images()[0].card->loading);
}

// --- link cards, quotes, words and stickers ------------------------------------------------------

TEST_F(AddingTest, LinksBecomeLoadingCardsWithTheirHint) {
  struct Case {
    std::vector<std::string> links;
    std::string hint;
  };
  const std::string tail = " · ⇧⌘V pastes an address as words";
  const Case cases[] = {
      {{"mailto:someone"}, "Fetching a preview of the link…" + tail},
      {{"https://en.wikipedia.org/wiki/Moss"}, "Fetching a preview of en.wikipedia.org…" + tail},
      {{"https://a.org", "https://b.org", "https://c.org"}, "Fetching 3 previews…" + tail},
  };
  for (const Case& c : cases) {
    hints.clear();
    m.setImages({});
    int added = 0;
    m.hooks().onImagesAdded = [&](int n) { added = n; };
    m.addLinkCards(c.links, QPointF(0, 0));
    EXPECT_EQ(hints, std::vector<std::string>{c.hint});
    EXPECT_EQ(added, static_cast<int>(c.links.size()));
    ASSERT_EQ(m.images().size(), c.links.size());
    EXPECT_TRUE(m.images()[0].card->loading.value_or(false));
  }
  m.hooks().onImagesAdded = nullptr;  // it held a count of the loop's
  EXPECT_EQ(centre(m.images()[2]) - centre(m.images()[0]), QPointF(56, -56));
  m.setImages({});
  m.addLinkCards({"https://en.wikipedia.org/wiki/Moss", "https://a.org/"}, QPointF(0, 0));
  EXPECT_EQ(m.images()[0].card->size, Card::Size::page);
  EXPECT_EQ(m.images()[1].card->size, Card::Size::card);

  hints.clear();
  m.addQuote("kept words", "https://www.some.org/p", QPointF(0, 0));
  EXPECT_EQ(hints, std::vector<std::string>{"Quote from some.org · ⇧⌘V pastes just the words"});
  EXPECT_EQ(m.images().back().card->kind, Card::Kind::quote);
  EXPECT_EQ(m.images().back().card->summary, "kept words");
}

TEST_F(AddingTest, LinksAddedTogetherAreOneStep) {
  m.addLinkCards({"https://a.org", "https://b.org", "https://c.org"}, QPointF(0, 0));
  commitNow();
  m.addLinkCards({"https://d.org"}, QPointF(0, 0));
  commitNow();
  m.undo();
  EXPECT_EQ(m.images().size(), 3u);
  commitNow();
  m.undo();
  EXPECT_EQ(m.images().size(), 0u);
}

TEST_F(AddingTest, WordsAreCentredAndStickersTilted) {
  m.setTextSize(31);
  for (std::string text : {"a", "a far longer line of words"}) {
    auto key = m.placeWords(text, std::nullopt, Qt::red, {200, 100});
    const auto& s = m.strokes().back();
    EXPECT_EQ(s.key, key);
    EXPECT_EQ(s.fontSize, 31);
    EXPECT_EQ(s.tool, DrawingTool::stencil);
    auto box = canvas::bounds(s);
    ASSERT_TRUE(box);
    EXPECT_NEAR(box->center().x(), 200, 1e-6) << text;
    EXPECT_NEAR(box->center().y(), 100, 1e-6) << text;
  }
  m.placeSticker("star", std::nullopt, {0, 0}, 40);
  m.placeSticker("star", std::nullopt, {0, 0}, 40);
  double a = *m.strokes()[2].angle, b = *m.strokes()[3].angle;
  EXPECT_NE(a, b);
  EXPECT_LE(std::abs(a), 0.12);
  EXPECT_LE(std::abs(b), 0.12);
  m.placeSticker("star", 0.5, {0, 0}, 40);
  EXPECT_EQ(m.strokes().back().angle, 0.5);
}

// --- grouping what is put down on a thing --------------------------------------------------------

TEST_F(AddingTest, NewStrokesJoinTheSmallestThingTheyLieOn) {
  auto picture = [](sheets::Rect frame) {
    SheetImage image;
    image.id = core::Uuid::random();
    image.frame = frame;
    return image;
  };
  auto loop = [](double cx, double cy, double r, DrawingTool tool) {
    sheets::Stroke s;
    s.tool = tool;
    for (int i = 0; i <= 40; ++i)
      s.points.push_back({cx + r * std::cos(i * M_PI / 20), cy + r * std::sin(i * M_PI / 20)});
    s.key = core::Uuid::random();
    return s;
  };
  sheets::Stroke note;
  note.tool = DrawingTool::pencil;
  note.points = {{600, 300}};
  note.note = sheets::StickyNote{{1, 1, 0.6, 1}, {200, 190}, std::nullopt};
  note.key = core::Uuid::random();
  struct Case {
    const char* name;
    std::vector<SheetImage> images;
    std::vector<sheets::Stroke> strokes;
    double zoom;
    std::vector<QPointF> ink;
    std::optional<std::string> kind;
  };
  const Case cases[] = {
      {"a small picture", {picture({0, 0, 200, 100})}, {}, 1, {{20, 20}, {150, 80}}, "picture"},
      {"a picture over half the view",
       {picture({0, 0, 700, 600})},
       {},
       1,
       {{20, 20}, {150, 80}},
       std::nullopt},
      {"zoomed in on a smaller one", {picture({0, 0, 400, 150})}, {}, 3, {{20, 20}, {150, 80}}, std::nullopt},
      {"a sticky note", {}, {note}, 1, {{650, 200}, {700, 250}}, "note"},
      {"a pencil loop", {}, {loop(300, 300, 80, DrawingTool::pencil)}, 1, {{290, 290}, {320, 310}}, "shape"},
      {"a stencil shape",
       {},
       {loop(300, 300, 80, DrawingTool::stencil)},
       1,
       {{290, 290}, {320, 310}},
       std::nullopt},
      {"a loop on a card",
       {picture({200, 200, 300, 250})},
       {loop(300, 300, 60, DrawingTool::gelPen)},
       1,
       {{290, 290}, {320, 310}},
       "shape"},
  };
  for (const Case& c : cases) {
    CanvasModel model(clock);
    model.setBounds({1000, 800});
    model.placeZoom(c.zoom);
    model.setImages(c.images);
    model.setStrokes(c.strokes);
    std::optional<std::string> told;
    model.hooks().onAutoGrouped = [&](const std::string& kind) { told = kind; };
    model.placeTool(DrawingTool::pencil);
    model.setHasKeyboard(true);
    QPointF from = c.ink[0] * c.zoom, to = c.ink[1] * c.zoom;
    model.mouseDown({from});
    model.mouseDragged({(from + to) / 2});
    model.mouseDragged({to});
    model.mouseUp({to});
    EXPECT_EQ(told, c.kind) << c.name;
    ASSERT_FALSE(model.strokes().empty()) << c.name;
    EXPECT_EQ(model.strokes().back().group.has_value(), c.kind.has_value()) << c.name;
    if (!c.kind) continue;
    clock.advance(0.2);
    model.undo();  // takes back the ink and its grouping together
    EXPECT_EQ(model.strokes().size(), c.strokes.size()) << c.name;
    for (const auto& image : model.images()) EXPECT_FALSE(image.group) << c.name;
  }

  // 17 of 20 points inside is not enough.
  m.setImages({picture({0, 0, 100, 100})});
  std::vector<QPointF> points;
  for (int i = 0; i < 20; ++i) points.push_back(i < 17 ? QPointF(10 + i, 50) : QPointF(300 + i, 50));
  EXPECT_FALSE(m.findHolder(points, {}));
  points[17] = {50, 50};
  points[18] = {50, 50};
  EXPECT_TRUE(m.findHolder(points, {}));

  // A loop that moved, whether replaced whole or taken back in place from an edit, holds what is
  // drawn at its new place and no longer what is drawn at its old.
  for (bool inPlace : {false, true}) {
    CanvasModel moved(clock);
    moved.setBounds({1000, 800});
    moved.setStrokes({loop(300, 300, 80, DrawingTool::pencil), note});
    std::vector<QPointF> inside = {{290, 290}, {320, 310}};
    ASSERT_TRUE(moved.findHolder(inside, {}));
    sheets::Sheet edited = sheets::Sheet::make();
    edited.strokes = moved.strokes();
    edited.strokes[0].points.transform([](sheets::Point p) { return sheets::Point{p.x - 250, p.y}; });
    if (inPlace)
      moved.takeEditedInPlace(edited);
    else
      moved.setStrokes(edited.strokes);
    EXPECT_FALSE(moved.findHolder(inside, {})) << inPlace;
    for (auto& p : inside) p.rx() -= 250;
    EXPECT_TRUE(moved.findHolder(inside, {})) << inPlace;
  }

  // Whether a stroke can hold a line at all is known from its last look only while it stays as it
  // was: a loop taken in place as a stencil shape holds nothing, an open line closed holds.
  sheets::Stroke open = loop(300, 300, 80, DrawingTool::pencil);
  open.points.resize(20);  // half a circle
  struct Change {
    const char* name;
    sheets::Stroke before;
    std::function<void(sheets::Stroke&)> change;
    bool holdsBefore, holdsAfter;
  };
  const Change changes[] = {
      {"a loop turned into a stencil shape", loop(300, 300, 80, DrawingTool::pencil),
       [](sheets::Stroke& s) { s.tool = DrawingTool::stencil; }, true, false},
      {"an open line closed", open, [&](sheets::Stroke& s) { s = loop(300, 300, 80, DrawingTool::pencil); },
       false, true},
      {"a loop turned into words", loop(300, 300, 80, DrawingTool::pencil),
       [](sheets::Stroke& s) { s.text = "words"; }, true, false},
  };
  for (const Change& c : changes) {
    CanvasModel changed(clock);
    changed.setBounds({1000, 800});
    sheets::Stroke unrelated = loop(700, 600, 30, DrawingTool::pencil);
    changed.setStrokes({c.before, unrelated});
    std::vector<QPointF> inside = {{290, 300}, {320, 310}};
    EXPECT_EQ(changed.findHolder(inside, {}).has_value(), c.holdsBefore) << c.name;
    sheets::Sheet edited = sheets::Sheet::make();
    edited.strokes = changed.strokes();
    auto key = edited.strokes[0].key;
    c.change(edited.strokes[0]);
    edited.strokes[0].key = key;
    changed.takeEditedInPlace(edited);
    auto held = changed.findHolder(inside, {});
    EXPECT_EQ(held.has_value(), c.holdsAfter) << c.name;
    if (held) EXPECT_EQ(held->index, 0u) << c.name;
  }
}

TEST_F(AddingTest, WithNoViewerOpenTheOpenAreaIsTheWholeView) {
  EXPECT_EQ(m.openArea(), QRectF(0, 0, 1000, 800));
  m.setOverlayFrame(QRectF(0, 0, 400, 800));
  EXPECT_EQ(m.openArea(), QRectF(400, 0, 600, 800));
  SheetImage source;
  source.id = core::Uuid::random();
  source.frame = {450, 500, 100, 100};
  m.setImages({source});
  m.setOverlaySource(source.id);
  EXPECT_EQ(m.spotBeside({40, 20}), QPointF(600, 590));
  m.setOverlaySource(core::Uuid::random());  // gone: near the top of the open area
  EXPECT_EQ(m.spotBeside({40, 20}), QPointF(700, 730));
}

}  // namespace adding_test
}  // namespace canvas

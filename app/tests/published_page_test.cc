/*
 * Checks what a sheet becomes when it is published: the JSON board with its items and box, the
 * pictures drawn for it and the PDF files that go with cards. Most tests build a small sheet, run
 * it through publishedPage with the board helper and read the parsed items. The picture cache, the
 * maths wait and the word outline defaults are shared by the whole process, so tests that count
 * drawings clear the cache first, and hooks are taken out before the locals they use go.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QThread>
#include <cmath>
#include <filesystem>
#include <fstream>

#include "app/account/PublishedPage.h"
#include "app/lookvalues/Look.h"
#include "app/sheetdrawing/HandwritingLayout.h"
#include "app/sheetdrawing/NoteDrawing.h"
#include "app/storedsettings/Defaults.h"
#include "app/tests/qt_support.h"
#include "core/json/reader.h"

namespace account {
namespace published_page_test {

using core::json::Value;

// Strokes share one colour and get a fresh key. The wash check further down works out its expected
// value from this colour, so the two have to change together.
sheets::Stroke ink(sheets::DrawingTool tool, std::vector<sheets::Point> points) {
  sheets::Stroke s;
  s.tool = tool;
  s.color = {0.2, 0.4, 0.6, 1};
  s.points = std::move(points);
  s.key = core::Uuid::random();
  return s;
}

// The board's items of the page built from `sheet`, run to its end.
std::optional<Value> board(const sheets::Sheet& sheet, const std::string& folder = "/nonexistent",
                           bool pdfs = false) {
  // The answer comes through a callback that writes to these locals by reference. That holds only
  // because the loop below does not leave before the callback has run.
  std::optional<service::PublishMade> made;
  bool over = false;
  publishedPage(sheet, folder, "T", pdfs, [&](std::optional<service::PublishMade> m) {
    made = std::move(m);
    over = true;
  });
  while (!over) QCoreApplication::processEvents();
  // No page, as for an empty sheet, and text that does not parse both give nullopt, so callers
  // assert on the result before they read items.
  if (!made) return std::nullopt;
  auto parsed = core::json::parse(made->board);
  return parsed ? std::optional<Value>(*parsed) : std::nullopt;
}

TEST(PublishedPage, InkGoesAsVectorsWithItsWidthPressuresAndFill) {
  apptest::ensureApp();
  using Tool = sheets::DrawingTool;
  // One stroke and what its ink item should hold. The width is not the stroke's size: a
  // highlighter of size 2 comes out 32 wide. An item without a fill reads as "".
  struct Case {
    const char* name;
    sheets::Stroke stroke;
    double width;
    bool pressures;
    const char* fill;  // "" none
    bool wash;
  };
  auto with = [](sheets::Stroke s, auto change) {
    change(s);
    return s;
  };
  const std::vector<sheets::Point> three{{0, 0}, {10, 10}, {20, 0}};
  const Case cases[] = {
      {"pencil without a size", ink(Tool::pencil, three), 3.4, false, "", false},
      {"highlighter of size 2", with(ink(Tool::highlighter, three), [](auto& s) { s.size = 2; }), 32, false,
       "", false},
      {"gel pen", ink(Tool::gelPen, three), 3.2, false, "", false},
      {"pressures matching the points",
       with(ink(Tool::pencil, three),
            [](auto& s) {
              s.pressures = std::vector<double>{0.1, 0.5, 0.9};
            }),
       3.4, true, "", false},
      {"five points, three pressures",
       with(ink(Tool::pencil, {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}}),
            [](auto& s) {
              // Three pressures cannot be matched to five points, so the item goes without them
              // and keeps its plain width.
              s.pressures = std::vector<double>{0.1, 0.5, 0.9};
            }),
       3.4, false, "", false},
      {"wash loop",
       with(ink(Tool::pencil, {{0, 0}, {9, 0}, {9, 9}, {0, 0}}),
            [](auto& s) { s.fill = sheets::ShapeFill::wash; }),
       3.4, false, "wash", true},
      {"hatch loop",
       with(ink(Tool::pencil, {{0, 0}, {9, 0}, {9, 9}, {0, 0}}),
            [](auto& s) { s.fill = sheets::ShapeFill::hatch; }),
       3.4, false, "hatch", false},
  };
  for (const auto& c : cases) {
    sheets::Sheet sheet = sheets::Sheet::make();
    sheet.strokes = {c.stroke};
    auto made = board(sheet);
    ASSERT_TRUE(made) << c.name;
    const auto& items = (*made)["items"].items();
    ASSERT_EQ(items.size(), 1u) << c.name;
    const Value& item = items[0];
    EXPECT_EQ(item["k"].as_string(), "ink") << c.name;
    EXPECT_NEAR(item["w"].as_f64().value_or(0), c.width, 0.01) << c.name;
    EXPECT_EQ(item["pr"].is_array(), c.pressures) << c.name;
    EXPECT_EQ(item["fill"].as_string().value_or(""), std::string(c.fill)) << c.name;
    EXPECT_EQ(item["wash"].is_array(), c.wash) << c.name;
    if (c.wash) {
      // The look's channels run from 0 to 1 and the board's from 0 to 255, hence the factor; a
      // difference of 1 allows for rounding.
      const auto wash = look::washColour(0.2, 0.4, 0.6, 1);
      EXPECT_NEAR(item["wash"].at(0).as_f64().value_or(-1), std::round(wash.r * 255), 1) << c.name;
    }
  }
  EXPECT_FALSE(board(sheets::Sheet::make())) << "an empty sheet gives no page";
}

TEST(PublishedPage, PicturesAreDrawnAtTheirScaleAndCachedUntilTheCacheFills) {
  apptest::ensureApp();
  // Pictures with text are drawn at scale 3 and others at 2, unless that makes them wider than
  // 3000 pixels. 1200 at 3 would be 3600, so the scale falls to 3000 / 1200 = 2.5; 2000 at 2 would
  // be 4000, so it falls to 1.5.
  struct Case {
    QRectF rect;
    bool text;
    int pixelsWide;
  };
  const Case cases[] = {
      {{0, 0, 1200, 100}, true, 3000},   // scale 2.5
      {{0, 0, 500, 100}, true, 1500},    // scale 3
      {{0, 0, 2000, 100}, false, 3000},  // scale 1.5
      {{0, 0, 300, 100}, false, 600},    // scale 2
  };
  for (const auto& c : cases) {
    auto bytes = PublishPicture::render(c.rect, std::nullopt, c.text,
                                        [](QPainter& p) { p.fillRect(0, 0, 5, 5, Qt::red); });
    ASSERT_TRUE(bytes);
    EXPECT_EQ(QImage::fromData(*bytes).width(), c.pixelsWide) << c.rect.width();
  }
  // Half a unit of width gives no picture at all, although 0.5 at scale 2 would be one pixel.
  EXPECT_FALSE(PublishPicture::render({0, 0, 0.5, 10}, std::nullopt, false, [](QPainter&) {}));

  PublishPicture::clearCache();
  int draws = 0;
  auto draw = [&draws](QPainter&) { ++draws; };
  for (int i = 0; i <= 1500; ++i) PublishPicture::render({0, 0, 2, 2}, "k" + std::to_string(i), false, draw);
  EXPECT_EQ(PublishPicture::cacheEntries(), 1501u);
  PublishPicture::render({0, 0, 2, 2}, "k0", false, draw);
  EXPECT_EQ(draws, 1501) << "a held key is not drawn again";
  // The loop above ran from 0 to 1500 inclusive, so 1501 keys are held. The next unknown key
  // empties the whole cache before it is stored, which leaves one entry and not 1502.
  PublishPicture::render({0, 0, 2, 2}, "new", false, draw);
  EXPECT_EQ(PublishPicture::cacheEntries(), 1u);
  PublishPicture::clearCache();
}

TEST(PublishedPage, ASecondPublishDrawsOnlyThreadsAndPinsAgainUnlessTheOutlineSettingChanged) {
  apptest::ensureApp();
  QTemporaryDir home;
  shell::Defaults defaults((home.path() + "/d.json").toStdString());
  canvas::setWordOutlineDefaults(&defaults);
  sheets::Sheet sheet = sheets::Sheet::make();
  sheets::Stroke words = ink(sheets::DrawingTool::pencil, {{0, 0}});
  words.text = "Hello";
  sheets::SheetImage picture;
  picture.id = core::Uuid::random();
  picture.frame = {100, 0, 50, 50};
  sheets::Pin lone{core::Uuid::random(), picture.id, {0.5, 0.5}, std::nullopt};
  sheet.strokes = {words};
  sheet.images = {picture};
  sheet.pins = {lone};
  PublishPicture::clearCache();
  ASSERT_TRUE(board(sheet));
  const size_t first = PublishPicture::drawnPictures();
  auto made = board(sheet);
  ASSERT_TRUE(made);
  EXPECT_EQ(PublishPicture::drawnPictures() - first, 1u) << "only the pin";
  EXPECT_EQ((*made)["items"].items().size(), 3u);
  size_t worded = 0;
  for (const auto& item : (*made)["items"].items()) worded += item["alt"].as_string() == "Hello";
  EXPECT_EQ(worded, 1u) << "words carry their text";
  defaults.setBool("wordOutline", false);
  // The changed setting puts every kept picture out of use, so the words, the picture and the pin
  // are all drawn again.
  const size_t second = PublishPicture::drawnPictures();
  ASSERT_TRUE(board(sheet));
  EXPECT_EQ(PublishPicture::drawnPictures() - second, 3u);
  // The canvas holds a plain pointer to defaults, which goes when this test ends.
  canvas::setWordOutlineDefaults(nullptr);
}

// The sheet is drawn only once the wait for its notes' maths pictures is over, whatever it
// answered; a note with maths drawn while pictures were missing is not kept, so the next publish
// draws it again.
TEST(PublishedPage, TheSheetIsDrawnAfterTheWaitForItsMathsPictures) {
  apptest::ensureApp();
  sheets::Sheet sheet = sheets::Sheet::make();
  sheets::Stroke words = ink(sheets::DrawingTool::pencil, {{0, 0}});
  words.text = "Hello";
  sheets::Stroke note = ink(sheets::DrawingTool::gelPen, {{200, 0}});
  note.text = "Sum $x^2$";
  note.note = sheets::StickyNote{{1, 0.9, 0.5, 1}, {200, 190}, std::nullopt};
  sheets::Stroke plain = note;
  plain.text = "No maths here";
  plain.points = {{500, 0}};
  sheet.strokes = {words, note, plain};
  std::vector<std::function<void(bool)>> waiting;
  size_t strokesSeen = 0;
  // Keeps the answer callback instead of calling it, so the test decides when the wait is over and
  // with what result.
  canvas::Ink::setMathsWait([&](const std::vector<sheets::Stroke>& strokes, std::function<void(bool)> done) {
    strokesSeen = strokes.size();
    waiting.push_back(std::move(done));
  });
  PublishPicture::clearCache();
  std::vector<size_t> drawn;
  // Round one draws all three and keeps the words and the plain note. Round two draws the maths
  // note again and, told false, still does not keep it. Round three draws it with its maths made
  // and keeps it, so round four draws nothing.
  for (bool allMade : {false, false, true, true}) {
    const size_t before = PublishPicture::drawnPictures();
    std::optional<service::PublishMade> made;
    bool over = false;
    publishedPage(sheet, "/nonexistent", "T", false, [&](std::optional<service::PublishMade> m) {
      made = std::move(m);
      over = true;
    });
    QCoreApplication::processEvents();
    EXPECT_FALSE(over) << "drawn before the wait was over";
    ASSERT_EQ(waiting.size(), 1u);
    EXPECT_EQ(strokesSeen, 3u);
    // Moved out before the clear, which would destroy it. The list must be empty for the next
    // round to find exactly one wait.
    auto answer = std::move(waiting.back());
    waiting.clear();
    answer(allMade);
    while (!over) QCoreApplication::processEvents();
    EXPECT_TRUE(made);
    drawn.push_back(PublishPicture::drawnPictures() - before);
  }
  canvas::Ink::setMathsWait(nullptr);
  // The note without maths is kept from the first publish on.
  EXPECT_EQ(drawn, (std::vector<size_t>{3, 1, 1, 0}));
  PublishPicture::clearCache();
}

// The page's box is what an export of the sheet shows: the things with a margin of 40 around.
TEST(PublishedPage, ThePageShowsTheSheetWithTheExportsMargin) {
  apptest::ensureApp();
  sheets::Sheet sheet = sheets::Sheet::make();
  sheets::SheetImage picture;
  picture.id = core::Uuid::random();
  picture.frame = {0, 0, 50, 50};
  sheet.images = {picture};
  auto made = board(sheet);
  ASSERT_TRUE(made);
  std::vector<double> box;
  // The box is x, y, width and height. The frame grows by 45 on each side, the margin and 5 more:
  // 0 - 45 = -45 and 50 + 2 × 45 = 140.
  for (size_t i = 0; i < 4; ++i) box.push_back((*made)["box"].at(i).as_f64().value_or(0));
  EXPECT_EQ(box, (std::vector<double>{-45, -45, 140, 140}));
}

TEST(PublishedPage, AThreadToADeletedThingLeavesItsOtherPinAlone) {
  apptest::ensureApp();
  sheets::Sheet sheet = sheets::Sheet::make();
  sheets::Stroke line = ink(sheets::DrawingTool::pencil, {{0, 0}, {50, 50}});
  sheets::Pin from{core::Uuid::random(), *line.key, {0.5, 0.5}, std::nullopt};
  sheets::Pin to{core::Uuid::random(), core::Uuid::random(), {0.5, 0.5}, std::nullopt};
  sheet.strokes = {line};
  sheet.pins = {from, to};
  sheet.threads = {
      sheets::PinThread{core::Uuid::random(), from.id, to.id, {1, 0, 0, 1}, std::nullopt, std::nullopt}};
  auto made = board(sheet);
  ASSERT_TRUE(made);
  const auto& items = (*made)["items"].items();
  // The second pin hangs on an id that nothing on the sheet has, so neither it nor the thread is
  // drawn. The pin on the line then counts as one without a thread and gets its own 28 by 28
  // picture.
  ASSERT_EQ(items.size(), 2u) << "the line and one lone pin";
  EXPECT_EQ(items[1]["k"].as_string(), "pic");
  EXPECT_EQ(items[1]["b"].at(2).as_f64(), 28);
  EXPECT_EQ(items[1]["b"].at(3).as_f64(), 28);
}

TEST(PublishedPage, OnlyARegularFileInsideTheSheetFolderUpToTwentyFiveMiBGoesWithItsCard) {
  QTemporaryDir root;
  const std::string folder = (root.path() + "/sheet").toStdString();
  std::filesystem::create_directories(folder + "/files/sub");
  // Seeking to the last byte and writing only that one gives a file of the wanted length without
  // writing the rest. The size must be at least 1.
  auto write = [](const std::string& path, size_t size) {
    std::ofstream out(path, std::ios::binary);
    out.seekp(static_cast<std::streamoff>(size) - 1);
    out.put('x');
  };
  // 25 × 1024 × 1024 = 26,214,400, so this file is exactly at the limit and the next is one byte
  // over.
  write(folder + "/files/exact.pdf", 26'214'400);
  write(folder + "/files/over.pdf", 26'214'401);
  write(folder + "/files/sub/small.pdf", 10);
  write(root.path().toStdString() + "/secret.pdf", 10);
  // Both links lie inside the files folder but lead out of it. The path up/secret.pdf has no dots
  // to give it away, so where a path really ends has to be looked at, not just its text.
  std::filesystem::create_symlink(root.path().toStdString() + "/secret.pdf", folder + "/files/out.pdf");
  std::filesystem::create_directory_symlink(root.path().toStdString(), folder + "/files/up");
  struct Case {
    std::string file;
    std::optional<size_t> size;
  };
  // Names count from the sheet's files folder, so ../../secret.pdf is the file beside the sheet
  // folder. A size of nullopt means that nothing is read.
  const Case cases[] = {
      {"exact.pdf", 26'214'400},
      {"over.pdf", std::nullopt},
      {"sub/small.pdf", 10},
      {"../../secret.pdf", std::nullopt},
      {root.path().toStdString() + "/secret.pdf", std::nullopt},
      {"out.pdf", std::nullopt},
      {"up/secret.pdf", std::nullopt},
      {"sub", std::nullopt},
      {"missing.pdf", std::nullopt},
  };
  for (const auto& c : cases) {
    auto bytes = readCardPdf(folder, c.file);
    EXPECT_EQ(bytes ? std::optional<size_t>(bytes->size()) : std::nullopt, c.size) << c.file;
  }
}

TEST(PublishedPage, APdfCardsFileGoesOnlyWithPdfsOnAndUnderItsName) {
  apptest::ensureApp();
  QTemporaryDir root;
  const std::string folder = root.path().toStdString();
  std::filesystem::create_directories(folder + "/files/a");
  // The unnamed stream closes at the end of the statement, so the text is on disk before a page is
  // built.
  std::ofstream(folder + "/files/a/doc.pdf") << "%PDF";
  sheets::Sheet sheet = sheets::Sheet::make();
  sheets::SheetImage card;
  card.id = core::Uuid::random();
  card.frame = {0, 0, 180, 150};
  card.file = "a/doc.pdf";
  card.card = sheets::Card{};
  card.card->kind = sheets::Card::Kind::pdf;
  card.card->title = "Doc";
  card.link = "https://example.com/doc";
  sheet.images = {card};
  // The title and link go in both rounds. Turning pdfs on only adds the document, named by the
  // last part of a/doc.pdf.
  for (bool pdfs : {false, true}) {
    auto made = board(sheet, folder, pdfs);
    ASSERT_TRUE(made);
    const Value& item = (*made)["items"].at(0);
    EXPECT_EQ(item["alt"].as_string(), "Doc");
    EXPECT_EQ(item["link"].as_string(), "https://example.com/doc");
    EXPECT_EQ(item["docName"].as_string().value_or(""), pdfs ? "doc.pdf" : "") << pdfs;
    EXPECT_EQ(item["b"].at(2).as_f64(), 204) << "grown by 12 on each side";
  }
}

}  // namespace published_page_test
}  // namespace account

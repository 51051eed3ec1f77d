#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/canvas/HandwritingReading.h"
#include "app/platform/TextRecognizer.h"
#include "app/tests/qt_support.h"

namespace canvas {
namespace handwriting_reading_test {

namespace fs = std::filesystem;
using sheets::Stroke;
using sheets::Uuid;

Stroke pen(double x, double y) {
  Stroke s;
  s.tool = sheets::DrawingTool::gelPen;
  s.color = {0.2, 0.3, 0.7, 1};
  s.size = 1;
  s.points = {{x, y}, {x + 8, y + 12}, {x + 16, y}, {x + 24, y + 12}};
  s.key = Uuid::random();
  return s;
}

std::string bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream all;
  all << in.rdbuf();
  return all.str();
}

class HandwritingTest : public ::testing::Test {
 protected:
  HandwritingTest() {
    apptest::ensureApp();
    sheet = sheets::Sheet::make();
    reader->answer = std::vector<platform::TextLine>{{0, 0.5, 1, 0.2, "hello"}};
  }

  std::string folder() const { return dir.path().toStdString(); }
  std::string file(const char* name) const { return folder() + "/" + name; }
  void store(const sheets::Sheet& stored) {
    std::ofstream(file("sheet.json"), std::ios::binary) << *stored.jsonData();
  }
  void waitForReading() {
    QElapsedTimer waited;
    waited.start();
    while (Handwriting::isReading(sheet.id) && waited.elapsed() < 20000) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
      QThread::msleep(5);
    }
  }

  QTemporaryDir dir;
  sheets::Sheet sheet;
  std::shared_ptr<platform::FakeTextRecognizer> reader = std::make_shared<platform::FakeTextRecognizer>();
};

TEST_F(HandwritingTest, NothingToReadWritesNothing) {
  store(sheet);
  Handwriting::updateHandwriting(sheet, folder(), reader);
  EXPECT_FALSE(Handwriting::isReading(sheet.id));
  EXPECT_FALSE(fs::exists(file("handwriting.json")));
}

TEST_F(HandwritingTest, PiecesAreReadOnceMergedAndPutInTheMarkdown) {
  auto first = pen(0, 0), far = pen(600, 600);
  // The application's keys may be in any case; the core's come in upper case.
  sheet.strokes = {first, pen(30, 0), far};
  store(sheet);
  Handwriting::updateHandwriting(sheet, folder(), reader);
  EXPECT_TRUE(Handwriting::isReading(sheet.id));
  Handwriting::updateHandwriting(sheet, folder(), reader);  // saved again meanwhile
  waitForReading();
  ASSERT_EQ(reader->seen.size(), 2u);
  for (const QImage& image : reader->seen) {
    EXPECT_FALSE(image.isNull());
    EXPECT_EQ(image.pixelColor(0, 0), QColor(Qt::white));
  }
  std::string known = bytes(file("handwriting.json"));
  EXPECT_NE(known.find("hello"), std::string::npos);
  EXPECT_NE(known.find(first.key->to_string()), std::string::npos);

  // Nothing new to read and nothing to merge: the file is not written again.
  auto stamp = fs::last_write_time(file("handwriting.json"));
  fs::last_write_time(file("handwriting.json"), stamp - std::chrono::hours(1));
  Handwriting::updateHandwriting(sheet, folder(), reader);
  EXPECT_FALSE(Handwriting::isReading(sheet.id));
  EXPECT_EQ(fs::last_write_time(file("handwriting.json")), stamp - std::chrono::hours(1));
  EXPECT_EQ(reader->seen.size(), 2u);
}

TEST_F(HandwritingTest, ASheetSavedAgainMeanwhileKeepsItsMarkdown) {
  sheet.strokes = {pen(0, 0)};
  store(sheet);
  Handwriting::updateHandwriting(sheet, folder(), reader);
  auto later = sheet;
  later.modified += std::chrono::seconds(10);
  store(later);
  waitForReading();
  EXPECT_NE(bytes(file("handwriting.json")).find("hello"), std::string::npos);
  EXPECT_FALSE(fs::exists(file("sheet.md")));
}

TEST_F(HandwritingTest, AnEngineThatCannotStartLeavesThePiecesForLater) {
  reader->answer.reset();
  sheet.strokes = {pen(0, 0)};
  store(sheet);
  Handwriting::updateHandwriting(sheet, folder(), reader);
  waitForReading();
  EXPECT_EQ(bytes(file("handwriting.json")).find("hello"), std::string::npos);
  reader->answer = std::vector<platform::TextLine>{{0, 0.5, 1, 0.2, "hello"}};
  Handwriting::updateHandwriting(sheet, folder(), reader);
  waitForReading();
  EXPECT_NE(bytes(file("handwriting.json")).find("hello"), std::string::npos);
}

TEST_F(HandwritingTest, APiecesPictureHasAMarginAndAtMost2400Pixels) {
  struct Case {
    QRectF frame;
    QSize pixels;
    double scale;
  };
  const std::vector<Case> cases = {
      {{0, 0, 10, 4}, {102, 84}, 3},
      {{0, 0, 2000, 40}, {2400, 76}, 2400.0 / 2024},
  };
  for (const auto& c : cases) {
    auto image = Handwriting::pieceImage({pen(0, 0)}, c.frame);
    ASSERT_TRUE(image);
    EXPECT_NEAR(image->devicePixelRatio(), c.scale, 1e-9);
    EXPECT_NEAR(image->width(), c.pixels.width(), 1);
    EXPECT_NEAR(image->height(), c.pixels.height(), 1);
  }
  EXPECT_FALSE(Handwriting::pieceImage({}, {0, 0, 10, 10}));
  // Black ink on white, whatever the stroke's colour.
  auto image = *Handwriting::pieceImage({pen(0, 0)}, {0, 0, 24, 12});
  bool black = false;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) {
      QColor c = image.pixelColor(x, y);
      EXPECT_EQ(c.red(), c.blue());  // grey only: no trace of the blue ink
      black = black || c.red() < 40;
    }
  EXPECT_TRUE(black);
}

}  // namespace handwriting_reading_test
}  // namespace canvas

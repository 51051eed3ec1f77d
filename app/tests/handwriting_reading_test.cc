#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <sstream>

#include "app/canvas/HandwritingReading.h"
#include "app/platform/Fakes.h"
#include "app/platform/TextRecognizer.h"
#include "app/tests/qt_support.h"
#include "core/doc/shape_keys.h"
#include "core/doc/sheet_model.h"
#include "core/geometry/shapes.h"
#include "core/writing/writings.h"
#include "service/sheet_files.h"

#define XXH_INLINE_ALL
#include <xxhash.h>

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

// A reading under the sanitisers beside other tests on busy cores took over 20 s; the wait
// fails the test, naming itself, only long after the slowest seen.
template <class Done>
void waitUntil(Done done, const char* what = "the awaited state") {
  QElapsedTimer waited;
  waited.start();
  while (!done()) {
    if (waited.elapsed() > 240'000) {
      ADD_FAILURE() << "waited 240 s for " << what;
      return;
    }
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(5);
  }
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
    waitUntil([this] { return !Handwriting::isReading(sheet.id); }, "the sheet's reading to end");
  }
  // Lets queued work run for a while, for checks that nothing happens.
  static void settle() {
    for (int i = 0; i < 20; ++i) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
      QThread::msleep(2);
    }
  }
  size_t seen() {
    std::lock_guard hold(reader->mutex);
    return reader->seen.size();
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

// A stencil's arrow drawn in the gel pen up against a pen stroke is read with it as nothing but
// lines; only the pen stroke is read, and only its words reach sheet.md.
TEST_F(HandwritingTest, WhatTheStencilDrewIsNotRead) {
  auto arrow = core::shapes::stencil_points("arrow", {0, 0}, {60, 30}, false, false);
  ASSERT_TRUE(arrow);
  for (const auto& line : *arrow) {
    Stroke s = pen(0, 0);
    s.points.clear();
    for (const auto& p : core::shapes::wobble(line, 3.1, 1.3)) s.points.push_back({p.x, p.y});
    s.key = core::doc::shape_key();  // as the canvas keys the stencil's strokes
    sheet.strokes.push_back(s);
  }
  Stroke written = pen(62, 28);
  sheet.strokes.push_back(written);
  store(sheet);
  Handwriting::updateHandwriting(sheet, folder(), reader);
  waitForReading();
  ASSERT_EQ(seen(), 1u);
  auto known = core::writing::parse_known(bytes(file("handwriting.json")));
  ASSERT_EQ(known.size(), 1u);
  EXPECT_EQ(known[0].strokes, std::vector<Uuid>{*written.key});
  std::string markdown = bytes(file("sheet.md"));
  EXPECT_NE(markdown.find("## Handwriting\n\n> hello <!-- handwriting "), std::string::npos) << markdown;
  EXPECT_EQ(markdown.find("hello", markdown.find("hello") + 1), std::string::npos) << markdown;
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
  // A big piece takes the highest scale of a ladder whose page keeps within 2400 pixels.
  const std::vector<Case> cases = {
      {{0, 0, 10, 4}, {102, 84}, 3},
      {{0, 0, 900, 40}, {2310, 160}, 2.5},
      {{0, 0, 2000, 40}, {2024, 64}, 1},
      {{0.3, -5000.2, 40, 3000}, {49, 2269}, 0.75},
  };
  for (const auto& c : cases) {
    auto image = Handwriting::pieceImage({pen(0, 0)}, c.frame);
    ASSERT_TRUE(image);
    EXPECT_NEAR(image->devicePixelRatio(), c.scale, 1e-9);
    EXPECT_NEAR(image->width(), c.pixels.width(), 1);
    EXPECT_NEAR(image->height(), c.pixels.height(), 1);
  }
  // Over many sizes and places the longer side stays within the bound and loses at most a fifth of
  // it; a piece that grows by a few lines keeps its scale.
  for (double side = 700.37; side < 6000; side += 53.1) {
    SCOPED_TRACE(side);
    auto wide = Handwriting::pieceImage({pen(0, 0)}, {-side / 3, 17.7, side, 50});
    auto tall = Handwriting::pieceImage({pen(0, 0)}, {5.5, -side / 2, 50, side});
    ASSERT_TRUE(wide && tall);
    EXPECT_LE(wide->width(), 2400);
    EXPECT_GE(wide->width(), 1900);
    EXPECT_LE(tall->height(), 2400);
    EXPECT_GE(tall->height(), 1900);
  }
  EXPECT_EQ(Handwriting::pieceImage({pen(0, 0)}, {0, 0, 1000, 40})->devicePixelRatio(),
            Handwriting::pieceImage({pen(0, 0)}, {-60, -20, 1110, 80})->devicePixelRatio());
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

// The box of pen strokes as the core gives it: their points grown by one and a half times their size.
QRectF frameOf(const std::vector<Stroke>& strokes) {
  QRectF box;
  for (const Stroke& s : strokes) {
    double margin = 1.5 * s.size.value_or(1);
    for (const auto& p : s.points) box |= QRectF(p.x - margin, p.y - margin, 2 * margin, 2 * margin);
  }
  return box;
}

// A piece read again after it changed is drawn from its last picture only where that gives the
// picture a whole redraw would; the gel pen's shine makes the order of crossing strokes show.
TEST_F(HandwritingTest, APieceReadAgainLooksAsIfDrawnWhole) {
  auto a = pen(0, 0), b = pen(30, 0);
  auto inside = pen(15, 0), further = pen(40, 3);
  auto pressed = b;
  pressed.pressures = std::vector<double>(b.points.size(), 0.4);
  struct Case {
    const char* name;
    std::vector<Stroke> strokes;  // in sheet order, read after the piece of a and b
    bool forgotten = false;       // the kept pictures let go between the readings
  };
  const std::vector<Case> cases = {
      {"grew inside its frame", {a, b, inside}},
      {"grew and then grew again", {a, b, inside, further}},
      {"a stroke added before the others", {inside, a, b}},
      {"a stroke changed as another came", {a, pressed, inside}},
      {"a stroke erased as another came", {b, inside, further}},
      {"its frame grew", {a, b, pen(60, 20)}},
      {"its frame grew left and down", {a, b, pen(-20, -15)}},
      {"grew after the kept pictures were let go", {a, b, inside}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    sheet = sheets::Sheet::make();
    fs::remove(file("handwriting.json"));
    for (const auto& strokes : {std::vector<Stroke>{a, b}, c.strokes}) {
      sheet.strokes = strokes;
      store(sheet);
      size_t before = seen();
      Handwriting::updateHandwriting(sheet, folder(), reader);
      waitForReading();
      ASSERT_EQ(seen(), before + 1);
      if (c.forgotten) Handwriting::forgetPictures();
    }
    if (c.strokes.size() == 4) {  // read once more after it grew again
      sheet.strokes.push_back(pen(20, 4));
      store(sheet);
      Handwriting::updateHandwriting(sheet, folder(), reader);
      waitForReading();
    }
    auto whole = Handwriting::pieceImage(sheet.strokes, frameOf(sheet.strokes));
    ASSERT_TRUE(whole);
    std::lock_guard hold(reader->mutex);
    EXPECT_EQ(reader->seen.back(), *whole);
  }
}

// A line of handwriting: a stroke every 30 points from `from` to `to`, all one piece.
std::vector<Stroke> row(double from, double to, double y) {
  std::vector<Stroke> strokes;
  for (double x = from; x < to; x += 30) strokes.push_back(pen(x, y + 0.1 * std::fmod(x, 7)));
  return strokes;
}

std::vector<Stroke> joined(std::vector<Stroke> strokes, const std::vector<Stroke>& more) {
  strokes.insert(strokes.end(), more.begin(), more.end());
  return strokes;
}

// A piece too big for three pixels a point is drawn at a lower scale; read again as it changes,
// each picture read is the one a whole redraw gives, at the same scale or across a step of scales.
TEST_F(HandwritingTest, ABigPieceReadAgainLooksAsIfDrawnWhole) {
  const auto line = row(0.37, 1000, 0.61);  // some 1,050 points wide: two pixels a point
  const auto further = row(1020.37, 1110, 0.61), beyond = row(1110.37, 1300, 0.61);
  const auto inside = pen(500.29, 2.3), below = pen(-29.83, -3.47), above = pen(700.1, 13.9);
  struct Case {
    const char* name;
    std::vector<std::vector<Stroke>> readings;  // the piece's strokes at each reading, in sheet order
  };
  const std::vector<Case> cases = {
      {"grew inside its frame", {line, joined(line, {inside}), joined(line, {inside, above})}},
      {"its frame grew at the same scale",
       {line, joined(line, {below}), joined(line, joined({below}, further)), joined(line, {below, above})}},
      {"grew across a step of scales and on below it",
       {line, joined(line, further), joined(joined(line, further), beyond),
        joined(joined(line, further), joined(beyond, {below}))}},
      {"shrank back over the step", {joined(joined(line, further), beyond), line, joined(line, {inside})}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    sheet = sheets::Sheet::make();
    fs::remove(file("handwriting.json"));
    for (size_t i = 0; i < c.readings.size(); ++i) {
      SCOPED_TRACE(i);
      sheet.strokes = c.readings[i];
      store(sheet);
      size_t before = seen();
      Handwriting::updateHandwriting(sheet, folder(), reader);
      waitForReading();
      ASSERT_EQ(seen(), before + 1);
      auto whole = Handwriting::pieceImage(sheet.strokes, frameOf(sheet.strokes));
      ASSERT_TRUE(whole);
      std::lock_guard hold(reader->mutex);
      EXPECT_LT(whole->devicePixelRatio(), 3);
      EXPECT_EQ(reader->seen.back().devicePixelRatio(), whole->devicePixelRatio());
      EXPECT_TRUE(reader->seen.back() == *whole);
    }
  }
}

// Lines of writing `pitch` points apart from `bottom` up, each a row of strokes 1,000 points long;
// every `descend`th stroke (none for 0) reaches down into the space below its line.
std::vector<std::vector<Stroke>> writing(double bottom, double pitch, int count, int descend) {
  std::vector<std::vector<Stroke>> lines;
  for (int i = 0; i < count; ++i) {
    auto line = row(0.37, 1000, bottom + pitch * i);
    for (size_t k = 0; descend > 0 && k < line.size(); k += size_t(descend)) {
      const double x = line[k].points[0].x, y = line[k].points[0].y;
      line[k].points = {{x, y + 12}, {x + 4, y - 0.45 * pitch}, {x + 8, y + 6}};
    }
    lines.push_back(std::move(line));
  }
  return lines;
}

// A piece a page tall is read in bands cut between its lines: each line wholly in one band, each
// stroke in exactly one, wherever the lines lie and whatever reaches across the space between them.
TEST_F(HandwritingTest, ATallPieceIsReadInBandsCutBetweenItsLines) {
  struct Case {
    const char* name;
    std::vector<std::vector<Stroke>> lines;
  };
  const std::vector<Case> cases = {
      {"lines 20 points apart", writing(0.61, 20, 40, 0)},
      {"lines 27 points apart, off the sheet's round numbers", writing(-413.3, 27, 30, 0)},
      {"descenders reaching into the next line's space", writing(55.5, 22, 36, 4)},
      {"big letters 45 points apart", writing(10, 45, 16, 3)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Stroke> strokes;
    for (const auto& line : c.lines) strokes.insert(strokes.end(), line.begin(), line.end());
    auto bands = Handwriting::readingBands(strokes, frameOf(strokes));
    EXPECT_GT(bands.size(), 3u);
    std::map<const Stroke*, size_t> bandOf;
    for (size_t b = 0; b < bands.size(); ++b)
      for (const Stroke* stroke : bands[b]) EXPECT_TRUE(bandOf.emplace(stroke, b).second);
    ASSERT_EQ(bandOf.size(), strokes.size());
    size_t at = 0;
    for (const auto& line : c.lines) {
      std::set<size_t> holding;
      for (size_t k = 0; k < line.size(); ++k) holding.insert(bandOf.at(&strokes[at + k]));
      EXPECT_EQ(holding.size(), 1u) << "line " << line[0].points[0].y;
      at += line.size();
    }
  }
  // A line of writing, however long, is read whole.
  auto line = row(0.37, 3000, 0.61);
  auto whole = Handwriting::readingBands(line, frameOf(line));
  ASSERT_EQ(whole.size(), 1u);
  EXPECT_EQ(whole[0].size(), line.size());
}

// Finds lines as a text engine does, from the ink near them alone: the ink's 8-connected blots,
// joined into one line when they overlap up the page and lie at most 7 points apart across it, a
// line named by the pixels of its box. Counts the pixels it was shown and remembers the names.
struct LineNamer : platform::TextRecognizer {
  std::optional<std::vector<platform::TextLine>> lines(const QImage& picture) override {
    QImage grey = picture.convertToFormat(QImage::Format_Grayscale8);
    const int width = grey.width(), height = grey.height();
    pixels += qint64(width) * height;
    // Runs of ink in each row, joined to the runs they touch in the row above.
    struct Run {
      int y, x0, x1;
      size_t parent;
    };
    std::vector<Run> runs;
    auto root = [&runs](size_t i) {
      while (runs[i].parent != i) i = runs[i].parent = runs[runs[i].parent].parent;
      return i;
    };
    size_t above = 0, row = 0;
    for (int y = 0; y < height; ++y) {
      const uchar* line = grey.constScanLine(y);
      const size_t start = runs.size();
      for (int x = 0; x < width;) {
        if (line[x] == 255) {
          ++x;
          continue;
        }
        int end = x;
        while (end < width && line[end] != 255) ++end;
        runs.push_back({y, x, end, runs.size()});
        for (size_t k = above; k < row; ++k)
          if (runs[k].x0 <= end && x <= runs[k].x1) runs[root(runs.size() - 1)].parent = root(k);
        x = end;
      }
      above = start;
      row = runs.size();
    }
    std::map<size_t, QRect> blots;
    for (size_t i = 0; i < runs.size(); ++i) {
      QRect r(runs[i].x0, runs[i].y, runs[i].x1 - runs[i].x0, 1);
      auto [at, fresh] = blots.emplace(root(i), r);
      if (!fresh) at->second |= r;
    }
    std::vector<QRect> boxes;
    for (auto& [id, box] : blots) boxes.push_back(box);
    const int gap = int(7 * picture.devicePixelRatio());
    for (bool joined = true; joined;) {
      joined = false;
      for (size_t a = 0; a < boxes.size(); ++a)
        for (size_t b = a + 1; b < boxes.size();) {
          const QRect &p = boxes[a], &q = boxes[b];
          if (p.top() <= q.bottom() && q.top() <= p.bottom() && q.left() - p.right() <= gap &&
              p.left() - q.right() <= gap) {
            boxes[a] |= boxes[b];
            boxes.erase(boxes.begin() + long(b));
            joined = true;
          } else {
            ++b;
          }
        }
    }
    std::vector<platform::TextLine> found;
    for (const QRect& box : boxes) {
      size_t name = 0;
      for (int y = box.top(); y <= box.bottom(); ++y)
        name = qHashBits(grey.constScanLine(y) + box.left(), size_t(box.width()), name);
      std::string text = std::to_string(name) + with;
      named.insert(text);
      found.push_back({double(box.left()) / width, 1 - double(box.bottom() + 1) / height,
                       double(box.width()) / width, double(box.height()) / height, text});
    }
    return found;
  }
  std::string readsWith() const override { return with; }
  std::atomic<qint64> pixels = 0;
  std::string with;             // changed only between readings
  std::set<std::string> named;  // changed only by readings
};

// The readings of a handwriting.json as words and key sets, whatever their order in the file.
std::vector<std::pair<std::string, std::vector<core::Uuid>>> readingsOf(const std::string& text) {
  std::vector<std::pair<std::string, std::vector<core::Uuid>>> out;
  for (const core::Writing& w : core::writing::parse_known(text))
    out.emplace_back(w.words, core::writing::key_set(w.strokes));
  std::sort(out.begin(), out.end());
  return out;
}

// The handwriting.json of the same strokes as another sheet in a folder of its own, so nothing of
// earlier readings is taken up again.
std::string readFromNothing(const sheets::Sheet& strokes, const std::shared_ptr<LineNamer>& namer) {
  QTemporaryDir other;
  sheets::Sheet copy = strokes;
  copy.id = Uuid::random();
  std::string there = other.path().toStdString();
  std::ofstream(there + "/sheet.json", std::ios::binary) << *copy.jsonData();
  Handwriting::updateHandwriting(copy, there, namer);
  waitUntil([&copy] { return !Handwriting::isReading(copy.id); });
  return bytes(there + "/handwriting.json");
}

// A page written full is one piece. Read again after each of a run of random edits, it gives the
// words a reading from nothing gives, and only the bands near the edit are looked at again.
TEST_F(HandwritingTest, AFullPageReadAgainLooksOnlyNearItsEditsAndReadsAsIfReadWhole) {
  auto namer = std::make_shared<LineNamer>();
  for (double y = 0; y < 1400; y += 20)
    for (double x = 0; x < 900; x += 30) sheet.strokes.push_back(pen(x + 0.3 * std::fmod(y, 7), y));
  std::mt19937 random(11);
  std::uniform_real_distribution<> across(-60, 960), down(-60, 1460);
  std::vector<sheets::Sheet> states;
  std::vector<std::string> read;
  std::vector<qint64> looked;
  // After the random edits, a line added in one band, then in another far off, then beside the
  // first: the first band is read from its picture kept through the reading that passed it by.
  const std::vector<Stroke> last = {pen(450, 300), pen(450, 1000), pen(452, 302)};
  for (int edit = 0; edit <= 12 + int(last.size()); ++edit) {
    if (edit > 12) {
      sheet.strokes.push_back(last[size_t(edit - 13)]);
    } else if (edit > 0) {
      if (random() % 2)
        sheet.strokes.push_back(pen(across(random), down(random)));
      else
        sheet.strokes.erase(sheet.strokes.begin() + long(random() % sheet.strokes.size()));
    }
    store(sheet);
    qint64 before = namer->pixels;
    Handwriting::updateHandwriting(sheet, folder(), namer);
    waitForReading();
    states.push_back(sheet);
    read.push_back(bytes(file("handwriting.json")));
    looked.push_back(namer->pixels - before);
  }
  for (size_t i = 0; i < states.size(); ++i) {
    SCOPED_TRACE(i);
    qint64 before = namer->pixels;
    std::string fromNothing = readFromNothing(states[i], namer);
    qint64 whole = namer->pixels - before;
    EXPECT_EQ(readingsOf(read[i]), readingsOf(fromNothing));
    if (i == 0)
      EXPECT_EQ(looked[i], whole);
    else
      EXPECT_LT(looked[i] * 3, whole);
  }
}

// A page of words read again after a letter at one end of a line is rubbed out reads only the words
// near it: a word at the other end keeps its reading and is not looked at again, and the words are
// those of a reading from nothing.
TEST_F(HandwritingTest, AChangeFarFromAWordLeavesItsReadingUntouchedAndUnread) {
  auto namer = std::make_shared<LineNamer>();
  // Words of three letters, each of its own shape, 46 points apart in lines 20 points apart, over a
  // line written along the bottom that makes them one piece.
  for (double x = 0; x < 900; x += 30) sheet.strokes.push_back(pen(x, 0));
  int word = 0;
  for (double y = 20; y < 900; y += 20)
    for (double x = 0; x < 900; x += 130, ++word)
      for (double letter = 0; letter < 90; letter += 30) {
        Stroke s = pen(x + letter, y);
        s.points.change(1, [&](auto& p) { p.y += 0.1 * (word % 37); });
        s.points.change(2, [&](auto& p) { p.x += 0.25 * (word / 37); });
        sheet.strokes.push_back(s);
      }
  store(sheet);
  Handwriting::updateHandwriting(sheet, folder(), namer);
  waitForReading();
  const auto before = readingsOf(bytes(file("handwriting.json")));
  ASSERT_EQ(before.size(), 1u);
  namer->named.clear();
  // The first letter of the line at 300 is rubbed out.
  std::erase_if(sheet.strokes, [](const Stroke& s) { return s.points[0].x == 0 && s.points[0].y == 300; });
  store(sheet);
  const qint64 pixels = namer->pixels;
  Handwriting::updateHandwriting(sheet, folder(), namer);
  waitForReading();
  const qint64 looked = namer->pixels - pixels;
  const std::set<std::string> readAgain = namer->named;
  const auto after = readingsOf(bytes(file("handwriting.json")));
  ASSERT_EQ(after.size(), 1u);
  const qint64 whole = namer->pixels;
  EXPECT_EQ(after, readingsOf(readFromNothing(sheet, namer)));
  EXPECT_LT(looked * 20, namer->pixels - whole);
  // The lines read again are the first words of its line and of the lines just above and below it;
  // every other word kept its reading unread.
  std::set<std::string> was, now;
  std::stringstream first(before[0].first), second(after[0].first);
  for (std::string line; std::getline(first, line);) was.insert(line);
  for (std::string line; std::getline(second, line);) now.insert(line);
  ASSERT_EQ(was.size(), 44u * 7 + 1);
  size_t fresh = 0, untouched = 0;
  for (const std::string& line : now) {
    fresh += readAgain.count(line);
    untouched += was.count(line) && !readAgain.count(line);
  }
  EXPECT_GE(fresh, 1u);
  EXPECT_LE(fresh, 3u);
  EXPECT_EQ(untouched + fresh, now.size());
  EXPECT_GE(untouched, was.size() - 3);
}

// Bands read before the reader's languages changed are not taken up again: an edit after the
// change reads as a reading from nothing in the new languages does.
TEST_F(HandwritingTest, BandsReadInOtherLanguagesAreReadAgain) {
  auto namer = std::make_shared<LineNamer>();
  namer->with = "eng";
  for (double y = 0; y < 1400; y += 20)
    for (double x = 0; x < 900; x += 30) sheet.strokes.push_back(pen(x, y));
  store(sheet);
  Handwriting::updateHandwriting(sheet, folder(), namer);
  waitForReading();
  namer->with = "eng+deu";
  sheet.strokes.push_back(pen(452, 302));
  store(sheet);
  Handwriting::updateHandwriting(sheet, folder(), namer);
  waitForReading();
  EXPECT_EQ(readingsOf(bytes(file("handwriting.json"))), readingsOf(readFromNothing(sheet, namer)));
}

// A page whose piece widens past a step of scales is read again at the new scale in every band,
// the bands it did not touch too; narrowed again, it reads as at first.
TEST_F(HandwritingTest, APageThatWidensPastAStepOfScalesReadsAsIfReadWhole) {
  auto namer = std::make_shared<LineNamer>();
  std::vector<Stroke> page;
  for (double y = 0; y < 600; y += 20) page = joined(page, row(0.37, 900, y));
  // Some 900 points wide, two and a half pixels a point; the line reaching out makes it two.
  const std::vector<std::vector<Stroke>> states = {page, joined(page, row(900.37, 1120, 300)), page};
  std::vector<std::string> read;
  for (const auto& strokes : states) {
    sheet.strokes = strokes;
    store(sheet);
    Handwriting::updateHandwriting(sheet, folder(), namer);
    waitForReading();
    read.push_back(bytes(file("handwriting.json")));
  }
  for (size_t i = 0; i < states.size(); ++i) {
    SCOPED_TRACE(i);
    sheet.strokes = states[i];
    EXPECT_EQ(readingsOf(read[i]), readingsOf(readFromNothing(sheet, namer)));
  }
}

// A page scribbled full with every ink, pressed or not, where edits move the cuts between bands
// and take strokes away: each reading reads what a reading from nothing reads, its pictures
// the same to the pixel.
TEST_F(HandwritingTest, AScribbledPageReadAgainAfterEditsReadsAsIfReadWhole) {
  auto namer = std::make_shared<LineNamer>();
  std::mt19937 random(7);
  auto uniform = [&random](double low, double high) {
    return std::uniform_real_distribution<>(low, high)(random);
  };
  const sheets::DrawingTool inks[] = {sheets::DrawingTool::pencil, sheets::DrawingTool::gelPen,
                                      sheets::DrawingTool::highlighter};
  auto scribble = [&](int i) {
    Stroke s;
    s.tool = inks[i % 3];
    s.size = uniform(0.5, 2);
    s.key = Uuid::random();
    double x = uniform(0, 500), y = uniform(0, 700), angle = uniform(0, 6.28);
    const int n = 6 + int(random() % 30);
    for (int p = 0; p < n; ++p) {
      angle += uniform(-0.4, 0.4);
      x += 4 * std::cos(angle);
      y += 4 * std::sin(angle);
      s.points.push_back({x, y});
    }
    if (i % 4 == 0) s.pressures = std::vector<double>(size_t(n), uniform(0.3, 1.4));
    return s;
  };
  for (int i = 0; i < 600; ++i) sheet.strokes.push_back(scribble(i));
  std::vector<sheets::Sheet> states;
  std::vector<std::string> read;
  for (int edit = 0; edit <= 12; ++edit) {
    // A few lines come and a few go between readings, as while drawing; one is redrawn in place.
    for (int k = 0; edit > 0 && k < 4; ++k) {
      if (k == 3)
        sheet.strokes[random() % sheet.strokes.size()].points.change(0, [&](auto& p) { p.x += 3; });
      else if (random() % 3)
        sheet.strokes.push_back(scribble(int(random() % 8)));
      else
        sheet.strokes.erase(sheet.strokes.begin() + long(random() % sheet.strokes.size()));
    }
    store(sheet);
    Handwriting::updateHandwriting(sheet, folder(), namer);
    waitForReading();
    states.push_back(sheet);
    read.push_back(bytes(file("handwriting.json")));
  }
  for (size_t i = 0; i < states.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(readingsOf(read[i]), readingsOf(readFromNothing(states[i], namer)));
  }
}

// A line namer as a reader of the app is, whose readings are kept across runs under its name.
struct KeptNamer : LineNamer {
  std::string keptAs() const override { return name; }
  std::string name = "namer 1";
};

// The app's cache folder, this test's own while it lives, and where the readings keep their files.
struct KeptCache {
  KeptCache() { qputenv("XDG_CACHE_HOME", dir.path().toUtf8()); }
  ~KeptCache() { qunsetenv("XDG_CACHE_HOME"); }
  std::string path() const { return dir.path().toStdString(); }
  QTemporaryDir dir;
  const std::string kept = dir.path().toStdString() + "/Vovadavare/Handwriting";
};

// A page written full of short pen lines, one piece read in bands.
std::vector<Stroke> fullPage() {
  std::vector<Stroke> page;
  for (double y = 0; y < 1400; y += 20)
    for (double x = 0; x < 900; x += 30) page.push_back(pen(x + 0.3 * std::fmod(y, 7), y));
  return page;
}

// Bands read in an earlier run (another reader of the same name, the same cache folder) are taken
// up: after an edit only its band is read. A kept file that is damaged, too big, a link or another
// reader's is not taken up: the page is read whole, as from nothing.
TEST_F(HandwritingTest, BandsReadInAnEarlierRunAreTakenUpUnlessTheirFileIsAmiss) {
  KeptCache cache;
  const std::string& kept = cache.kept;
  const std::vector<Stroke> page = fullPage();
  const Stroke added = pen(452, 302);
  struct Case {
    const char* name;
    std::function<void(const std::string& file)> spoil;
    std::string readsAs = "namer 1";
  };
  const std::string elsewhere = cache.path() + "/elsewhere.bands";
  const std::vector<Case> cases = {
      {"kept as written", [](const std::string&) {}},
      {"a byte changed",
       [](const std::string& file) {
         std::string b = bytes(file);
         b[b.size() / 2] ^= 0x10;
         std::ofstream(file, std::ios::binary) << b;
       }},
      {"cut short",
       [](const std::string& file) {
         std::string b = bytes(file);
         std::ofstream(file, std::ios::binary) << b.substr(0, b.size() - 9);
       }},
      {"over the bound",
       [](const std::string& file) {
         std::string b = bytes(file);
         std::ofstream(file, std::ios::binary) << b << std::string(size_t(17) << 20, ' ');
       }},
      {"a link to a good one",
       [&elsewhere](const std::string& file) {
         fs::rename(file, elsewhere);
         fs::create_symlink(elsewhere, file);
       }},
      {"another reader's", [](const std::string&) {}, "namer 2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sheet = sheets::Sheet::make();
    sheet.strokes = page;
    store(sheet);
    auto before = std::make_shared<KeptNamer>();
    Handwriting::updateHandwriting(sheet, folder(), before);
    waitForReading();
    const std::string keptFile = kept + "/" + sheet.id.to_string() + ".bands";
    ASSERT_TRUE(fs::is_regular_file(keptFile));
    c.spoil(keptFile);
    const std::string linked = fs::is_symlink(keptFile) ? bytes(elsewhere) : std::string();
    sheet.strokes.push_back(added);
    store(sheet);
    auto after = std::make_shared<KeptNamer>();
    after->name = c.readsAs;
    Handwriting::updateHandwriting(sheet, folder(), after);
    waitForReading();
    const qint64 looked = after->pixels;
    auto fresh = std::make_shared<LineNamer>();
    EXPECT_EQ(readingsOf(bytes(file("handwriting.json"))), readingsOf(readFromNothing(sheet, fresh)));
    if (std::string_view(c.name) == "kept as written")
      EXPECT_LT(looked * 3, fresh->pixels);
    else
      EXPECT_EQ(looked, fresh->pixels);
    // What was amiss is replaced by this reading's bands; a link is replaced, not written through.
    EXPECT_FALSE(fs::is_symlink(keptFile));
    if (!linked.empty()) {
      EXPECT_EQ(bytes(elsewhere), linked);
    }
    fs::remove(elsewhere);
  }
}

// The strokes' pictures drawn for a reading are kept in the app's cache as well: once the resting
// panel or a restart let them go, the next reading lays its bands from the kept file, which a
// single new stroke leaves as it was. A file that is damaged, too big, a link or of another Qt's
// drawing is not laid from: the page reads as from nothing, and the file is written anew.
TEST_F(HandwritingTest, StrokePicturesKeptInAnEarlierRunAreLaidAgainUnlessTheirFileIsAmiss) {
  KeptCache cache;
  const std::string& kept = cache.kept;
  const std::vector<Stroke> page = fullPage();
  const Stroke added = pen(452, 302);
  const std::string elsewhere = cache.path() + "/elsewhere.tiles";
  auto write = [](const std::string& file, const std::string& b) {
    std::ofstream(file, std::ios::binary) << b;
  };
  const std::vector<std::pair<const char*, std::function<void(const std::string&)>>> cases = {
      {"kept as written", [](const std::string&) {}},
      {"a byte changed",
       [&](const std::string& file) {
         std::string b = bytes(file);
         b[b.size() / 2] ^= 0x10;
         write(file, b);
       }},
      {"cut short",
       [&](const std::string& file) { write(file, bytes(file).substr(0, bytes(file).size() - 9)); }},
      {"over the bound",
       [&](const std::string& file) { write(file, bytes(file) + std::string(size_t(49) << 20, ' ')); }},
      {"a link to a good one",
       [&elsewhere](const std::string& file) {
         fs::rename(file, elsewhere);
         fs::create_symlink(elsewhere, file);
       }},
      {"drawn by another Qt",
       [&](const std::string& file) {
         // The version after the mark changed, the sum made good again.
         std::string b = bytes(file);
         const size_t version = b.find("Qt ") + 3;
         b[version] = b[version] == '9' ? '8' : '9';
         const uint64_t sum = XXH3_64bits(b.data(), b.size() - 8);
         std::memcpy(b.data() + b.size() - 8, &sum, 8);
         write(file, b);
       }},
  };
  for (const auto& [name, spoil] : cases) {
    SCOPED_TRACE(name);
    sheet = sheets::Sheet::make();
    sheet.strokes = page;
    store(sheet);
    Handwriting::updateHandwriting(sheet, folder(), std::make_shared<KeptNamer>());
    waitForReading();
    const std::string keptFile = kept + "/" + sheet.id.to_string() + ".tiles";
    ASSERT_TRUE(fs::is_regular_file(keptFile));
    spoil(keptFile);
    const std::string spoilt = bytes(keptFile);
    const std::string linked = fs::is_symlink(keptFile) ? bytes(elsewhere) : std::string();
    Handwriting::forgetPictures();
    sheet.strokes.push_back(added);
    store(sheet);
    Handwriting::updateHandwriting(sheet, folder(), std::make_shared<KeptNamer>());
    waitForReading();
    EXPECT_EQ(readingsOf(bytes(file("handwriting.json"))),
              readingsOf(readFromNothing(sheet, std::make_shared<LineNamer>())));
    EXPECT_FALSE(fs::is_symlink(keptFile));
    // Compared as whole files: they are megabytes of pixels.
    const std::string now = bytes(keptFile);
    if (std::string_view(name) == "kept as written") {
      EXPECT_TRUE(now == spoilt);
    } else {
      EXPECT_FALSE(now == spoilt);
      EXPECT_TRUE(now.starts_with("Vovadavare tiles 1\n"));
    }
    if (!linked.empty()) {
      EXPECT_TRUE(bytes(elsewhere) == linked);
    }
    fs::remove(elsewhere);
  }
}

class PacedReadingTest : public HandwritingTest {
 protected:
  platform::FakeClock clock;
  std::optional<Handwriting::Readings> readings{std::in_place, clock};

  // Saves the sheet with one more stroke and hands it to the readings.
  Stroke write(double x) {
    Stroke stroke = pen(x, 0);
    sheet.strokes.push_back(stroke);
    sheet.modified += std::chrono::seconds(1);
    store(sheet);
    readings->saved(std::make_shared<const sheets::Sheet>(sheet), nullptr, folder(), reader);
    return stroke;
  }
  bool known(const Stroke& stroke) const {
    return bytes(file("handwriting.json")).find(stroke.key->to_string()) != std::string::npos;
  }
};

TEST_F(PacedReadingTest, SavesInsideTheRestAreReadOnceWhenItIsOver) {
  auto first = write(0);
  EXPECT_TRUE(Handwriting::isReading(sheet.id));
  // Saved again while the first reading runs: held back, not read twice at once.
  auto during = write(200);
  waitUntil([&] { return known(first); });
  settle();
  EXPECT_EQ(seen(), 1u);
  clock.advance(1.5);
  auto last = write(400);
  settle();
  EXPECT_EQ(seen(), 1u);
  EXPECT_TRUE(Handwriting::isReading(sheet.id));  // waiting counts: nothing of the save is lost

  clock.advance(0.6);  // two seconds after the first reading ended
  waitForReading();
  EXPECT_TRUE(known(during));
  EXPECT_TRUE(known(last));
  EXPECT_EQ(seen(), 3u);  // the pieces of the latest sheet, each once
  EXPECT_EQ(clock.pending(), 0u);
}

TEST_F(PacedReadingTest, TheRestIsTenTimesTheLastReading) {
  write(0);
  clock.advance(1);  // the reading takes a second on the clock before its end is taken in
  waitForReading();
  clock.advance(9.5);
  auto held = write(200);
  settle();
  EXPECT_EQ(seen(), 1u);
  clock.advance(0.4);
  settle();
  EXPECT_EQ(seen(), 1u);
  clock.advance(0.2);
  waitForReading();
  EXPECT_TRUE(known(held));
  // A save after the rest reads at once.
  clock.advance(10);
  auto later = write(400);
  EXPECT_TRUE(Handwriting::isReading(sheet.id));
  waitForReading();
  EXPECT_TRUE(known(later));
}

TEST_F(PacedReadingTest, AHeldReadingWhoseSheetIsGoneIsDropped) {
  write(0);
  waitForReading();
  write(200);
  fs::remove(file("sheet.json"));
  fs::remove(file("handwriting.json"));
  clock.advance(3);
  settle();
  EXPECT_FALSE(Handwriting::isReading(sheet.id));
  EXPECT_EQ(seen(), 1u);
  EXPECT_FALSE(fs::exists(file("handwriting.json")));

  // Readings that end while one runs and another is held back leave no timer and nothing waiting;
  // the running one still lands.
  auto running = write(400);
  write(600);
  readings.reset();
  EXPECT_EQ(clock.pending(), 0u);
  waitForReading();
  EXPECT_TRUE(known(running));
  EXPECT_EQ(seen(), 4u);  // its three pieces: the sheet's handwriting.json went with it
}

// A save while a reading runs writes its sheet.md before that reading's words are merged, and the
// reading leaves that newer sheet's sheet.md alone; the held save, with nothing new to read, still
// writes it again with the words, once its sheet is still the one on disk.
TEST_F(PacedReadingTest, AHeldSaveWithNothingToReadPutsTheWordsInItsMarkdown) {
  for (bool stillStored : {true, false}) {
    SCOPED_TRACE(stillStored);
    fs::remove(file("handwriting.json"));
    sheet = sheets::Sheet::make();
    clock.advance(60);
    auto first = write(0);
    sheet.name = "Renamed";
    sheet.modified += std::chrono::seconds(1);
    store(sheet);
    std::ofstream(file("sheet.md"), std::ios::binary) << "as the save wrote it";
    readings->saved(std::make_shared<const sheets::Sheet>(sheet), nullptr, folder(), reader);
    waitUntil([&] { return known(first); });
    settle();
    EXPECT_EQ(bytes(file("sheet.md")), "as the save wrote it");
    if (!stillStored) {
      auto later = sheet;
      later.modified += std::chrono::seconds(5);
      store(later);
    }
    clock.advance(2.5);
    waitForReading();
    settle();
    std::string markdown = bytes(file("sheet.md"));
    if (stillStored) {
      EXPECT_NE(markdown.find("# Renamed"), std::string::npos) << markdown;
      EXPECT_NE(markdown.find("> hello <!-- handwriting "), std::string::npos) << markdown;
    } else {
      EXPECT_EQ(markdown, "as the save wrote it");
    }
    EXPECT_EQ(seen(), stillStored ? 1u : 2u);
  }
}

// Quitting waits out no rest: a save held back behind a reading under way is read once it ends,
// one held for the rest is read at once.
TEST_F(PacedReadingTest, QuittingReadsWhatIsHeldBackWithoutARest) {
  write(0);
  auto behind = write(200);
  readings->readHeldNow();
  waitUntil([&] { return known(behind); });
  EXPECT_EQ(seen(), 2u);
  auto rested = write(400);
  EXPECT_TRUE(Handwriting::isReading(sheet.id));
  readings->readHeldNow();
  waitForReading();
  EXPECT_TRUE(known(rested));
  EXPECT_EQ(seen(), 3u);
  EXPECT_EQ(clock.pending(), 0u);
}

// A save is looked over away from the interface thread, the sheet counted as being read meanwhile;
// one that finds nothing new starts no rest, so a save made while it was looked over is read at once.
TEST_F(PacedReadingTest, ASaveWithNothingNewStartsNoRest) {
  auto first = write(0);
  waitForReading();
  ASSERT_TRUE(known(first));
  clock.advance(3);  // the first reading's rest is over
  readings->saved(std::make_shared<const sheets::Sheet>(sheet), nullptr, folder(), reader);
  EXPECT_TRUE(Handwriting::isReading(sheet.id));
  auto during = write(200);
  waitUntil([&] { return known(during); }, "the save made meanwhile to be read");
  waitForReading();
  EXPECT_EQ(seen(), 2u);
  EXPECT_EQ(clock.pending(), 0u);
}

// A save hands the readings the sheet as the store wrote it, so the reading neither writes the
// sheet as text nor reads it again; what lands on disk is the same either way.
TEST_F(PacedReadingTest, TheSheetAsWrittenGivesTheSameFilesAsItsText) {
  sheet.strokes = {pen(0, 0), pen(30, 0), pen(600, 600)};
  store(sheet);
  auto written = service::sheet_from_json(*sheet.jsonData());
  ASSERT_TRUE(written);
  auto shared = std::make_shared<const core::doc::CoreSheet>(std::move(*written));
  std::vector<std::pair<std::string, std::string>> landed;
  for (auto given : {std::shared_ptr<const core::doc::CoreSheet>(), shared}) {
    fs::remove(file("handwriting.json"));
    fs::remove(file("sheet.md"));
    Handwriting::Readings paced(clock);
    paced.saved(std::make_shared<const sheets::Sheet>(sheet), given, folder(), reader);
    waitForReading();
    landed.emplace_back(bytes(file("handwriting.json")), bytes(file("sheet.md")));
  }
  ASSERT_EQ(landed.size(), 2u);
  EXPECT_NE(landed[0].first.find("hello"), std::string::npos);
  EXPECT_NE(landed[0].second.find("hello"), std::string::npos);
  EXPECT_EQ(landed[1], landed[0]);
}

}  // namespace handwriting_reading_test
}  // namespace canvas

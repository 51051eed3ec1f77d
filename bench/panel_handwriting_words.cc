// How many words Tesseract reads of handwriting: the outlines of a thin rounded font's letters
// traced as pen strokes, 12 to 40 points high, as a page, two columns and notes (670 words a set).
// Each set is read whole, as a sheet of it read from nothing, and as a full sheet's changes read
// it: the sheet's strokes added a few words at a time, the sheet read after each addition. The
// counter is the words of the set found in the words read, each as often as it was written.
//   bench_panel_handwriting_words [--benchmark_filter=Pencil/1]
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFont>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QPainterPath>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "app/canvas/HandwritingReading.h"
#include "app/platform/TextRecognizer.h"
#include "bench/offscreen_app.h"
#include "core/writing/writings.h"

namespace {

using sheets::DrawingTool;
using sheets::Stroke;

constexpr int kWords = 670;

// Words as a person writes them in notes; the same set for every pen.
std::vector<std::string> wordsToWrite() {
  static const char* kVocabulary[] = {
      "the",    "garden",   "river",   "morning", "letter",  "paper",    "window",  "colour", "market",
      "winter", "summer",   "friend",  "music",   "travel",  "simple",   "people",  "little", "almost",
      "before", "between",  "number",  "picture", "kitchen", "answer",   "country", "water",  "family",
      "house",  "school",   "light",   "story",   "money",   "forest",   "animal",  "bridge", "station",
      "doctor", "window",   "history", "evening", "yellow",  "purple",   "orange",  "silver", "planet",
      "ocean",  "mountain", "island",  "village", "city",    "street",   "coffee",  "bread",  "butter",
      "cheese", "apple",    "lemon",   "sugar",   "salt",    "pepper",   "table",   "chair",  "door",
      "floor",  "wall",     "roof",    "garden",  "flower",  "tree",     "leaf",    "branch", "stone",
      "sand",   "cloud",    "rain",    "snow",    "wind",    "storm",    "thunder", "sunday", "monday",
      "friday", "week",     "month",   "year",    "today",   "tomorrow", "plan",    "idea",   "note",
      "draft",  "review",   "meeting", "project", "budget",  "design",   "sketch",  "model",  "board",
      "list",   "task",     "call",    "email",   "write",   "read",     "think",   "learn",  "teach",
      "build",  "make",     "find",    "keep",    "move",    "open",     "close",   "start",  "finish",
      "good",   "great",    "small",   "large",   "quick",   "slow",     "early",   "late",   "new",
      "old",    "young",    "happy",   "quiet",   "bright",  "dark",     "warm",    "cold",   "green"};
  std::mt19937 random(7);
  std::vector<std::string> words;
  for (int i = 0; i < kWords; ++i) words.push_back(kVocabulary[random() % std::size(kVocabulary)]);
  return words;
}

// Where a run of words is written: its box's left edge and width (sheet points), the height of
// its capitals, and whether it goes below the block before it or beside it (a second column).
struct Block {
  double left, width, height;
  int words;
  bool beside = false;
};

// A heading at 40 points, a page at 18, two columns at 12 and 14 below it, and notes at 20 to 32
// to the right, each block 1.5 lines below the one before.
std::vector<Block> layout() {
  return {
      {0, 900, 40, 6},     {0, 900, 18, 250},   {0, 430, 12, 150},   {470, 430, 14, 150, true},
      {1100, 300, 32, 20}, {1100, 260, 24, 30}, {1100, 240, 20, 34}, {1100, 300, 28, 30},
  };
}

// The strokes that write `words` into `block` from `top` down, each word's; each closed outline of
// a letter is one stroke. `top` moves to the block's bottom.
std::vector<std::vector<Stroke>> writeBlock(const Block& block, const std::vector<std::string>& words,
                                            DrawingTool tool, double size, double& top) {
  QFont font(QStringLiteral("Comfortaa"));
  font.setStyleName(QStringLiteral("Light"));
  // The height is the capitals': the font's size is the larger.
  font.setPixelSize(100);
  font.setPixelSize(int(std::lround(100 * block.height / QFontMetricsF(font).capHeight())));
  const double space = block.height * 0.4, pitch = block.height * 1.9;
  double x = block.left, baseline = top - block.height;
  std::vector<std::vector<Stroke>> out;
  for (const std::string& word : words) {
    QPainterPath path;
    path.addText(0, 0, font, QString::fromStdString(word));
    const double width = path.boundingRect().right();
    if (x > block.left && x + width > block.left + block.width) {
      x = block.left;
      baseline -= pitch;
    }
    std::vector<Stroke> strokes;
    for (const QPolygonF& outline : path.toSubpathPolygons()) {
      Stroke s;
      s.tool = tool;
      s.size = size;
      s.color = {0.1, 0.1, 0.3, 1};
      s.key = sheets::Uuid::random();
      for (const QPointF& p : outline) s.points.push_back({x + p.x(), baseline - p.y()});
      if (s.points.size() >= 2) strokes.push_back(std::move(s));
    }
    out.push_back(std::move(strokes));
    x += width + space;
  }
  top = baseline - 1.5 * pitch;
  return out;
}

// Every word's strokes, in writing order.
std::vector<std::vector<Stroke>> writeSet(DrawingTool tool, double size) {
  const std::vector<std::string> words = wordsToWrite();
  std::vector<std::vector<Stroke>> out;
  size_t next = 0;
  double top = 2000, above = 2000, right = 2000;
  for (const Block& block : layout()) {
    std::vector<std::string> these(words.begin() + long(next),
                                   words.begin() + long(next + size_t(block.words)));
    next += size_t(block.words);
    double& from = block.left >= 1100 ? right : top;
    if (block.beside)
      from = above;
    else if (block.left < 1100)
      above = from;
    for (auto& word : writeBlock(block, these, tool, size, from)) out.push_back(std::move(word));
  }
  return out;
}

std::string bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream all;
  all << in.rdbuf();
  return all.str();
}

// The words of the set found in the sheet's handwriting.json, each at most as often as written.
int wordsFound(const std::string& json) {
  std::map<std::string, int> wanted;
  for (const std::string& w : wordsToWrite()) ++wanted[w];
  int found = 0;
  for (const core::Writing& writing : core::writing::parse_known(json)) {
    std::string word;
    auto take = [&] {
      if (auto it = wanted.find(word); it != wanted.end() && it->second > 0) --it->second, ++found;
      word.clear();
    };
    for (char c : writing.words + " ") {
      if (std::isalpha(static_cast<unsigned char>(c)))
        word += char(std::tolower(static_cast<unsigned char>(c)));
      else if (c != '\'' && c != '-')
        take();
    }
  }
  return found;
}

// Reads the sheet into `folder` and waits for the reading to land.
void readSheet(const sheets::Sheet& sheet, const std::string& folder,
               const std::shared_ptr<platform::TextRecognizer>& reader) {
  std::ofstream(folder + "/sheet.json", std::ios::binary) << *sheet.jsonData();
  canvas::Handwriting::updateHandwriting(sheet, folder, reader);
  QElapsedTimer waited;
  waited.start();
  while (canvas::Handwriting::isReading(sheet.id) && waited.elapsed() < 600'000) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(2);
  }
}

// `step`: words added between readings; 0 reads the whole set at once.
void readWords(benchmark::State& state, DrawingTool tool, double size, int step) {
  ensureApp();
  auto reader = std::make_shared<platform::TesseractRecognizer>();
  QFont font(QStringLiteral("Comfortaa"));
  font.setStyleName(QStringLiteral("Light"));
  if (QFontInfo(font).family() != QStringLiteral("Comfortaa")) {
    state.SkipWithError("the Comfortaa font (fonts-comfortaa) is not installed");
    for (auto _ : state) {
    }
    return;
  }
  const auto words = writeSet(tool, size);
  int found = 0;
  for (auto _ : state) {
    QTemporaryDir dir;
    // The bands read are kept in the app's cache: this run's own, not the user's.
    qputenv("XDG_CACHE_HOME", (dir.path() + "/cache").toUtf8());
    const std::string folder = dir.path().toStdString();
    sheets::Sheet sheet = sheets::Sheet::make();
    size_t added = 0;
    while (added < words.size()) {
      const size_t upTo = step == 0 ? words.size() : std::min(words.size(), added + size_t(step));
      for (; added < upTo; ++added)
        for (const Stroke& s : words[added]) sheet.strokes.push_back(s);
      readSheet(sheet, folder, reader);
    }
    found = wordsFound(bytes(folder + "/handwriting.json"));
  }
  state.counters["words read"] = found;
  state.counters["words written"] = double(words.size());
}

}  // namespace

int main(int argc, char** argv) {
  struct Pen {
    const char* name;
    DrawingTool tool;
    double size;
  };
  for (const Pen& pen :
       {Pen{"GelPen/0.6", DrawingTool::gelPen, 0.6}, Pen{"GelPen/1", DrawingTool::gelPen, 1},
        Pen{"Pencil/0.6", DrawingTool::pencil, 0.6}, Pen{"Pencil/1", DrawingTool::pencil, 1}})
    for (int step : {0, 10}) {
      std::string name = std::string(pen.name) + (step == 0 ? "/whole" : "/changes");
      benchmark::RegisterBenchmark(
          name.c_str(), [=](benchmark::State& state) { readWords(state, pen.tool, pen.size, step); })
          ->Iterations(1)
          ->Unit(benchmark::kSecond);
    }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::fflush(nullptr);
  std::_Exit(0);
}

// Cards: a layout cache miss (a short card and one with a 1 MB summary), 100 cards with pictures
// drawn into a 1920 × 1080 picture, a card with a 200 MB title drawn, and the sheet cards listed
// over 1,000 sheets.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "app/cards/SheetCards.h"
#include "app/sheetdrawing/CardArt.h"
#include "app/sheetdrawing/DrawnLayers.h"
#include "app/sheets/SheetPictures.h"
#include "bench/offscreen_app.h"

namespace {

namespace fs = std::filesystem;
using sheets::Card;

Card card(Card::Kind kind, std::string title) {
  Card c{};
  c.kind = kind;
  c.size = Card::Size::card;
  c.title = std::move(title);
  c.site = "example.com";
  c.summary = "A summary of a few lines that wraps in the card's width and stops at its limit.";
  c.detail = "12 pages";
  return c;
}

void LayoutMiss(benchmark::State& state) {
  ensureApp();
  std::string summary;
  if (state.range(0))
    while (summary.size() < (1u << 20)) summary += "words that go on and on across the card ";
  int n = 0;
  for (auto _ : state) {
    Card c = card(Card::Kind::article, "Title " + std::to_string(n++));
    if (!summary.empty()) c.summary = summary;
    benchmark::DoNotOptimize(cards::CardArt::makeLayout(c, std::nullopt));
  }
}
BENCHMARK(LayoutMiss)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// 100 cards of four kinds, each with its own 640 × 400 picture, made once for the run.
const std::vector<Card>& hundredCards() {
  static QTemporaryDir folder;
  static const std::vector<Card> cards = [] {
    sheets::Pictures::setWorkingFolder(folder.path().toStdString());
    QImage picture(640, 400, QImage::Format_RGB32);
    picture.fill(QColor(40, 150, 90));
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    std::vector<Card> made;
    const Card::Kind kinds[] = {Card::Kind::page, Card::Kind::video, Card::Kind::article, Card::Kind::image};
    for (int i = 0; i < 100; ++i) {
      Card c = card(kinds[i % 4], "Card " + std::to_string(i));
      c.picture = core::Uuid::random();
      sheets::Pictures::savePicture(png, *c.picture);
      made.push_back(c);
    }
    return made;
  }();
  return cards;
}

void HundredCards(benchmark::State& state) {
  ensureApp();
  std::vector<Card> cards = hundredCards();
  if (!state.range(0))
    for (auto& c : cards) c.picture.reset();
  QImage frame(1920, 1080, QImage::Format_ARGB32_Premultiplied);
  // Second argument 1: every card drawn afresh into its kept bitmap, as after a change of view.
  const bool cold = state.range(1) != 0;
  for (auto _ : state) {
    if (cold) canvas::dropKeptLayers();
    frame.fill(Qt::white);
    QPainter painter(&frame);
    painter.translate(0, 1080);
    painter.scale(1, -1);
    for (int i = 0; i < 100; ++i)
      cards::CardArt::draw(painter, cards[i], QRectF((i % 10) * 190, (i / 10) * 105, 180, 200));
  }
}
// Qt fills on its thread pool's threads as well: CPU time counts every thread of the process.
BENCHMARK(HundredCards)
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({1, 1})
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// A card whose title is 200 MB, drawn as a frame draws it: the kept bitmap looked up, and drawn
// afresh when the layers are dropped (argument 1).
void HugeTitle(benchmark::State& state) {
  ensureApp();
  static const Card huge = [] {
    std::string title;
    const std::string words = "lorem ipsum dolor sit amet ";
    title.reserve(200'000'000 + words.size());
    while (title.size() < 200'000'000) title += words;
    return card(Card::Kind::page, std::move(title));
  }();
  QImage frame(400, 300, QImage::Format_ARGB32_Premultiplied);
  const bool cold = state.range(0) != 0;
  for (auto _ : state) {
    if (cold) canvas::dropKeptLayers();
    frame.fill(Qt::white);
    QPainter painter(&frame);
    painter.translate(0, 300);
    painter.scale(1, -1);
    cards::CardArt::draw(painter, huge, QRectF(10, 10, 300, 200));
  }
}
BENCHMARK(HugeTitle)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void AllSheets(benchmark::State& state) {
  ensureApp();
  static QTemporaryDir folder;
  fs::path root = folder.path().toStdString();
  for (int i = 0; i < 1000; ++i) {
    fs::path sheet = root / "Sheets" / ("Sheet " + std::to_string(i));
    fs::create_directories(sheet);
    std::ofstream(sheet / "sheet.json")
        << R"({"id":")" << core::Uuid::random().to_string() << R"(","name":"Sheet )" << i
        << R"(","created":"2026-01-01T00:00:00Z","modified":"2026-02-01T00:00:00Z",)"
        << R"("canvasSize":[1200,800],"strokes":[],"images":[]})";
  }
  cards::SheetCards::Workspaces workspaces{{{core::Uuid::random(), "Home", ""}},
                                           [root](const sheets::Workspace&) { return root.string(); }};
  for (auto _ : state) benchmark::DoNotOptimize(cards::SheetCards::all(workspaces));
}
BENCHMARK(AllSheets)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

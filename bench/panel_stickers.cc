// Stickers: preparing a 4,000 × 3,000 photo as a sticker, reloading an unchanged library of 1,000
// stickers, and 500 sticker strokes drawn into a 1920 × 1080 picture.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "app/platform/Fakes.h"
#include "app/sheetdrawing/DrawnLayers.h"
#include "app/sheetdrawing/StickerArt.h"
#include "app/sheetdrawing/StickerLibrary.h"
#include "app/storedsettings/Defaults.h"
#include "bench/offscreen_app.h"

namespace {

namespace fs = std::filesystem;

// Saves through a QBuffer over bytes, so nothing touches the disk. The 85 decides how much a JPEG
// loses; a PNG is lossless at any figure, so the stickers keep their exact colours.
std::string encoded(const QImage& image, const char* format) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, format, 85);
  return bytes.toStdString();
}

// A photo-like picture: a smooth gradient with some detail.
QImage photo(int w, int h) {
  QImage image(w, h, QImage::Format_RGB32);
  QPainter p(&image);
  QLinearGradient g(0, 0, w, h);
  g.setColorAt(0, QColor(30, 90, 160));
  g.setColorAt(1, QColor(230, 180, 90));
  p.fillRect(image.rect(), g);
  // Both multipliers are larger than the 4,000 × 3,000 picture's sides, so the remainders scatter
  // the squares, yet alike in every run: i = 1 lands at 7919 % 4000 = 3919 across and 104729 %
  // 3000 = 2729 down.
  for (int i = 0; i < 200; ++i)
    p.fillRect((i * 7919) % w, (i * 104729) % h, 40, 40, QColor::fromHsv(i % 360, 200, 200));
  return image;
}

void Prepare(benchmark::State& state) {
  ensureApp();
  std::string jpeg = encoded(photo(4000, 3000), "JPG");
  for (auto _ : state) benchmark::DoNotOptimize(canvas::StickerArt::prepare(jpeg));
}
BENCHMARK(Prepare)->Unit(benchmark::kMillisecond);

// Members are destroyed from the last up: the library goes before the trash and defaults it was
// given, and the folder is removed last. Keep that order.
struct Library {
  QTemporaryDir dir;
  std::unique_ptr<shell::Defaults> defaults;
  platform::FakeTrash trash;
  std::unique_ptr<canvas::StickerLibrary> library;

  explicit Library(int count) {
    defaults = std::make_unique<shell::Defaults>(dir.path().toStdString() + "/defaults.json");
    fs::path stickers = fs::path(dir.path().toStdString()) / "Stickers";
    for (int i = 0; i < count; ++i) {
      fs::path group = stickers / ("Group " + std::to_string(i / 100));
      fs::create_directories(group);
      QImage image(64, 64, QImage::Format_ARGB32);
      // Hue repeats after 360 and saturation after 100, the pair only after 1,800, so no two of
      // 1,000 stickers share both.
      image.fill(QColor::fromHsv(i % 360, 150 + i % 100, 200, 255));
      std::ofstream(group / (std::to_string(i) + ".png"), std::ios::binary) << encoded(image, "PNG");
    }
    canvas::StickerPlaces places;
    // The local path is copied into the function, which may be called after the constructor
    // returns. The root is found through this, so a Library must stay where it was made.
    places.stickers = [stickers] { return stickers.string(); };
    places.sharedRoot = [this] { return dir.path().toStdString(); };
    library = std::make_unique<canvas::StickerLibrary>(*defaults, trash, std::move(places));
    // The first load is done here, outside the timed loops.
    library->reload();
  }
};

void UnchangedReload(benchmark::State& state) {
  ensureApp();
  Library l(1000);
  for (auto _ : state) l.library->reload();
  state.counters["reads"] = l.library->fileReads();
}
BENCHMARK(UnchangedReload)->Unit(benchmark::kMillisecond);

void StickerStrokes(benchmark::State& state) {
  ensureApp();
  Library l(10);
  std::vector<sheets::Stroke> strokes;
  for (int i = 0; i < 500; ++i) {
    sheets::Stroke s;
    s.tool = shell::DrawingTool::sticker;
    const auto& group = l.library->groups().at(0).stickers;
    s.sticker = group[static_cast<size_t>(i) % group.size()];
    s.points = {{double((i * 37) % 1920), double((i * 53) % 1080)}};
    // Ten stickers, four sizes and seven angles come round together only after 140 strokes, so the
    // 500 strokes hold 140 different combinations.
    s.size = 0.5 + (i % 4) * 0.25;
    s.angle = (i % 7) * 0.2;
    strokes.push_back(std::move(s));
  }
  QImage image(1920, 1080, QImage::Format_ARGB32_Premultiplied);
  // Arg 1: every sticker turned and scaled afresh, as in the first frame after a change of view.
  const bool cold = state.range(0) != 0;
  for (auto _ : state) {
    if (cold) canvas::dropKeptLayers();
    image.fill(Qt::white);
    QPainter p(&image);
    // Turns the y axis upwards for the strokes: y = 980 is painted 1080 - 980 = 100 below the top
    // edge.
    p.translate(0, 1080);
    p.scale(1, -1);
    for (const auto& s : strokes) canvas::StickerArt::draw(p, s, true, 1, *l.library);
  }
}
// Qt fills on its thread pool's threads as well: CPU time counts every thread of the process.
BENCHMARK(StickerStrokes)
    ->Arg(0)
    ->Arg(1)
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

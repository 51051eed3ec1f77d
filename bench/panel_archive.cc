// The archive over 2,000 entries: re-reading the folder, and painting the drawer scrolled into
// the middle of them (only the tiles in sight are built), and asking a huge picture's thumbnail,
// which must answer at once while a worker makes it.
#include <benchmark/benchmark.h>

#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <QTemporaryDir>
#include <filesystem>
#include <fstream>

#include "app/archive/Archive.h"
#include "app/archive/ArchiveDrawer.h"
#include "app/platform/Fakes.h"
#include "bench/offscreen_app.h"

namespace {

namespace fs = std::filesystem;

constexpr int kEntries = 2000;

struct Folder {
  Folder() {
    for (int i = 0; i < kEntries; ++i)
      std::ofstream(fs::path(path) / ("entry " + std::to_string(i) + ".txt")) << i;
  }
  QTemporaryDir dir;
  std::string path = dir.path().toStdString();
};

Folder& folder() {
  static Folder shared;
  return shared;
}

void BM_Reload(benchmark::State& state) {
  ensureApp();
  platform::FakeTrash trash;
  std::string path = folder().path;
  archive::Archive archive([path] { return path; }, trash);
  for (auto _ : state) {
    archive.reload();
    benchmark::DoNotOptimize(archive.items().data());
  }
}
BENCHMARK(BM_Reload)->Unit(benchmark::kMillisecond);

void BM_PaintDrawer(benchmark::State& state) {
  ensureApp();
  platform::FakeTrash trash;
  std::string path = folder().path;
  archive::Archive archive([path] { return path; }, trash);
  archive.reload();
  QImage picture(168, 120, QImage::Format_ARGB32_Premultiplied);
  picture.fill(Qt::gray);
  archive::DrawerLook look{
      archive.items(), [&](const archive::Item&) { return picture; }, std::nullopt, std::nullopt, false,
      false,           archive::drawer::maxScroll(kEntries) / 2};
  QImage canvas(680, 880, QImage::Format_ARGB32_Premultiplied);
  canvas.setDevicePixelRatio(2);
  for (auto _ : state) {
    canvas.fill(Qt::transparent);
    QPainter p(&canvas);
    archive::drawDrawer(p, look);
  }
}
BENCHMARK(BM_PaintDrawer)->Unit(benchmark::kMillisecond);

void BM_HugePictureThumbnailAsked(benchmark::State& state) {
  ensureApp();
  QTemporaryDir dir;
  std::string path = dir.path().toStdString();
  {
    QImage huge(12000, 8400, QImage::Format_RGB32);  // about 100 megapixels
    huge.fill(Qt::darkGreen);
    QImageWriter writer(QString::fromStdString(path + "/huge.jpg"));
    writer.setQuality(60);
    writer.write(huge);
  }
  platform::FakeTrash trash;
  for (auto _ : state) {
    archive::Archive archive([path] { return path; }, trash);
    archive.reload();
    // The main thread only asks; the picture is made aside.
    benchmark::DoNotOptimize(archive.thumbnail({"huge.jpg"}));
    state.PauseTiming();
    archive.waitForThumbnails();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_HugePictureThumbnailAsked)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();

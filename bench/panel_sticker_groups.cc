// The settings' Stickers page with 50 groups of 100 stickers: its first frame, from making the
// page to painting what the window shows of it, with the library loaded but no picture decoded.
#include <benchmark/benchmark.h>

#include <QImage>
#include <QPainter>
#include <QScrollArea>
#include <QTemporaryDir>
#include <filesystem>
#include <fstream>

#include "app/platform/Fakes.h"
#include "app/settings/pages/StickersSection.h"
#include "app/sheetdrawing/StickerLibrary.h"
#include "app/shell/ZazezController.h"
#include "app/storedsettings/Defaults.h"
#include "bench/offscreen_app.h"

namespace {

namespace fs = std::filesystem;

// Writes 5,000 small pictures into group folders, then times making the groups view and painting
// it inside a scroll area. Each pass loads a new library from those files with the timer paused,
// so nothing an earlier library held in memory carries over. The pictures stay for the whole
// process, while the settings and the controller belong to one call of the benchmark.
constexpr int kGroups = 50, kStickers = 100;

struct Stickers {
  Stickers() {
    for (int g = 0; g < kGroups; ++g) {
      fs::path group = fs::path(path) / ("Group " + std::to_string(g));
      fs::create_directories(group);
      for (int s = 0; s < kStickers; ++s) {
        QImage picture(96, 96, QImage::Format_ARGB32);
        picture.fill(QColor::fromHsv((g * kStickers + s) % 360, 200, 200));
        // The hue repeats after 360 stickers: number 60 of group 3 is filled like number 0 of
        // group 0. This pixel tells them apart, with the group in red and the sticker in green.
        // Stickers 1 and 97 share a column but differ in green.
        picture.setPixel(s % 96, g % 96, qRgba(g, s, 7, 255));  // every sticker its own bytes
        picture.save(QString::fromStdString((group / ("s" + std::to_string(s) + ".png")).string()));
      }
    }
  }
  // Must stay above `path`, which is initialised from it; both are ready before the constructor's
  // body writes the files.
  QTemporaryDir dir;
  std::string path = dir.path().toStdString();
};

void BM_FirstFrame(benchmark::State& state) {
  ensureApp();
  // Static, so the files are written once even if the benchmark function is called again.
  static Stickers stickers;
  QTemporaryDir home;
  std::string root = home.path().toStdString();
  shell::Defaults defaults(root + "/defaults.json");
  platform::FakeClock clock;
  platform::FakeKeys keys;
  platform::FakeHotKeys hotKeys;
  platform::FakeWindows windows;
  platform::FakeTrash trash;
  shell::ZazezController zazez(
      shell::Desktop{defaults, clock, keys, hotKeys, windows, trash, root + "/Zazez"});
  const auto needs = zazez.settingsNeeds();
  QImage frame(618, 580, QImage::Format_ARGB32_Premultiplied);
  for (auto _ : state) {
    state.PauseTiming();
    canvas::StickerPlaces places;
    places.stickers = [] { return stickers.path; };
    places.sharedRoot = [root] { return root; };
    canvas::StickerLibrary library(defaults, trash, std::move(places));
    library.reload();
    state.ResumeTiming();

    QScrollArea page;
    page.resize(618, 580);
    // The scroll area takes ownership in setWidget. It is declared after the library, so the page
    // and this view go first at the end of the pass, while the library they use still exists. That
    // teardown is timed too.
    auto* view = new settings::pages::StickerGroupsView(needs, library);
    view->setFixedWidth(546);
    page.setWidget(view);
    page.show();
    frame.fill(Qt::white);
    page.render(&frame);
    benchmark::DoNotOptimize(frame.constBits());
  }
  state.counters["stickers"] = kGroups * kStickers;
}
BENCHMARK(BM_FirstFrame)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();

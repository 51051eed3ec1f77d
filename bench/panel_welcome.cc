// The quest tour's look at the panel over a sheet of 5,000 strokes, and the settings window's first
// show: the window and its view made, laid out and drawn once.
#include <benchmark/benchmark.h>

#include <QImage>
#include <QTemporaryDir>

#include "app/platform/Fakes.h"
#include "app/settings/SettingsWindow.h"
#include "app/sheets/Sheet.h"
#include "app/shell/ZazezController.h"
#include "app/storedsettings/Defaults.h"
#include "app/welcome/QuestTour.h"
#include "bench/offscreen_app.h"

namespace {

void QuestTourCheck(benchmark::State& state) {
  QTemporaryDir dir;
  shell::Defaults defaults(dir.path().toStdString() + "/defaults.json");
  platform::FakeClock clock;
  std::vector<sheets::Stroke> strokes(5000);
  for (size_t i = 0; i < strokes.size(); ++i) {
    // Every seventh stroke is an eraser's, 715 of the 5,000, and every fiftieth carries a note,
    // 100 in all. The two meet at multiples of 350, so 15 of the notes sit on eraser strokes.
    strokes[i].tool = i % 7 ? shell::DrawingTool::pencil : shell::DrawingTool::eraser;
    strokes[i].points = {{double(i), 0}, {double(i), 10}};
    if (i % 50 == 0) strokes[i].note = sheets::StickyNote{};
  }
  welcome::QuestHost host;
  host.isOpen = [] { return true; };
  host.toolHeld = [] { return true; };
  host.typing = [] { return false; };
  // Counts afresh at each call and keeps nothing, so a check that asks for the counts pays for
  // them again. The strokes are captured by reference and must outlive the tour.
  host.counts = [&] { return welcome::countStrokes(strokes, 3, 0); };
  welcome::QuestTour tour(host, clock, defaults, welcome::Quest::draw);
  for (auto _ : state) tour.check();
}
BENCHMARK(QuestTourCheck)->Unit(benchmark::kMicrosecond);

void SettingsFirstShow(benchmark::State& state) {
  ensureApp();
  QTemporaryDir dir;
  shell::Defaults defaults(dir.path().toStdString() + "/defaults.json");
  platform::FakeClock clock;
  platform::FakeKeys keys;
  platform::FakeHotKeys hotKeys;
  platform::FakeWindows windows;
  platform::FakeTrash trash;
  shell::ZazezController zazez(
      shell::Desktop{defaults, clock, keys, hotKeys, windows, trash, dir.path().toStdString() + "/Zazez"});
  QImage image(820, 580, QImage::Format_ARGB32_Premultiplied);
  // The window is made anew in each pass because only its first drawing includes the first layout.
  // Its destruction at the end of the pass is timed too; the controller is made once, outside.
  for (auto _ : state) {
    settings::SettingsWindow window(zazez.settingsNeeds());
    window.view().render(&image);
    benchmark::DoNotOptimize(image.bits());
  }
}
BENCHMARK(SettingsFirstShow)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

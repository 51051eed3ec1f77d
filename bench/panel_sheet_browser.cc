// The sheet browser over 2,000 saved sheets with previews on disk, offscreen: the first frame of
// the panel, which must decode no preview, and the time until the visible previews arrive.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <chrono>
#include <cstdlib>

#include "app/platform/Fakes.h"
#include "app/shell/SheetsBrowser.h"
#include "app/shell/ZazezController.h"
#include "app/storedsettings/Defaults.h"

namespace {

// Saves 2,000 preview files, gives their summaries to a controller built on fake platform
// services, then makes and paints a new browser panel on each pass. The reported time ends at the
// first painted frame; the wait for the previews goes into a counter instead. The counters show
// the last pass, as each pass overwrites them.
void FirstFrame(benchmark::State& state) {
  // Set before the QApplication is made, which picks its platform plugin then.
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  // QApplication keeps references to argc and argv, so they are static like the application
  // itself.
  static int argc = 1;
  static char name[] = "bench";
  static char* argv[] = {name, nullptr};
  static QApplication app(argc, argv);
  QTemporaryDir dir;
  // 2,000 previews as the store writes them: 360 points wide at two pixels a point.
  QImage preview(720, 480, QImage::Format_ARGB32);
  preview.fill(QColor(250, 246, 236));
  {
    // The inner block ends the painter before the image is saved.
    QPainter p(&preview);
    p.setPen(QPen(Qt::darkBlue, 6));
    p.drawLine(40, 40, 680, 440);
  }
  std::vector<sheets::SheetSummary> summaries;
  auto now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
  for (int i = 0; i < 2000; ++i) {
    std::string path = dir.path().toStdString() + "/preview-" + std::to_string(i) + ".png";
    preview.save(QString::fromStdString(path));
    summaries.push_back(
        {core::Uuid::random(), now - std::chrono::minutes(i), now, path, "Sheet " + std::to_string(i)});
  }
  shell::Defaults defaults(dir.path().toStdString() + "/defaults.json");
  platform::FakeClock clock;
  platform::FakeKeys keys;
  platform::FakeHotKeys hotKeys;
  platform::FakeWindows windows;
  platform::FakeTrash trash;
  shell::ZazezController zazez(
      shell::Desktop{defaults, clock, keys, hotKeys, windows, trash, dir.path().toStdString() + "/Zazez"});
  zazez.sheets().setList(summaries);
  double firstMs = 0, arrivedMs = 0, decodedBefore = 0;
  for (auto _ : state) {
    // Declared before the browser, its child, so the browser is destroyed first and the panel does
    // not delete it again.
    QWidget panel;
    panel.resize(320, 430);
    QElapsedTimer timer;
    timer.start();
    shell::SheetsBrowser browser(zazez, &panel);
    panel.show();
    // The event loop has not turned yet, so the list is laid out here rather than at its next
    // turn.
    browser.list()->doItemsLayout();
    QImage frame(320, 430, QImage::Format_ARGB32_Premultiplied);
    frame.fill(Qt::transparent);
    browser.render(&frame);
    firstMs = double(timer.nsecsElapsed()) / 1e6;
    // Read before the event loop runs, so it counts what was decoded while making and painting the
    // frame.
    decodedBefore = browser.previews().decoded;
    while (browser.previews().pending() > 0) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    // The timer was never restarted: this figure includes the first frame.
    arrivedMs = double(timer.nsecsElapsed()) / 1e6;
    state.SetIterationTime(firstMs / 1e3);
  }
  state.counters["first_frame_ms"] = firstMs;
  state.counters["decoded_before_first_frame"] = decodedBefore;
  state.counters["visible_previews_ms"] = arrivedMs;
}
BENCHMARK(FirstFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();

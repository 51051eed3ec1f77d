// Ink lines drawn by hand onto the open sheet through the whole app: the controller with its
// canvas, the commits into the sheet's document, the autosave with its preview.png, sheet.md and
// handwriting reading, all on a fake clock that moves as a drawing hand does (a pointer move every
// 8 ms, a line of 40 moves, a quarter second between lines, and every 20 lines a pause long enough
// for the autosave, or none). 500 lines onto an empty sheet and onto one of 5,000 things; the CPU time of
// every thread of the process, the saves' and background readings' share included, per line.
// The cases named with a third figure 0 read handwriting with a fake recognizer, to show a line's
// cost without Tesseract's. Goal, reading with Tesseract: under 4 ms a line on the full sheet, and
// within 1.5 times the empty sheet's cost.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>
#include <QThreadPool>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <memory>
#include <random>
#include <string>
#include <utility>

#include "app/canvas/CanvasView.h"
#include "app/canvas/HandwritingReading.h"
#include "app/look/LookState.h"
#include "app/platform/Fakes.h"
#include "app/platform/HeapTuning.h"
#include "app/platform/TextRecognizer.h"
#include "app/shell/ZazezController.h"
#include "app/storedsettings/Defaults.h"
#include "bench/offscreen_app.h"

namespace {

using sheets::DrawingTool;

double cpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// A sheet as a long session leaves it: mostly ink lines of every pen, some with pressure, a few
// notes and typed words.
sheets::Sheet fullSheet(int things) {
  std::mt19937 random(5);
  auto uniform = [&random](double low, double high) {
    return std::uniform_real_distribution<>(low, high)(random);
  };
  sheets::Sheet s = sheets::Sheet::make();
  const DrawingTool inks[] = {DrawingTool::pencil, DrawingTool::gelPen, DrawingTool::highlighter};
  for (int i = 0; i < things; ++i) {
    sheets::Stroke stroke;
    stroke.key = sheets::Uuid::random();
    stroke.z = i;
    stroke.color = {(i % 12) / 15.0, 0.3, 0.8 - (i % 7) / 10.0, 1};
    double x = uniform(0, 1400), y = uniform(0, 860);
    if (i % 250 == 0) {
      stroke.tool = DrawingTool::gelPen;
      stroke.points = {{x, y}};
      stroke.text = "Typed words " + std::to_string(i);
    } else if (i % 250 == 1) {
      stroke.points = {{x, y}};
      stroke.text = "A note with a few words on it";
      stroke.note = sheets::StickyNote{{1, 0.9, 0.55, 1}, {200, 190}, std::nullopt};
    } else {
      stroke.tool = inks[i % 3];
      stroke.size = uniform(0.5, 2);
      int n = 8 + static_cast<int>(random() % 40);
      double angle = uniform(0, 6.28);
      for (int p = 0; p < n; ++p) {
        angle += uniform(-0.4, 0.4);
        x += 4 * std::cos(angle);
        y += 4 * std::sin(angle);
        stroke.points.push_back({x, y});
      }
      if (i % 4 == 0) stroke.pressures = std::vector<double>(size_t(n), 0.8);
    }
    s.strokes.push_back(std::move(stroke));
  }
  return s;
}

// Reads no words, keeping nothing: the fake of the platform keeps every picture it is shown.
struct NoReading : platform::TextRecognizer {
  std::optional<std::vector<platform::TextLine>> lines(const QImage&) override {
    return std::vector<platform::TextLine>{};
  }
};

// Lets queued work of the main thread run, as the event loop would between pointer events.
void settleEvents() { QCoreApplication::processEvents(QEventLoop::AllEvents); }

// Waits for background work (handwriting reading, pictures) to finish so its CPU time counts.
// The clock moves on meanwhile, so work put off until the hand rests starts too; quiet means
// nothing under way through a few seconds of such rest. A reading that waits its turn on the
// clock is waited for a second at a time without sleeping: polled every few milliseconds, the
// wait cost as much CPU as a tenth of the lines' reading.
void drainBackground(platform::FakeClock& clock, const sheets::Uuid& sheet) {
  int quiet = 0;
  // A reading of a big piece can take seconds of its own; two minutes means something hangs.
  QElapsedTimer waited;
  waited.start();
  while (quiet < 5 && waited.elapsed() < 120'000) {
    settleEvents();
    bool working =
        canvas::Handwriting::anyUnderWay() || QThreadPool::globalInstance()->activeThreadCount() > 0;
    bool waiting = canvas::Handwriting::isReading(sheet);
    quiet = working || waiting ? 0 : quiet + 1;
    clock.advance(working ? 0.1 : 1);
    if (working) QThread::msleep(2);
  }
}

struct App {
  QTemporaryDir dir;
  std::unique_ptr<shell::Defaults> defaults;
  platform::FakeClock clock;
  platform::FakeKeys keys;
  platform::FakeHotKeys hotKeys;
  platform::FakeWindows windows;
  platform::FakeTrash trash;
  std::unique_ptr<shell::ZazezController> zazez;
  int saves = 0;

  // `realReading`: Tesseract reads the handwriting, as in the app; otherwise a fake that reads nothing.
  App(int things, bool realReading) {
    ensureApp();
    // The app's cache (the bands of handwriting read) is this run's own, not the user's.
    qputenv("XDG_CACHE_HOME", (dir.path() + "/cache").toUtf8());
    defaults = std::make_unique<shell::Defaults>(dir.path().toStdString() + "/defaults.json");
    zazez = std::make_unique<shell::ZazezController>(
        shell::Desktop{*defaults, clock, keys, hotKeys, windows, trash, dir.path().toStdString() + "/Zazez"});
    zazez->state().setFrames({0, 0, 1440, 875}, {0, 0, 1440, 900});
    zazez->standIns().buttonsDown = [] { return false; };
    zazez->start();
    zazez->slide(1);
    clock.advance(2);
    // The keychain swung as the panel slid out, on a timer of its own; it has long come to rest
    // when a person draws, and its swing is no line's cost.
    auto& chain = zazez->look().keychain;
    for (int i = 0; i < 100000 && chain.running(); ++i) chain.step();
    auto& model = zazez->canvas().model;
    if (things > 0) {
      // The sheet's handwriting was read in earlier sessions, by a reader as the app's: its
      // handwriting.json is there, and the bands read and their strokes' pictures are in the app's
      // cache. With Tesseract nothing else of those sessions is: the pictures they held are let go,
      // and the reader below is another.
      if (realReading)
        model.setRecognizer(std::make_shared<platform::TesseractRecognizer>(std::string(), "eng"));
      else
        model.setRecognizer(std::make_shared<NoReading>());
      zazez->loadSheet(fullSheet(things), false);
      model.setDirty(true);
      zazez->saveSheet();
      drainBackground(clock, zazez->sheets().current().id);
      // With Tesseract the lines are drawn as after a restart. The fake reader's cases go on from
      // the reading, as they always have, so that their figures stay comparable with earlier ones.
      if (realReading) {
        canvas::Handwriting::forgetPictures();
        // Those sessions ended long ago: no rest between readings is left of them.
        clock.advance(3600);
        settleEvents();
      }
    }
    zazez->services().startReading();
    if (!realReading) model.setRecognizer(std::make_shared<NoReading>());
    model.placeTool(DrawingTool::pencil);
    model.setHasKeyboard(true);
    // The window has been shown whole before the first line.
    settleEvents();
  }

  // One line of 40 pointer moves somewhere on the sheet. Not started on a note's top or an area's
  // name, where a press carries the note or area away and hands over the tweezers.
  void drawLine(std::mt19937& random) {
    auto& model = zazez->canvas().model;
    std::uniform_real_distribution<> across(50, 1300), down(50, 800), turn(-0.3, 0.3);
    QPointF at(across(random), down(random));
    while (model.noteTopAt(model.sheetPoint(at)) || model.areaNameAt(model.sheetPoint(at)))
      at = QPointF(across(random), down(random));
    double angle = turn(random) * 10;
    model.mouseDown({at, false, false, false, 1, clock.now()});
    settleEvents();
    for (int k = 0; k < 40; ++k) {
      clock.advance(0.008);
      angle += turn(random);
      at += QPointF(3 * std::cos(angle), 3 * std::sin(angle));
      model.mouseDragged({at, false, false, false, 1, clock.now()});
      settleEvents();
    }
    model.mouseUp({at, false, false, false, 1, clock.now()});
    settleEvents();
  }
};

// `pauseEvery`: lines between pauses that let the autosave run; 0 draws all 500 without one, so
// only the last save falls in.
void drawLines(benchmark::State& state, int things, int pauseEvery, bool realReading) {
  const int lines = 500;
  double perLine = 0;
  int saves = 0;
  for (auto _ : state) {
    App app(things, realReading);
    QObject::connect(&app.zazez->store(), &sheets::SheetStore::sheetSaved, [&saves] { ++saves; });
    std::mt19937 random(3);
    double start = cpuSeconds();
    for (int i = 0; i < lines; ++i) {
      app.drawLine(random);
      if (app.zazez->canvas().model.pen().tool != DrawingTool::pencil) {
        state.SkipWithError("a line did not end with the pencil in hand");
        break;
      }
      app.clock.advance(0.25);
      settleEvents();
      if (pauseEvery > 0 && i % pauseEvery == pauseEvery - 1) {
        app.clock.advance(2.5);
        settleEvents();
      }
    }
    app.clock.advance(2.5);
    drainBackground(app.clock, app.zazez->sheets().current().id);
    perLine = (cpuSeconds() - start) / lines;
    state.SetIterationTime(perLine * lines);
  }
  state.counters["ms CPU a line"] = perLine * 1000;
  state.counters["saves"] = saves;
}
}  // namespace

int main(int argc, char** argv) {
  // The heap as the app sets it up.
  platform::tuneHeap();
  // DrawLines/things/pauseEvery reads with Tesseract; a third figure 0 reads with the fake.
  for (bool realReading : {true, false})
    for (auto [sheetThings, pause] : {std::pair{0, 20}, {5000, 20}, {0, 0}, {5000, 0}}) {
      int things = sheetThings, pauseEvery = pause;
      std::string name = "DrawLines/" + std::to_string(things) + "/" + std::to_string(pauseEvery);
      if (!realReading) name += "/0";
      benchmark::RegisterBenchmark(
          name.c_str(), [=](benchmark::State& state) { drawLines(state, things, pauseEvery, realReading); })
          ->Iterations(1)
          ->UseManualTime()
          ->Unit(benchmark::kMillisecond);
    }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // Qt's own teardown at exit crashes after a window was shown; the figures are out by now.
  std::fflush(nullptr);
  std::_Exit(0);
}

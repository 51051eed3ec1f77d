// One step of the slide from shut to open, offscreen: the panel re-framed and its body repainted.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <cstdlib>

#include "app/look/PanelViews.h"
#include "app/panels/Panels.h"
#include "app/platform/Fakes.h"
#include "app/shell/ZazezController.h"
#include "app/storedsettings/Defaults.h"

namespace {

void SlideStep(benchmark::State& state) {
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  static int argc = 1;
  static char name[] = "bench";
  static char* argv[] = {name, nullptr};
  static QApplication app(argc, argv);
  QTemporaryDir dir;
  shell::Defaults defaults(dir.path().toStdString() + "/defaults.json");
  platform::FakeClock clock;
  platform::FakeKeys keys;
  platform::FakeHotKeys hotKeys;
  platform::FakeWindows windows;
  platform::FakeTrash trash;
  shell::ZazezController zazez(
      shell::Desktop{defaults, clock, keys, hotKeys, windows, trash, dir.path().toStdString() + "/Zazez"});
  zazez.start();
  QImage body(100, 258, QImage::Format_ARGB32_Premultiplied);
  double openness = 0;
  for (auto _ : state) {
    openness = openness >= 1 ? 0 : shell::slideStep(openness, 1);
    zazez.slider().showAt(openness);  // the step alone: opening and closing steps are not what is timed
    zazez.panels()->setFrame(shell::Panel::zazez, zazez.zazezFrame());
    zazez.placeEdgePieces();
    body.fill(Qt::transparent);
    QPainter painter(&body);
    look::paintZazezBody(zazez.look(), painter, 12);
  }
}
BENCHMARK(SlideStep)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();

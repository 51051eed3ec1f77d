// A new maths picture once the maths page has loaded: the TeX made MathML by the core, typeset by
// MathJax in the off-screen page, and its SVG drawn into a transparent picture.
#include <benchmark/benchmark.h>

#include <QEventLoop>
#include <QTimer>
#include <QWebEnginePage>

#include "app/cards/MathsPictures.h"
#include "app/viewers/ViewerWidgets.h"
#include "bench/offscreen_app.h"

namespace {

// Asks for the picture and runs the event loop until it is made; false when the job's limit
// passed first.
bool made(cards::MathsPictures& maths, const QString& tex) {
  if (maths.picture(tex, false, Qt::black, 20)) return true;
  QEventLoop loop;
  maths.onDrawn = [&] { loop.quit(); };
  QTimer::singleShot(maths.jobLimit, &loop, &QEventLoop::quit);
  loop.exec();
  maths.onDrawn = nullptr;
  return maths.picture(tex, false, Qt::black, 20).has_value();
}

void NewPictureAfterTheFirst(benchmark::State& state) {
  static bool prepared = [] {
    cards::prepareWebViews();  // before the application object
    ensureApp();
    return true;
  }();
  (void)prepared;
  cards::MathsPictures maths;
  if (!made(maths, QStringLiteral("x"))) return state.SkipWithError("the first picture was not made");
  int n = 0;
  for (auto _ : state) {
    ++n;
    if (!made(maths, QStringLiteral("\\frac{x^{%1}}{y_{%1}} + \\sqrt{%1}").arg(n)))
      return state.SkipWithError("a picture was not made");
  }
}
BENCHMARK(NewPictureAfterTheFirst)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(40);

}  // namespace

BENCHMARK_MAIN();

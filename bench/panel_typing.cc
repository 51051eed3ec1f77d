// One keystroke in typed words of 5,000 characters: the edit, the new layout and the caret's
// place, as the canvas does them for each key (should stay under 2 ms).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <cstdlib>

#include "app/canvas/CanvasModel.h"
#include "app/platform/Fakes.h"
#include "app/sheetdrawing/HandwritingLayout.h"
#include "bench/offscreen_app.h"

namespace {

void KeystrokeInLongWords(benchmark::State& state) {
  ensureApp();
  platform::FakeClock clock;
  canvas::CanvasModel model(clock);
  std::string text;
  while (text.size() < 5000) text += "the quick brown fox jumps over the lazy dog ";
  text.resize(5000);
  sheets::Stroke words;
  words.tool = sheets::DrawingTool::pencil;
  words.text = text;
  words.fontSize = 28;
  words.wrap = 600;
  words.points = {{0, 0}};
  model.setStrokes({words});
  model.setTyping(canvas::Typing::inText(0, 2500, 2500));
  canvas::KeyPress press;
  press.key = 'A';
  press.text = "a";
  canvas::KeyPress back;
  back.key = Qt::Key_Backspace;
  bool typing = true;
  for (auto _ : state) {
    model.typingKey(typing ? press : back);
    typing = !typing;
    benchmark::DoNotOptimize(canvas::Ink::layout(model.strokes()[0]));
    benchmark::DoNotOptimize(model.caretRect());
  }
}
BENCHMARK(KeystrokeInLongWords)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();

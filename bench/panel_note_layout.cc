// Sticky notes of long text laid out and drawn as the canvas does: the layout of prose in
// paragraphs and in one, each without markup and with some, and of one long word, of 4 KB to 1 MB;
// half a million short lines, with the resident memory their layout holds; a frame showing the top
// of a long note, upright and turned; a long note moved; and one keystroke in a note of 16 KB (the edit, the
// layout, the caret and the frame that shows it); the sheet's picture of one long note. Goals: a 1 MB note
// laid out in under 1 s, a 64 KB one in under 50 ms, and half a million short lines in under 400 MB.
#include <benchmark/benchmark.h>

#include <unistd.h>
#include <QImage>
#include <QPainter>
#include <QTransform>
#include <cmath>
#include <cstdio>
#include <string>

#include "app/canvas/CanvasModel.h"
#include "app/platform/Fakes.h"
#include "app/sheetdrawing/HandwritingLayout.h"
#include "app/sheetdrawing/NoteDrawing.h"
#include "app/sheetdrawing/SheetPreview.h"
#include "app/sheetdrawing/StrokeGeometry.h"
#include "bench/offscreen_app.h"

namespace {

const char* const kProse =
    "Far out in the uncharted backwaters of the unfashionable end of the western spiral arm of the "
    "galaxy lies a small unregarded yellow sun. Orbiting this at a distance of roughly ninety-two "
    "million miles is an utterly insignificant little blue green planet whose ape-descended life "
    "forms are so amazingly primitive that they still think digital watches are a pretty neat idea.\n";

const char* const kMarked =
    "## A heading over the next lines\nSome **bold words** and _slanted ones_ in a sentence that goes "
    "on past the note's width, with `a little code` and a [link](https://example.org) too.\n"
    "- a bullet that wraps onto a second line under its own text\n- [ ] a task still to do\n";

std::string repeated(const char* piece, size_t bytes) {
  std::string text;
  while (text.size() < bytes) text += piece;
  text.resize(bytes);
  return text;
}

sheets::Stroke note(std::string text) {
  sheets::Stroke s;
  s.points = {{0, 0}};
  s.text = std::move(text);
  s.note = sheets::StickyNote{{1, 0.9, 0.5, 1}, {200, 190}, std::nullopt};
  return s;
}

double residentMegabytes() {
  long pages = 0, resident = 0;
  if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(statm);
  }
  return double(resident) * double(sysconf(_SC_PAGESIZE)) / (1 << 20);
}

// The layout of a note of `state.range(0)` bytes of `piece`, laid out afresh each time.
void layOut(benchmark::State& state, const char* piece) {
  ensureApp();
  const sheets::Stroke s = note(repeated(piece, size_t(state.range(0))));
  for (auto _ : state) {
    canvas::Ink::forgetLayouts();
    benchmark::DoNotOptimize(canvas::Ink::layout(s));
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}

void NoteProse(benchmark::State& state) { layOut(state, kProse); }
BENCHMARK(NoteProse)->Arg(4 << 10)->Arg(64 << 10)->Arg(1 << 20)->Unit(benchmark::kMillisecond);

void NoteMarked(benchmark::State& state) { layOut(state, kMarked); }
BENCHMARK(NoteMarked)->Arg(4 << 10)->Arg(64 << 10)->Arg(1 << 20)->Unit(benchmark::kMillisecond);

// One paragraph, without markup and with some.
void NoteParagraph(benchmark::State& state) {
  layOut(state, "The quick brown fox jumps over the lazy dog. ");
}
BENCHMARK(NoteParagraph)->Arg(4 << 10)->Arg(64 << 10)->Arg(1 << 20)->Unit(benchmark::kMillisecond);

void NoteMarkedParagraph(benchmark::State& state) {
  layOut(state, "The **quick** brown fox jumps over the _lazy_ dog. ");
}
BENCHMARK(NoteMarkedParagraph)->Arg(4 << 10)->Arg(64 << 10)->Arg(1 << 20)->Unit(benchmark::kMillisecond);

void NoteOneWord(benchmark::State& state) { layOut(state, "w"); }
BENCHMARK(NoteOneWord)->Arg(50 << 10)->Unit(benchmark::kMillisecond);

// A note of `state.range(0)` bytes of prose moved by a step each time, as a drag moves it.
void NoteMoved(benchmark::State& state) {
  ensureApp();
  sheets::Stroke s = note(repeated(kProse, size_t(state.range(0))));
  canvas::Ink::forgetLayouts();
  canvas::Ink::layout(s);
  double x = 0;
  for (auto _ : state) {
    x += 1;
    s.points = {{x, 0}};
    benchmark::DoNotOptimize(canvas::Ink::layout(s));
  }
}
BENCHMARK(NoteMoved)->Arg(64 << 10)->Arg(1 << 20)->Unit(benchmark::kMillisecond);

// Half a million lines "line 12345": the time and the memory their layout holds.
void NoteShortLines(benchmark::State& state) {
  ensureApp();
  std::string text;
  for (int i = 0; i < state.range(0); ++i) text += "line " + std::to_string(i) + "\n";
  const sheets::Stroke s = note(std::move(text));
  double held = 0;
  for (auto _ : state) {
    canvas::Ink::forgetLayouts();
    const double before = residentMegabytes();
    auto laid = canvas::Ink::layout(s);
    held = residentMegabytes() - before;
    benchmark::DoNotOptimize(laid);
  }
  state.counters["held_MB"] = held;
}
BENCHMARK(NoteShortLines)->Arg(500000)->Iterations(1)->Unit(benchmark::kMillisecond);

// A frame of 800 × 600 points at the top of a laid-out note, upright or turned as an agent's
// notes are (range(1), in thousandths of a radian).
void NoteFrameDrawn(benchmark::State& state) {
  ensureApp();
  sheets::Stroke s = note(repeated(kProse, size_t(state.range(0))));
  if (state.range(1) != 0) s.angle = double(state.range(1)) / 1000;
  const QRectF r = canvas::noteFrame(s).value_or(QRectF());
  // The frame follows the note's top left corner where its turn takes it.
  QTransform turn;
  turn.translate(r.center().x(), r.center().y());
  turn.rotate(s.angle.value_or(0) * 180 / M_PI);
  turn.translate(-r.center().x(), -r.center().y());
  const QPointF corner = turn.map(QPointF(r.left(), r.bottom()));
  QImage frame(800, 600, QImage::Format_ARGB32_Premultiplied);
  for (auto _ : state) {
    frame.fill(Qt::white);
    QPainter painter(&frame);
    painter.translate(0, 20);
    painter.scale(1, -1);
    painter.translate(-corner.x(), -corner.y());
    canvas::drawNote(painter, s);
  }
}
BENCHMARK(NoteFrameDrawn)
    ->Args({64 << 10, 0})
    ->Args({1 << 20, 0})
    ->Args({1 << 20, 30})
    ->Args({10 << 20, 30})
    ->Unit(benchmark::kMillisecond);

// The sheet's picture, 360 points wide as its preview, of a sheet of one long note: prose of
// `range(0)` bytes, or half a million short lines.
void NotePreviewDrawn(benchmark::State& state) {
  ensureApp();
  std::string text;
  if (state.range(0) > 0) {
    text = repeated(kProse, size_t(state.range(0)));
  } else {
    for (int i = 0; i < 500000; ++i) text += "line " + std::to_string(i) + "\n";
  }
  sheets::Sheet sheet;
  sheet.strokes.push_back(note(std::move(text)));
  canvas::noteFrame(sheet.strokes[0]);
  for (auto _ : state) benchmark::DoNotOptimize(canvas::renderBitmap(sheet, 360));
}
BENCHMARK(NotePreviewDrawn)->Arg(64 << 10)->Arg(1 << 20)->Arg(0)->Unit(benchmark::kMillisecond);

// One key typed into the middle of a note of 16 KB, and its frame.
void KeystrokeInLongNote(benchmark::State& state) {
  ensureApp();
  platform::FakeClock clock;
  canvas::CanvasModel model(clock);
  model.setStrokes({note(repeated(kProse, 16 << 10))});
  model.setTyping(canvas::Typing::inText(0, 8000, 8000));
  canvas::KeyPress press;
  press.key = 'A';
  press.text = "a";
  canvas::KeyPress back;
  back.key = Qt::Key_Backspace;
  bool typing = true;
  // The frame shows the caret's line in its middle.
  const double shown = 300 + model.caretRect().value_or(QRectF()).y();
  QImage frame(800, 600, QImage::Format_ARGB32_Premultiplied);
  for (auto _ : state) {
    model.typingKey(typing ? press : back);
    typing = !typing;
    const sheets::Stroke& s = model.strokes()[0];
    benchmark::DoNotOptimize(canvas::noteFrame(s));
    benchmark::DoNotOptimize(model.caretRect());
    QPainter painter(&frame);
    painter.translate(0, shown);
    painter.scale(1, -1);
    canvas::drawNote(painter, s);
  }
}
BENCHMARK(KeystrokeInLongNote)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

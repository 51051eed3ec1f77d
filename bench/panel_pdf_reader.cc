// The PDF reader repainting a page it has already drawn, at twice the size of the page.
#include <benchmark/benchmark.h>

#include <QImage>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>
#include <memory>

#include "app/cards/PdfReader.h"
#include "bench/offscreen_app.h"

namespace {

// The page is rendered once before the timed loop, so the loop measures repaints alone, and the
// view's own render count shows whether they stayed so.
void RepaintCachedPage(benchmark::State& state) {
  ensureApp();
  QTemporaryDir dir;
  QString path = dir.path() + "/a.pdf";
  {
    // The painter, declared after the writer, is destroyed first and ends the document; both are
    // gone before the reader opens the path, so it finds a finished file.
    QPdfWriter writer(path);
    writer.setPageSize(QPageSize(QPageSize::A4));
    QPainter painter(&writer);
    for (int page = 0; page < 3; ++page) {
      // The writer starts on a first page, so only pages 1 and 2 ask for a new one.
      if (page) writer.newPage();
      for (int line = 0; line < 60; ++line)
        painter.drawText(200, 200 + line * 150,
                         QStringLiteral("Line %1 of words on a page of a paper").arg(line));
    }
  }
  std::unique_ptr<cards::PdfReaderWidget> reader(
      cards::PdfReaderWidget::open(path, QStringLiteral("A"), 1, nullptr));
  reader->resize(1300, 900);
  reader->show();
  cards::SheetPDFView* view = reader->pages();
  // The factor is relative to the present scale: from 1.25 it is 1.6, which gives 2.
  view->zoomBy(2 / view->scale());
  QImage target(view->viewport()->size(), QImage::Format_ARGB32_Premultiplied);
  view->viewport()->render(&target);  // draws and caches the page
  const int renders = view->renders();
  for (auto _ : state) {
    view->viewport()->render(&target);
    benchmark::DoNotOptimize(target.constBits());
  }
  // A single render during the loop changes the count and fails the run.
  if (view->renders() != renders) state.SkipWithError("the page was drawn again, not taken from the cache");
}
BENCHMARK(RepaintCachedPage)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

// The quote finder on a page of 2 MB of text: a quote near the page's end, the worst place, found
// and marked. Wall time is the round trip a viewer waits for; "in_page_ms" is the script alone.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <cstdlib>
#include <optional>

#include "app/cards/ViewerWidgets.h"

namespace {

constexpr int kPageBytes = 2'000'000;

QApplication& app() {
  static QApplication* made = [] {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    cards::prepareWebViews();
    static int argc = 1;
    static char name[] = "bench";
    static char* argv[] = {name, nullptr};
    return new QApplication(argc, argv);
  }();
  return *made;
}

// Paragraphs of varied words, with inline markup breaking the text into many nodes.
QByteArray pageOf(const QByteArray& last) {
  const char* words[] = {"quiet",  "river",  "stone",  "maple",   "lantern", "orbit",  "velvet", "harbour",
                         "signal", "meadow", "copper", "thimble", "cobalt",  "willow", "ember"};
  QByteArray page = "<html><body>";
  unsigned seed = 7;
  for (int p = 0; page.size() < kPageBytes - 4000; ++p) {
    page += "<p>";
    for (int w = 0; w < 60; ++w) {
      seed = seed * 1103515245 + 12345;
      const char* word = words[(seed >> 16) % 15];
      if (w % 13 == 5)
        page += QByteArray("<b>") + word + "</b> ";
      else
        page += QByteArray(word) + " ";
    }
    page += QByteArray::number(p) + ".</p>\n";
  }
  page += "<p>" + last + "</p></body></html>";
  return page;
}

QVariant run(QWebEnginePage& page, const QString& script) {
  std::optional<QVariant> answer;
  QEventLoop loop;
  page.runJavaScript(script, QWebEngineScript::ApplicationWorld, [&](const QVariant& v) {
    answer = v;
    loop.quit();
  });
  if (!answer) loop.exec();
  return *answer;
}

void BM_QuoteFinderOnTwoMegabytePage(benchmark::State& state) {
  app();
  const QByteArray last =
      "The Quick brown fox <i>jumps</i> over the lazy dog while the long quote goes on for a while, "
      "long enough that its middle may differ from the words that were stuck on the sheet.";
  QTemporaryDir dir;
  QFile file(dir.path() + "/page.html");
  if (!file.open(QIODevice::WriteOnly) || file.write(pageOf(last)) < 0) return state.SkipWithError("no page");
  file.close();
  QWebEnginePage page(&cards::ViewerWidgets::profile());
  std::optional<bool> loaded;
  QEventLoop loop;
  QObject::connect(&page, &QWebEnginePage::loadFinished, [&](bool ok) {
    loaded = ok;
    loop.quit();
  });
  page.load(QUrl::fromLocalFile(file.fileName()));
  if (!loaded) loop.exec();
  if (!*loaded) return state.SkipWithError("the page did not load");

  const QString call = cards::quoteFinderCall(
      "the quick brown fox jumps over the lazy dog while the long quote goes on for a while, long enough "
      "that ITS CENTRE may differ from the words that were stuck on the sheet.");
  const QString timed = QStringLiteral(
                            "(() => { const t = performance.now(); const found = %1;"
                            " return [found, performance.now() - t]; })()")
                            .arg(call);
  double inPage = 0;
  for (auto _ : state) {
    QVariantList answer = run(page, timed).toList();
    if (answer.size() != 2 || !answer[0].toBool()) return state.SkipWithError("the quote was not found");
    inPage += answer[1].toDouble();
  }
  state.counters["in_page_ms"] = benchmark::Counter(inPage / double(state.iterations()));
}
BENCHMARK(BM_QuoteFinderOnTwoMegabytePage)->Unit(benchmark::kMillisecond)->Iterations(15)->Repetitions(3);

}  // namespace

BENCHMARK_MAIN();

// The one quote finder of the viewers on a 2 MB page in the web engine: a quote near the end of
// the page, found, marked and brought into view.
#include <benchmark/benchmark.h>

#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <functional>
#include <optional>
#include <random>

#include "app/viewers/ViewerWidgets.h"
#include "bench/offscreen_app.h"

namespace {

// Runs the event loop, which the web engine needs to answer, until `done` or for at most a minute.
bool waitFor(const std::function<bool()>& done, QEventLoop& loop) {
  QTimer::singleShot(60'000, &loop, &QEventLoop::quit);
  if (!done()) loop.exec();
  return done();
}

struct Page {
  QTemporaryDir dir;
  QWebEnginePage page{&cards::ViewerWidgets::profile()};
  std::string quote;
  bool loaded = false;
  Page() {
    std::mt19937 rng(97);
    const char* words[] = {"the",   "quick",   "brown", "fox",   "jumps",   "over", "lazy",  "dog",
                           "while", "reading", "notes", "about", "margins", "and",  "quotes"};
    QString html = QStringLiteral("<html><body>");
    std::string last;
    while (html.size() < 2'000'000) {
      html += QStringLiteral("<p>");
      std::string paragraph;
      for (int w = 0; w < 60; ++w) paragraph += std::string(w ? " " : "") + words[rng() % std::size(words)];
      html += QString::fromStdString(paragraph) + QStringLiteral(" <b>bold</b> words.</p>\n");
      last = paragraph;
    }
    html += QStringLiteral("</body></html>");
    quote = last.substr(last.size() / 3, 200);
    // Over 2 MB, which setHtml and data addresses refuse: from a file.
    QFile file(dir.filePath(QStringLiteral("page.html")));
    if (!file.open(QIODevice::WriteOnly) || file.write(html.toUtf8()) < 0) return;
    file.close();
    QEventLoop loop;
    QObject::connect(&page, &QWebEnginePage::loadFinished, &loop, [&](bool ok) {
      loaded = ok;
      loop.quit();
    });
    page.load(QUrl::fromLocalFile(file.fileName()));
    waitFor([this] { return loaded; }, loop);
  }
};

void FindQuoteOnA2MBPage(benchmark::State& state) {
  // The schemes (and, as root, no sandbox) before the application, as the application does;
  // without them the page never loads.
  static bool prepared = (cards::prepareWebViews(), ensureApp(), true);
  (void)prepared;
  Page page;
  if (!page.loaded) {
    state.SkipWithError("the page never loaded");
    return;
  }
  QString call = cards::quoteFinderCall(page.quote);
  for (auto _ : state) {
    std::optional<bool> found;
    QEventLoop loop;
    page.page.runJavaScript(call, QWebEngineScript::ApplicationWorld, [&](const QVariant& answer) {
      found = answer.toBool();
      loop.quit();
    });
    if (!waitFor([&] { return found.has_value(); }, loop) || !*found) {
      state.SkipWithError("the quote was not found");
      return;
    }
  }
}
BENCHMARK(FindQuoteOnA2MBPage)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();

// Files handed to the running app (D-Bus Open, or the paper clip's chooser), many at once onto a
// view of 1440 × 900: each lands on its own spot of the cascade, timed until the last has landed
// and every file written for them is written. The same plain files pasted as a URI list (Ctrl+V of
// files copied in a file manager), also as the clipboard hands it over (the list's bytes, read
// anew at each ask), and dropped at a point, likewise; `paste_ms` is how long the paste itself
// held the interface thread.
// Small pictures (24 × 16), pictures of 200 × 150 of about 1 KB and small plain files; the goal is
// 10,000 files under 5 s. The longest the event loop waited between two turns while they were
// taken is counted as stall_ms. Then the panel shut right after such a paste onto a sheet holding
// the same files already, and the landing spots alone on a sheet of many lines.
#include <benchmark/benchmark.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QImage>
#include <QMimeData>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <ctime>
#include <filesystem>
#include <memory>

#include "app/canvas/CanvasModel.h"
#include "app/platform/Fakes.h"
#include "app/sheets/Pasteboard.h"
#include "app/sheets/SheetPictures.h"
#include "app/sheetstore/SheetStore.h"
#include "bench/agent_desk.h"
#include "bench/offscreen_app.h"

namespace {

QByteArray smallPng(QSize size) {
  QImage image(size, QImage::Format_RGB32);
  image.fill(QColor(200, 120, 40));
  // A few lines, so the picture's PNG is about a kilobyte at 200 × 150.
  for (int y = 0; y < size.height(); y += 6)
    for (int x = 0; x < size.width(); ++x) image.setPixel(x, y, qRgb(x % 256, y % 256, 60));
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}

// `copiedAgain`: the copied list pasted once more onto the sheet that holds its files already.
enum class Way { handed, pasted, copied, dropped, copiedAgain };

// `picture`: PNG files of that size, else plain text files, which become file tiles.
void OpenFiles(benchmark::State& state, QSize picture, Way way = Way::handed) {
  ensureApp();
  QTemporaryDir source;
  const bool pictures = !picture.isEmpty();
  const QByteArray bytes = pictures ? smallPng(picture) : QByteArray("some words\n");
  std::vector<std::string> paths;
  for (int64_t i = 0; i < state.range(0); ++i) {
    std::string path = source.path().toStdString() + "/" + std::to_string(i) + (pictures ? ".png" : ".txt");
    QFile out(QString::fromStdString(path));
    out.open(QIODevice::WriteOnly);
    out.write(bytes);
    paths.push_back(path);
  }
  for (auto _ : state) {
    state.PauseTiming();
    auto working = std::make_unique<QTemporaryDir>();
    sheets::Pictures::setWorkingFolder(working->path().toStdString());
    platform::FakeClock clock;
    auto model = std::make_unique<canvas::CanvasModel>(clock);
    model->setBounds({1440, 900});
    // As the app shows a sheet: the canvas's arrays are lent, the rest of the sheet given apart.
    const sheets::Sheet shown = sheets::Sheet::make();
    model->edits().sheet = [&] {
      sheets::Sheet s = shown;
      s.strokes = model->strokes();
      s.images = model->images();
      return s;
    };
    model->edits().head = [&] { return shown; };
    model->edits().commit();
    qint64 stall = 0;
    QElapsedTimer sinceTurn;
    QTimer turns;
    turns.setInterval(10);
    QObject::connect(&turns, &QTimer::timeout, [&] { stall = std::max(stall, sinceTurn.restart()); });
    turns.start();
    sinceTurn.start();
    QList<QUrl> urls;
    for (const std::string& path : paths) urls.append(QUrl::fromLocalFile(QString::fromStdString(path)));
    auto copiedList = [&](QMimeData& data) {
      QByteArray list;
      for (const QUrl& url : urls) list += url.toEncoded() + "\r\n";
      data.setData(QStringLiteral("text/uri-list"), list);
    };
    const size_t held = way == Way::copiedAgain ? paths.size() : 0;
    // The event loop sleeps between turns, so the interface thread's time is its own work.
    auto landed = [&](size_t count) {
      QElapsedTimer waited;
      waited.start();
      QEventLoop waiting;
      QTimer look;
      look.setInterval(5);
      QObject::connect(&look, &QTimer::timeout, [&] {
        if (model->images().size() >= count || waited.elapsed() >= 600000) waiting.quit();
      });
      look.start();
      if (model->images().size() < count) waiting.exec();
    };
    if (held > 0) {
      QMimeData first;
      copiedList(first);
      model->pasteFrom(first);
      landed(held);
      sheets::Pictures::keptSoFar()();
    }
    sinceTurn.restart();
    stall = 0;
    // The interface thread's own time, from the paste until every file has landed.
    auto threadSeconds = [] {
      timespec now{};
      clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
      return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
    };
    const double busyFrom = threadSeconds();
    state.ResumeTiming();
    int added = 0;
    if (way == Way::handed) {
      added = model->attachFiles(paths);
    } else {
      QMimeData data;
      if (way == Way::copied || way == Way::copiedAgain)
        copiedList(data);
      else
        data.setUrls(urls);
      if (way == Way::pasted || way == Way::copied || way == Way::copiedAgain) {
        QElapsedTimer pasting;
        pasting.start();
        model->pasteFrom(data);
        state.counters["paste_ms"] = double(pasting.nsecsElapsed()) / 1e6;
        added = int(paths.size());
      } else {
        added = model->addFromPasteboard(data, QPointF(0, 0), false) ? int(paths.size()) : 0;
      }
    }
    landed(held + paths.size());
    state.counters["ui_cpu_ms"] = (threadSeconds() - busyFrom) * 1e3;
    stall = std::max(stall, sinceTurn.elapsed());
    // Landed is kept: every copy and picture written aside is on disk. The wait is the bench's,
    // not a stall of the app's.
    sheets::Pictures::keptSoFar()();
    state.PauseTiming();
    turns.stop();
    state.counters["stall_ms"] = double(stall);
    if (added != int(paths.size()) || model->images().size() != held + paths.size())
      state.SkipWithError("not every file was added");
    model.reset();
    sheets::Pictures::setWorkingFolder("");
    working.reset();
    state.ResumeTiming();
  }
}
void OpenPictureFiles(benchmark::State& state) { OpenFiles(state, QSize(24, 16)); }
void OpenPictureFiles200x150(benchmark::State& state) { OpenFiles(state, QSize(200, 150)); }
void OpenPlainFiles(benchmark::State& state) { OpenFiles(state, QSize()); }
void PastePlainFiles(benchmark::State& state) { OpenFiles(state, QSize(), Way::pasted); }
void PasteCopiedFiles(benchmark::State& state) { OpenFiles(state, QSize(), Way::copied); }
void DropPlainFiles(benchmark::State& state) { OpenFiles(state, QSize(), Way::dropped); }
void PasteCopiedFilesAgain(benchmark::State& state) { OpenFiles(state, QSize(), Way::copiedAgain); }
BENCHMARK(OpenPictureFiles)
    ->Arg(1000)
    ->Arg(2000)
    ->Arg(4000)
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK(OpenPictureFiles200x150)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(OpenPlainFiles)
    ->Arg(1000)
    ->Arg(2000)
    ->Arg(4000)
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

BENCHMARK(PastePlainFiles)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(PasteCopiedFiles)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(PasteCopiedFilesAgain)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(DropPlainFiles)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(1);

// The panel shut just after the picture files of a text/uri-list are pasted onto the sheet that
// holds them from a paste before, as a double tap of Alt right after Ctrl+V does, taken once the
// first share of them has landed. `hide_ms`: what the shutting itself held the interface thread;
// `longest_hold_ms`: the longest the event loop waited between two turns from the paste until
// every file had landed and the sheet and its preview.png were written, the preview owed meanwhile
// drawn as it falls due (`landed_hold_ms`: the longest once all had landed; `first_hold_ms`: the
// longest while the first paste landed onto the empty sheet). The desk's clock goes
// with the wall clock, so autosaves come as in the app; at the end it skips ahead to the owed picture.
void ShutAfterPastingPicturesAgain(benchmark::State& state) {
  ensureApp();
  QTemporaryDir source;
  const QByteArray bytes = smallPng(QSize(200, 150));
  QByteArray list;
  for (int64_t i = 0; i < state.range(0); ++i) {
    // Each picture its own, as the files of a folder are.
    QImage picture = QImage::fromData(bytes).convertToFormat(QImage::Format_RGB32);
    picture.setPixel(int(i % 200), int(i / 200 % 150), qRgb(int(i % 251), 3, 5));
    const QString path = source.path() + "/" + QString::number(i) + ".png";
    picture.save(path, "PNG");
    list += QUrl::fromLocalFile(path).toEncoded() + "\r\n";
  }
  for (auto _ : state) {
    state.PauseTiming();
    auto desk = std::make_unique<AgentDesk>();
    auto& model = desk->model();
    auto& store = desk->zazez->store();
    double lastWall = 0;
    QElapsedTimer wall;
    wall.start();
    auto follow = [&] {
      const double now = double(wall.nsecsElapsed()) / 1e9;
      desk->clock.advance(now - lastWall);
      lastWall = now;
    };
    // Turns the event loop, the desk's clock following, until `done`; the longest wait between
    // two turns (anything the interface thread did meanwhile) comes back in ms.
    auto turnUntil = [&](const std::function<bool()>& done) {
      qint64 longest = 0;
      QElapsedTimer sinceTurn;
      sinceTurn.start();
      QEventLoop waiting;
      QTimer look;
      look.setInterval(5);
      QObject::connect(&look, &QTimer::timeout, [&] {
        longest = std::max(longest, sinceTurn.restart());
        follow();
        if (done() || wall.elapsed() >= 600000) waiting.quit();
        longest = std::max(longest, sinceTurn.restart());
      });
      look.start();
      waiting.exec();
      return double(longest);
    };
    const size_t held = size_t(state.range(0));
    auto paste = [&] {
      QMimeData data;
      data.setData(QStringLiteral("text/uri-list"), list);
      model.pasteFrom(data);
    };
    double firstHold = 0;
    const std::string sheetFile = [&] {
      paste();
      firstHold = turnUntil([&] { return model.images().size() >= held && !model.handingFiles(); });
      return desk->zazez->sheets().file();
    }();
    auto previewWritten = [&] {
      namespace fs = std::filesystem;
      std::error_code unknown;
      const auto preview = fs::last_write_time(fs::path(sheetFile).parent_path() / "preview.png", unknown);
      if (unknown) return false;
      const auto json = fs::last_write_time(sheetFile, unknown);
      return !unknown && preview >= json;
    };
    // Everything of the first paste written, picture and all, as it is long after.
    auto written = [&] {
      return !model.handingFiles() && !model.isDirty() && !store.saving() &&
             !store.previewOwed(desk->zazez->sheets().current().id) && !store.drawingPreviewAside();
    };
    desk->zazez->saveSheet();
    turnUntil([&] {
      if (!written()) desk->clock.advance(31);
      return written() && previewWritten();
    });
    sheets::Pictures::keptSoFar()();
    state.ResumeTiming();
    QElapsedTimer pasting;
    pasting.start();
    paste();
    state.counters["paste_ms"] = double(pasting.nsecsElapsed()) / 1e6;
    // The tap is taken once the paste has handed its first share of files to the canvas.
    double longest = turnUntil([&] { return model.images().size() > held; });
    QElapsedTimer hiding;
    hiding.start();
    desk->zazez->closing();
    desk->zazez->didClose();
    state.counters["hide_ms"] = double(hiding.nsecsElapsed()) / 1e6;
    longest = std::max(longest,
                       turnUntil([&] { return model.images().size() >= 2 * held && !model.handingFiles(); }));
    // The picture owed while the files landed is drawn when due.
    const double afterLanding = turnUntil([&] {
      if (written()) return previewWritten();
      if (!model.isDirty() && !store.saving()) desk->clock.advance(31);
      return false;
    });
    state.counters["longest_hold_ms"] = std::max(longest, afterLanding);
    state.counters["landed_hold_ms"] = afterLanding;
    state.counters["first_hold_ms"] = firstHold;
    state.PauseTiming();
    if (model.images().size() != 2 * held || !previewWritten())
      state.SkipWithError("the sheet was not all written");
    sheets::Pictures::keptSoFar()();
    desk.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(ShutAfterPastingPicturesAgain)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(1);

// Telling the pictures among the pasted names, as a paste of a file manager's list does: each name
// asked of the type database (`ask_each_ms`) and, once its patterns are at hand, by ending
// (`by_ending_ms`, the whole sorting of the list read from the pasteboard).
void SortPastedNames(benchmark::State& state) {
  ensureApp();
  QByteArray list;
  for (int64_t i = 0; i < state.range(0); ++i)
    list += QUrl::fromLocalFile(
                QStringLiteral("/home/someone/Pictures/holiday/picture-%1.png").arg(i, 5, 10, QChar('0')))
                .toEncoded() +
            "\r\n";
  QMimeData data;
  data.setData(QStringLiteral("text/uri-list"), list);
  const QList<QUrl> urls = canvas::Pasteboard::localFiles(data);
  (void)canvas::Pasteboard::sortedFiles(data);
  QElapsedTimer waited;
  waited.start();
  while (!canvas::Pasteboard::manyNamesByEnding() && waited.elapsed() < 60000) QThread::msleep(5);
  if (!canvas::Pasteboard::manyNamesByEnding()) state.SkipWithError("the patterns were not made");
  for (auto _ : state) {
    QElapsedTimer asking;
    asking.start();
    qsizetype pictures = 0;
    for (const QUrl& url : urls) pictures += canvas::Pasteboard::typeNamesPicture(url.toLocalFile()) ? 1 : 0;
    state.counters["ask_each_ms"] = double(asking.nsecsElapsed()) / 1e6;
    QElapsedTimer sorting;
    sorting.start();
    const canvas::Pasteboard::LocalFiles sorted = canvas::Pasteboard::sortedFiles(data);
    state.counters["by_ending_ms"] = double(sorting.nsecsElapsed()) / 1e6;
    if (sorted.pictures.size() != pictures || pictures != urls.size())
      state.SkipWithError("sorted otherwise");
  }
}
BENCHMARK(SortPastedNames)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(3);

// The landing spots alone: as many spots as there are lines of ink on the sheet, one spot being
// what a new sticky note takes.
void LandingSpotsOnAFullSheet(benchmark::State& state) {
  ensureApp();
  platform::FakeClock clock;
  canvas::CanvasModel model(clock);
  model.setBounds({1440, 900});
  std::vector<sheets::Stroke> lines;
  for (int64_t i = 0; i < state.range(0); ++i) {
    sheets::Stroke s;
    s.tool = sheets::DrawingTool::pencil;
    s.color = {0, 0, 0, 1};
    s.key = sheets::Uuid::random();
    double x = double(i % 300) * 9, y = double(i / 300) * 7;
    s.points = {{x, y}, {x + 12, y + 5}, {x + 20, y - 3}, {x + 31, y + 2}};
    lines.push_back(std::move(s));
  }
  model.setStrokes(std::move(lines));
  for (auto _ : state) benchmark::DoNotOptimize(model.landingSpots(size_t(state.range(1))));
}
BENCHMARK(LandingSpotsOnAFullSheet)
    ->Args({10000, 1})
    ->Args({10000, 10000})
    ->Args({100000, 1})
    ->Args({100000, 100000})
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

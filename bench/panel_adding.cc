// Adding a camera photo of 4000 × 3000 from its JPEG bytes to placed on the canvas: decoded,
// turned upright, re-encoded, written into the sheet's pictures and drawn into the current cache
// of a 1440 × 900 view at scale 2. The goal is under 150 ms a picture.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QImageWriter>
#include <QLinearGradient>
#include <QPainter>
#include <QTemporaryDir>
#include <cstdlib>

#include "app/canvas/CanvasModel.h"
#include "app/canvas/CanvasRender.h"
#include "app/platform/Fakes.h"
#include "app/sheets/SheetPictures.h"
#include "bench/offscreen_app.h"

namespace {

// A photo-like JPEG: gradients and noise compress about as a camera's pictures do.
QByteArray cameraJpeg() {
  QImage photo(4000, 3000, QImage::Format_RGB32);
  QPainter painter(&photo);
  QLinearGradient sky(0, 0, 4000, 3000);
  sky.setColorAt(0, QColor(40, 90, 160));
  sky.setColorAt(1, QColor(220, 180, 120));
  painter.fillRect(photo.rect(), sky);
  for (int i = 0; i < 400; ++i)
    painter.fillRect((i * 7919) % 4000, (i * 104729) % 3000, 60, 40,
                     QColor::fromHsv((i * 37) % 360, 120, 200));
  painter.end();
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, "JPEG");
  writer.setQuality(90);
  writer.write(photo);
  return bytes;
}

void BM_AddCameraPhoto(benchmark::State& state) {
  ensureApp();
  QTemporaryDir working;
  sheets::Pictures::setWorkingFolder(working.path().toStdString());
  platform::FakeClock clock;
  canvas::CanvasModel model(clock);
  model.setBounds({1440, 900});
  model.setScale(2);
  model.renderCache().cache = canvas::makeCacheBitmap(model);
  model.edits().commit();
  const QByteArray jpeg = cameraJpeg();
  for (auto _ : state) {
    int placed = model.addPictures({jpeg}, QPointF(700, 450));
    if (placed != 1) state.SkipWithError("the photo was not placed");
    state.PauseTiming();
    clock.advance(0.2);
    model.setImages({});
    // Each decoded photo stays cached until the folder changes.
    sheets::Pictures::setWorkingFolder("");
    sheets::Pictures::setWorkingFolder(working.path().toStdString());
    state.ResumeTiming();
  }
  sheets::Pictures::setWorkingFolder("");
}
BENCHMARK(BM_AddCameraPhoto)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

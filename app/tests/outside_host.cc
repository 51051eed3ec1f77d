// A canvas of its own for the outside checks, on the display it is given. `clip`: copies what each
// line of stdin names and answers "done" once the clipboard holds it. `source`: shows a sheet at
// the screen's top left whose things are dragged out by the pointer; answers "ready".
#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <iostream>

#include "app/canvas/CanvasView.h"
#include "app/platform/LinuxDesktop.h"
#include "app/sheets/SheetPictures.h"
#include "service/sheet_document.h"

namespace {

using sheets::Card;
using sheets::Uuid;

QByteArray pngBytes(QColor colour) {
  QImage image(120, 90, QImage::Format_RGB32);
  image.fill(colour);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}

sheets::SheetImage placed(double x, double y, double w, double h) {
  sheets::SheetImage image;
  image.id = Uuid::random();
  image.frame = {x, y, w, h};
  image.z = 1;
  return image;
}

sheets::Stroke note(double x, double top, const char* text) {
  sheets::Stroke s;
  s.points = {{x, top}};
  s.note = sheets::StickyNote{{1, 0.9, 0.5, 1}, {200, 190}, std::nullopt};
  s.text = text;
  s.key = Uuid::random();
  return s;
}

// Sheet points are view points: the window is 800 × 600 at the screen's corner, zoom 1.
// 0: a plain picture; 1: a file thing; 2: a link card 300 × 200; 3: a picture grouped with an ink
// line; 4, 5 and 6: quote cards citing three pages. Strokes 0 and 1 are sticky notes.
void fill(canvas::CanvasModel& m) {
  auto plain = placed(40, 420, 120, 90);
  sheets::Pictures::savePicture(pngBytes(Qt::darkCyan), plain.id);
  auto file = placed(200, 420, 120, 90);
  sheets::Pictures::savePicture(pngBytes(Qt::gray), file.id);
  QDir(QString::fromStdString(sheets::Pictures::workingFolder())).mkpath("files/F");
  QFile kept(QString::fromStdString(sheets::Pictures::workingFolder() + "/files/F/report.pdf"));
  kept.open(QIODevice::WriteOnly);
  kept.write("%PDF-1.4\n");
  kept.close();
  file.file = "F/report.pdf";
  auto link = placed(360, 300, 300, 200);
  link.link = "https://example.com/page";
  link.card = Card{};
  link.card->title = "A page";
  link.card->site = "example.com";
  Uuid group = Uuid::random();
  auto grouped = placed(40, 200, 120, 90);
  grouped.group = group;
  sheets::Pictures::savePicture(pngBytes(Qt::darkMagenta), grouped.id);
  std::vector<sheets::SheetImage> images = {plain, file, link, grouped};
  for (int i = 0; i < 3; ++i) {
    auto quote = placed(40 + 130.0 * i, 20, 120, 90);
    quote.link = "https://example.org/source-" + std::to_string(i);
    quote.card = Card{};
    quote.card->kind = Card::Kind::quote;
    quote.card->title = "Source " + std::to_string(i);
    quote.card->summary = "words";
    images.push_back(quote);
  }
  sheets::Stroke line;
  line.tool = sheets::DrawingTool::pencil;
  line.size = 3;
  line.color = {0.8, 0.1, 0.1, 1};
  line.points = {{60, 190}, {100, 170}, {140, 190}};
  line.group = group;
  line.key = Uuid::random();
  m.setStrokes({note(500, 590, "first note"), note(720, 590, "second note"), line});
  m.setImages(images);
  sheets::Sheet sheet = sheets::Sheet::make();
  auto parts = m.parts();
  sheet.strokes = parts.strokes;
  sheet.images = parts.images;
  if (auto doc = service::SheetDocument::from_json(*sheet.jsonData())) m.edits().setDocument(*doc);
  // The citation texts stand in for the core's: one per quoted page.
  m.hooks().citationTexts = [](const std::vector<sheets::SheetImage>& pictures) {
    std::vector<std::string> texts;
    for (const auto& p : pictures)
      if (p.card && p.card->kind == Card::Kind::quote) texts.push_back("Cited: " + *p.link);
    return texts;
  };
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  std::string mode = argc > 1 ? argv[1] : "";
  QTemporaryDir work;
  sheets::Pictures::setWorkingFolder(work.path().toStdString());
  platform::QtClock clock;
  canvas::CanvasView view(clock);
  view.setWindowTitle("Canvas host");
  view.setGeometry(0, 0, 800, 600);
  view.model.setHasKeyboard(true);
  view.model.placeTool(sheets::DrawingTool::pencil);
  fill(view.model);
  view.show();
  view.syncGeometry();
  if (mode == "source") {
    // Every press reaches: the drag out starts at the first step, whatever lies under it.
    view.model.hooks().reachKeyDown = [] { return true; };
    view.model.watchReach();
    std::cout << "ready\n" << std::flush;
    return app.exec();
  }
  QSocketNotifier input(0, QSocketNotifier::Read);
  QObject::connect(&input, &QSocketNotifier::activated, [&] {
    std::string line;
    if (!std::getline(std::cin, line)) return app.quit();
    auto& m = view.model;
    if (line == "link") m.copyPictureLink(2);
    if (line == "cite") m.copyCitations(canvas::IndexSet{4, 5, 6});
    if (line == "nothing") m.copyCitations(canvas::IndexSet{0});
    if (line == "card") m.copyImage(2);
    if (line == "things") {
      m.setSelection({0, 1}, {2});
      m.copyPicked();
    }
    // Told on the loop's next turn, once the requests that took the clipboard are flushed to X.
    QTimer::singleShot(0, [] { std::cout << "done\n" << std::flush; });
  });
  return app.exec();
}

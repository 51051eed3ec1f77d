#include "app/canvas/HandwritingReading.h"

#include <QCoreApplication>
#include <QPainter>
#include <QThreadPool>
#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <map>
#include <set>

#include "app/canvas/Primitives.h"
#include "app/canvas/Recognition.h"
#include "app/canvas/StrokeDrawing.h"
#include "app/platform/CoordinatedFiles.h"
#include "app/sheets/SheetItems.h"
#include "app/sheets/SheetStore.h"
#include "core/store/files.h"
#include "service/sheet_text.h"

namespace canvas::Handwriting {

using sheets::Stroke;
using sheets::Uuid;

namespace {

std::set<Uuid>& readingSet() {
  static std::set<Uuid> sheets;
  return sheets;
}

// One picture at a time, away from everything else in the background.
QThreadPool& reader() {
  static QThreadPool& pool = TextReader::newReadingPool(1);
  return pool;
}

// The folder may come from elsewhere: a link or a pipe at the name is not read.
std::optional<std::string> bytesOf(const std::string& path) {
  auto bytes = core::store::read_plain(path);
  if (!bytes) return std::nullopt;
  return std::move(*bytes);
}

std::string lowered(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

struct Reading {
  Uuid sheetID;
  sheets::Sheet sheet;
  std::string json, folder;
  std::vector<std::pair<std::vector<std::string>, QImage>> pieces;
  std::vector<service::ReadWriting> read;
  std::shared_ptr<platform::TextRecognizer> recognizer;
};

void finish(const std::shared_ptr<Reading>& reading) {
  readingSet().erase(reading->sheetID);
  std::string path = reading->folder + "/handwriting.json";
  auto known = bytesOf(path);
  auto merged = service::merge_handwriting(reading->json, known, reading->read);
  if (!merged) return;
  platform::coordinatedWrite(*merged, path);
  auto stamp = sheets::SheetStore::identify(reading->folder);
  if (!stamp) return;
  auto apart = std::chrono::abs(stamp->second - reading->sheet.modified);
  if (apart >= std::chrono::milliseconds(1)) return;
  // An empty text is a failed writer: the sheet.md on disk stays.
  std::string markdown = sheets::sheetMarkdown(reading->sheet, reading->folder);
  if (!markdown.empty()) platform::coordinatedWrite(markdown, reading->folder + "/sheet.md");
}

void readNext(std::shared_ptr<Reading> reading, size_t next) {
  if (next >= reading->pieces.size()) return finish(reading);
  reader().start([reading, next] {
    auto words = TextReader::readImage(reading->pieces[next].second, *reading->recognizer);
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [reading, next, words] {
          // A piece the engine could not start on stays unread, for a later save.
          if (words) reading->read.push_back({reading->pieces[next].first, *words});
          readNext(reading, next + 1);
        },
        Qt::QueuedConnection);
  });
}

}  // namespace

std::optional<QImage> pieceImage(const std::vector<Stroke>& strokes, const QRectF& frame) {
  if (strokes.empty()) return std::nullopt;
  QRectF box = frame.adjusted(-12, -12, 12, 12);
  double side = std::max(box.width(), box.height());
  double scale = side <= 1 ? 3 : std::min(3.0, 2400 / side);
  auto bitmap = makeBitmap(box.width(), box.height(), scale);
  if (!bitmap) return std::nullopt;
  QPainter painter(&*bitmap);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.fillRect(QRectF(0, 0, box.width(), box.height()), Qt::white);
  // Sheet points grow upwards; the picture's rows run down from the box's top.
  painter.translate(0, box.height());
  painter.scale(1, -1);
  painter.translate(-box.left(), -box.top());
  for (Stroke stroke : strokes) {
    stroke.color = {0, 0, 0, 1};
    drawStroke(painter, stroke, 1);
  }
  painter.end();
  return bitmap;
}

bool isReading(const Uuid& sheet) { return readingSet().count(sheet) > 0; }

void updateHandwriting(const sheets::Sheet& sheet, const std::string& folder,
                       std::shared_ptr<platform::TextRecognizer> recognizer) {
  if (!recognizer || readingSet().count(sheet.id)) return;
  // Saves come one after another on the main thread: the encoder keeps the text of the strokes
  // that did not change since the last one.
  static sheets::SheetEncoder encoder;
  auto encoded = encoder.encode(sheet);
  if (!encoded) return;
  std::string json(*encoded);
  std::string path = folder + "/handwriting.json";
  auto known = bytesOf(path);
  auto pieces = service::handwriting_pieces(json, known);
  if (!pieces) return;
  if (pieces->empty()) {
    if (!known) return;
    auto merged = service::merge_handwriting(json, known, {});
    if (!merged || *merged == *known) return;
    platform::coordinatedWrite(*merged, path);
    return;
  }
  std::map<std::string, const Stroke*> byKey;
  for (const Stroke& stroke : sheet.strokes)
    if (stroke.key) byKey[lowered(stroke.key->to_string())] = &stroke;
  auto reading = std::make_shared<Reading>();
  for (const service::WritingPiece& piece : *pieces) {
    std::vector<Stroke> strokes;
    for (const std::string& key : piece.strokes)
      if (auto found = byKey.find(lowered(key)); found != byKey.end()) strokes.push_back(*found->second);
    auto image = pieceImage(strokes, QRectF(piece.frame.x, piece.frame.y, piece.frame.w, piece.frame.h));
    if (image) reading->pieces.emplace_back(piece.strokes, std::move(*image));
  }
  reading->sheetID = sheet.id;
  reading->sheet = sheet;
  reading->json = std::move(json);
  reading->folder = folder;
  reading->recognizer = std::move(recognizer);
  readingSet().insert(sheet.id);
  readNext(reading, 0);
}

}  // namespace canvas::Handwriting

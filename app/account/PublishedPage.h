// A sheet turned into the board of its web page: plain ink lines go as vectors, everything else
// (words, notes, stickers, shapes, areas, pictures and cards, threads, pins) as PNG pictures drawn
// by the canvas's own drawing, with the PDFs behind PDF cards when asked, a preview and the pad.
// Pictures drawn before come from a process-wide cache. Main thread; it yields to the event loop
// about every twelve pictures.
#pragma once

#include <QByteArray>
#include <QPointF>
#include <QRectF>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "app/sheets/Sheet.h"
#include "service/publishing.h"

class QPainter;

namespace account {

// The board of `sheet` (its files under `folder`), none when nothing on it can go up.
void publishedPage(const sheets::Sheet& sheet, const std::string& folder, const std::string& title, bool pdfs,
                   std::function<void(std::optional<service::PublishMade>)> done);

namespace PublishPicture {
// The cache key of a thing: the digest of its JSON, "o" with the word outline on, then "f".
std::optional<std::string> key(const sheets::Stroke& stroke);
std::optional<std::string> key(const sheets::SheetImage& image);
// PNG bytes of `rect` (sheet points, y up) drawn by `draw` at up to 3 (text) or 2 pixels a point,
// no side above 3000 pixels; from the cache when `key` is held there.
std::optional<QByteArray> render(const QRectF& rect, const std::optional<std::string>& key, bool text,
                                 const std::function<void(QPainter&)>& draw);
// The rectangle a thread's picture covers, none when one of its pins has no point.
std::optional<QRectF> threadFrame(const sheets::PinThread& thread,
                                  const std::map<sheets::Uuid, QPointF>& pinPoints);
// The cache, for tests: its entries and bytes, and emptying it.
size_t cacheEntries();
size_t cacheBytes();
void clearCache();
// How many pictures were drawn rather than taken from the cache since the start.
size_t drawnPictures();
}  // namespace PublishPicture

// One ink stroke's vector: width by tool, pressures only when they match the points, and the
// wash colour of a wash fill.
void addInkStroke(service::PublishPage& page, const sheets::Stroke& stroke);
// Whether a stroke goes as a vector.
bool goesAsVector(const sheets::Stroke& stroke);

// The bytes of the PDF behind a card's `file` under `folder`: only a regular file reached
// without leaving the folder, at most 25 MiB.
std::optional<std::string> readCardPdf(const std::string& folder, const std::string& file);

}  // namespace account

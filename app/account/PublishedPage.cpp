/*
 * Gathers a sheet into a PublishPage step by step and hands the result to a callback.
 * publishedPage waits for the maths pictures, drawBoard prepares a Build and its page, walk passes
 * the things to addThing in order with pauses between, and finish adds threads, pins and the
 * preview before it calls back. One shared Build carries the state across the pauses. Strokes and
 * images are rendered through a static cache, while threads and pins are drawn anew on each build.
 * The callback can run before drawBoard returns, since a short sheet needs no pause.
 */
#include "app/account/PublishedPage.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QPainter>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <memory>
#include <set>
#include <unordered_map>

#include "app/look/Pads.h"
#include "app/paint/Primitives.h"
#include "app/pictures/PngBytes.h"
#include "app/sheetdrawing/HandwritingLayout.h"
#include "app/sheetdrawing/NoteDrawing.h"
#include "app/sheetdrawing/PinDrawing.h"
#include "app/sheetdrawing/SheetPreview.h"
#include "app/sheetdrawing/StrokeDrawing.h"
#include "app/sheetdrawing/StrokeGeometry.h"
#include "app/sheets/Layers.h"
#include "core/publish/board.h"
#include "core/store/files.h"

namespace account {

namespace published_page {

constexpr size_t kMostEntries = 1500;
// Counts PNG bytes only; the keys and the map's own memory are not in it.
constexpr size_t kMostBytes = size_t{256} << 20;
constexpr size_t kLargestPdf = 26'214'400;

// bytes has to equal the summed sizes of entries: render adds to it on an insert and clearCache
// resets both together. drawn only ever grows and survives a clear.
struct Cache {
  std::unordered_map<std::string, QByteArray> entries;
  size_t bytes = 0;
  size_t drawn = 0;
};

// Made on first use and shared by every build in the process. There is no lock, so its callers
// must stay on one thread.
Cache& cache() {
  static Cache held;
  return held;
}

service::PublishColor colourOf(const sheets::RGBA& c) { return {c.r, c.g, c.b, c.a}; }
service::PublishColor colourOf(const look::Colour& c) { return {c.r, c.g, c.b, c.a}; }
service::PublishRect rectOf(const QRectF& r) { return {r.x(), r.y(), r.width(), r.height()}; }

// A thing whose JSON can't be made has no key, and render then draws it without touching the
// cache. The outline setting is part of the key, so a picture made with it on is not served while
// it is off.
std::optional<std::string> keyOf(vova::Result<std::string, std::string> json) {
  if (!json) return std::nullopt;
  return core::publish::file_name(*json) + (canvas::wordOutline() ? "o" : "") + "f";
}

// An infinite width would pass the size tests, so finiteness is asked for separately. A rectangle
// of 0.5 by 40 is turned away.
bool drawable(const QRectF& r) {
  return std::isfinite(r.x()) && std::isfinite(r.y()) && std::isfinite(r.width()) &&
         std::isfinite(r.height()) && r.width() >= 1 && r.height() >= 1;
}

// `rect` of the sheet drawn at `scale` by `draw` in sheet coordinates, y up.
std::optional<QByteArray> drawPicture(const QRectF& rect, double scale,
                                      const std::function<void(QPainter&)>& draw) {
  auto bitmap = canvas::makeBitmap(rect.width(), rect.height(), scale);
  if (!bitmap) return std::nullopt;
  bitmap->fill(Qt::transparent);
  {
    // The painter lives in its own block because it must be finished with the bitmap before the
    // bitmap is moved from below.
    QPainter painter(&*bitmap);
    painter.setRenderHint(QPainter::Antialiasing);
    // Turns sheet coordinates, y up, into bitmap coordinates, y down. With rect at (10, 20) and
    // 100 high, the sheet point (10, 20) lands at (0, 100), the bottom left, and (10, 120) lands
    // at (0, 0).
    painter.translate(0, rect.height());
    painter.scale(1, -1);
    painter.translate(-rect.x(), -rect.y());
    draw(painter);
  }
  ++cache().drawn;
  return pictures::pngBytes(std::move(*bitmap), false);
}

// Rounds each edge outward, so the result contains r. Edges at 0.4 and 10.2 give left 0 and width
// 11; rounding up the width 9.8 alone would give 10 and cut the right edge.
QRectF integral(const QRectF& r) {
  const double left = std::floor(r.left()), top = std::floor(r.top());
  return {left, top, std::ceil(r.right()) - left, std::ceil(r.bottom()) - top};
}

// One build: the working copy, the page and where the walk through the things stands.
struct Build {
  // The items in order index into this copy's strokes and images, so neither vector may be
  // reordered or resized once order is filled.
  sheets::Sheet copy;
  std::string title;
  std::map<sheets::Uuid, std::pair<std::string, std::string>> pdfs;  // picture → bytes, name
  std::unique_ptr<service::PublishPage> page;
  std::vector<sheets::Layers::Item> order;
  size_t next = 0;
  // Sets the rhythm of the pauses only. Pictures taken from the cache count too; threads and pins
  // don't.
  size_t pictures = 0;
  bool mathsDrawn = true;  // every maths picture of the notes was made in time
  std::function<void(std::optional<service::PublishMade>)> done;
};

// Adds one thing, as a vector or as a picture. A thing without a frame or without bytes is left
// out and the walk goes on, so one failure doesn't stop the page.
void addThing(Build& build, const sheets::Layers::Item& item) {
  service::PublishPage& page = *build.page;
  if (!item.isImage()) {
    const sheets::Stroke& stroke = build.copy.strokes[item.index];
    if (goesAsVector(stroke)) return addInkStroke(page, stroke);
    auto frame = canvas::pickFrame(stroke);
    if (!frame) return;
    // A note with maths, drawn while maths pictures were missing, is not kept: the next publish
    // draws it again. Notes without maths are kept as ever.
    const bool maths = stroke.note && stroke.text && stroke.text->find('$') != std::string::npos;
    // Without a key render neither looks the note up nor stores it.
    auto key = maths && !build.mathsDrawn ? std::nullopt : PublishPicture::key(stroke);
    auto bytes = PublishPicture::render(*frame, key, stroke.text.has_value(), [&stroke](QPainter& painter) {
      canvas::drawStroke(painter, stroke, 1);
    });
    if (!bytes) return;
    (void)page.add_picture(bytes->toStdString(), rectOf(*frame), std::nullopt, stroke.text);
    ++build.pictures;
    return;
  }
  const sheets::SheetImage& image = build.copy.images[item.index];
  // The picture is larger than the image's frame: 100 by 60 becomes 124 by 108.
  const QRectF frame = canvas::qrect(image.frame).adjusted(-12, -24, 12, 24);
  auto bytes = PublishPicture::render(frame, PublishPicture::key(image), false,
                                      [&image](QPainter& painter) { canvas::drawImage(painter, image); });
  if (!bytes) return;
  auto name = page.add_picture(bytes->toStdString(), rectOf(frame), image.link,
                               image.card ? std::optional<std::string>(image.card->title) : image.title);
  ++build.pictures;
  // A PDF is attached under the name the page gave its picture, so it goes up only when the
  // picture got one.
  auto pdf = build.pdfs.find(image.id);
  if (name && pdf != build.pdfs.end())
    (void)page.add_file(*name, std::move(pdf->second.first), pdf->second.second);
}

// Each thread goes up in one picture with its two pins, then the remaining pins go up alone. A
// thread with a pin that has no point is skipped before its ends are marked as drawn, so its other
// pin still gets a picture in the second loop.
void addThreadsAndPins(Build& build) {
  const sheets::Sheet& copy = build.copy;
  const auto points = canvas::pinPoints(copy);
  std::set<sheets::Uuid> drawn;
  for (const auto& thread : copy.threads) {
    auto frame = PublishPicture::threadFrame(thread, points);
    if (!frame) continue;
    drawn.insert(thread.from);
    drawn.insert(thread.to);
    if (!drawable(*frame)) continue;
    // A copy of the sheet cut down to this thread and its pins, so that drawPinsAndThreads finds
    // nothing else to draw.
    sheets::Sheet sub = copy;
    sub.threads = {thread};
    sub.pins.clear();
    for (const auto& pin : copy.pins)
      if (pin.id == thread.from || pin.id == thread.to) sub.pins.push_back(pin);
    // A frame 6000 wide is drawn at 0.5; one 300 wide would allow 10 and is held at 2.
    const double scale = std::min(3000 / std::max(frame->width(), frame->height()), 2.0);
    auto bytes = drawPicture(*frame, scale, [&](QPainter& painter) {
      canvas::drawPinsAndThreads(painter, sub, 1, 1);
      // Both heads show even where something on the sheet lies over them.
      for (const auto& pin : sub.pins) {
        // The head's colour is worked out from all the sheet's threads, not from the single one in
        // sub.
        auto at = points.find(pin.id);
        if (at != points.end())
          canvas::drawPinHead(painter, canvas::pinDrawColor(pin, copy.threads), false, at->second, 1);
      }
    });
    if (bytes)
      (void)build.page->add_picture(bytes->toStdString(), rectOf(*frame), std::nullopt, thread.label);
  }
  for (const auto& pin : copy.pins) {
    auto at = points.find(pin.id);
    if (drawn.contains(pin.id) || at == points.end()) continue;
    const QRectF frame(at->second.x() - 14, at->second.y() - 14, 28, 28);
    sheets::Sheet sub = copy;
    sub.threads.clear();
    sub.pins = {pin};
    auto bytes =
        drawPicture(frame, 2, [&sub](QPainter& painter) { canvas::drawPinsAndThreads(painter, sub, 1, 1); });
    if (bytes) (void)build.page->add_picture(bytes->toStdString(), rectOf(frame), std::nullopt, std::nullopt);
  }
}

// Runs once, after the last thing is added. The callback is moved out of the Build before it is
// called, so the Build no longer holds it while it runs.
void finish(const std::shared_ptr<Build>& build) {
  addThreadsAndPins(*build);
  if (auto preview = canvas::renderImage(build->copy, 600))
    (void)build->page->add_preview(preview->toStdString());
  const look::PadStyle& pad = look::PadStyle::current;
  const look::Colour paper = pad.padFillColour();
  auto made =
      build->page->finish(build->title, colourOf(paper), pad.dotGrid, colourOf(look::gridDotColour(paper)));
  auto done = std::move(build->done);
  done(made ? std::optional<service::PublishMade>(std::move(*made)) : std::nullopt);
}

// Adds things until about twelve pictures went in, then lets the event loop run before the rest.
void walk(const std::shared_ptr<Build>& build) {
  while (build->next < build->order.size()) {
    // next moves on before the thing is added, so a walk resumed after a pause starts at the
    // following one.
    addThing(*build, build->order[build->next++]);
    // The first pause comes at the eleventh picture and later ones at 23, 35 and so on. After the
    // last thing there is no pause, and finish follows directly.
    if (build->pictures % 12 == 11 && build->next < build->order.size()) {
      // The captured pointer is what keeps the Build alive between turns. The timer is tied to no
      // object, so the build runs to its end even if whoever asked for it is gone, and done has to
      // cope with that.
      QTimer::singleShot(0, [build] { walk(build); });
      return;
    }
  }
  finish(build);
}

}  // namespace published_page

using namespace published_page;

bool goesAsVector(const sheets::Stroke& stroke) {
  using Tool = sheets::DrawingTool;
  const bool ink =
      stroke.tool == Tool::pencil || stroke.tool == Tool::gelPen || stroke.tool == Tool::highlighter;
  // One extra is enough to need a picture: a pencil stroke with an area does not go as a vector.
  return ink && !stroke.text && !stroke.note && !stroke.area;
}

void addInkStroke(service::PublishPage& page, const sheets::Stroke& stroke) {
  using Tool = sheets::DrawingTool;
  // The width is the stroke's size times this factor, a missing size counting as 1. A gel pen of
  // size 2 gives 6.4.
  const double factor = stroke.tool == Tool::highlighter ? 16 : stroke.tool == Tool::gelPen ? 3.2 : 3.4;
  std::vector<service::PublishPoint> points;
  points.reserve(stroke.points.size());
  for (const auto& p : stroke.points) points.push_back({p.x, p.y});
  std::optional<std::vector<double>> pressures;
  // Pressures pair with points by index, so a list of another length is dropped whole, and so is
  // one with fewer than two values.
  if (stroke.pressures && stroke.pressures->size() >= 2 && stroke.pressures->size() == stroke.points.size())
    pressures = stroke.pressures;
  std::optional<std::string> fill;
  std::optional<service::PublishColor> wash;
  if (stroke.fill) {
    fill = std::string(shell::rawValue(*stroke.fill));
    if (*stroke.fill == sheets::ShapeFill::wash)
      wash = colourOf(look::washColour(stroke.color.r, stroke.color.g, stroke.color.b, stroke.color.a));
  }
  (void)page.add_stroke(shell::rawValue(stroke.tool), colourOf(stroke.color), points,
                        stroke.size.value_or(1) * factor, pressures, fill, wash);
}

// Once the file is open, the result is collected in bytes instead of being returned early, so that
// every path reaches the close.
std::optional<std::string> readCardPdf(const std::string& folder, const std::string& file) {
  auto path = core::store::confined(folder + "/files", file);
  if (!path) return std::nullopt;
  // The last step may be a link out of the folder: it is not followed.
  const int fd = ::open(path->c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  std::optional<std::string> bytes;
  struct stat info {};
  // The open descriptor is examined, not the path, so the answer concerns the very file that is
  // read. O_NONBLOCK lets the open of a FIFO return at once, and it is turned away here.
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && static_cast<size_t>(info.st_size) <= kLargestPdf) {
    // The size may change under us: a file read past the limit does not go.
    std::string data(kLargestPdf + 1, '\0');
    size_t have = 0;
    while (have < data.size()) {
      const ssize_t got = ::read(fd, data.data() + have, data.size() - have);
      // A signal can interrupt a read before any byte arrives; that is not an end, so the read is
      // repeated.
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) break;
      have += static_cast<size_t>(got);
    }
    // The buffer is one byte longer than the limit to tell the two cases apart: a file exactly at
    // the limit leaves have equal to it and passes, a longer one fills the extra byte and is
    // dropped.
    if (have <= kLargestPdf) {
      data.resize(have);
      bytes = std::move(data);
    }
  }
  ::close(fd);
  return bytes;
}

namespace PublishPicture {

std::optional<std::string> key(const sheets::Stroke& stroke) { return keyOf(sheets::toJson(stroke)); }
std::optional<std::string> key(const sheets::SheetImage& image) { return keyOf(sheets::toJson(image)); }

std::optional<QByteArray> render(const QRectF& rect, const std::optional<std::string>& key, bool text,
                                 const std::function<void(QPainter&)>& draw) {
  // Refused before the scale is worked out, so the division below never meets a zero side.
  if (!drawable(rect)) return std::nullopt;
  Cache& held = cache();
  if (key) {
    auto found = held.entries.find(*key);
    if (found != held.entries.end()) return found->second;
  }
  // A text frame 500 wide would allow 6 and is held at 3; one 2000 wide is drawn at 1.5, which
  // makes 3000 pixels.
  const double scale = std::min(3000 / std::max(rect.width(), rect.height()), text ? 3.0 : 2.0);
  auto bytes = drawPicture(rect, scale, draw);
  if (!bytes || !key) return bytes;
  const size_t size = static_cast<size_t>(bytes->size());
  // The whole cache is emptied, not just its oldest entries. With 250 MiB held, a new picture of
  // 10 MiB clears everything and is then the only entry.
  if (held.entries.size() > kMostEntries || held.bytes + size > kMostBytes) clearCache();
  held.entries[*key] = *bytes;
  held.bytes += size;
  return bytes;
}

std::optional<QRectF> threadFrame(const sheets::PinThread& thread,
                                  const std::map<sheets::Uuid, QPointF>& pinPoints) {
  auto from = pinPoints.find(thread.from), to = pinPoints.find(thread.to);
  if (from == pinPoints.end() || to == pinPoints.end()) return std::nullopt;
  QRectF area;
  for (int i = 0; i <= 24; ++i) {
    const QPointF p = canvas::curvePoint(i / 24.0, from->second, to->second);
    area = i == 0 ? QRectF(p, QSizeF(0, 0)) : area.united(QRectF(p, QSizeF(0, 0)));
  }
  area.adjust(-18, -18, 18, 18);
  if (thread.label && !thread.label->empty()) {
    const QString label = QString::fromStdString(canvas::shownLabel(*thread.label));
    // The label of a thread with an arrow sits nearer its start. The frame has to use the same
    // place as the drawing, or the label would be cut off.
    const QPointF at = canvas::curvePoint(thread.arrow == true ? 0.38 : 0.5, from->second, to->second);
    area |= canvas::labelFrame(label, at, 1).adjusted(-6, -6, 6, 6);
  }
  return integral(area);
}

size_t cacheEntries() { return cache().entries.size(); }
size_t cacheBytes() { return cache().bytes; }
void clearCache() {
  cache().entries.clear();
  cache().bytes = 0;
}
size_t drawnPictures() { return cache().drawn; }

}  // namespace PublishPicture

namespace published_page {

// Reads the PDFs, fixes the page's rectangle and the order of the things, then starts the walk.
// The PDFs come first because they are found through sheet.images, and sheet is moved into the
// Build afterwards.
void drawBoard(sheets::Sheet sheet, const std::string& folder, const std::string& title, bool pdfs,
               bool mathsDrawn, std::function<void(std::optional<service::PublishMade>)> done) {
  auto build = std::make_shared<Build>();
  build->mathsDrawn = mathsDrawn;
  if (pdfs) {
    for (const auto& image : sheet.images) {
      if (!image.card || image.card->kind != sheets::Card::Kind::pdf || !image.file) continue;
      if (build->pdfs.contains(image.id)) continue;
      auto bytes = readCardPdf(folder, *image.file);
      if (!bytes) continue;
      const std::string& file = *image.file;
      const size_t slash = file.find_last_of('/');
      // Only the last part of the path is kept as the name: a/b/plan.pdf becomes plan.pdf, and a
      // name without a slash stays whole.
      build->pdfs[image.id] = {std::move(*bytes), slash == std::string::npos ? file : file.substr(slash + 1)};
    }
  }
  build->copy = std::move(sheet);
  sheets::Layers::fillMissing(build->copy.strokes, build->copy.images);
  // The page shows what the sheet's exports show, margin included.
  auto bounds = canvas::exportBounds(build->copy);
  // done has not been moved into the Build yet, so it can still be called here.
  if (!bounds) return done(std::nullopt);
  QRectF area = *bounds;
  const auto points = canvas::pinPoints(build->copy);
  // Thread frames may reach past the export bounds, so the page grows to hold them with 20 points
  // to spare. This has to happen before the page is made, since it takes its rectangle on
  // construction.
  for (const auto& thread : build->copy.threads)
    if (auto frame = PublishPicture::threadFrame(thread, points)) area |= frame->adjusted(-20, -20, 20, 20);
  build->page = std::make_unique<service::PublishPage>(rectOf(integral(area)));
  build->order = sheets::Layers::order(build->copy.strokes, build->copy.images);
  build->title = title;
  build->done = std::move(done);
  walk(build);
}

}  // namespace published_page

// The arguments are captured by copy because the wait may outlast the caller's own.
void publishedPage(const sheets::Sheet& sheet, const std::string& folder, const std::string& title, bool pdfs,
                   std::function<void(std::optional<service::PublishMade>)> done) {
  // Maths pictures are made one at a time, away from the drawing: the notes' are waited for (for
  // a bounded time), so the page carries them.
  canvas::Ink::waitForMaths(sheet.strokes,
                            [sheet, folder, title, pdfs, done = std::move(done)](bool drawn) mutable {
                              drawBoard(std::move(sheet), folder, title, pdfs, drawn, std::move(done));
                            });
}

}  // namespace account

#include "app/export/SheetExport.h"

#include <sched.h>
#include <sys/mman.h>
#include <unistd.h>
#include <QBuffer>
#include <QDateTime>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QScopeGuard>
#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <semaphore>
#include <string_view>
#include <thread>
#include <vector>

#include "app/export/PdfHandOn.h"
#include "app/export/PdfPages.h"
#include "app/look/Pads.h"
#include "app/paint/Primitives.h"
#include "app/pictures/PngBytes.h"
#include "app/sheetdrawing/OutlinesAhead.h"
#include "app/sheetdrawing/PinDrawing.h"
#include "app/sheetdrawing/SheetPreview.h"
#include "app/sheetdrawing/StrokeGeometry.h"
#include "app/sheets/AttachedFiles.h"
#include "app/sheets/Layers.h"
#include "app/sheets/SheetPictures.h"
#include "app/zotero/Connector.h"
#include "core/json/reader.h"
#include "core/store/files.h"
#include "service/citations.h"
#include "service/vault.h"

namespace exporting {

namespace {

constexpr std::array kBackgrounds{Background::paper, Background::white, Background::none};
constexpr std::array<std::string_view, 3> kBackgroundNames{"paper", "white", "none"};

// Past this a side is cut down, whatever scale is asked.
constexpr double kLongestSide = 16000;
constexpr double kMostPreviewPixels = 16e6;
constexpr double kDotStep = 24;

QColor qcolour(const look::Colour& c) {
  return QColor::fromRgbF(float(c.r), float(c.g), float(c.b), float(c.a));
}

// The first dot's offset from the edge: dots fall on multiples of 24 strictly inside. The remainder
// keeps the edge's sign, so left of (or below) zero the first multiple inside is passed over.
double firstDot(double edge) { return kDotStep - std::fmod(edge, kDotStep); }

// The page's ground: white, or the pad's paper and its dots (only those that reach `shown`, in
// page points, when given).
void drawGround(QPainter& painter, Background background, const QRectF& r, const QRectF* shown = nullptr) {
  const QRectF page(0, 0, r.width(), r.height());
  if (background == Background::white) {
    painter.fillRect(page, Qt::white);
  } else if (background == Background::paper) {
    const look::PadStyle& pad = look::PadStyle::current;
    const look::Colour paper = pad.padFillColour();
    painter.fillRect(page, qcolour(paper));
    if (pad.dotGrid) {
      painter.setPen(Qt::NoPen);
      painter.setBrush(qcolour(look::gridDotColour(paper)));
      for (double x = firstDot(r.left()); x < r.width(); x += kDotStep)
        for (double y = firstDot(r.top()); y < r.height(); y += kDotStep)
          if (const QRectF dot(x - 0.8, y - 0.8, 1.6, 1.6); !shown || shown->intersects(dot))
            painter.drawEllipse(dot);
    }
  }
}

// The PNG's pixels a point: the asked scale, lowered until the longer side fits.
double pngScale(const QRectF& r, double scale) {
  return std::min(kLongestSide / std::max(r.width(), r.height()), scale);
}

// Pixels of a bitmap held in memory of its own, on large pages where the system gives them: a
// full-size PNG's first touch of hundreds of megabytes in small pages costs seconds of faults.
// The memory comes zeroed, which is transparent.
struct Pixels {
  void* memory = nullptr;
  size_t bytes = 0;
  static void release(void* held) {
    auto* pixels = static_cast<Pixels*>(held);
    munmap(pixels->memory, pixels->bytes);
    delete pixels;
  }
};

// QPainter draws on a bitmap at a pixel a point at least, whatever its pixel ratio says, while the
// drawers size shadows and outlines by that ratio: below a pixel a point the ratio stays 1 and the
// painter's transform takes the rest of the scale.
double drawnRatio(double scale) { return std::max(1.0, scale); }

// A transparent bitmap of `width` × `height` points at `scale`, its rows y down, its pixel ratio
// drawnRatio(scale); none when it cannot be held. Premultiplied ARGB, the form the ink's own
// rasteriser lays on (on any other Qt strokes every line, several times slower).
std::optional<QImage> bitmap(double width, double height, double scale) {
  double w = std::trunc(width * scale), h = std::trunc(height * scale);
  if (!std::isfinite(w) || !std::isfinite(h) || w < 1 || h < 1 || w > INT_MAX || h > INT_MAX)
    return std::nullopt;
  // QImage's own limit, checked here so that a refusal stays quiet.
  if (w * h * 4 > double(INT_MAX) * 4) return std::nullopt;
  auto pixels = std::unique_ptr<Pixels>(new (std::nothrow) Pixels);
  if (!pixels) return std::nullopt;
  pixels->bytes = size_t(w) * size_t(h) * 4;
  void* memory = mmap(nullptr, pixels->bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (memory == MAP_FAILED) return std::nullopt;
  pixels->memory = memory;
#ifdef MADV_HUGEPAGE
  madvise(memory, pixels->bytes, MADV_HUGEPAGE);
#endif
  QImage image(static_cast<uchar*>(memory), int(w), int(h), qsizetype(w) * 4,
               QImage::Format_ARGB32_Premultiplied, Pixels::release, pixels.get());
  if (image.isNull()) {
    Pixels::release(pixels.release());
    return std::nullopt;
  }
  pixels.release();
  image.setDevicePixelRatio(drawnRatio(scale));
  return image;
}

// A sheet of `sheet`'s things at `things` (strokes, then pictures) in that order, without pins
// and threads.
sheets::Sheet partOf(const sheets::Sheet& sheet, const std::vector<size_t>& things) {
  sheets::Sheet part{
      sheet.id, sheet.name, sheet.created, sheet.modified, sheet.canvasSize, {}, {}, sheet.groupParents,
      {},       {}};
  for (size_t i : things)
    if (i < sheet.strokes.size()) part.strokes.push_back(sheet.strokes[i]);
  for (size_t i : things)
    if (i >= sheet.strokes.size()) part.images.push_back(sheet.images[i - sheet.strokes.size()]);
  return part;
}

// A large PNG's rows are deflated on other threads while the rest are drawn: the things are drawn
// a group at a time, top first, and the rows no later thing can reach are handed over. Only things
// that cannot share a pixel change places, so every pixel is painted as when drawn whole. The clip
// stays the picture's: the ink's own rasteriser rounds a line a little differently where a clip
// cuts it. The rows are touched only as things reach them, and given back once written: the whole
// picture is never held at once.
namespace png_bands {

// The bands of kPngBandRows rows a thing can paint on, first and last, and its box in sheet points.
struct Reach {
  int first = 0, last = 0;
  QRectF box;  // none: anywhere
};

// Each thing's reach, strokes then pictures in their lists' order: its box as the canvas repaints
// it, and two pixels more; everywhere for one without a box.
std::vector<Reach> reaches(const sheets::Sheet& sheet, const QRectF& r, double scale, int height) {
  const int bands = (height + kPngBandRows - 1) / kPngBandRows;
  auto reach = [&](const std::optional<QRectF>& drawn) {
    if (!drawn) return Reach{0, bands - 1, {}};
    const double m = 2 / scale;
    const QRectF box = drawn->adjusted(-m, -m, m, m);
    // Sheet points go up, rows down from the content's top.
    const double from = std::floor(height - (box.bottom() - r.top()) * scale);
    const double to = std::ceil(height - (box.top() - r.top()) * scale);
    auto band = [&](double row) { return int(std::clamp(row, 0.0, double(height - 1))) / kPngBandRows; };
    return Reach{band(from), band(to), box};
  };
  std::vector<Reach> all;
  all.reserve(sheet.strokes.size() + sheet.images.size());
  for (const auto& stroke : sheet.strokes) all.push_back(reach(canvas::pickFrame(stroke)));
  for (const auto& image : sheet.images)
    all.push_back(reach(canvas::qrect(image.frame).adjusted(-12, -24, 12, 24)));
  return all;
}

// What is drawn in turn: a thing, or the part of a picture within one band. A picture reaching
// many bands (a frame under everything, say) is drawn a band at a time, clipped to it, so that the
// rows below need not wait for it; Qt draws a picture's pixels alike whatever the clip.
struct Unit {
  size_t thing = 0;  // strokes, then pictures
  int band = -1;     // a picture's band, or -1 for the whole thing
  Reach reach;
};

// The things' units in the drawing order.
std::vector<Unit> units(const sheets::Sheet& sheet, const std::vector<Reach>& reach, const QRectF& r,
                        double scale, int height) {
  std::vector<Unit> all;
  all.reserve(reach.size());
  for (const auto& item : sheets::Layers::order(sheet.strokes, sheet.images)) {
    const size_t i = item.isImage() ? sheet.strokes.size() + item.index : item.index;
    const Reach& whole = reach[i];
    if (!item.isImage() || whole.box.isNull() || whole.last - whole.first < 2) {
      all.push_back({i, -1, whole});
      continue;
    }
    for (int b = whole.first; b <= whole.last; ++b) {
      const int top = b * kPngBandRows, bottom = std::min(height, top + kPngBandRows);
      const QRectF rows(whole.box.left(), r.top() + (height - bottom) / scale, whole.box.width(),
                        (bottom - top) / scale);
      all.push_back({i, b, Reach{b, b, whole.box & rows.adjusted(0, -1 / scale, 0, 1 / scale)}});
    }
  }
  return all;
}

// Each unit's group: its first band, or a later one so that it comes after every unit under it
// that it may share a pixel with.
std::vector<int> groups(const std::vector<Unit>& units, int bands) {
  std::vector<int> group(units.size(), 0);
  std::vector<std::vector<size_t>> met(static_cast<size_t>(bands));  // the units so far reaching each band
  auto share = [&](const Reach& a, const Reach& b) {
    return a.box.isNull() || b.box.isNull() || a.box.intersects(b.box);
  };
  for (size_t i = 0; i < units.size(); ++i) {
    const Reach& reach = units[i].reach;
    int g = reach.first;
    for (int b = reach.first; b <= reach.last; ++b)
      for (size_t under : met[size_t(b)])
        if (group[under] > g && share(units[under].reach, reach)) g = group[under];
    group[i] = g;
    for (int b = reach.first; b <= reach.last; ++b) met[size_t(b)].push_back(i);
  }
  return group;
}

// Draws the sheet into `image`, a bitmap() of the content rectangle at `scale`, y up with the
// origin at its lower-left corner and clipped to the picture, telling `drawn` of the rows above
// `bottom` once no later drawing reaches them. A band's ground is laid (over opaque white, when the
// ground covers all) before the first thing reaching it; the words of each run drawn together have
// their outlines stroked ahead on the pool.
void drawInGroups(QImage& image, double scale, const sheets::Sheet& sheet, Background background,
                  const QRectF& r, const std::function<void(int bottom)>& drawn) {
  const int height = image.height();
  const int bands = (height + kPngBandRows - 1) / kPngBandRows;
  const QSizeF size(image.width() / scale, image.height() / scale);
  // Points to the bitmap's own, beyond its pixel ratio.
  const double zoom = scale / image.devicePixelRatio();
  const QTransform base = QTransform::fromScale(zoom, zoom);
  const std::vector<Unit> unit = units(sheet, reaches(sheet, r, scale, height), r, scale, height);
  const std::vector<int> group = groups(unit, bands);
  // The least first band of the units of group `g` or later.
  std::vector<int> pending(size_t(bands) + 1, bands);
  for (size_t i = 0; i < unit.size(); ++i)
    pending[size_t(group[i])] = std::min(pending[size_t(group[i])], unit[i].reach.first);
  for (int g = bands - 1; g >= 0; --g)
    pending[size_t(g)] = std::min(pending[size_t(g)], pending[size_t(g) + 1]);
  // Pins and threads, drawn last, may reach any row.
  const bool pinned = !sheet.pins.empty() || !sheet.threads.empty();
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setTransform(base);
  painter.setClipRect(QRectF(QPointF(), size));
  painter.translate(0, size.height());
  painter.scale(1, -1);
  // The painter set up as above clipped to band `b`, until restored.
  auto clipTo = [&](int b) {
    const int top = b * kPngBandRows, bottom = std::min(height, top + kPngBandRows);
    painter.save();
    painter.setTransform(base);
    painter.setClipRect(QRectF(0, top / scale, size.width(), (bottom - top) / scale));
    painter.translate(0, size.height());
    painter.scale(1, -1);
  };
  int grounded = 0;  // bands whose ground is laid
  auto groundTo = [&](int band) {
    for (; grounded <= std::min(band, bands - 1); ++grounded) {
      const int top = grounded * kPngBandRows, bottom = std::min(height, top + kPngBandRows);
      if (background != Background::none)
        std::memset(image.bits() + size_t(top) * size_t(image.bytesPerLine()), 0xff,
                    size_t(bottom - top) * size_t(image.bytesPerLine()));
      clipTo(grounded);
      // The band in page points, y up, for the ground's dots.
      const QRectF shown(0, (height - bottom) / scale - 1, size.width(), (bottom - top) / scale + 2);
      drawGround(painter, background, r, &shown);
      painter.restore();
    }
  };
  // Draws the things together, clipped to band `band` when not -1.
  auto drawRun = [&](const std::vector<size_t>& things, int band) {
    if (things.empty()) return;
    const sheets::Sheet part = partOf(sheet, things);
    if (band >= 0)
      clipTo(band);
    else
      painter.save();
    std::vector<const sheets::Stroke*> strokes;
    for (const auto& item : sheets::Layers::order(part.strokes, part.images))
      if (!item.isImage()) strokes.push_back(&part.strokes[item.index]);
    canvas::OutlinesAhead ahead(painter, strokes, QPointF(-r.left(), -r.top()));
    painter.translate(-r.left(), -r.top());
    canvas::drawSheetThings(painter, part, 1, 1, 1);
    painter.restore();
  };
  for (int g = 0; g < bands; ++g) {
    int last = g;
    for (size_t i = 0; i < unit.size(); ++i)
      if (group[i] == g) last = std::max(last, unit[i].reach.last);
    groundTo(last);
    // Runs of units alike clipped, in the drawing order.
    std::vector<size_t> run;
    int clip = -1;
    for (size_t i = 0; i < unit.size(); ++i) {
      if (group[i] != g) continue;
      if (unit[i].band != clip) {
        drawRun(run, clip);
        run.clear();
        clip = unit[i].band;
      }
      run.push_back(unit[i].thing);
    }
    drawRun(run, clip);
    if (!pinned) {
      const int done = pending[size_t(g) + 1];
      groundTo(done - 1);
      drawn(std::min(height, done * kPngBandRows));
    }
  }
  groundTo(bands - 1);
  if (pinned) {
    painter.save();
    painter.translate(-r.left(), -r.top());
    canvas::drawPinsAndThreads(painter, sheet, 1, 1);
    painter.restore();
  }
  painter.end();
  drawn(height);
}

}  // namespace png_bands

// The things as the pictures of a sheet of their own, which is how the core reads things.
std::string thingsJson(const std::vector<sheets::SheetImage>& things) {
  sheets::Sheet sheet = sheets::Sheet::make();
  sheet.images = things;
  auto json = sheet.jsonData();
  return json ? *json : std::string();
}

std::optional<core::json::Object> objectOf(std::string_view bytes) {
  auto value = core::json::parse(bytes);
  if (!value) return std::nullopt;
  if (auto* object = value->if_object()) return std::move(*object);
  return std::nullopt;
}

// The page of a PDF: the content rectangle in points, the creator, the title.
bool setUpPage(QPdfWriter& writer, const QRectF& r, const std::optional<std::string>& title) {
  writer.setResolution(72);
  writer.setCreator(QStringLiteral("Vovadavare"));
  // Qt writes a title entry whatever; an empty one is blanked at the end.
  writer.setTitle(title ? QString::fromStdString(*title) : QString());
  QPageLayout layout(QPageSize(r.size(), QPageSize::Point, QString(), QPageSize::ExactMatch),
                     QPageLayout::Portrait, QMarginsF());
  layout.setMode(QPageLayout::FullPageMode);
  return writer.setPageLayout(layout);
}

// Runs `drawing` on a y-up painter of `pdf`'s page, the sheet's lower-left corner at its origin;
// letters also go to `keeper` when given (PdfHandOn.h).
void drawOnPage(QPainter& pdf, const QPdfWriter& writer, const std::function<void(QPainter&)>& drawing,
                LetterFonts* keeper = nullptr) {
  const double height = writer.pageLayout().fullRectPoints().height();
  drawHandedOn(
      pdf,
      [&](QPainter& painter) {
        painter.setRenderHint(QPainter::Antialiasing);
        // The page is whole points; the sheet stands on its lower-left corner.
        painter.translate(0, height);
        painter.scale(1, -1);
        drawing(painter);
      },
      keeper);
}

std::optional<QByteArray> pdfWhole(const sheets::Sheet& sheet, Background background,
                                   const std::optional<std::string>& title, const QRectF& r) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  if (!buffer.open(QIODevice::WriteOnly)) return std::nullopt;
  QPdfWriter writer(&buffer);
  if (!setUpPage(writer, r, title)) return std::nullopt;
  QPainter pdf;
  if (!pdf.begin(&writer)) return std::nullopt;
  drawOnPage(pdf, writer, [&](QPainter& painter) { draw(painter, sheet, background, r); });
  if (!pdf.end()) return std::nullopt;
  return bytes;
}

// Qt deflates a page as one stream when its painter ends, about half the time a large sheet
// takes. A large sheet is drawn as several pages instead, consecutive runs of its things, each
// page's end (and deflating) on a thread of its own while the next is drawn; the pages are then
// laid on one (PdfPages.h). The drawing itself stays on this thread: the canvas's caches are its.
constexpr int kMostParts = 4;
// Roughly what drawing and deflating a thing costs, and a part's least worth: a sheet of fewer
// than a few hundred things is drawn whole.
constexpr double kPartCost = 20000;
constexpr double kDotCost = 8;  // four curves

double drawingCost(const sheets::Stroke& stroke) {
  if (stroke.text || stroke.area || stroke.note) return 120;
  const double points = 20 + 4 * double(stroke.points.size());
  return stroke.tool == sheets::DrawingTool::pencil ? 3 * points : points;
}
// A link card's paper and rings are long to write and to deflate.
double drawingCost(const sheets::SheetImage&) { return 600; }

double groundCost(const QRectF& r, Background background) {
  if (background != Background::paper || !look::PadStyle::current.dotGrid) return 0;
  return kDotCost * std::floor(r.width() / kDotStep) * std::floor(r.height() / kDotStep);
}

// The processors this process may run on, not all the machine has.
int processors() {
  cpu_set_t allowed;
  return sched_getaffinity(0, sizeof allowed, &allowed) == 0
             ? std::max(1, CPU_COUNT(&allowed))
             : int(std::max(1u, std::thread::hardware_concurrency()));
}

int partCount(const sheets::Sheet& sheet) {
  double cost = 0;
  for (const auto& stroke : sheet.strokes) cost += drawingCost(stroke);
  for (const auto& image : sheet.images) cost += drawingCost(image);
  // On two processors as many parts as on four: the smaller the last part, the less deflating is
  // left once the drawing is done, which outweighs each part embedding its fonts again.
  return std::clamp(int(cost / kPartCost), 1, processors() > 1 ? kMostParts : 1);
}

// `sheet`'s things in `parts` consecutive runs of the drawing order, the ground counted in the
// first; each run a sheet of its own, without pins and threads. The middle ones cost about the
// same, the first a third of that: until it is drawn nothing deflates, and a page takes about three
// times as long to deflate as to draw, so the next is drawn by the time it has deflated. The last
// costs two thirds of a middle one, as its deflating is what is left once the drawing is done.
std::vector<sheets::Sheet> partsOf(const sheets::Sheet& sheet, const std::vector<sheets::Layers::Item>& order,
                                   int parts, double ground) {
  std::vector<double> costs;
  costs.reserve(order.size());
  double total = ground;
  for (const auto& item : order) {
    costs.push_back(item.isImage() ? drawingCost(sheet.images[item.index])
                                   : drawingCost(sheet.strokes[item.index]));
    total += costs.back();
  }
  std::vector<int> strokePart(sheet.strokes.size()), imagePart(sheet.images.size());
  // Where each part begins, as a share of the whole.
  std::vector<double> starts;
  double shares = 0;
  for (int k = 0; k < parts; ++k) {
    starts.push_back(shares);
    shares += k == 0 ? 1 : k + 1 == parts ? 2 : 3;
  }
  double sum = ground;
  int part = 0;
  for (size_t i = 0; i < order.size(); ++i) {
    while (total > 0 && part + 1 < parts && sum >= total * starts[size_t(part + 1)] / shares) ++part;
    sum += costs[i];
    (order[i].isImage() ? imagePart : strokePart)[order[i].index] = part;
  }
  // In the lists' own order, so that each part stacks its things as the whole sheet does.
  std::vector<std::vector<size_t>> things(static_cast<size_t>(parts));
  for (size_t i = 0; i < sheet.strokes.size(); ++i) things[size_t(strokePart[i])].push_back(i);
  for (size_t i = 0; i < sheet.images.size(); ++i)
    things[size_t(imagePart[i])].push_back(sheet.strokes.size() + i);
  std::vector<sheets::Sheet> made;
  made.reserve(things.size());
  for (const auto& run : things) made.push_back(partOf(sheet, run));
  return made;
}

// The threads that may deflate a page at once. While this thread draws, one fewer than the
// processors: ends sharing them with it would each be half done when the drawing is, and all be
// left for the end.
using Lanes = std::counting_semaphore<>;

// A part's PDF bytes. Once its page is written its painter's end gives up its lane and goes on to
// its fonts, which waits for `fonts`: a font engine is shared by every painter in the process and
// is not to be read by two threads at once.
class PartDevice final : public QIODevice {
 public:
  PartDevice(std::mutex& fonts, Lanes& lanes) : fonts_(fonts, std::defer_lock), lanes_(lanes) {}
  QByteArray bytes;
  // From here on the page's end is written, in a lane of its own.
  void ending() {
    lanes_.acquire();
    ending_ = true;
  }
  void ended() {
    leaveLane();
    if (fonts_.owns_lock()) fonts_.unlock();
  }

 protected:
  qint64 readData(char*, qint64) override { return -1; }
  qint64 writeData(const char* data, qint64 size) override {
    // Qt's engine closes the page's stream so, the first stream it writes at the end.
    if (ending_ && !fonts_.owns_lock() && std::string_view(data, size_t(size)).starts_with("\nendstream")) {
      leaveLane();
      fonts_.lock();
    }
    bytes.append(data, size);
    return size;
  }

 private:
  void leaveLane() {
    if (ending_) lanes_.release();
    ending_ = false;
  }

  std::unique_lock<std::mutex> fonts_;
  Lanes& lanes_;
  bool ending_ = false;
};

struct Part {
  Part(std::mutex& fonts, Lanes& lanes) : device(fonts, lanes) {}
  PartDevice device;
  std::unique_ptr<QPdfWriter> writer;
  QPainter painter;
  bool ended = false;
  // Holds the fonts of the page's letters until it is let go here, after the page's own end on
  // another thread: a font engine freed there would be taken from that thread's font data.
  std::optional<LetterFonts> keeper;

  void end() {
    device.ending();
    ended = painter.end();
    device.ended();
  }
};

// `bytes` with the title entry Qt writes for no title blanked.
std::optional<QByteArray> titled(std::optional<QByteArray> bytes, const std::optional<std::string>& title) {
  if (!bytes || (title && !title->empty())) return bytes;
  // The entry as Qt writes an empty title, blanked in place so the offsets stay right.
  for (const QByteArray& entry : {QByteArray("/Title (\xfe\xff)"), QByteArray("/Title ()")}) {
    qsizetype at = bytes->indexOf(entry);
    if (at >= 0) {
      bytes->replace(at, entry.size(), QByteArray(entry.size(), ' '));
      break;
    }
  }
  return bytes;
}

std::optional<QByteArray> partsPdf(const sheets::Sheet& sheet, Background background,
                                   const std::optional<std::string>& title, const QRectF& r, int parts) {
  const std::vector<sheets::Layers::Item> order = sheets::Layers::order(sheet.strokes, sheet.images);
  const std::vector<sheets::Sheet> runs = partsOf(sheet, order, parts, groundCost(r, background));
  // Outlive the parts, whose devices hold them.
  std::mutex fonts;
  Lanes lanes(std::max(1, processors() - 1));
  std::vector<std::unique_ptr<Part>> made;
  std::vector<std::thread> ending;
  // Held while drawing: a page drawn meanwhile ends only up to its fonts.
  std::unique_lock drawing(fonts);
  // Once the drawing is done, every page still to end may.
  auto drawn = [&] {
    if (!drawing.owns_lock()) return;
    drawing.unlock();
    lanes.release(parts);
  };
  auto done = qScopeGuard([&] {
    drawn();
    for (auto& thread : ending)
      if (thread.joinable()) thread.join();
  });
  for (int k = 0; k < parts; ++k) {
    auto part = std::make_unique<Part>(fonts, lanes);
    if (!part->device.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) return std::nullopt;
    part->writer = std::make_unique<QPdfWriter>(&part->device);
    if (!setUpPage(*part->writer, r, k == 0 ? title : std::nullopt)) return std::nullopt;
    if (!part->painter.begin(part->writer.get())) return std::nullopt;
    if (!part->keeper.emplace().engine()) return std::nullopt;
    const bool last = k + 1 == parts;
    // As draw() does it, the ground painted under the first run only, pins and threads over the last.
    drawOnPage(
        part->painter, *part->writer,
        [&](QPainter& painter) {
          painter.save();
          if (k == 0) drawGround(painter, background, r);
          painter.translate(-r.left(), -r.top());
          canvas::drawSheetThings(painter, runs[size_t(k)], 1, 1, 1);
          if (last) canvas::drawPinsAndThreads(painter, sheet, order, 1, 1);
          painter.restore();
        },
        &*part->keeper);
    made.push_back(std::move(part));
    if (last) drawn();
    ending.emplace_back([p = made.back().get()] { p->end(); });
  }
  // Each page's letters let go here once the page has ended, while the later ones still end.
  for (size_t k = 0; k < made.size(); ++k) {
    ending[k].join();
    std::lock_guard reading(fonts);
    made[k]->keeper.reset();
  }
  ending.clear();
  std::vector<QByteArray> pages;
  for (const auto& part : made) {
    if (!part->ended) return std::nullopt;
    pages.push_back(std::move(part->device.bytes));
  }
  return stackedPages(pages);
}

}  // namespace

std::string isoToday() { return QDateTime::currentDateTimeUtc().date().toString(Qt::ISODate).toStdString(); }

Source sourceFrom(service::ExportedSource e, const std::vector<sheets::SheetImage>& things) {
  Source s;
  s.id = std::move(e.id);
  s.title = std::move(e.title);
  s.under = std::move(e.under);
  s.zotero = std::move(e.zotero);
  s.doi = std::move(e.doi);
  s.arxiv = std::move(e.arxiv);
  s.types = std::move(e.types);
  s.onlyQuotes = e.only_quotes;
  s.isFile = e.is_file;
  auto from = sheets::Uuid::parse(e.from);
  s.from = from ? *from : sheets::Uuid::random();
  for (const auto& card : e.cards)
    if (auto id = sheets::Uuid::parse(card)) s.cards.push_back(*id);
  if (e.item) s.item = objectOf(*e.item);
  auto lead = std::find_if(things.begin(), things.end(), [&](const auto& t) { return t.id == s.from; });
  if (lead != things.end() && lead->card && lead->card->kind == sheets::Card::Kind::quote)
    s.symbol = "quote.opening";
  else
    s.symbol = itemTypeSymbol(s.types.empty() ? "webpage" : s.types.front());
  return s;
}

std::span<const Background> allBackgrounds() { return kBackgrounds; }

std::string_view rawValue(Background background) { return kBackgroundNames[static_cast<size_t>(background)]; }

std::optional<Background> backgroundFromRaw(std::string_view raw) {
  for (size_t i = 0; i < kBackgroundNames.size(); ++i)
    if (kBackgroundNames[i] == raw) return kBackgrounds[i];
  return std::nullopt;
}

std::optional<QRectF> contentBounds(const sheets::Sheet& sheet) { return canvas::exportBounds(sheet); }

void draw(QPainter& painter, const sheets::Sheet& sheet, Background background, const QRectF& r) {
  painter.save();
  drawGround(painter, background, r);
  painter.translate(-r.left(), -r.top());
  canvas::drawSheetThings(painter, sheet, 1, 1, 1);
  painter.restore();
}

std::optional<QByteArray> pdfData(const sheets::Sheet& sheet, Background background,
                                  const std::optional<std::string>& title) {
  auto r = contentBounds(sheet);
  if (!r) return std::nullopt;
  std::optional<QByteArray> bytes;
  if (const int parts = partCount(sheet); parts > 1) bytes = partsPdf(sheet, background, title, *r, parts);
  if (!bytes) bytes = pdfWhole(sheet, background, title, *r);
  return titled(std::move(bytes), title);
}

std::optional<QByteArray> pdfInParts(const sheets::Sheet& sheet, Background background,
                                     const std::optional<std::string>& title, int parts) {
  auto r = contentBounds(sheet);
  if (!r || parts < 2) return std::nullopt;
  return titled(partsPdf(sheet, background, title, *r, parts), title);
}

std::optional<QByteArray> pngData(const sheets::Sheet& sheet, Background background, double scale) {
  auto r = contentBounds(sheet);
  if (!r) return std::nullopt;
  const double s = pngScale(*r, scale);
  auto image = bitmap(r->width(), r->height(), s);
  if (!image) return std::nullopt;
  // Rows written out give their memory back: the compressed bytes grow while the picture is drawn.
  const uintptr_t bits = reinterpret_cast<uintptr_t>(image->constBits());
  const auto line = static_cast<uintptr_t>(image->bytesPerLine());
  const auto page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  auto read = [bits, line, page](int top, int bottom) {
    const uintptr_t from = (bits + uintptr_t(top) * line + page - 1) / page * page;
    const uintptr_t to = (bits + uintptr_t(bottom) * line) / page * page;
    if (to > from) madvise(reinterpret_cast<void*>(from), to - from, MADV_DONTNEED);
  };
  pictures::PngRows png(*image, background != Background::none, read);
  png_bands::drawInGroups(*image, s, sheet, background, *r, [&png](int bottom) {
    png.handOver(bottom);
    // Drawing ahead of the deflating would hold more bands: this thread lends a hand instead.
    png.keepUp(2 * kPngBandRows);
  });
  return png.finish();
}

std::optional<QSize> pixelSize(const sheets::Sheet& sheet, double scale) {
  auto r = contentBounds(sheet);
  if (!r) return std::nullopt;
  double s = pngScale(*r, scale);
  double w = std::trunc(r->width() * s), h = std::trunc(r->height() * s);
  if (!(w >= 0 && h >= 0 && w <= INT_MAX && h <= INT_MAX)) return std::nullopt;
  return QSize(int(w), int(h));
}

std::optional<QImage> previewImage(const sheets::Sheet& sheet, Background background, double width) {
  auto r = contentBounds(sheet);
  if (!r) return std::nullopt;
  double s = std::min(2 * width / r->width(), 2.0);
  // A long thin sheet would otherwise ask for a bitmap of its whole length at that scale.
  s = std::min(s, std::sqrt(kMostPreviewPixels / (r->width() * r->height())));
  // Drawn as the PNG is, at its own scale.
  auto image = bitmap(r->width(), r->height(), s);
  if (!image) return std::nullopt;
  png_bands::drawInGroups(*image, s, sheet, background, *r, [](int) {});
  image->setDevicePixelRatio(s);
  return image;
}

Found<std::vector<Source>> sources(const std::vector<sheets::SheetImage>& things) {
  auto found = service::export_sources(thingsJson(things), isoToday());
  if (!found) return vova::err(Failed{found.error().message});
  std::vector<Source> list;
  list.reserve(found->size());
  for (auto& e : *found) list.push_back(sourceFrom(std::move(e), things));
  return list;
}

Found<std::vector<std::string>> citations(const std::vector<sheets::SheetImage>& things) {
  auto lines = service::quote_sentences(thingsJson(things), std::nullopt);
  if (!lines) return vova::err(Failed{lines.error().message});
  return std::move(*lines);
}

std::optional<core::json::Object> zoteroItem(const sheets::SheetImage& thing,
                                             const std::optional<std::string>& type,
                                             const std::optional<Origin>& origin) {
  std::optional<std::string_view> chosen, link, name;
  if (type) chosen = *type;
  if (origin) {
    link = origin->link;
    name = origin->name;
  }
  auto item =
      service::zotero_item_for(thingsJson({thing}), thing.id.to_string(), chosen, link, name, isoToday());
  if (!item || !*item) return std::nullopt;
  return objectOf(**item);
}

Found<std::string> markdownText(const sheets::Sheet& sheet, const std::string& title,
                                const std::optional<std::string>& pictures,
                                const std::map<sheets::Uuid, std::string>& copies) {
  auto json = sheet.jsonData();
  if (!json) return vova::err(Failed{json.error()});
  std::map<std::string, core::Frame> boxes;
  for (const auto& [id, r] : canvas::thingFrames(sheet)) boxes[id] = core::Frame{r.x, r.y, r.w, r.h};
  std::map<std::string, std::string> copied;
  for (const auto& [id, path] : copies) copied.emplace(id.to_string(), path);
  auto text =
      service::vault_sheet_note(*json, boxes, sheets::Pictures::workingFolder(), title, pictures, copied);
  if (!text) return vova::err(Failed{text.error().message});
  return std::move(*text);
}

std::string noteText(const sheets::Sheet& sheet, const std::string& title,
                     const std::optional<std::string>& pictures,
                     const std::map<sheets::Uuid, std::string>& copies) {
  auto text = markdownText(sheet, title, pictures, copies);
  return text ? std::move(*text) : "# " + title + "\n";
}

MarkdownCopies markdownCopies(const sheets::Sheet& sheet) {
  MarkdownCopies copies;
  for (const auto& thing : sheet.images) {
    if (!thing.card && !thing.file && !thing.link) copies.pictures.push_back(thing.id);
    if (thing.card && thing.card->kind == sheets::Card::Kind::pdf && thing.file)
      copies.pdfs.emplace_back(thing.id, *thing.file);
  }
  return copies;
}

std::string copyName(std::string_view value, int n) {
  const std::filesystem::path named = std::filesystem::path(value).filename();
  return n == 1 ? named.string()
                : named.stem().string() + " " + std::to_string(n) + named.extension().string();
}

Found<std::string> savedMarkdownText(const sheets::Sheet& sheet, const std::string& title) {
  const MarkdownCopies copies = markdownCopies(sheet);
  // A kept file copies once; another of a name already taken goes under the next free one. Files
  // are not read here: two kept files of one name count as different bytes.
  std::map<std::string, std::string> taken;  // name in "pictures" → the kept file copied there
  std::map<sheets::Uuid, std::string> linked;
  for (const auto& [id, value] : copies.pdfs) {
    const std::string name = copyName(value, 1);
    if (!core::store::safe_name(name) || !sheets::AttachedFiles::fileURL(value)) continue;
    for (int n = 1; n <= 1000; ++n) {
      const std::string candidate = copyName(value, n);
      auto [at, free] = taken.emplace(candidate, value);
      if (!free && at->second != value) continue;
      linked.emplace(id, "pictures/" + candidate);
      break;
    }
  }
  std::optional<std::string> pictures;
  if (!copies.pictures.empty()) pictures = "pictures";
  return markdownText(sheet, title, pictures, linked);
}

std::string itemTypeSymbol(std::string_view type) { return zotero::symbolOf(std::string(type)); }

}  // namespace exporting

#include "app/canvas/HandwritingReading.h"

// Inlined, as core/search does, so the app links no hashing library of its own.
#define XXH_INLINE_ALL
#include <xxhash.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <QCoreApplication>
#include <QPainter>
#include <QThreadPool>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <mutex>
#include <set>
#include <span>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <unordered_map>
#include <utility>

#include "app/canvas/Recognition.h"
#include "app/paint/Primitives.h"
#include "app/platform/CoordinatedFiles.h"
#include "app/platform/Desktop.h"
#include "app/platform/TextRecognizer.h"
#include "app/sheetdrawing/StrokeDrawing.h"
#include "app/sheetdrawing/StrokeGeometry.h"
#include "app/sheetstore/SheetItems.h"
#include "app/sheetstore/SheetStore.h"
#include "app/threads/Handoff.h"
#include "core/store/files.h"
#include "service/sheet_files.h"
#include "service/sheet_text.h"

namespace canvas::Handwriting {

using sheets::Stroke;
using sheets::Uuid;

namespace {

// The quits counted when the reading this pool thread runs began; a reading stops at its next step
// once the application quit after that (Recognition.h). Drawing elsewhere never stops.
constexpr uint64_t kNeverStops = ~uint64_t{0};
thread_local uint64_t readingSince = kNeverStops;

bool stopAsked() { return readingSince != kNeverStops && TextReader::quitsSoFar() != readingSince; }

std::set<Uuid>& readingSet() {
  static std::set<Uuid> sheets;
  return sheets;
}

// Sheets whose next reading waits out its rest, once for each Readings that holds one back.
std::multiset<Uuid>& waitingSet() {
  static std::multiset<Uuid> sheets;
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

// The box a piece is drawn in and its pixels per point; none when no picture can be made. The
// box's edges lie on whole pixels at its scale (`pixels`, in sheet pixels: the sheet's points times
// the scale), so the picture of a piece that grew at the same scale holds its old picture at a
// whole-pixel offset.
struct Page {
  QRectF box;
  double scale = 3;
  std::optional<QRect> pixels;  // left, bottom edge as top, width, height; y grows upwards
};

constexpr double kFullScale = 3;
constexpr double kMostPixels = 2400;

// The scales a page takes, from the full three pixels a point down, four steps to each halving
// and none more than a fifth below the one before. A big piece that grows keeps its scale, and so
// its old picture, until it no longer fits the bound at that scale.
double ladderScale(int step) {
  static constexpr double kOctave[] = {3, 2.5, 2, 1.75};
  return std::ldexp(kOctave[step % 4], -(step / 4));
}

Page pageOf(const QRectF& frame, double most = kFullScale) {
  QRectF box = frame.adjusted(-12, -12, 12, 12);
  double side = std::max(box.width(), box.height());
  // Far out on the sheet (or not finite), whole pixels would not fit an int: such a box keeps its
  // edges and scale as they come.
  const double far = 1e8 / kFullScale;
  if (box.isValid() && side > 1 && std::abs(box.left()) < far && std::abs(box.right()) < far &&
      std::abs(box.top()) < far && std::abs(box.bottom()) < far)
    for (int step = 0; step < 400; ++step) {
      double scale = ladderScale(step);
      if (scale > most) continue;
      double left = std::floor(box.left() * scale), right = std::ceil(box.right() * scale);
      double bottom = std::floor(box.top() * scale), top = std::ceil(box.bottom() * scale);
      if (right - left > kMostPixels || top - bottom > kMostPixels) continue;
      QRect pixels(int(left), int(bottom), int(right - left), int(top - bottom));
      return {QRectF(left / scale, bottom / scale, (right - left) / scale, (top - bottom) / scale), scale,
              pixels};
    }
  double scale = std::min(most, side <= 1 ? kFullScale : std::min(kFullScale, kMostPixels / side));
  return {box, scale, std::nullopt};
}

// A page of `page`'s size, its pixels not yet set; none when too big or not finite.
std::optional<QImage> unfilledPage(const Page& page) {
  double w = 0, h = 0;
  if (page.pixels) {
    // Sized from the whole pixels, which the box's width times the scale might miss by a rounding.
    w = page.pixels->width();
    h = page.pixels->height();
  } else {
    w = std::floor(page.box.width() * page.scale);
    h = std::floor(page.box.height() * page.scale);
  }
  if (!(w >= 1 && h >= 1 && w * h <= 64e6)) return std::nullopt;
  QImage image(int(w), int(h), QImage::Format_ARGB32_Premultiplied);
  if (image.isNull()) return std::nullopt;
  image.setDevicePixelRatio(page.scale);
  return image;
}

std::optional<QImage> blankPage(const Page& page) {
  auto image = unfilledPage(page);
  if (image) image->fill(Qt::white);
  return image;
}

// A page is black ink on white, every pixel an opaque grey, so a kept one is held a byte a pixel,
// exactly, where it was drawn on four. A picture that is not all grey stays as it is.
constexpr uint32_t kOpaque = 0xff000000;
constexpr uint32_t kGreyStep = 0x010101;

QImage keptForm(const QImage& picture) {
  if (picture.format() != QImage::Format_ARGB32_Premultiplied) return picture;
  QImage grey = platform::greyForm(picture);
  if (grey.isNull()) return picture;
  grey.setDevicePixelRatio(picture.devicePixelRatio());
  return grey;
}

// The row of a kept picture as the four bytes a pixel it was drawn on.
void drawnRow(const QImage& kept, int row, uint32_t* to) {
  if (kept.format() != QImage::Format_Grayscale8) {
    std::memcpy(to, kept.constScanLine(row), size_t(kept.width()) * 4);
    return;
  }
  const uchar* from = kept.constScanLine(row);
  const int width = kept.width();
  for (int x = 0; x < width; ++x) to[x] = kOpaque | from[x] * kGreyStep;
}

// A kept picture as it was drawn, to draw on; the null image when it cannot be made.
QImage drawnForm(const QImage& kept) {
  if (kept.format() != QImage::Format_Grayscale8) return kept;
  QImage picture(kept.size(), QImage::Format_ARGB32_Premultiplied);
  if (picture.isNull()) return picture;
  for (int row = 0; row < kept.height(); ++row)
    drawnRow(kept, row, reinterpret_cast<uint32_t*>(picture.scanLine(row)));
  picture.setDevicePixelRatio(kept.devicePixelRatio());
  return picture;
}

// A blank page for `page` holding `old`, the kept picture of `from`, at its place; none when
// `from` is not wholly inside `page` on the same pixels. Only what the old picture leaves bare is
// whitened: a big piece is mostly its old picture.
std::optional<QImage> grownPage(const Page& page, const Page& from, const QImage& old) {
  if (!page.pixels || !from.pixels || page.scale != from.scale || !page.pixels->contains(*from.pixels))
    return std::nullopt;
  const QRect& to = *page.pixels;
  const QRect& was = *from.pixels;
  if (old.width() != was.width() || old.height() != was.height() ||
      (old.format() != QImage::Format_ARGB32_Premultiplied && old.format() != QImage::Format_Grayscale8))
    return std::nullopt;
  auto image = unfilledPage(page);
  if (!image) return std::nullopt;
  constexpr uint32_t kWhite = 0xffffffff;
  auto whiten = [&](int row, int first, int count) {
    auto* line = reinterpret_cast<uint32_t*>(image->scanLine(row));
    std::fill_n(line + first, count, kWhite);
  };
  // Rows run down from the top edge, which is the rect's y + height in sheet pixels.
  int dx = was.left() - to.left();
  int dy = (to.y() + to.height()) - (was.y() + was.height());
  const int width = image->width(), oldWidth = old.width();
  for (int row = 0; row < image->height(); ++row) {
    int oldRow = row - dy;
    if (oldRow < 0 || oldRow >= old.height()) {
      whiten(row, 0, width);
      continue;
    }
    whiten(row, 0, dx);
    drawnRow(old, oldRow, reinterpret_cast<uint32_t*>(image->scanLine(row)) + dx);
    whiten(row, dx + oldWidth, width - dx - oldWidth);
  }
  return image;
}

// Drawn in black whatever their colour.
void drawOnto(QImage& bitmap, const Page& page, std::span<const Stroke* const> strokes) {
  if (strokes.empty()) return;
  QPainter painter(&bitmap);
  painter.setRenderHint(QPainter::Antialiasing);
  // Sheet points grow upwards; the picture's rows run down from the box's top.
  painter.translate(0, page.box.height());
  painter.scale(1, -1);
  painter.translate(-page.box.left(), -page.box.top());
  // One stroke copied at a time, into the same arrays.
  Stroke black;
  for (const Stroke* stroke : strokes) {
    if (stopAsked()) return;  // the picture is read by nobody
    black = *stroke;
    black.color = {0, 0, 0, 1};
    drawStroke(painter, black, 1);
  }
}

// Everything the drawing of a stroke can read, but its colour: the pieces' strokes are drawn black.
bool drawnAlike(const Stroke& a, const Stroke& b) {
  auto drawn = [](const Stroke& s) {
    return std::tie(s.tool, s.points, s.size, s.sticker, s.angle, s.text, s.fontSize, s.wrap, s.fill, s.tie,
                    s.note, s.key, s.pressures, s.area);
  };
  return drawn(a) == drawn(b);
}

// A piece's picture as drawn for the last reading. The pieces' strokes are drawn one over the other
// in order, so a piece that kept its frame and only gained strokes after all of its earlier ones
// comes out the same when those are drawn onto a copy of its old picture.
struct Drawn {
  QRectF frame;
  std::shared_ptr<const sheets::Sheet> sheet;  // holds the strokes
  std::vector<const Stroke*> strokes;          // in the order drawn, in black
  QImage picture;
};

// The pictures of the last reading's pieces, and whose sheet they are. Pictures beyond the bound
// are not kept: a sheet of many big pieces draws those anew.
constexpr qsizetype kMostKeptBytes = 96 << 20;

// What the last reading kept of one kind, and whose sheet it was drawn from.
template <class Kept>
struct KeptOfSheet {
  std::mutex lock;
  Uuid sheet;
  std::vector<Kept> items;
};

template <class Kept>
KeptOfSheet<Kept>& keptOfSheet() {
  static auto* kept = new KeptOfSheet<Kept>;
  return *kept;
}

KeptOfSheet<Drawn>& remembered() { return keptOfSheet<Drawn>(); }

void remember(const Uuid& sheet, std::vector<Drawn> pieces) {
  std::vector<Drawn> kept;
  qsizetype bytes = 0;
  for (Drawn& piece : pieces) {
    // Bounded by the bytes the pictures are drawn on, so which are kept does not hang on their form.
    bytes += qsizetype(piece.picture.width()) * piece.picture.height() * 4;
    if (bytes > kMostKeptBytes) break;
    piece.picture = keptForm(piece.picture);
    kept.push_back(std::move(piece));
  }
  auto& at = remembered();
  std::lock_guard hold(at.lock);
  at.sheet = sheet;
  at.items = std::move(kept);
}

// The picture of a piece of `sheet`, from the remembered one where it only gained strokes; what was
// drawn is added to `made`. Any thread.
std::optional<QImage> drawPiece(const Uuid& sheet, std::shared_ptr<const sheets::Sheet> owner,
                                std::vector<const Stroke*> strokes, const QRectF& frame,
                                std::vector<Drawn>& made) {
  if (strokes.empty()) return std::nullopt;
  Page page = pageOf(frame);
  std::optional<QImage> picture;
  size_t from = 0;
  {
    auto& at = remembered();
    std::lock_guard hold(at.lock);
    if (at.sheet == sheet)
      for (Drawn& old : at.items) {
        if (old.picture.isNull() || old.strokes.size() > strokes.size()) continue;
        // A full sheet's piece holds thousands of strokes: they are compared where they lie, not copied.
        if (!std::equal(old.strokes.begin(), old.strokes.end(), strokes.begin(),
                        [](const Stroke* a, const Stroke* b) { return a == b || drawnAlike(*a, *b); }))
          continue;
        if (old.frame == frame)
          picture = drawnForm(old.picture);
        else
          picture = grownPage(page, pageOf(old.frame), old.picture);
        if (!picture || picture->isNull()) {
          picture.reset();
          continue;
        }
        from = old.strokes.size();
        // The old picture is this reading's now (the pieces remembered are replaced when it ends):
        // left alone, drawing on a picture it shares would copy it whole first.
        old.picture = QImage();
        break;
      }
  }
  if (!picture) picture = blankPage(page);
  if (!picture) return std::nullopt;
  drawOnto(*picture, page, std::span(strokes).subspan(from));
  made.push_back({frame, std::move(owner), std::move(strokes), *picture});
  return picture;
}

// A piece taller than a few lines of writing (a page written full joins into one) is read band by
// band across its whole width, each band's lines kept with a name of its strokes: a stroke added or
// taken away has only the bands it lies in read again, and a band is far quicker to read than the
// page it comes from. The bands are cut along lines of the sheet, never across: in each stretch of
// kBandPeriod points up the sheet, at the middle of the longest gap that the fewest strokes cross,
// which between lines of writing is the space between them; a stroke lies wholly in the band of
// its middle, so no letter is cut. The cuts depend only on the strokes near them, so a reading from
// nothing cuts the same bands and reads the same words.
constexpr double kBandPeriod = 120;  // sheet points

bool readInBands(const QRectF& frame) { return frame.height() > 3 * kBandPeriod; }

struct Band {
  std::vector<const Stroke*> strokes;  // in the piece's order
  std::vector<QRectF> boxes;           // their ink boxes
  QRectF frame;                        // the union of those
};

// A stroke's box as the core groups it: its points grown by one and a half times its size.
QRectF inkBox(const Stroke& stroke) {
  double inf = std::numeric_limits<double>::infinity();
  double left = inf, bottom = inf, right = -inf, top = -inf;
  for (const auto& p : stroke.points) {
    left = std::min(left, p.x), right = std::max(right, p.x);
    bottom = std::min(bottom, p.y), top = std::max(top, p.y);
  }
  double margin = 1.5 * stroke.size.value_or(1);
  return QRectF(left - margin, bottom - margin, right - left + 2 * margin, top - bottom + 2 * margin);
}

// The bands of a piece from the bottom up; none when its strokes lie too far out, or reach too
// far, to cut (such a piece is read whole).
std::optional<std::vector<Band>> bandsOf(std::span<const Stroke* const> strokes) {
  constexpr double kFar = 1e9;
  std::vector<QRectF> boxes;
  boxes.reserve(strokes.size());
  double low = std::numeric_limits<double>::infinity(), high = -low;
  for (const Stroke* stroke : strokes) {
    QRectF box = inkBox(*stroke);
    if (!(std::abs(box.left()) < kFar && std::abs(box.right()) < kFar && std::abs(box.top()) < kFar &&
          std::abs(box.bottom()) < kFar))
      return std::nullopt;
    low = std::min(low, box.top());
    high = std::max(high, box.bottom());
    boxes.push_back(box);
  }
  if (boxes.empty() || (high - low) / kBandPeriod > 10000) return std::nullopt;
  // How many boxes cover each stretch between two neighbouring box edges, from the bottom up.
  std::vector<std::pair<double, int>> edges;
  edges.reserve(2 * boxes.size());
  for (const QRectF& box : boxes) {
    edges.emplace_back(box.top(), 1);
    edges.emplace_back(box.bottom(), -1);
  }
  std::sort(edges.begin(), edges.end());
  struct Stretch {
    double from, to;
    int crossing;
  };
  std::vector<Stretch> stretches;
  int covering = 0;
  for (size_t i = 0; i < edges.size(); ++i) {
    covering += edges[i].second;
    if (i + 1 < edges.size() && edges[i + 1].first > edges[i].first)
      stretches.push_back({edges[i].first, edges[i + 1].first, covering});
  }
  // One cut in each period the piece spans: the best of the stretches (or their parts) in it.
  std::vector<double> cuts;
  size_t at = 0;
  for (double start = std::floor(low / kBandPeriod) * kBandPeriod; start < high; start += kBandPeriod) {
    const double end = start + kBandPeriod;
    std::optional<Stretch> best;
    while (at < stretches.size() && stretches[at].to <= start) ++at;
    for (size_t i = at; i < stretches.size() && stretches[i].from < end; ++i) {
      Stretch part{std::max(start, stretches[i].from), std::min(end, stretches[i].to), stretches[i].crossing};
      if (!best || part.crossing < best->crossing ||
          (part.crossing == best->crossing && part.to - part.from > best->to - best->from))
        best = part;
    }
    if (best) cuts.push_back((best->from + best->to) / 2);
  }
  // Counted first, so each band's arrays are allocated once.
  std::vector<size_t> bandOf(strokes.size());
  std::vector<Band> bands(cuts.size() + 1);
  std::vector<size_t> counts(bands.size());
  for (size_t i = 0; i < strokes.size(); ++i) {
    bandOf[i] = size_t(std::upper_bound(cuts.begin(), cuts.end(), boxes[i].center().y()) - cuts.begin());
    ++counts[bandOf[i]];
  }
  for (size_t b = 0; b < bands.size(); ++b) {
    bands[b].strokes.reserve(counts[b]);
    bands[b].boxes.reserve(counts[b]);
  }
  for (size_t i = 0; i < strokes.size(); ++i) {
    const QRectF& box = boxes[i];
    Band& band = bands[bandOf[i]];
    band.strokes.push_back(strokes[i]);
    band.boxes.push_back(box);
    band.frame = band.frame.isNull() ? box : band.frame | box;
  }
  std::erase_if(bands, [](const Band& band) { return band.strokes.empty(); });
  return bands;
}

// Everything a stroke's black picture is drawn from, as bytes for a digest. Sized first and written
// field by field: a full sheet's every stroke is digested at each reading.
void addStroke(std::string& bytes, const Stroke& s) {
  const size_t pointBytes = s.points.size() * sizeof(sheets::Point);
  const size_t stickerBytes = s.sticker ? s.sticker->size() : 0, textBytes = s.text ? s.text->size() : 0;
  const size_t keyBytes = s.key ? s.key->bytes().size() : 0;
  const size_t pressureBytes = s.pressures ? s.pressures->size() * sizeof(double) : 0;
  constexpr size_t kNumbers = 16;
  const size_t start = bytes.size();
  bytes.resize(start + kNumbers * sizeof(double) + pointBytes + stickerBytes + textBytes + keyBytes +
               pressureBytes);
  char* at = bytes.data() + start;
  auto add = [&at](const void* from, size_t size) {
    if (size > 0) std::memcpy(at, from, size);
    at += size;
  };
  auto number = [&add](double value) { add(&value, sizeof value); };
  auto optional = [&](bool has, double value) {
    number(has ? 1 : 0);
    number(has ? value : 0);
  };
  auto text = [&](const core::Boxed<std::string>& value) {
    number(value ? double(value->size()) : -1);
    if (value) add(value->data(), value->size());
  };
  number(double(static_cast<int>(s.tool)));
  number(double(s.points.size()));
  s.points.writeBytes(at);
  at += pointBytes;
  optional(s.size.has_value(), s.size.value_or(0));
  optional(s.angle.has_value(), s.angle.value_or(0));
  optional(s.fontSize.has_value(), s.fontSize.value_or(0));
  optional(s.wrap.has_value(), s.wrap.value_or(0));
  text(s.sticker);
  text(s.text);
  number(s.fill ? double(static_cast<int>(*s.fill)) : -1);
  number(s.tie || s.note || s.area ? 1 : 0);
  number(s.key ? 1 : 0);
  if (s.key) add(s.key->bytes().data(), keyBytes);
  number(s.pressures ? double(s.pressures->size()) : -1);
  if (s.pressures) add(s.pressures->data(), pressureBytes);
}

// Whether a band can be named: ties, notes and areas are never handwriting, and their pictures
// come from more than the name holds.
bool nameable(const Band& band) {
  return std::none_of(band.strokes.begin(), band.strokes.end(),
                      [](const Stroke* s) { return s->tie || s->note || s->area; });
}

// A band as read: its lines in sheet points with y growing upwards, and, when its picture was laid
// from its strokes' tiles, what it was laid from (each stroke's digest and ink box, by digest), so
// that the band it next changes into reads only around what changed.
using StrokeDigest = std::pair<uint64_t, uint64_t>;
struct BandRead {
  std::vector<platform::TextLine> lines;
  double scale = 0;
  QRectF frame;
  std::vector<std::pair<StrokeDigest, QRectF>> strokes;
};

// The bands read, by band name.
using BandName = std::pair<uint64_t, uint64_t>;
using BandsRead = std::map<BandName, std::shared_ptr<const BandRead>>;

// The bands read by the last reading, and whose sheet and reader they are, read with what.
struct RememberedBands {
  std::mutex lock;
  Uuid sheet;
  std::weak_ptr<platform::TextRecognizer> reader;
  std::string with;
  BandsRead read;
};

RememberedBands& rememberedBands() {
  static auto* kept = new RememberedBands;
  return *kept;
}

// A band's picture is put together from a picture of each of its strokes drawn alone, black on
// white, at the band's scale on the sheet's whole pixels: laid over a white page in the band's
// order, each darkens what lies under it by its own grey. A stroke's picture hangs on nothing but
// the stroke and the scale, so it is kept and laid again: the cuts between bands move as strokes
// come and go on a page scribbled full, and a band that took strokes from its neighbour is put
// together again rather than drawn anew. A reading from nothing lays the same pictures the same way.
// Held as the runs of its rows that are not white: a line's picture is mostly white.
struct Tile {
  struct Run {
    int y, x, count;  // a sheet pixel row, its first pixel, how many
    size_t at;        // where its greys start in `grey`
  };
  std::vector<Run> runs;
  std::vector<uchar> grey;
  QRect reach;  // the sheet pixels its runs cover, y growing upwards
  size_t bytes() const { return runs.size() * sizeof(Run) + grey.size() + sizeof(Tile); }
};
using TileName = std::tuple<uint64_t, uint64_t, double>;  // the stroke's digest, the scale
struct TileNameHash {
  size_t operator()(const TileName& n) const {
    return size_t(std::get<0>(n) ^ (std::hash<double>()(std::get<2>(n)) * 0x9e3779b97f4a7c15ull));
  }
};
using Tiles = std::unordered_map<TileName, std::shared_ptr<const Tile>, TileNameHash>;

// The stroke pictures of the last reading's bands, and whose sheet they are; bounded, the rest are
// drawn again when next needed.
constexpr qsizetype kMostTileBytes = 48 << 20;
struct KeptTile {
  std::shared_ptr<const Tile> tile;
  int reading = 0;  // the last reading that laid or kept it
};
struct RememberedTiles {
  std::mutex lock;
  Uuid sheet;
  int reading = 0;
  std::unordered_map<TileName, KeptTile, TileNameHash> tiles;
  // The sheet's kept file: how many tiles it was last written or taken up with, how many were
  // drawn since, and whether it was looked for since the tiles were last let go.
  size_t inFile = 0;
  size_t drawnSince = 0;
  bool lookedFor = false;
};

RememberedTiles& rememberedTiles() {
  static auto* kept = new RememberedTiles;
  return *kept;
}

// Hashed in one go: the streaming hash costs more per small field than the field's bytes.
StrokeDigest strokeDigest(const Stroke& stroke) {
  thread_local std::string bytes;
  bytes.clear();
  addStroke(bytes, stroke);
  XXH128_hash_t hash = XXH3_128bits(bytes.data(), bytes.size());
  return {hash.low64, hash.high64};
}

// A band's picture as laid for a reading, a byte a pixel, with the strokes laid on it in order: a
// band that next only gained strokes after all of those is laid on a copy of it with just the
// strokes it gained, which comes out as laying them all does.
struct LaidBand {
  BandName name;
  double scale = 0;
  QRect pixels;  // the page's whole pixels, y growing upwards
  QRect reach;   // the pixels its tiles cover, which may pass the page's edges
  std::vector<StrokeDigest> order;
  QImage picture;
};

// Whether the tiles laid on the band leave everything beyond its page white.
bool allWithin(const LaidBand& laid) { return laid.reach.isEmpty() || laid.pixels.contains(laid.reach); }

// The band pictures of the last reading, and whose sheet they are; bounded, the rest are laid
// again when next needed.
constexpr qsizetype kMostLaidBytes = 32 << 20;
KeptOfSheet<LaidBand>& rememberedLaid() { return keptOfSheet<LaidBand>(); }

void rememberLaid(const Uuid& sheet, std::vector<LaidBand> bands) {
  std::vector<LaidBand> kept;
  qsizetype bytes = 0;
  for (LaidBand& band : bands) {
    bytes += band.picture.sizeInBytes();
    if (bytes > kMostLaidBytes) break;
    kept.push_back(std::move(band));
  }
  auto& at = rememberedLaid();
  std::lock_guard hold(at.lock);
  at.sheet = sheet;
  at.items = std::move(kept);
}

// Copies the pixels of `from` (its whole pixels at `at`) that lie in `to`'s (at `into`).
void copyPixels(const QImage& from, const QRect& at, QImage& to, const QRect& into) {
  const QRect both = at & into;
  if (both.isEmpty()) return;
  // Sheet pixel row y is row (top edge − 1 − y) of a page, counted down from its top.
  for (int y = both.y(); y < both.y() + both.height(); ++y)
    std::memcpy(to.scanLine(into.y() + into.height() - 1 - y) + (both.x() - into.x()),
                from.constScanLine(at.y() + at.height() - 1 - y) + (both.x() - at.x()), size_t(both.width()));
}

// Whitens the bytes of a page (its whole pixels at `at`) that lie outside `kept`, which it holds.
void whitenAround(QImage& page, const QRect& at, const QRect& kept) {
  const qsizetype rowBytes = page.bytesPerLine();
  const int left = kept.x() - at.x(), right = left + kept.width();
  for (int row = 0; row < page.height(); ++row) {
    uchar* line = page.scanLine(row);
    // Sheet pixel row y is row (top edge − 1 − y) of a page, counted down from its top.
    const int y = at.y() + at.height() - 1 - row;
    if (kept.isEmpty() || y < kept.y() || y >= kept.y() + kept.height()) {
      std::memset(line, 255, size_t(rowBytes));
      continue;
    }
    std::memset(line, 255, size_t(left));
    std::memset(line + right, 255, size_t(rowBytes - right));
  }
}

// What one reading has of its strokes' pictures: the tiles it laid or kept, each stroke's digest,
// taken once though a band is named, compared and laid from the same strokes, and the band
// pictures it laid or kept. The strokes are the reading's sheet's, which outlives it.
struct ReadingTiles {
  Tiles made;
  size_t drawn = 0;  // tiles drawn anew
  std::vector<LaidBand> laid;
  std::unordered_map<const Stroke*, StrokeDigest> digests;
  const StrokeDigest& digestOf(const Stroke& stroke) {
    auto [at, fresh] = digests.try_emplace(&stroke);
    if (fresh) at->second = strokeDigest(stroke);
    return at->second;
  }
};

// Names a band by everything its picture is drawn from: its scale and its strokes, in order.
BandName bandName(const Band& band, double scale, ReadingTiles& tiles) {
  XXH3_state_t state;
  XXH3_128bits_reset(&state);
  XXH3_128bits_update(&state, &scale, sizeof scale);
  for (const Stroke* s : band.strokes) {
    const StrokeDigest& digest = tiles.digestOf(*s);
    XXH3_128bits_update(&state, &digest, sizeof digest);
  }
  XXH128_hash_t hash = XXH3_128bits_digest(&state);
  return {hash.low64, hash.high64};
}

// Plain pen ink, whose drawing keeps near its bounds and only darkens white.
bool tileable(const Stroke& s) {
  return isDrawnAsInk(s) && !s.fill && !s.tie &&
         (s.tool == sheets::DrawingTool::pencil || s.tool == sheets::DrawingTool::gelPen);
}

// Adds the runs of one row of a tile's picture that are not white: `y` its sheet pixel row, `left`
// the sheet pixel of its first pixel, `white` a white pixel. White gaps shorter than kGap stay
// inside a run: fewer runs to lay. Each grey is `grey` of its pixel; `odd` gathers `oddness` of
// every pixel in a run (a white pixel has none).
template <class Pixel, class Grey, class Oddness, class GreyFour>
void addRuns(Tile& tile, const Pixel* line, int width, int y, int left, Pixel white, Grey grey,
             Oddness oddness, GreyFour greyFour, Pixel& odd) {
  constexpr int kGap = 8;
  // A tile's rows are mostly white: they are skipped 64 bytes, then eight, at a time.
  constexpr int kStep = int(sizeof(uint64_t) / sizeof(Pixel));
  uint64_t whites = 0;
  for (int k = 0; k < kStep; ++k)
    std::memcpy(reinterpret_cast<char*>(&whites) + k * sizeof(Pixel), &white, sizeof(Pixel));
  for (int x = 0;;) {
#if defined(__SSE2__)
    const __m128i wide = _mm_set1_epi64x(int64_t(whites));
    for (constexpr int kWide = int(64 / sizeof(Pixel)); x + kWide <= width; x += kWide) {
      const auto* at = reinterpret_cast<const __m128i*>(line + x);
      const __m128i apart = _mm_or_si128(_mm_or_si128(_mm_xor_si128(_mm_loadu_si128(at), wide),
                                                      _mm_xor_si128(_mm_loadu_si128(at + 1), wide)),
                                         _mm_or_si128(_mm_xor_si128(_mm_loadu_si128(at + 2), wide),
                                                      _mm_xor_si128(_mm_loadu_si128(at + 3), wide)));
      if (_mm_movemask_epi8(_mm_cmpeq_epi8(apart, _mm_setzero_si128())) != 0xffff) break;
    }
#endif
    for (uint64_t eight = 0; x + kStep <= width; x += kStep) {
      std::memcpy(&eight, line + x, sizeof eight);
      if (eight != whites) break;
    }
    while (x < width && line[x] == white) ++x;
    if (x == width) return;
    int end = x + 1;  // past the run's last pixel that is not white
    for (int k = end; k < width && k - end < kGap; ++k)
      if (line[k] != white) end = k + 1;
    tile.runs.push_back({y, left + x, end - x, tile.grey.size()});
    // Made on the stack a piece at a time and appended, not onto zeros the vector writes first.
    for (int k = x; k < end;) {
      constexpr int kPiece = 64;
      uchar piece[kPiece];
      const int count = std::min(kPiece, end - k);
      int i = 0;
      for (; i + 4 <= count; i += 4) greyFour(line + k + i, piece + i, odd);
      for (; i < count; ++i) {
        piece[i] = grey(line[k + i]);
        odd |= oddness(line[k + i]);
      }
      tile.grey.insert(tile.grey.end(), piece, piece + count);
      k += count;
    }
    x = end;
  }
}

// Four pixels of a drawn picture as addRuns takes one: each one's grey is its blue, and `odd`
// gathers how it differs from the opaque grey of that blue.
inline void greyFour(const uint32_t* from, uchar* to, uint32_t& odd) {
#if defined(__SSE2__)
  const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
  const __m128i level = _mm_and_si128(p, _mm_set1_epi32(0xff));
  const __m128i grey = _mm_or_si128(_mm_or_si128(level, _mm_slli_epi32(level, 8)),
                                    _mm_or_si128(_mm_slli_epi32(level, 16), _mm_set1_epi32(int(kOpaque))));
  const __m128i apart = _mm_xor_si128(p, grey);
  const __m128i folded = _mm_or_si128(apart, _mm_shuffle_epi32(apart, _MM_SHUFFLE(1, 0, 3, 2)));
  odd |=
      uint32_t(_mm_cvtsi128_si32(_mm_or_si128(folded, _mm_shuffle_epi32(folded, _MM_SHUFFLE(2, 3, 0, 1)))));
  const __m128i words = _mm_packs_epi32(level, level);
  const int bytes = _mm_cvtsi128_si32(_mm_packus_epi16(words, words));
  std::memcpy(to, &bytes, 4);
#else
  for (int i = 0; i < 4; ++i) {
    to[i] = uchar(from[i] & 0xff);
    odd |= from[i] ^ (kOpaque | (from[i] & 0xff) * kGreyStep);
  }
#endif
}

std::shared_ptr<const Tile> drawTile(const Stroke& stroke, double scale) {
  auto ink = bounds(stroke);
  if (!ink) return nullptr;
  // Round caps, antialiased edges and the gel pen's sheen reach a little past the bounds.
  const double reach = 2 + widthFactor(stroke.tool) * stroke.size.value_or(1);
  const QRectF r = ink->adjusted(-reach, -reach, reach, reach);
  const double far = 1e8;
  if (!(std::abs(r.left() * scale) < far && std::abs(r.right() * scale) < far &&
        std::abs(r.top() * scale) < far && std::abs(r.bottom() * scale) < far))
    return nullptr;
  const double left = std::floor(r.left() * scale), right = std::ceil(r.right() * scale);
  const double bottom = std::floor(r.top() * scale), top = std::ceil(r.bottom() * scale);
  QRect pixels(int(left), int(bottom), int(right - left), int(top - bottom));
  Page page{QRectF(left / scale, bottom / scale, (right - left) / scale, (top - bottom) / scale), scale,
            pixels};
  // Drawn at the tile's own size on memory the thread keeps (up to a bound): a picture allocated
  // and let go for each stroke costs more than the stroke's own runs.
  const qsizetype w = pixels.width(), h = pixels.height();
  if (!(w >= 1 && h >= 1 && double(w) * double(h) <= 64e6)) return nullptr;
  // The kept memory is white between strokes: after each, only the runs it darkened are whitened
  // again, not the whole picture before the next.
  constexpr size_t kMostKeptScratch = 1 << 20;  // pixels
  constexpr uint32_t kWhite = 0xffffffffu;
  thread_local std::vector<uint32_t> kept;
  thread_local bool keptWhite = true;
  std::vector<uint32_t> once;
  const bool keeping = size_t(w * h) <= kMostKeptScratch;
  std::vector<uint32_t>& scratch = keeping ? kept : once;
  if (keeping && !keptWhite) std::fill(kept.begin(), kept.end(), kWhite);
  if (scratch.size() < size_t(w * h)) scratch.resize(size_t(w * h), kWhite);
  QImage picture(reinterpret_cast<uchar*>(scratch.data()), int(w), int(h), w * 4,
                 QImage::Format_ARGB32_Premultiplied);
  if (picture.isNull()) return nullptr;
  picture.setDevicePixelRatio(scale);
  if (!keeping) picture.fill(Qt::white);
  // Until whitened again below; a stroke that never gets there leaves it to the next to whiten whole.
  if (keeping) keptWhite = false;
  const Stroke* one = &stroke;
  drawOnto(picture, page, std::span(&one, 1));
  // Gathered on vectors the thread keeps, then copied at their size: grown run by run for each
  // stroke, they would be allocated again and again.
  thread_local Tile gathered;
  gathered.runs.clear();
  gathered.grey.clear();
  const int width = int(w), height = int(h);
  // Read straight off the picture drawn, which is all opaque grey but for odd strokes: those are
  // taken through their grey form, as before.
  uint32_t odd = 0;
  for (int row = 0; row < height; ++row)
    addRuns(
        gathered, reinterpret_cast<const uint32_t*>(picture.constScanLine(row)), width,
        pixels.y() + pixels.height() - 1 - row, pixels.x(), 0xffffffffu,
        [](uint32_t p) { return uchar(p & 0xff); },
        [](uint32_t p) { return p ^ (kOpaque | (p & 0xff) * kGreyStep); }, greyFour, odd);
  // Every pixel that is not white lies in a run.
  auto whitenKept = [&] {
    if (!keeping) return;
    if (odd == 0)
      for (const Tile::Run& run : gathered.runs)
        std::memset(kept.data() + size_t(pixels.y() + height - 1 - run.y) * size_t(width) +
                        size_t(run.x - pixels.x()),
                    0xff, size_t(run.count) * sizeof(uint32_t));
    else
      std::memset(kept.data(), 0xff, size_t(w * h) * sizeof(uint32_t));
    keptWhite = true;
  };
  if (odd != 0) {
    QImage bytes = picture.convertToFormat(QImage::Format_Grayscale8);
    whitenKept();
    gathered.runs.clear();
    gathered.grey.clear();
    if (bytes.isNull()) return nullptr;
    uchar none = 0;
    for (int row = 0; row < height; ++row)
      addRuns(
          gathered, bytes.constScanLine(row), width, pixels.y() + pixels.height() - 1 - row, pixels.x(),
          uchar(255), [](uchar p) { return p; }, [](uchar) { return uchar(0); },
          [](const uchar* from, uchar* to, uchar&) { std::memcpy(to, from, 4); }, none);
  } else {
    whitenKept();
  }
  auto tile = std::make_shared<Tile>();
  tile->runs.assign(gathered.runs.begin(), gathered.runs.end());
  tile->grey.assign(gathered.grey.begin(), gathered.grey.end());
  if (gathered.grey.capacity() > kMostKeptScratch) gathered = Tile{};
  if (!tile->runs.empty()) {
    int x0 = std::numeric_limits<int>::max(), y0 = x0, x1 = std::numeric_limits<int>::min(), y1 = x1;
    for (const Tile::Run& run : tile->runs) {
      x0 = std::min(x0, run.x), x1 = std::max(x1, run.x + run.count);
      y0 = std::min(y0, run.y), y1 = std::max(y1, run.y + 1);
    }
    tile->reach = QRect(x0, y0, x1 - x0, y1 - y0);
  }
  return tile;
}

// Each grey of `under` times its grey of `over`, over 255, rounded; sixteen at a time in lanes of
// sixteen bits, which the rounded product (at most 65,407) fits.
void darken(uchar* under, const uchar* over, int count) {
  int x = 0;
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128(), half = _mm_set1_epi16(128);
  auto divided = [&half](__m128i product) {
    product = _mm_add_epi16(product, half);
    return _mm_srli_epi16(_mm_add_epi16(product, _mm_srli_epi16(product, 8)), 8);
  };
  for (; x + 16 <= count; x += 16) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(under + x));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(over + x));
    const __m128i low = divided(_mm_mullo_epi16(_mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(b, zero)));
    const __m128i high = divided(_mm_mullo_epi16(_mm_unpackhi_epi8(a, zero), _mm_unpackhi_epi8(b, zero)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(under + x), _mm_packus_epi16(low, high));
  }
  // A stroke's runs are mostly short: their ends go eight, then four at a time.
  if (x + 8 <= count) {
    const __m128i a = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(under + x));
    const __m128i b = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(over + x));
    const __m128i low = divided(_mm_mullo_epi16(_mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(b, zero)));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(under + x), _mm_packus_epi16(low, low));
    x += 8;
  }
  if (x + 4 <= count) {
    int a = 0, b = 0;
    std::memcpy(&a, under + x, 4);
    std::memcpy(&b, over + x, 4);
    const __m128i low = divided(_mm_mullo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(a), zero),
                                                _mm_unpacklo_epi8(_mm_cvtsi32_si128(b), zero)));
    const int darker = _mm_cvtsi128_si32(_mm_packus_epi16(low, low));
    std::memcpy(under + x, &darker, 4);
    x += 4;
  }
#endif
  for (; x < count; ++x) {
    const unsigned product = unsigned(under[x]) * over[x] + 128;  // rounded division by 255
    under[x] = uchar((product + (product >> 8)) >> 8);
  }
}

// Darkens the page (its whole pixels at `to`) by the tile where they meet.
void lay(uchar* page, qsizetype rowBytes, const QRect& to, const Tile& tile) {
  // Most of a band's strokes lie away from a small area read again.
  if (!tile.reach.intersects(to)) return;
  const int left = to.left(), right = to.left() + to.width(), top = to.y() + to.height();
  for (const Tile::Run& run : tile.runs) {
    if (run.y < to.y() || run.y >= top) continue;
    const int x0 = std::max(run.x, left), x1 = std::min(run.x + run.count, right);
    if (x0 >= x1) continue;
    const uchar* over = tile.grey.data() + run.at + (x0 - run.x);
    // Sheet pixel row y is row (top edge − 1 − y) of the page, counted down from its top.
    uchar* under = page + (top - 1 - run.y) * rowBytes + (x0 - left);
    darken(under, over, x1 - x0);
  }
}

// The tile of a stroke at a scale: one this reading laid already, one the last reading kept, or one
// drawn now. Null when none can be drawn.
std::shared_ptr<const Tile> tileOf(const Uuid& sheet, const Stroke& stroke, double scale, ReadingTiles& tiles,
                                   bool draw) {
  const StrokeDigest& digest = tiles.digestOf(stroke);
  const TileName name{digest.first, digest.second, scale};
  Tiles& made = tiles.made;
  if (auto found = made.find(name); found != made.end()) return found->second;
  std::shared_ptr<const Tile> tile;
  {
    auto& at = rememberedTiles();
    std::lock_guard hold(at.lock);
    if (at.sheet == sheet)
      if (auto found = at.tiles.find(name); found != at.tiles.end()) tile = found->second.tile;
  }
  if (!tile && draw && (tile = drawTile(stroke, scale))) ++tiles.drawn;
  if (tile) made.emplace(name, tile);
  return tile;
}

// The band's picture put together from its strokes' tiles, a byte a pixel, on a copy of the kept
// picture it only gained strokes since where there is one; none when a stroke is not plain pen ink
// or its tile cannot be drawn.
std::optional<LaidBand> laidBand(const Uuid& sheet, const Band& band, double most, ReadingTiles& made,
                                 const BandName& name) {
  if (!std::all_of(band.strokes.begin(), band.strokes.end(), [](const Stroke* s) { return tileable(*s); }))
    return std::nullopt;
  const Page page = pageOf(band.frame, most);
  if (!page.pixels) return std::nullopt;
  const QRect& to = *page.pixels;
  if (!(to.width() >= 1 && to.height() >= 1 && double(to.width()) * to.height() <= 64e6)) return std::nullopt;
  LaidBand laid{name, page.scale, to, {}, {}, {}};
  auto blank = [&to] {
    QImage picture(to.width(), to.height(), QImage::Format_Grayscale8);
    if (!picture.isNull()) picture.fill(255);
    return picture;
  };
  laid.order.reserve(band.strokes.size());
  for (const Stroke* stroke : band.strokes) laid.order.push_back(made.digestOf(*stroke));
  size_t from = 0;
  {
    // The kept band laid with most of the first of these strokes, in order, on pixels this page
    // holds; beyond them its tiles must have laid nothing, as the rest of this page starts white.
    auto& at = rememberedLaid();
    std::lock_guard hold(at.lock);
    LaidBand* best = nullptr;
    if (at.sheet == sheet)
      for (LaidBand& old : at.items)
        if (old.scale == page.scale && !old.picture.isNull() && old.order.size() <= laid.order.size() &&
            (!best || old.order.size() > best->order.size()) && to.contains(old.pixels) &&
            (old.pixels == to || allWithin(old)) &&
            std::equal(old.order.begin(), old.order.end(), laid.order.begin()))
          best = &old;
    if (best) {
      laid.reach = best->reach;
      from = best->order.size();
      if (best->pixels == to && best->picture.format() == QImage::Format_Grayscale8) {
        // Taken over whole, as a grown piece's picture is: the bands remembered are replaced when
        // this reading ends, and a picture still shared would be copied at the first stroke laid.
        laid.picture = std::exchange(best->picture, QImage());
      } else {
        // Only what the old picture leaves bare is whitened, as for a grown piece.
        laid.picture = QImage(to.width(), to.height(), QImage::Format_Grayscale8);
        if (laid.picture.isNull()) return std::nullopt;
        copyPixels(best->picture, best->pixels, laid.picture, to);
        whitenAround(laid.picture, to, best->pixels);
      }
    }
  }
  if (from == 0) {
    laid.picture = blank();
    if (laid.picture.isNull()) return std::nullopt;
  }
  // The tiles under the kept picture are not laid, but kept on: when the cuts move, the band is
  // laid anew from them, and a tile let go for lack of use would be drawn again.
  for (size_t i = 0; i < from; ++i) tileOf(sheet, *band.strokes[i], page.scale, made, false);
  uchar* bits = laid.picture.bits();
  const qsizetype rowBytes = laid.picture.bytesPerLine();
  for (size_t i = from; i < band.strokes.size(); ++i) {
    auto tile = tileOf(sheet, *band.strokes[i], page.scale, made, true);
    if (!tile) return std::nullopt;
    lay(bits, rowBytes, to, *tile);
    laid.reach |= tile->reach;
  }
  laid.picture.setDevicePixelRatio(page.scale);
  return laid;
}

// Keeps the picture of a band read before and not laid again, for when it next gains strokes.
void keepLaid(const Uuid& sheet, const BandName& name, ReadingTiles& made) {
  auto& at = rememberedLaid();
  std::lock_guard hold(at.lock);
  if (at.sheet != sheet) return;
  for (const LaidBand& old : at.items)
    if (old.name == name) {
      made.laid.push_back(old);
      return;
    }
}

// Keeps the tiles of a band not laid again, for when it next changes.
void keepTiles(const Uuid& sheet, const Band& band, double scale, ReadingTiles& made) {
  for (const Stroke* stroke : band.strokes)
    if (tileable(*stroke)) tileOf(sheet, *stroke, scale, made, false);
}

// This reading's tiles join those of the last few readings of the sheet: a band whose width
// crosses a step of scales and back, as its edge strokes move between bands, finds its tiles at
// either scale. A tile no reading laid or kept for a while, or past the bound, is let go.
void rememberTiles(const Uuid& sheet, Tiles made) {
  constexpr int kReadingsKept = 6;
  auto& at = rememberedTiles();
  std::lock_guard hold(at.lock);
  if (at.sheet != sheet) at.tiles.clear(), at.inFile = at.drawnSince = 0, at.lookedFor = false;
  at.sheet = sheet;
  ++at.reading;
  qsizetype bytes = 0;
  for (auto& [name, tile] : made) {
    bytes += qsizetype(tile->bytes()) + 64;
    if (bytes > kMostTileBytes) break;
    at.tiles.insert_or_assign(name, KeptTile{tile, at.reading});
  }
  for (auto it = at.tiles.begin(); it != at.tiles.end();) {
    const bool stale = at.reading - it->second.reading >= kReadingsKept;
    if (!stale && it->second.reading != at.reading) bytes += qsizetype(it->second.tile->bytes()) + 64;
    it = stale || (it->second.reading != at.reading && bytes > kMostTileBytes) ? at.tiles.erase(it)
                                                                               : std::next(it);
  }
}

// The band's strokes as a reading remembers them, by digest; none when a stroke is not plain pen
// ink, whose picture is laid from tiles.
std::optional<std::vector<std::pair<StrokeDigest, QRectF>>> marksOf(const Band& band, ReadingTiles& tiles) {
  std::vector<std::pair<StrokeDigest, QRectF>> marks;
  marks.reserve(band.strokes.size());
  for (size_t i = 0; i < band.strokes.size(); ++i) {
    const Stroke& stroke = *band.strokes[i];
    if (!tileable(stroke)) return std::nullopt;
    marks.emplace_back(tiles.digestOf(stroke), band.boxes[i]);
  }
  std::sort(marks.begin(), marks.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  return marks;
}

// Around a change, a band is read again only in areas: the boxes of the strokes that came or went,
// grown by kNear, widened to every line of the last reading that they meet or that lies within
// kNear of them along the writing, whole, so that no line read before is cut. Each area is read on
// a picture kMargin wider, of the same pixels as the band's own picture there; of what is read, the
// lines whose middle lies in the area replace the lines read before in it. A change of many strokes,
// or one that reaches over much of the band, reads the band whole.
constexpr double kNear = 12;    // sheet points
constexpr double kMargin = 12;  // sheet points
constexpr double kMostAreaShare = 0.5;
constexpr size_t kMostChanges = 64;  // strokes come or gone

struct AroundRead {
  bool read = false;                                     // false: the band is better read whole
  std::optional<std::vector<platform::TextLine>> lines;  // none when the engine could not start
};

bool meets(const QRectF& a, const QRectF& b) {
  return a.left() <= b.right() && b.left() <= a.right() && a.top() <= b.bottom() && b.top() <= a.bottom();
}

QRectF boxOf(const platform::TextLine& line) { return QRectF(line.x, line.y, line.w, line.h); }

AroundRead readAround(const Uuid& sheet, const Band& band,
                      const std::vector<std::pair<StrokeDigest, QRectF>>& marks, const BandRead& before,
                      double scale, platform::TextRecognizer& recognizer, ReadingTiles& tiles,
                      const LaidBand* laid) {
  std::vector<QRectF> areas;
  size_t shared = 0;
  for (size_t i = 0, j = 0; i < marks.size() || j < before.strokes.size();) {
    if (j == before.strokes.size() || (i < marks.size() && marks[i].first < before.strokes[j].first)) {
      areas.push_back(marks[i++].second);
    } else if (i == marks.size() || before.strokes[j].first < marks[i].first) {
      areas.push_back(before.strokes[j++].second);
    } else {
      ++shared, ++i, ++j;
    }
  }
  if (areas.empty() || areas.size() > kMostChanges || shared * 2 < marks.size()) return {};
  for (QRectF& area : areas) area = area.adjusted(-kNear, -kNear, kNear, kNear);
  // Areas that meet are one; a line they meet is theirs whole.
  for (bool grew = true; grew;) {
    grew = false;
    for (size_t a = 0; a < areas.size(); ++a)
      for (size_t b = a + 1; b < areas.size();)
        if (meets(areas[a], areas[b])) {
          areas[a] |= areas[b];
          areas.erase(areas.begin() + long(b));
          grew = true;
        } else {
          ++b;
        }
    for (QRectF& area : areas)
      for (const platform::TextLine& line : before.lines)
        if (QRectF box = boxOf(line); meets(area.adjusted(-kNear, 0, kNear, 0), box) && !area.contains(box)) {
          area |= box;
          grew = true;
        }
  }
  const QRectF whole = pageOf(band.frame).box;
  double covered = 0;
  for (const QRectF& area : areas) covered += (area & whole).width() * (area & whole).height();
  if (covered > kMostAreaShare * whole.width() * whole.height()) return {};
  std::vector<platform::TextLine> lines;
  for (const platform::TextLine& line : before.lines)
    if (std::none_of(areas.begin(), areas.end(), [&](const QRectF& a) { return a.contains(boxOf(line)); }))
      lines.push_back(line);
  // An area is cut from the band's own picture where it has one; otherwise every area lays the
  // same tiles, looked up once.
  std::vector<std::shared_ptr<const Tile>> strokeTiles;
  if (!laid || !allWithin(*laid)) {
    strokeTiles.reserve(band.strokes.size());
    for (const Stroke* stroke : band.strokes) {
      strokeTiles.push_back(tileOf(sheet, *stroke, scale, tiles, true));
      if (!strokeTiles.back()) return {};
    }
  }
  for (const QRectF& area : areas) {
    const QRectF r = area.adjusted(-kMargin, -kMargin, kMargin, kMargin);
    const double left = std::floor(r.left() * scale), right = std::ceil(r.right() * scale);
    const double bottom = std::floor(r.top() * scale), top = std::ceil(r.bottom() * scale);
    if (!(right - left >= 1 && top - bottom >= 1 && (right - left) * (top - bottom) <= 64e6)) return {};
    const QRect to(int(left), int(bottom), int(right - left), int(top - bottom));
    const QRectF box(left / scale, bottom / scale, (right - left) / scale, (top - bottom) / scale);
    QImage image(to.width(), to.height(), QImage::Format_Grayscale8);
    if (image.isNull()) return {};
    if (laid && (laid->pixels.contains(to) || allWithin(*laid))) {
      copyPixels(laid->picture, laid->pixels, image, to);
      whitenAround(image, to, laid->pixels & to);
    } else {
      image.fill(255);
      for (const auto& tile : strokeTiles) lay(image.bits(), image.bytesPerLine(), to, *tile);
    }
    bool inked = false;
    for (int row = 0; row < image.height() && !inked; ++row) {
      const uchar* line = image.constScanLine(row);
      inked = std::any_of(line, line + image.width(), [](uchar grey) { return grey != 255; });
    }
    if (!inked) continue;
    image.setDevicePixelRatio(scale);
    auto read = recognizer.inkLines(image);
    if (!read) return {true, std::nullopt};
    for (platform::TextLine& line : *read) {
      line.x = box.left() + line.x * box.width();
      line.y = box.top() + line.y * box.height();
      line.w *= box.width();
      line.h *= box.height();
      if (area.contains(boxOf(line).center())) lines.push_back(std::move(line));
    }
  }
  return {true, std::move(lines)};
}

// The band read before that this one most likely changed from: at the same scale, laid from tiles,
// sharing the most strokes with it.
std::shared_ptr<const BandRead> nearestRead(const BandsRead& read, const Band& band,
                                            const std::vector<std::pair<StrokeDigest, QRectF>>& marks,
                                            double scale) {
  std::shared_ptr<const BandRead> best;
  size_t most = 0;
  for (const auto& [name, was] : read) {
    if (was->scale != scale || was->strokes.empty() || !meets(was->frame, band.frame)) continue;
    size_t shared = 0;
    for (size_t i = 0, j = 0; i < marks.size() && j < was->strokes.size();) {
      if (marks[i].first < was->strokes[j].first)
        ++i;
      else if (was->strokes[j].first < marks[i].first)
        ++j;
      else
        ++shared, ++i, ++j;
    }
    if (shared > most) most = shared, best = was;
  }
  return best;
}

// The lines of one band, from the last reading when it read the same band with the same reader, or
// read again around what changed since a band it read; none when the engine could not start. What
// was read goes into `made`.
std::optional<std::shared_ptr<const BandRead>> readBand(
    const Uuid& sheet, const std::shared_ptr<const sheets::Sheet>& owner, const Band& band,
    const std::shared_ptr<platform::TextRecognizer>& recognizer, double most, BandsRead& made,
    ReadingTiles& tiles, std::vector<Drawn>& drawn) {
  const bool named = nameable(band);
  const double scale = pageOf(band.frame, most).scale;
  const BandName name = named ? bandName(band, scale, tiles) : BandName{};
  auto read = std::make_shared<BandRead>();
  read->scale = scale;
  read->frame = band.frame;
  std::optional<LaidBand> laid;
  std::optional<std::vector<std::pair<StrokeDigest, QRectF>>> marks;
  if (named) {
    marks = marksOf(band, tiles);
    std::shared_ptr<const BandRead> known, before;
    {
      auto& at = rememberedBands();
      std::lock_guard hold(at.lock);
      if (at.sheet == sheet && at.reader.lock() == recognizer && at.with == recognizer->readsWith()) {
        if (auto found = at.read.find(name); found != at.read.end())
          known = found->second;
        else if (marks)
          before = nearestRead(at.read, band, *marks, scale);
      }
    }
    if (known) {
      made[name] = known;
      keepTiles(sheet, band, scale, tiles);
      keepLaid(sheet, name, tiles);
      return known;
    }
    if (marks) laid = laidBand(sheet, band, most, tiles, name);
    if (before) {
      AroundRead around =
          readAround(sheet, band, *marks, *before, scale, *recognizer, tiles, laid ? &*laid : nullptr);
      if (around.read) {
        if (!around.lines) return std::nullopt;
        read->lines = std::move(*around.lines);
        read->strokes = std::move(*marks);
        made[name] = read;
        if (laid) tiles.laid.push_back(std::move(*laid));
        return read;
      }
    }
    if (marks) read->strokes = std::move(*marks);
  }
  if (!laid && !(named && marks)) laid = laidBand(sheet, band, most, tiles, name);
  std::optional<QImage> picture;
  if (laid) picture = laid->picture;
  QRectF box = pageOf(band.frame, most).box;
  if (!picture) {
    picture = drawPiece(sheet, owner, band.strokes, band.frame, drawn);
    box = pageOf(band.frame).box;
    read->strokes.clear();
  }
  if (picture) {
    auto lines = recognizer->inkLines(*picture);
    if (!lines) return std::nullopt;
    for (platform::TextLine& line : *lines) {
      line.x = box.left() + line.x * box.width();
      line.y = box.top() + line.y * box.height();
      line.w *= box.width();
      line.h *= box.height();
    }
    read->lines = std::move(*lines);
  }
  if (named) made[name] = read;
  if (named && laid) tiles.laid.push_back(std::move(*laid));
  return read;
}

// The words of a piece read band by band, its lines in reading order over the whole piece as on
// its own picture; none when the engine could not start.
std::optional<std::string> readBands(const Uuid& sheet, const std::shared_ptr<const sheets::Sheet>& owner,
                                     const std::vector<Band>& bands, const QRectF& frame,
                                     const std::shared_ptr<platform::TextRecognizer>& recognizer,
                                     BandsRead& made, ReadingTiles& tiles, std::vector<Drawn>& drawn) {
  const QRectF box = pageOf(frame).box;
  // Every band at the scale a page as wide as the piece takes (or lower, for a tall band): a band
  // that widens or narrows as strokes move between bands keeps its scale, and its strokes' tiles.
  const double most = pageOf(QRectF(frame.left(), frame.top(), frame.width(), 0)).scale;
  std::vector<platform::TextLine> lines;
  for (const Band& band : bands) {
    if (stopAsked()) return std::nullopt;
    auto read = readBand(sheet, owner, band, recognizer, most, made, tiles, drawn);
    if (!read) return std::nullopt;
    for (platform::TextLine line : (*read)->lines) {
      line.x = (line.x - box.left()) / box.width();
      line.y = (line.y - box.top()) / box.height();
      line.w /= box.width();
      line.h /= box.height();
      lines.push_back(std::move(line));
    }
  }
  return TextReader::inReadingOrder(std::move(lines));
}

constexpr size_t kMostKeptBands = 4096;
constexpr size_t kMostKeptStrokes = 1 << 18;

// This reading's bands join those read before, which stay for pieces this reading did not read.
// Past a bound (of bands, or of the strokes they remember) only this reading's stay: the rest are
// mostly bands that changed since.
// Answers whether any band was not remembered yet.
bool rememberBands(const Uuid& sheet, const std::shared_ptr<platform::TextRecognizer>& recognizer,
                   BandsRead made) {
  auto strokes = [](const BandsRead& read) {
    size_t count = 0;
    for (const auto& [name, band] : read) count += band->strokes.size();
    return count;
  };
  auto& at = rememberedBands();
  std::lock_guard hold(at.lock);
  std::string with = recognizer->readsWith();
  if (at.sheet != sheet || at.reader.lock() != recognizer || at.with != with ||
      at.read.size() + made.size() > kMostKeptBands || strokes(at.read) + strokes(made) > kMostKeptStrokes)
    at.read.clear();
  at.sheet = sheet;
  at.reader = recognizer;
  at.with = std::move(with);
  const size_t before = at.read.size();
  at.read.merge(made);
  return at.read.size() > before;
}

// The bands read are kept across runs of the app too, a file for each sheet in the app's cache
// folder: opened again on a full sheet, the first line drawn has only its band read, not the whole
// piece (seconds of the engine). Band names are digests of what their pictures are drawn from, so a
// kept band is never taken for another; a file that does not read back whole is not taken up at all.
constexpr std::string_view kKeptMark = "Vovadavare bands 1\n";
constexpr size_t kMostKeptFileBytes = size_t(16) << 20;
constexpr uintmax_t kMostKeptFolderBytes = uintmax_t(128) << 20;

// $XDG_CACHE_HOME/Vovadavare, ~/.cache/Vovadavare when unset; empty when neither is known.
std::string cacheFolder() {
  auto cache = core::store::cache_home();
  return cache ? *cache + "/Vovadavare" : std::string();
}

std::string keptName(const Uuid& sheet) { return sheet.to_string() + ".bands"; }

template <class T>
void put(std::string& out, const T& value) {
  out.append(reinterpret_cast<const char*>(&value), sizeof value);
}

void putText(std::string& out, std::string_view text) {
  put(out, uint32_t(text.size()));
  out.append(text);
}

void putBox(std::string& out, const QRectF& box) {
  for (double d : {box.x(), box.y(), box.width(), box.height()}) put(out, d);
}

std::string keptBytes(const std::string& readsAs, const BandsRead& read) {
  std::string out(kKeptMark);
  putText(out, readsAs);
  put(out, uint64_t(read.size()));
  for (const auto& [name, band] : read) {
    put(out, name);
    put(out, band->scale);
    putBox(out, band->frame);
    put(out, uint32_t(band->strokes.size()));
    for (const auto& [digest, box] : band->strokes) {
      put(out, digest);
      putBox(out, box);
    }
    put(out, uint32_t(band->lines.size()));
    for (const platform::TextLine& line : band->lines) {
      for (double d : {line.x, line.y, line.w, line.h}) put(out, d);
      putText(out, line.text);
    }
  }
  put(out, XXH3_64bits(out.data(), out.size()));
  return out;
}

// Reads kept bytes back, every count checked against what is left; none when anything is amiss.
struct KeptReader {
  std::string_view rest;
  bool ok = true;
  template <class T>
  T take() {
    static_assert(std::is_trivially_copyable_v<T>);
    T value{};
    if (rest.size() < sizeof value) {
      ok = false;
      return value;
    }
    std::memcpy(&value, rest.data(), sizeof value);
    rest.remove_prefix(sizeof value);
    return value;
  }
  // A band's name or a stroke's digest, as put writes the pair: first, then second.
  std::pair<uint64_t, uint64_t> digest() {
    const uint64_t first = take<uint64_t>();
    return {first, take<uint64_t>()};
  }
  double number() {
    double d = take<double>();
    ok = ok && std::isfinite(d);
    return d;
  }
  QRectF box() {
    double x = number(), y = number(), w = number(), h = number();
    return QRectF(x, y, w, h);
  }
  std::string text() {
    uint32_t size = take<uint32_t>();
    if (!ok || rest.size() < size) return ok = false, std::string();
    std::string out(rest.substr(0, size));
    rest.remove_prefix(size);
    return out;
  }
  // A count of items of at least `each` bytes that the rest could hold.
  size_t count(size_t each, size_t most) {
    const uint64_t n = take<uint32_t>();
    if (!ok || n > most || n * each > rest.size()) return ok = false, 0;
    return size_t(n);
  }
};

// A kept file is its mark, its body and the XXH3 sum of both; the body's reader when all are right.
std::optional<KeptReader> keptBody(std::string_view bytes, std::string_view mark) {
  constexpr size_t kSum = sizeof(uint64_t);
  if (bytes.size() < mark.size() + kSum || !bytes.starts_with(mark)) return std::nullopt;
  uint64_t sum = 0;
  std::memcpy(&sum, bytes.data() + bytes.size() - kSum, kSum);
  if (sum != XXH3_64bits(bytes.data(), bytes.size() - kSum)) return std::nullopt;
  return KeptReader{bytes.substr(mark.size(), bytes.size() - mark.size() - kSum)};
}

std::optional<BandsRead> keptBands(std::string_view bytes, const std::string& readsAs) {
  auto body = keptBody(bytes, kKeptMark);
  if (!body) return std::nullopt;
  KeptReader& in = *body;
  if (in.text() != readsAs || !in.ok) return std::nullopt;
  const uint64_t bands = in.take<uint64_t>();
  constexpr size_t kBandBytes = sizeof(BandName) + 5 * sizeof(double) + 2 * sizeof(uint32_t);
  if (!in.ok || bands > kMostKeptBands || bands * kBandBytes > in.rest.size()) return std::nullopt;
  BandsRead read;
  size_t strokes = 0;
  for (uint64_t b = 0; b < bands && in.ok; ++b) {
    const BandName name = in.digest();
    auto band = std::make_shared<BandRead>();
    band->scale = in.number();
    band->frame = in.box();
    constexpr size_t kStrokeBytes = sizeof(StrokeDigest) + 4 * sizeof(double);
    const size_t marks = in.count(kStrokeBytes, kMostKeptStrokes - strokes);
    strokes += marks;
    band->strokes.reserve(marks);
    for (size_t i = 0; i < marks && in.ok; ++i) {
      const StrokeDigest digest = in.digest();
      band->strokes.emplace_back(digest, in.box());
    }
    // Read around a change by merging two runs sorted by digest.
    in.ok = in.ok && band->scale > 0 &&
            std::is_sorted(band->strokes.begin(), band->strokes.end(),
                           [](const auto& a, const auto& b) { return a.first < b.first; });
    const size_t lines = in.count(4 * sizeof(double) + sizeof(uint32_t), in.rest.size());
    band->lines.reserve(lines);
    for (size_t i = 0; i < lines && in.ok; ++i) {
      platform::TextLine line;
      line.x = in.number(), line.y = in.number(), line.w = in.number(), line.h = in.number();
      line.text = in.text();
      band->lines.push_back(std::move(line));
    }
    in.ok = in.ok && read.emplace(name, std::move(band)).second;
  }
  if (!in.ok || !in.rest.empty()) return std::nullopt;
  return read;
}

// The folder the bands are kept in, made when missing; none when it is not this user's own.
std::optional<std::string> keptFolder(const std::string& cache) {
  if (cache.empty()) return std::nullopt;
  return core::store::private_folder(cache, "Handwriting");
}

// Takes up the bands kept for the sheet by a reader of the same name, unless those of this reader
// are remembered already. Reading thread.
void takeUpKept(const Uuid& sheet, const std::shared_ptr<platform::TextRecognizer>& recognizer,
                const std::string& cache) {
  const std::string with = recognizer->readsWith();
  {
    auto& at = rememberedBands();
    std::lock_guard hold(at.lock);
    if (at.sheet == sheet && at.reader.lock() == recognizer && at.with == with) return;
  }
  BandsRead read;
  if (const std::string readsAs = recognizer->keptAs(); !readsAs.empty())
    if (auto folder = keptFolder(cache))
      if (auto bytes = core::store::read_plain(*folder + "/" + keptName(sheet), kMostKeptFileBytes);
          bytes && *bytes)
        if (auto kept = keptBands(**bytes, readsAs)) read = std::move(*kept);
  auto& at = rememberedBands();
  std::lock_guard hold(at.lock);
  at.sheet = sheet;
  at.reader = recognizer;
  at.with = with;
  at.read = std::move(read);
}

// Files this run kept already: the folder is trimmed when another joins.
std::set<std::string>& keptThisRun() {
  static auto* files = new std::set<std::string>;
  return *files;
}

void keepFile(const std::string& folder, const std::string& name, const std::string& bytes) {
  (void)core::store::write_below(folder, name, bytes, false);
  static std::mutex lock;
  std::lock_guard hold(lock);
  if (keptThisRun().insert(name).second) core::store::trim_folder(folder, kMostKeptFolderBytes);
}

// Keeps the bands remembered for the sheet. Reading thread.
void keepBands(const Uuid& sheet, const std::shared_ptr<platform::TextRecognizer>& recognizer,
               const std::string& cache) {
  const std::string readsAs = recognizer->keptAs();
  if (readsAs.empty()) return;
  BandsRead read;
  {
    auto& at = rememberedBands();
    std::lock_guard hold(at.lock);
    if (at.sheet != sheet || at.reader.lock() != recognizer) return;
    read = at.read;
  }
  std::string bytes = keptBytes(readsAs, read);
  if (bytes.size() > kMostKeptFileBytes) return;
  if (auto folder = keptFolder(cache)) keepFile(*folder, keptName(sheet), bytes);
}

// The stroke pictures are kept across runs too, in a file of their own beside the bands': after a
// restart, or once the resting panel let them go, the first reading of a full sheet lays its bands
// from them rather than draw its thousands of strokes again. Named by digest and scale as in
// memory, a kept tile is never laid for another stroke; the mark names the Qt that drew them. The
// file is written again once the tiles drawn since make an eighth of it, and, as the bands', only
// for a reader whose readings are kept. A file that does not read back whole is not taken up.
constexpr std::string_view kTilesMark = "Vovadavare tiles 1\n";
constexpr size_t kMostTileFileBytes = size_t(kMostTileBytes);

std::string tilesName(const Uuid& sheet) { return sheet.to_string() + ".tiles"; }

std::string tilesDrawnBy() { return std::string("Qt ") + qVersion(); }

using NamedTiles = std::vector<std::pair<TileName, std::shared_ptr<const Tile>>>;

std::string tileBytes(const NamedTiles& tiles) {
  std::string out(kTilesMark);
  putText(out, tilesDrawnBy());
  put(out, uint64_t(tiles.size()));
  for (const auto& [name, tile] : tiles) {
    put(out, std::get<0>(name));
    put(out, std::get<1>(name));
    put(out, std::get<2>(name));
    put(out, uint32_t(tile->runs.size()));
    for (const Tile::Run& run : tile->runs)
      for (int32_t n : {run.y, run.x, run.count}) put(out, n);
    out.append(reinterpret_cast<const char*>(tile->grey.data()), tile->grey.size());
  }
  put(out, XXH3_64bits(out.data(), out.size()));
  return out;
}

std::optional<NamedTiles> keptTiles(std::string_view bytes) {
  auto body = keptBody(bytes, kTilesMark);
  if (!body) return std::nullopt;
  KeptReader& in = *body;
  if (in.text() != tilesDrawnBy() || !in.ok) return std::nullopt;
  const uint64_t count = in.take<uint64_t>();
  constexpr size_t kTileBytes = 2 * sizeof(uint64_t) + sizeof(double) + sizeof(uint32_t);
  // No more than the bands kept may name: a file of empty tiles would otherwise hold far more memory
  // than its bytes.
  if (!in.ok || count > in.rest.size() / kTileBytes || count > kMostKeptStrokes) return std::nullopt;
  // As drawTile makes them: rows and pixels within a reach of the sheet's far edge, runs of at
  // least a pixel in a picture of at most 64 million.
  constexpr int32_t kFar = 200'000'000, kWidest = 64'000'000;
  NamedTiles tiles;
  tiles.reserve(size_t(count));
  for (uint64_t t = 0; t < count && in.ok; ++t) {
    const uint64_t low = in.take<uint64_t>(), high = in.take<uint64_t>();
    const double scale = in.number();
    const size_t runs = in.count(3 * sizeof(int32_t), in.rest.size());
    in.ok = in.ok && scale > 0 && scale <= kFullScale;
    auto tile = std::make_shared<Tile>();
    tile->runs.reserve(runs);
    size_t greys = 0;
    int x0 = std::numeric_limits<int>::max(), y0 = x0, x1 = std::numeric_limits<int>::min(), y1 = x1;
    for (size_t r = 0; r < runs && in.ok; ++r) {
      const int32_t y = in.take<int32_t>(), x = in.take<int32_t>(), width = in.take<int32_t>();
      in.ok = in.ok && y >= -kFar && y <= kFar && x >= -kFar && x <= kFar && width >= 1 && width <= kWidest;
      if (!in.ok) break;
      tile->runs.push_back({y, x, width, greys});
      greys += size_t(width);
      x0 = std::min(x0, x), x1 = std::max(x1, x + width);
      y0 = std::min(y0, y), y1 = std::max(y1, y + 1);
    }
    if (!in.ok || greys > in.rest.size()) return std::nullopt;
    tile->grey.assign(in.rest.begin(), in.rest.begin() + long(greys));
    in.rest.remove_prefix(greys);
    if (!tile->runs.empty()) tile->reach = QRect(x0, y0, x1 - x0, y1 - y0);
    tiles.emplace_back(TileName{low, high, scale}, std::move(tile));
  }
  if (!in.ok || !in.rest.empty()) return std::nullopt;
  return tiles;
}

// Takes up the tiles kept for the sheet when none are remembered, once since they were let go.
// Reading thread.
void takeUpKeptTiles(const Uuid& sheet, const std::shared_ptr<platform::TextRecognizer>& recognizer,
                     const std::string& cache) {
  {
    auto& at = rememberedTiles();
    std::lock_guard hold(at.lock);
    if (at.sheet == sheet && (at.lookedFor || !at.tiles.empty())) return;
    if (at.sheet != sheet) at.tiles.clear(), at.inFile = at.drawnSince = 0;
    at.sheet = sheet;
    at.lookedFor = true;
  }
  std::optional<NamedTiles> kept;
  if (!recognizer->keptAs().empty())
    if (auto folder = keptFolder(cache))
      if (auto bytes = core::store::read_plain(*folder + "/" + tilesName(sheet), kMostTileFileBytes);
          bytes && *bytes)
        kept = keptTiles(**bytes);
  auto& at = rememberedTiles();
  std::lock_guard hold(at.lock);
  if (at.sheet != sheet || !at.tiles.empty()) return;
  // Nothing of a file that is missing or amiss counts as kept: the next reading writes it whole.
  at.inFile = 0;
  if (!kept) return;
  qsizetype bytes = 0;
  for (auto& [name, tile] : *kept) {
    bytes += qsizetype(tile->bytes()) + 64;
    if (bytes > kMostTileBytes) break;
    at.tiles.emplace(name, KeptTile{std::move(tile), at.reading});
  }
  at.inFile = at.tiles.size();
  at.drawnSince = 0;
}

// Keeps the tiles remembered for the sheet once those drawn since it was last kept make an eighth
// of its file. Reading thread.
void keepTileFile(const Uuid& sheet, const std::shared_ptr<platform::TextRecognizer>& recognizer,
                  size_t drawn, const std::string& cache) {
  if (recognizer->keptAs().empty()) return;
  NamedTiles tiles;
  {
    auto& at = rememberedTiles();
    std::lock_guard hold(at.lock);
    if (at.sheet != sheet) return;
    at.drawnSince += drawn;
    if (at.drawnSince == 0 || at.drawnSince * 8 < at.inFile) return;
    tiles.reserve(at.tiles.size());
    for (const auto& [name, kept] : at.tiles) tiles.emplace_back(name, kept.tile);
    at.inFile = tiles.size();
    at.drawnSince = 0;
  }
  std::string bytes = tileBytes(tiles);
  if (bytes.size() > kMostTileFileBytes) return;
  if (auto folder = keptFolder(cache)) keepFile(*folder, tilesName(sheet), bytes);
}

struct Reading {
  Uuid sheetID;
  std::shared_ptr<const sheets::Sheet> sheet;
  std::shared_ptr<const core::doc::CoreSheet> written;  // `sheet` as the store wrote it
  std::string folder;
  struct Piece {
    std::vector<Uuid> keys;
    std::vector<const Stroke*> strokes;  // into `sheet`
    QRectF frame;
  };
  std::vector<Piece> pieces;
  service::SheetHandwriting grouped;  // the sheet's pieces, for the merge
  std::vector<core::Writing> read;
  std::shared_ptr<platform::TextRecognizer> recognizer;
  std::string cache;  // the app's cache folder
  std::function<void()> ended;
  std::vector<Drawn> drawn;                   // the reading thread's alone
  BandsRead bands;                            // the reading thread's alone
  ReadingTiles tiles;                         // the reading thread's alone
  uint64_t quits = TextReader::quitsSoFar();  // when it began
};

// sheet.md anew, when the sheet stored in the folder is still `sheet`.
void writeMarkdownIfStored(const sheets::Sheet& sheet, const core::doc::CoreSheet& written,
                           const std::string& folder) {
  auto stamp = sheets::SheetStore::identify(folder);
  if (!stamp) return;
  auto apart = std::chrono::abs(stamp->second - sheet.modified);
  if (apart >= std::chrono::milliseconds(1)) return;
  sheets::SheetStore::writeMarkdown(sheets::sheetMarkdown(sheet, written, folder), folder);
}

void merge(const Reading& reading) {
  std::string path = reading.folder + "/handwriting.json";
  auto known = bytesOf(path);
  auto merged = service::merge_handwriting(reading.grouped, known, reading.read);
  if (merged != known) platform::coordinatedWrite(merged, path);
  writeMarkdownIfStored(*reading.sheet, *reading.written, reading.folder);
}

// The merge reads and writes the folder's files and lays out the whole sheet's markdown: that is done
// away from the interface thread, the sheet staying claimed until it is done.
void finish(const std::shared_ptr<Reading>& reading) {
  threads::start(reader(), [reading] {
    merge(*reading);
    threads::post(QCoreApplication::instance(), [reading] {
      readingSet().erase(reading->sheetID);
      if (reading->ended) reading->ended();
    });
  });
}

void readNext(std::shared_ptr<Reading> reading, size_t next) {
  if (next >= reading->pieces.size()) return finish(reading);
  // Quit since it began: what it read is dropped, and a later save of the sheet reads it again.
  if (TextReader::quitsSoFar() != reading->quits) {
    readingSet().erase(reading->sheetID);
    return;
  }
  threads::start(reader(), [reading, next] {
    readingSince = reading->quits;
    std::optional<std::string> words;
    if (!stopAsked()) {
      const Reading::Piece& piece = reading->pieces[next];
      auto bands = !piece.strokes.empty() && readInBands(piece.frame) ? bandsOf(piece.strokes) : std::nullopt;
      if (bands) {
        takeUpKept(reading->sheetID, reading->recognizer, reading->cache);
        takeUpKeptTiles(reading->sheetID, reading->recognizer, reading->cache);
      }
      if (bands)
        words = readBands(reading->sheetID, reading->sheet, *bands, piece.frame, reading->recognizer,
                          reading->bands, reading->tiles, reading->drawn);
      else if (auto image =
                   drawPiece(reading->sheetID, reading->sheet, piece.strokes, piece.frame, reading->drawn))
        if (auto lines = reading->recognizer->inkLines(*image))
          words = TextReader::inReadingOrder(std::move(*lines));
    }
    // Stopped, what was drawn may be cut short: nothing of it is kept.
    if (!stopAsked() && next + 1 == reading->pieces.size()) {
      remember(reading->sheetID, std::move(reading->drawn));
      if (rememberBands(reading->sheetID, reading->recognizer, std::move(reading->bands)))
        keepBands(reading->sheetID, reading->recognizer, reading->cache);
      rememberTiles(reading->sheetID, std::move(reading->tiles.made));
      keepTileFile(reading->sheetID, reading->recognizer, reading->tiles.drawn, reading->cache);
      rememberLaid(reading->sheetID, std::move(reading->tiles.laid));
    }
    readingSince = kNeverStops;
    threads::post(QCoreApplication::instance(), [reading, next, words = std::move(words)] {
      // A piece without a picture, or one the engine could not start on, stays unread for later.
      if (words) reading->read.push_back({reading->pieces[next].keys, *words});
      readNext(reading, next + 1);
    });
  });
}

enum class Begun { reading, nothing, busy };

// `sheet` as the store would write it, when a save did not hand that over; none when it does not
// read.
std::shared_ptr<const core::doc::CoreSheet> asWritten(const sheets::Sheet& sheet,
                                                      std::shared_ptr<const core::doc::CoreSheet> written) {
  if (written && written->id == sheet.id) return written;
  auto json = sheet.jsonData();
  if (!json) return nullptr;
  auto read = service::sheet_from_json(*json);
  if (!read) return nullptr;
  return std::make_shared<const core::doc::CoreSheet>(std::move(*read));
}

// What a save gives to read: the sheet's pieces and those of them still to read, their strokes
// looked up. None when nothing is to be read; the folder's handwriting.json then takes the sheet's
// pieces as they are. A sheet of many thousand strokes takes seconds: any thread. `held`: a save
// held back behind a reading of the sheet or its rest.
std::shared_ptr<Reading> plan(std::shared_ptr<const sheets::Sheet> shared,
                              std::shared_ptr<const core::doc::CoreSheet> written, const std::string& folder,
                              bool held) {
  const sheets::Sheet& sheet = *shared;
  written = asWritten(sheet, std::move(written));
  if (!written) return nullptr;
  std::string path = folder + "/handwriting.json";
  auto known = bytesOf(path);
  auto grouped = service::sheet_handwriting(*written, known);
  if (grouped.to_read.empty()) {
    if (known) {
      auto merged = service::merge_handwriting(grouped, known, {});
      if (merged != *known) platform::coordinatedWrite(merged, path);
    }
    // Such a save wrote its sheet.md before the reading it waited for merged its words, and that
    // reading left the newer sheet's sheet.md alone.
    if (held) writeMarkdownIfStored(sheet, *written, folder);
    return nullptr;
  }
  auto reading = std::make_shared<Reading>();
  reading->sheet = std::move(shared);
  reading->written = std::move(written);
  // Only the strokes of the pieces to read are looked for, by their keys: a full sheet holds
  // thousands, and few of them are new. A key given twice is the later stroke's.
  std::unordered_map<Uuid, const Stroke*> byKey;
  for (const core::writing::Piece& piece : grouped.to_read)
    for (const Uuid& id : piece.keys) byKey.emplace(id, nullptr);
  for (const Stroke& stroke : reading->sheet->strokes)
    if (stroke.key)
      if (auto found = byKey.find(*stroke.key); found != byKey.end()) found->second = &stroke;
  for (core::writing::Piece& piece : grouped.to_read) {
    Reading::Piece kept{
        std::move(piece.keys), {}, QRectF(piece.box.x, piece.box.y, piece.box.w, piece.box.h)};
    for (const Uuid& id : kept.keys)
      if (const Stroke* stroke = byKey.at(id)) kept.strokes.push_back(stroke);
    reading->pieces.push_back(std::move(kept));
  }
  size_t strokes = 0;
  for (const Reading::Piece& piece : reading->pieces) strokes += piece.strokes.size();
  reading->tiles.digests.reserve(strokes);
  grouped.to_read.clear();
  reading->grouped = std::move(grouped);
  reading->sheetID = sheet.id;
  reading->folder = folder;
  return reading;
}

void launch(std::shared_ptr<Reading> reading, std::shared_ptr<platform::TextRecognizer> recognizer,
            std::string cache, std::function<void()> ended) {
  reading->recognizer = std::move(recognizer);
  reading->cache = std::move(cache);
  reading->ended = std::move(ended);
  readNext(std::move(reading), 0);
}

// Planned and started within the call.
Begun begin(std::shared_ptr<const sheets::Sheet> shared, const std::string& folder,
            std::shared_ptr<platform::TextRecognizer> recognizer, std::function<void()> ended) {
  if (!recognizer) return Begun::nothing;
  const Uuid id = shared->id;
  if (readingSet().count(id)) return Begun::busy;
  auto reading = plan(std::move(shared), nullptr, folder, false);
  if (!reading) return Begun::nothing;
  readingSet().insert(id);
  launch(std::move(reading), std::move(recognizer), cacheFolder(), std::move(ended));
  return Begun::reading;
}

// Planned on the reading's pool, the sheet claimed meanwhile; `ended` is told whether anything was
// read, once the words are merged or once the plan found nothing to read.
Begun beginAside(std::shared_ptr<const sheets::Sheet> shared,
                 std::shared_ptr<const core::doc::CoreSheet> written, const std::string& folder,
                 std::shared_ptr<platform::TextRecognizer> recognizer, std::function<void(bool read)> ended,
                 bool held) {
  if (!recognizer) return Begun::nothing;
  const Uuid id = shared->id;
  if (readingSet().count(id)) return Begun::busy;
  readingSet().insert(id);
  threads::start(reader(), [id, shared = std::move(shared), written = std::move(written), folder, held,
                            recognizer = std::move(recognizer), cache = cacheFolder(),
                            ended = std::move(ended)]() mutable {
    auto reading = plan(std::move(shared), std::move(written), folder, held);
    threads::post(
        QCoreApplication::instance(), [id, reading = std::move(reading), recognizer = std::move(recognizer),
                                       cache = std::move(cache), ended = std::move(ended)]() mutable {
          if (!reading) {
            readingSet().erase(id);
            ended(false);
            return;
          }
          launch(std::move(reading), std::move(recognizer), std::move(cache), [ended] { ended(true); });
        });
  });
  return Begun::reading;
}

}  // namespace

std::optional<QImage> pieceImage(const std::vector<Stroke>& strokes, const QRectF& frame) {
  if (strokes.empty()) return std::nullopt;
  Page page = pageOf(frame);
  auto bitmap = blankPage(page);
  if (!bitmap) return std::nullopt;
  std::vector<const Stroke*> drawn;
  drawn.reserve(strokes.size());
  for (const Stroke& stroke : strokes) drawn.push_back(&stroke);
  drawOnto(*bitmap, page, drawn);
  return bitmap;
}

std::vector<std::vector<const Stroke*>> readingBands(const std::vector<Stroke>& strokes,
                                                     const QRectF& frame) {
  if (strokes.empty()) return {};
  std::vector<const Stroke*> all;
  all.reserve(strokes.size());
  for (const Stroke& stroke : strokes) all.push_back(&stroke);
  auto bands = readInBands(frame) ? bandsOf(all) : std::nullopt;
  if (!bands) return {all};
  std::vector<std::vector<const Stroke*>> out;
  for (Band& band : *bands) out.push_back(std::move(band.strokes));
  return out;
}

bool isReading(const Uuid& sheet) { return readingSet().count(sheet) > 0 || waitingSet().count(sheet) > 0; }

bool anyUnderWay() { return !readingSet().empty(); }

void forgetBandPictures() {
  std::vector<LaidBand> laid;
  auto& at = rememberedLaid();
  std::lock_guard hold(at.lock);
  laid.swap(at.items);
}

void forgetPictures() {
  std::vector<Drawn> pieces;
  decltype(RememberedTiles::tiles) tiles;
  {
    auto& at = remembered();
    std::lock_guard hold(at.lock);
    pieces.swap(at.items);
  }
  forgetBandPictures();
  auto& at = rememberedTiles();
  std::lock_guard hold(at.lock);
  tiles.swap(at.tiles);
  at.lookedFor = false;
}

bool updateHandwriting(const sheets::Sheet& sheet, const std::string& folder,
                       std::shared_ptr<platform::TextRecognizer> recognizer, std::function<void()> ended) {
  return begin(std::make_shared<const sheets::Sheet>(sheet), folder, std::move(recognizer),
               std::move(ended)) == Begun::reading;
}

// The pacing of one sheet's readings.
struct Readings::Paced {
  double started = 0;
  double ended = -std::numeric_limits<double>::infinity();
  double took = 0;
  bool running = false;
  int timer = 0;
  struct Save {
    std::shared_ptr<const sheets::Sheet> sheet;
    std::shared_ptr<const core::doc::CoreSheet> written;
    std::string folder;
    std::shared_ptr<platform::TextRecognizer> recognizer;
  };
  std::optional<Save> waiting;  // the latest save held back

  double restOver() const { return ended + std::max(2.0, 10 * took); }
};

struct Readings::State : std::enable_shared_from_this<Readings::State> {
  explicit State(platform::Clock& c) : clock(c) {}
  platform::Clock& clock;
  std::map<Uuid, Paced> sheets;

  void hold(const Uuid& id, Paced::Save save) {
    Paced& paced = sheets[id];
    if (!paced.waiting) waitingSet().insert(id);
    paced.waiting = std::move(save);
  }

  std::optional<Paced::Save> release(const Uuid& id) {
    Paced& paced = sheets[id];
    if (!paced.waiting) return std::nullopt;
    waitingSet().erase(waitingSet().find(id));
    auto save = std::move(paced.waiting);
    paced.waiting.reset();
    return save;
  }

  void wake(const Uuid& id, double at) {
    Paced& paced = sheets[id];
    if (paced.timer) return;
    std::weak_ptr<State> weak = weak_from_this();
    paced.timer = clock.after(std::max(0.0, at - clock.now()), [weak, id] {
      if (auto state = weak.lock()) state->due(id);
    });
  }

  void due(const Uuid& id) {
    Paced& paced = sheets[id];
    paced.timer = 0;
    if (paced.running) return;  // its end wakes the sheet again
    startHeld(id);
  }

  void startHeld(const Uuid& id) {
    auto save = release(id);
    if (!save) return;
    // A sheet deleted meanwhile left no folder to read into.
    if (!sheets::SheetStore::identify(save->folder)) return;
    start(id, std::move(*save), true);
  }

  void start(const Uuid& id, Paced::Save save, bool held = false) {
    Paced& paced = sheets[id];
    paced.started = clock.now();
    std::weak_ptr<State> weak = weak_from_this();
    Begun begun = beginAside(
        save.sheet, save.written, save.folder, save.recognizer,
        [weak, id](bool read) {
          if (auto state = weak.lock()) state->ended(id, read);
        },
        held);
    paced.running = begun == Begun::reading;
    if (begun == Begun::busy) {
      // Another reading of the sheet holds it; this one tries again after a rest.
      hold(id, std::move(save));
      wake(id, clock.now() + 2);
    }
  }

  // A plan that found nothing to read starts no rest: a save held meanwhile is read at once, unless
  // an earlier reading's rest still runs.
  void ended(const Uuid& id, bool read) {
    Paced& paced = sheets[id];
    paced.running = false;
    if (read) {
      paced.ended = clock.now();
      paced.took = std::max(0.0, paced.ended - paced.started);
    }
    if (!paced.waiting) return;
    if (leaving || clock.now() >= paced.restOver())
      startHeld(id);
    else
      wake(id, paced.restOver());
  }

  bool leaving = false;  // the application quits: nothing waits out a rest any more
};

Readings::Readings(platform::Clock& clock) : state_(std::make_shared<State>(clock)) {}

Readings::~Readings() {
  for (auto& [id, paced] : state_->sheets) {
    if (paced.timer) state_->clock.cancel(paced.timer);
    if (paced.waiting) waitingSet().erase(waitingSet().find(id));
  }
}

void Readings::readHeldNow() {
  State& state = *state_;
  state.leaving = true;
  std::vector<Uuid> held;
  for (auto& [id, paced] : state.sheets)
    if (paced.waiting && !paced.running) held.push_back(id);
  for (const Uuid& id : held) {
    Paced& paced = state.sheets[id];
    if (paced.timer) state.clock.cancel(std::exchange(paced.timer, 0));
    state.startHeld(id);
  }
}

void Readings::saved(std::shared_ptr<const sheets::Sheet> shared,
                     std::shared_ptr<const core::doc::CoreSheet> written, const std::string& folder,
                     std::shared_ptr<platform::TextRecognizer> recognizer) {
  if (!shared) return;
  const Uuid id = shared->id;
  if (!recognizer) return;
  State& state = *state_;
  double now = state.clock.now();
  // Sheets at rest with nothing held back need no pacing any more.
  std::erase_if(state.sheets, [now](const auto& entry) {
    const Paced& p = entry.second;
    return !p.running && !p.waiting && !p.timer && now >= p.restOver();
  });
  Paced& paced = state.sheets[id];
  if (paced.running || now < paced.restOver()) {
    state.hold(id, {std::move(shared), std::move(written), folder, std::move(recognizer)});
    if (!paced.running) state.wake(id, paced.restOver());
    return;
  }
  state.start(id, {std::move(shared), std::move(written), folder, std::move(recognizer)});
}

}  // namespace canvas::Handwriting

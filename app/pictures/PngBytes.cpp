#include "app/pictures/PngBytes.h"

#include <sys/resource.h>
#include <unistd.h>
#include <zlib.h>

#include <QImage>
#include <QThread>
#include <QThreadPool>
#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "app/paint/Primitives.h"

namespace pictures {

// Named rather than file-local: the writers' states, which the header declares, hold strips, and
// GCC warns of a file-local type in them where a unity batch includes this file.
namespace png_strips {

struct Strip {
  std::vector<Bytef> deflated;
  uLong adler = 0;
  size_t length = 0;  // bytes before deflating
  bool ok = false;
};

}  // namespace png_strips

namespace {

void putWord(QByteArray& out, uint32_t value) {
  const char bytes[4] = {static_cast<char>(value >> 24), static_cast<char>(value >> 16),
                         static_cast<char>(value >> 8), static_cast<char>(value)};
  out.append(bytes, 4);
}

// A chunk's length, type and data are written by the caller from `at`; this seals it.
void sealChunk(QByteArray& out, qsizetype at) {
  const qsizetype start = at + 4;  // the CRC covers the type and the data
  auto* bytes = reinterpret_cast<const Bytef*>(out.constData() + start);
  putWord(out,
          static_cast<uint32_t>(crc32(crc32(0, nullptr, 0), bytes, static_cast<uInt>(out.size() - start))));
}

// Row y of `image` as PNG samples: red, green, blue and, unless opaque, alpha (the picture's
// colours are straight then).
void unpack(const QImage& image, int y, bool opaque, Bytef* out) {
  const auto* s = reinterpret_cast<const QRgb*>(image.constScanLine(y));
  const int width = image.width();
  if (opaque) {
    for (int x = 0; x < width; ++x, out += 3) {
      out[0] = static_cast<Bytef>(qRed(s[x]));
      out[1] = static_cast<Bytef>(qGreen(s[x]));
      out[2] = static_cast<Bytef>(qBlue(s[x]));
    }
    return;
  }
  for (int x = 0; x < width; ++x, out += 4) {
    out[0] = static_cast<Bytef>(qRed(s[x]));
    out[1] = static_cast<Bytef>(qGreen(s[x]));
    out[2] = static_cast<Bytef>(qBlue(s[x]));
    out[3] = static_cast<Bytef>(qAlpha(s[x]));
  }
}

// How rows are filtered before deflating: each less the row above ("up": one subtraction a byte,
// no choice per row), or as they are ("none"), which lets the deflater find the paper's grain
// repeated along a row and leaves a strip independent of the rows above it.
enum class Filter : Bytef { none = 0, up = 2 };

// Rows [top, bottom) as PNG scan lines, filtered by `filter`, deflated raw at zlib's fastest
// level. All but the last strip end on a byte boundary with an unfinished stream, so the strips
// joined make one stream.
void deflateRows(const QImage& image, bool opaque, Filter filter, int top, int bottom, bool last,
                 png_strips::Strip& strip) {
  const size_t samples = (opaque ? 3 : 4) * static_cast<size_t>(image.width());
  const size_t line = 1 + samples;
  std::vector<Bytef> raw(line * static_cast<size_t>(bottom - top));
  std::vector<Bytef> above(samples, 0), here(samples);
  // Premultiplied colours are made straight a strip (and the row above it) at a time, by Qt's own
  // conversion, so they come out as Qt's PNG writer would write them.
  const int first = std::max(top - 1, 0);
  QImage straight;
  if (!opaque && image.format() == QImage::Format_ARGB32_Premultiplied)
    straight = image.copy(0, first, image.width(), bottom - first).convertToFormat(QImage::Format_ARGB32);
  const QImage& rows = straight.isNull() ? image : straight;
  const int offset = straight.isNull() ? 0 : first;
  if (filter == Filter::none) {
    for (int y = top; y < bottom; ++y) {
      Bytef* row = raw.data() + line * static_cast<size_t>(y - top);
      row[0] = static_cast<Bytef>(Filter::none);
      unpack(rows, y - offset, opaque, row + 1);
    }
  } else {
    if (top > 0) unpack(rows, top - 1 - offset, opaque, above.data());
    for (int y = top; y < bottom; ++y) {
      unpack(rows, y - offset, opaque, here.data());
      Bytef* row = raw.data() + line * static_cast<size_t>(y - top);
      row[0] = static_cast<Bytef>(Filter::up);
      for (size_t i = 0; i < samples; ++i) row[i + 1] = static_cast<Bytef>(here[i] - above[i]);
      std::swap(here, above);
    }
  }
  strip.length = raw.size();
  strip.adler = adler32(adler32(0, nullptr, 0), raw.data(), static_cast<uInt>(raw.size()));
  z_stream z{};
  // The most memory for the deflater's tables: its blocks are longer, and a preview deflates
  // about an eighth faster than with the default.
  if (deflateInit2(&z, 1, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY) != Z_OK) return;
  // Room for every block stored, and the flush's empty block.
  std::vector<Bytef> out(deflateBound(&z, static_cast<uLong>(raw.size())) + 16);
  z.next_in = raw.data();
  z.avail_in = static_cast<uInt>(raw.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  const int result = deflate(&z, last ? Z_FINISH : Z_SYNC_FLUSH);
  strip.ok = (last ? result == Z_STREAM_END : result == Z_OK) && z.avail_in == 0 && z.avail_out > 0;
  // Kept at its own size: every strip waits until the last is done.
  strip.deflated.assign(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(z.total_out));
  deflateEnd(&z);
}

// Fewer rows than this a strip would cost more in waking a thread than it saves; more would hold
// more unpacked rows at once.
constexpr int kStripRows = 64;

}  // namespace

namespace png_strips {

bool writable(const QImage& image) {
  return !image.isNull() &&
         (image.format() == QImage::Format_RGB32 || image.format() == QImage::Format_ARGB32_Premultiplied ||
          image.format() == QImage::Format_ARGB32);
}

// Deflates the strips of `rows` rows each not marked done, several at once on the pool.
void deflateStrips(const QImage& image, bool opaque, Filter filter, int rows, std::vector<Strip>& strips,
                   const std::vector<char>& done, const std::function<void(int, int)>& read) {
  QThreadPool* pool = QThreadPool::globalInstance();
  const bool shared = pool && !pool->contains(QThread::currentThread());
  const int helpers = shared ? std::clamp(pool->maxThreadCount(), 1, 8) - 1 : 0;
  const int height = image.height(), count = static_cast<int>(strips.size());
  std::vector<int> todo;
  for (int i = 0; i < count; ++i)
    if (!done[static_cast<size_t>(i)]) todo.push_back(i);
  canvas::shareWork(static_cast<int>(todo.size()), helpers, [&](int t) {
    const int i = todo[static_cast<size_t>(t)];
    const int top = i * rows, bottom = std::min(height, (i + 1) * rows);
    deflateRows(image, opaque, filter, top, bottom, i + 1 == count, strips[static_cast<size_t>(i)]);
    // The strip's last row is the row above the next strip's first.
    if (read) read(top, i + 1 == count ? bottom : bottom - 1);
  });
}

// The PNG of the deflated strips, each let go once it is in when `release`.
std::optional<QByteArray> joined(int width, int height, bool opaque, std::vector<Strip>& strips,
                                 bool release) {
  uLong adler = strips[0].adler;
  size_t deflated = 0;
  for (size_t i = 0; i < strips.size(); ++i) {
    if (!strips[i].ok) return std::nullopt;
    if (i > 0) adler = adler32_combine(adler, strips[i].adler, static_cast<z_off_t>(strips[i].length));
    deflated += strips[i].deflated.size();
  }
  QByteArray png;
  png.reserve(static_cast<qsizetype>(deflated) + 64);
  png.append("\x89PNG\r\n\x1a\n", 8);
  qsizetype at = png.size();
  putWord(png, 13);
  png.append("IHDR", 4);
  putWord(png, static_cast<uint32_t>(width));
  putWord(png, static_cast<uint32_t>(height));
  // 8 bits a sample, red-green-blue (with alpha: 6), deflate, filter method 0, no interlace.
  png.append(opaque ? "\x08\x02\x00\x00\x00" : "\x08\x06\x00\x00\x00", 5);
  sealChunk(png, at);
  at = png.size();
  putWord(png, static_cast<uint32_t>(deflated + 6));
  png.append("IDAT", 4);
  png.append("\x78\x01", 2);  // a deflate stream with a 32K window, fastest level
  for (Strip& strip : strips) {
    png.append(reinterpret_cast<const char*>(strip.deflated.data()),
               static_cast<qsizetype>(strip.deflated.size()));
    if (release) std::vector<Bytef>().swap(strip.deflated);
  }
  putWord(png, static_cast<uint32_t>(adler));
  sealChunk(png, at);
  at = png.size();
  putWord(png, 0);
  png.append("IEND", 4);
  sealChunk(png, at);
  return png;
}

}  // namespace png_strips

std::optional<QByteArray> pngBytes(QImage image, bool opaque, const std::function<void(int, int)>& read) {
  using namespace png_strips;
  const int width = image.width(), height = image.height();
  if (!writable(image)) return std::nullopt;
  const int count = (height + kStripRows - 1) / kStripRows;
  std::vector<Strip> strips(static_cast<size_t>(count));
  deflateStrips(image, opaque, Filter::up, kStripRows, strips, std::vector<char>(strips.size(), 0), read);
  // The rows are all deflated: a picture the caller handed over need not outlive the bytes' making.
  image = QImage();
  return joined(width, height, opaque, strips, true);
}

struct PngRows::State {
  const QImage* image = nullptr;
  bool opaque = false;
  std::function<void(int, int)> read;
  int count = 0;  // strips; none for a picture that cannot be written
  std::vector<png_strips::Strip> strips;
  int helpers = 0;
  std::vector<std::thread> threads;

  std::mutex lock;
  std::condition_variable changed;
  int handed = 0;    // strips whose rows are all handed over
  int next = 0;      // the first strip not taken yet
  int finished = 0;  // strips deflated
  bool stop = false;

  // Deflates the next strip handed over; false when none waits.
  bool deflateOne(std::unique_lock<std::mutex>& held) {
    if (next >= handed) return false;
    const int i = next++;
    held.unlock();
    const int height = image->height();
    const int top = i * kStripRows, bottom = std::min(height, (i + 1) * kStripRows);
    const bool last = i + 1 == count;
    deflateRows(*image, opaque, Filter::up, top, bottom, last, strips[static_cast<size_t>(i)]);
    // The strip's last row is the row above the next strip's first.
    if (read) read(top, last ? bottom : bottom - 1);
    held.lock();
    ++finished;
    changed.notify_all();
    return true;
  }

  // Deflates strips as they are handed over. Yielding to the drawing, which waits for nothing
  // of this, these take up the time the drawing leaves idle.
  void help() {
    setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), 19);
    std::unique_lock held(lock);
    while (!stop && next < count)
      if (!deflateOne(held)) changed.wait(held);
  }
};

PngRows::PngRows(const QImage& image, bool opaque, std::function<void(int, int)> read)
    : state_(std::make_shared<State>()) {
  State& state = *state_;
  state.image = &image;
  state.opaque = opaque;
  state.read = std::move(read);
  if (!png_strips::writable(image)) return;
  state.count = (image.height() + kStripRows - 1) / kStripRows;
  state.strips.resize(static_cast<size_t>(state.count));
  state.helpers = std::clamp(QThread::idealThreadCount(), 1, 8) - 1;
}

PngRows::~PngRows() {
  State& state = *state_;
  {
    std::lock_guard guard(state.lock);
    state.stop = true;
  }
  state.changed.notify_all();
  for (std::thread& thread : state.threads) thread.join();
}

void PngRows::handOver(int bottom) {
  State& state = *state_;
  {
    std::lock_guard guard(state.lock);
    const int height = state.image->height();
    const int handed = bottom >= height ? state.count : std::max(bottom, 0) / kStripRows;
    state.handed = std::max(state.handed, handed);
  }
  state.changed.notify_all();
  if (state.threads.empty() && state.handed > 0)
    for (int h = 0; h < state.helpers; ++h) state.threads.emplace_back([&state] { state.help(); });
}

void PngRows::keepUp(int rows) {
  State& state = *state_;
  std::unique_lock held(state.lock);
  while ((state.handed - state.finished) * kStripRows > rows)
    if (!state.deflateOne(held)) state.changed.wait(held);
}

std::optional<QByteArray> PngRows::finish() {
  State& state = *state_;
  if (state.count == 0) return std::nullopt;
  handOver(state.image->height());
  keepUp(0);
  return png_strips::joined(state.image->width(), state.image->height(), state.opaque, state.strips, true);
}

struct PngStrips::Kept {
  QImage image;
  bool opaque = false;
  std::vector<png_strips::Strip> strips;
};

PngStrips::PngStrips() = default;
PngStrips::~PngStrips() = default;

void PngStrips::forget() { kept_.reset(); }

std::optional<QByteArray> pngBytes(const QImage& image, bool opaque, PngStrips& kept) {
  using namespace png_strips;
  if (!writable(image)) {
    kept.forget();
    return std::nullopt;
  }
  // Short strips, so that a few lines drawn leave most of them as they were.
  constexpr int kRows = 16;
  const int height = image.height();
  const int count = (height + kRows - 1) / kRows;
  auto& last = kept.kept_;
  const bool alike = last && last->image.size() == image.size() && last->image.format() == image.format() &&
                     last->opaque == opaque && last->strips.size() == static_cast<size_t>(count);
  std::vector<char> done(static_cast<size_t>(count), 0);
  std::vector<Strip> strips(static_cast<size_t>(count));
  if (alike) {
    const size_t line = static_cast<size_t>(image.width()) * 4;
    for (int i = 0; i < count; ++i) {
      // Unfiltered, a strip is its own rows alone.
      const int first = i * kRows, bottom = std::min(height, (i + 1) * kRows);
      bool same = last->strips[static_cast<size_t>(i)].ok;
      for (int y = first; same && y < bottom; ++y)
        same = std::memcmp(image.constScanLine(y), last->image.constScanLine(y), line) == 0;
      if (same) {
        strips[static_cast<size_t>(i)] = std::move(last->strips[static_cast<size_t>(i)]);
        done[static_cast<size_t>(i)] = 1;
      }
    }
  }
  last.reset();
  deflateStrips(image, opaque, Filter::none, kRows, strips, done, {});
  auto png = joined(image.width(), height, opaque, strips, false);
  if (png) last = std::make_unique<PngStrips::Kept>(PngStrips::Kept{image, opaque, std::move(strips)});
  return png;
}

}  // namespace pictures

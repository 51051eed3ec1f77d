// Quick PNG writing for pictures made whole in memory: the sheet's preview, export pictures and
// the pictures of a published page. Qt's writer tries every row filter at zlib's default level
// on one thread, which costs seconds on a large picture; this one filters every row "up" (the
// preview's strips: not at all) and deflates at the fastest level in strips of rows, several at
// once on Qt's pool.
#pragma once

#include <QByteArray>
#include <QImage>
#include <functional>
#include <memory>
#include <optional>

namespace pictures {

// `image` (RGB32, ARGB32 or premultiplied ARGB32) as an 8-bit PNG with no chunks but the
// picture's own: red, green and blue when `opaque` (alpha is then ignored), else with straight
// alpha as well. None for a null picture or another format. Only a strip of rows is held
// unpacked at a time on each thread; a picture moved in is let go before the bytes are put
// together. `read`, when given, is told of rows [top, bottom) that no longer need reading, from
// any of the threads, so that their owner can let their memory go while the rest are written.
std::optional<QByteArray> pngBytes(QImage image, bool opaque,
                                   const std::function<void(int top, int bottom)>& read = {});

// A PNG written while its picture is still being drawn: rows are handed over top first once
// final, and their strips deflate meanwhile on threads of its own, as pngBytes writes them (the
// same bytes). The picture must outlive it, and rows handed over stay as they are until `read` lets
// them go (told as pngBytes tells it). The picture is only read: drawing on in the rows below
// what was handed over is safe.
class PngRows {
 public:
  // For `image`, a picture pngBytes could write; an unwritable one gives no bytes at the end.
  PngRows(const QImage& image, bool opaque, std::function<void(int top, int bottom)> read = {});
  // Waits for the strips under way.
  ~PngRows();
  PngRows(const PngRows&) = delete;
  PngRows& operator=(const PngRows&) = delete;
  // Rows above `bottom` are final.
  void handOver(int bottom);
  // Deflates on this thread too until no more than `rows` rows handed over are still unwritten.
  void keepUp(int rows);
  // Every row handed over: the PNG, once the rest is deflated here and on its threads.
  std::optional<QByteArray> finish();

  struct State;

 private:
  std::shared_ptr<State> state_;
};

// The deflated strips of the last picture written through it, with that picture: the next one of
// its size deflates only the strips whose rows changed. Their rows go unfiltered: a picture on
// grained paper deflates smaller and faster so, and a strip never depends on the row above it.
class PngStrips {
 public:
  PngStrips();
  ~PngStrips();
  PngStrips(const PngStrips&) = delete;
  PngStrips& operator=(const PngStrips&) = delete;
  void forget();

 private:
  friend std::optional<QByteArray> pngBytes(const QImage& image, bool opaque, PngStrips& kept);
  struct Kept;
  std::unique_ptr<Kept> kept_;
};

// As pngBytes, with the strips of `kept`'s picture where they are the same, and keeping this
// one's. The bytes may differ from pngBytes' (shorter strips), not what they decode to.
std::optional<QByteArray> pngBytes(const QImage& image, bool opaque, PngStrips& kept);

}  // namespace pictures

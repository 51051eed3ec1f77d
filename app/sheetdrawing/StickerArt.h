// The picture work of stickers: any picture made into a sticker PNG of at most 440 pixels with a
// white die-cut outline and a thin grey rim (unless it has a light outline of its own), the
// drawing of a sticker stroke on a sheet, and the sticker tool's cursor.
#pragma once

#include <QCursor>
#include <QImage>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "app/sheets/Sheet.h"

class QPainter;

namespace canvas {

class StickerLibrary;

namespace StickerArt {

struct Prepared {
  std::string id;
  std::string png;
  bool hadOutline = false;
};

// A sticker from picture bytes; none when they are no picture, are too large, or any step fails.
std::optional<Prepared> prepare(std::string_view bytes);

// Whether the picture's header declares more pixels than are ever decoded: read scaled, a PNG
// still unpacks every pixel (32,000 × 32,000 took most of a minute); a JPEG only an eighth of
// each side.
bool tooLarge(std::string_view bytes);
// The picture with its orientation applied, read at most `longest` pixels on its longer side;
// null when it is no picture or too large.
QImage decoded(std::string_view bytes, int longest);

// The image redrawn into sRGB premultiplied RGBA bytes, rows of exactly 4 × width bytes.
struct Pixels {
  QImage image;
  int width = 0, height = 0;
  std::string bytes;
};
std::optional<Pixels> pixels(const QImage& image);
// Whether the opaque pixels along the transparent area are mostly near-white.
bool hasOutline(std::span<const uint8_t> bytes, int width, int height);
// The picture inside a white outline with a grey rim, 2 × margin larger each way.
std::optional<QImage> outlined(const QImage& image);
std::optional<std::string> png(const QImage& image);

// Draws a sticker stroke into a y-up painter in sheet coordinates; nothing when the library has
// no picture for it.
void draw(QPainter& painter, const sheets::Stroke& stroke, bool shadow, double alpha,
          StickerLibrary& library);
// The side a sticker of this picture size and scale is drawn at: the longer side is 96 × scale.
QSizeF drawnSize(QSize picture, double scale);
// The sticker tool's cursor: the sticker at 0.6 opacity, turned by `turn` radians anticlockwise;
// the crosshair when the library has no picture.
QCursor cursor(const std::string& id, double scale, double turn, StickerLibrary& library);

}  // namespace StickerArt
}  // namespace canvas

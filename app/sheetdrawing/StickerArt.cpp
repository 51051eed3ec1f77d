/*
 * Turns the bytes of a picture into a sticker, and draws stickers on the sheet and as a mouse
 * cursor. prepare runs the first path: the picture is decoded small, brought to sRGB, tested by
 * hasOutline, given a white border by outlined if it has none, and encoded as PNG, whose hash goes
 * with it. draw runs the second: it takes the picture from the library by id and paints it through
 * a kept layer, or directly when no layer can be used. Shadows are kept in a static map without a
 * lock, so drawing must stay on one thread.
 */
#include "app/sheetdrawing/StickerArt.h"

#include <QBuffer>
#include <QColorSpace>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <QPixmap>
#include <algorithm>
#include <cmath>
#include <map>
#include <numbers>
#include <vector>

#include "app/paint/Primitives.h"
#include "app/sheetdrawing/DrawnLayers.h"
#include "app/sheetdrawing/StickerLibrary.h"

namespace canvas::StickerArt {

namespace {

// This limits the picture before its border is added: one of 400 × 300 leaves outlined as 440 ×
// 340.
constexpr int kThumbnail = 400;
// A 6,000 × 6,000 picture decoded, well past any sticker.
constexpr qint64 kMostPixels = qint64{36} << 20;

QImage inSRGB(QImage image) {
  // A picture that names no colour space is taken to be sRGB already and keeps its values.
  if (image.colorSpace().isValid() && image.colorSpace() != QColorSpace(QColorSpace::SRgb))
    image.convertToColorSpace(QColorSpace(QColorSpace::SRgb));
  // This format stores red, green, blue and alpha in that byte order on any machine, with the
  // colours multiplied by alpha; hasOutline reads the bytes on both assumptions.
  return image.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
}

// The picture read with its orientation applied, at most 400 pixels on its longer side.
QImage thumbnail(std::string_view bytes) {
  QImage image = decoded(bytes, kThumbnail);
  if (image.isNull()) return {};
  // decoded can ask for a smaller size only when the reader knows the size beforehand, so a
  // picture that comes back large is shrunk here.
  if (std::max(image.width(), image.height()) > kThumbnail)
    image = image.scaled(kThumbnail, kThumbnail, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  return inSRGB(std::move(image));
}

// The picture's silhouette grown by `radius`, painted in `grey`.
QImage grown(const QImage& picture, QSize canvas, QPointF place, double radius, double grey) {
  QImage layer(canvas, QImage::Format_RGBA8888_Premultiplied);
  layer.fill(Qt::transparent);
  QPainter p(&layer);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  // The union of 32 shifted copies on a circle makes the grown shape, and the ring at half the
  // radius fills in behind the outer one. At a radius of 18, neighbouring copies are about 3.5
  // pixels apart.
  for (double r : {radius, radius / 2})
    for (int i = 0; i < 32; ++i) {
      double t = 2 * std::numbers::pi * i / 32;
      p.drawImage(place + QPointF(r * std::cos(t), r * std::sin(t)), picture);
    }
  // SourceIn keeps the alpha gathered so far and replaces the copies' colours with the grey.
  p.setCompositionMode(QPainter::CompositionMode_SourceIn);
  p.fillRect(layer.rect(), QColor::fromRgbF(static_cast<float>(grey), static_cast<float>(grey),
                                            static_cast<float>(grey), 1));
  return layer;
}

// The sticker's silhouette blurred, for its shadow; kept per id and blur, since the blur in the
// picture's pixels follows the size the sticker is drawn at.
const QImage& shadowOf(const std::string& id, const QImage& picture, double blurPixels) {
  static std::map<std::pair<std::string, long>, QImage> shadows;
  // Blurs are told apart in eighths of a pixel: 3 and 3.05 both give 24 and share a shadow, 3.1
  // gives 25.
  const std::pair<std::string, long> key{id, std::lround(blurPixels * 8)};
  auto it = shadows.find(key);
  if (it != shadows.end()) return it->second;
  // Clearing the map ends every reference handed out before, so a caller must finish with its
  // shadow before asking for another. Plain insertion leaves references valid.
  if (shadows.size() >= 512) shadows.clear();
  // The pad gives the blur room to fade out: a blur of 3 has a pad of 6, while its two passes with
  // r = 2 spread 4 pixels.
  int pad = static_cast<int>(std::ceil(blurPixels * 2));
  QImage mask(picture.width() + 2 * pad, picture.height() + 2 * pad, QImage::Format_Alpha8);
  mask.fill(0);
  {
    QPainter p(&mask);
    p.drawImage(pad, pad, picture);
  }
  // Two box blurs come close to a Gaussian of that radius.
  int r = std::max(1, static_cast<int>(std::lround(blurPixels / 2)));
  const int w = mask.width(), h = mask.height();
  std::vector<int> line;
  for (int pass = 0; pass < 2; ++pass) {
    for (int y = 0; y < h; ++y) {
      uchar* row = mask.scanLine(y);
      // The averages are read from this copy, because the row is overwritten as they are written.
      line.assign(row, row + w);
      for (int x = 0; x < w; ++x) {
        int sum = 0, n = 0;
        // At the borders the window is cut short and n counts only what is inside it. It holds at
        // least the pixel itself, so n is not 0.
        for (int k = std::max(0, x - r); k <= std::min(w - 1, x + r); ++k, ++n) sum += line[k];
        row[x] = static_cast<uchar>(sum / n);
      }
    }
    // Averaging the columns of the already averaged rows gives a square window without summing the
    // whole square for each pixel.
    for (int x = 0; x < w; ++x) {
      line.resize(h);
      for (int y = 0; y < h; ++y) line[y] = mask.scanLine(y)[x];
      for (int y = 0; y < h; ++y) {
        int sum = 0, n = 0;
        for (int k = std::max(0, y - r); k <= std::min(h - 1, y + r); ++k, ++n) sum += line[k];
        mask.scanLine(y)[x] = static_cast<uchar>(sum / n);
      }
    }
  }
  QImage shadow(mask.size(), QImage::Format_ARGB32_Premultiplied);
  shadow.fill(Qt::transparent);
  {
    QPainter p(&shadow);
    p.drawImage(0, 0, mask);
    // The mask's alpha stays and is multiplied by 0.2, so the shadow is black at one fifth opacity
    // where the picture is solid.
    p.setCompositionMode(QPainter::CompositionMode_SourceIn);
    p.fillRect(shadow.rect(), QColor::fromRgbF(0, 0, 0, 0.2f));
  }
  return shadows.emplace(key, std::move(shadow)).first->second;
}

}  // namespace

std::optional<Pixels> pixels(const QImage& image) {
  if (image.isNull() || image.width() <= 0 || image.height() <= 0) return std::nullopt;
  QImage out(image.size(), QImage::Format_RGBA8888_Premultiplied);
  out.setColorSpace(QColorSpace(QColorSpace::SRgb));
  out.fill(Qt::transparent);
  {
    QPainter p(&out);
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.drawImage(out.rect(), inSRGB(image));
  }
  Pixels px{out, out.width(), out.height(), {}};
  // Rows are appended at exactly 4 bytes a pixel, so pixel (x, y) starts at 4 × (y × width + x),
  // as hasOutline expects, whatever the image's own row length.
  px.bytes.reserve(static_cast<size_t>(4) * out.width() * out.height());
  for (int y = 0; y < out.height(); ++y)
    px.bytes.append(reinterpret_cast<const char*>(out.constScanLine(y)),
                    static_cast<size_t>(4) * out.width());
  return px;
}

bool hasOutline(std::span<const uint8_t> bytes, int width, int height) {
  const size_t w = static_cast<size_t>(std::max(0, width)), h = static_cast<size_t>(std::max(0, height));
  // Too few bytes for the stated size count as no outline instead of being read past their end.
  if (w == 0 || h == 0 || bytes.size() < 4 * w * h) return false;
  auto alpha = [&](size_t x, size_t y) { return bytes[4 * (y * w + x) + 3]; };
  std::vector<uint8_t> clear(w * h);
  bool any = false;
  // Alpha below 26, about a tenth of 255, counts as clear. A picture without any clear pixel has
  // no silhouette to follow, and prepare then gives it a border.
  for (size_t i = 0; i < w * h; ++i) any |= (clear[i] = bytes[4 * i + 3] < 26) != 0;
  if (!any) return false;
  // The border band is 1 pixel deep for sides under 320 and grows with the longer side: 400 gives
  // 2.
  const long b = std::max(w, h) < 160 ? 1 : static_cast<long>(std::max(w, h) / 160);
  // Within b of a clear pixel along the row, then of a row-marked pixel along the column.
  std::vector<uint8_t> rows(w * h), marked(w * h);
  // One sweep each way finds the nearest clear pixel on either side, so the time does not depend
  // on b. With b = 2 a clear pixel at x = 3 marks 1 to 5, and the column sweeps widen that to a 5
  // × 5 square. The starting values lie too far away to mark anything.
  for (size_t y = 0; y < h; ++y) {
    long last = -(1L << 40);
    for (size_t x = 0; x < w; ++x) {
      if (clear[y * w + x]) last = static_cast<long>(x);
      if (static_cast<long>(x) - last <= b) rows[y * w + x] = 1;
    }
    last = 1L << 40;
    for (size_t x = w; x-- > 0;) {
      if (clear[y * w + x]) last = static_cast<long>(x);
      if (last - static_cast<long>(x) <= b) rows[y * w + x] = 1;
    }
  }
  for (size_t x = 0; x < w; ++x) {
    long last = -(1L << 40);
    for (size_t y = 0; y < h; ++y) {
      if (rows[y * w + x]) last = static_cast<long>(y);
      if (static_cast<long>(y) - last <= b) marked[y * w + x] = 1;
    }
    last = 1L << 40;
    for (size_t y = h; y-- > 0;) {
      if (rows[y * w + x]) last = static_cast<long>(y);
      if (last - static_cast<long>(y) <= b) marked[y * w + x] = 1;
    }
  }
  long l = 0, k = 0;
  for (size_t y = 0; y < h; ++y)
    for (size_t x = 0; x < w; ++x) {
      // Clear pixels are marked as well, so this keeps only nearly solid ones beside them. It also
      // keeps the division by p[3] below away from 0.
      if (!marked[y * w + x] || alpha(x, y) <= 200) continue;
      ++l;
      const uint8_t* p = &bytes[4 * (y * w + x)];
      // The weights add up to 1 and dividing by alpha undoes the premultiplication, so the result
      // runs from 0 to 1: a grey stored as 210 with alpha 250 gives 0.84 and counts as light.
      double luminance = (0.3 * p[0] + 0.59 * p[1] + 0.11 * p[2]) / p[3];
      if (luminance > 0.82) ++k;
    }
  // Among 100 border pixels at least 61 must be light; with 20 or fewer there is too little border
  // to judge.
  return l > 20 && static_cast<double>(k) / static_cast<double>(l) > 0.6;
}

std::optional<QImage> outlined(const QImage& image) {
  if (image.isNull()) return std::nullopt;
  const int w = image.width(), h = image.height();
  // The border is 5 pixels wide up to a longer side of 111 and 4.5 % of it beyond. The margin m
  // leaves room for the grey rim, which reaches 1.2 pixels further.
  double r = std::max(5.0, 0.045 * std::max(w, h));
  int m = static_cast<int>(std::ceil(r)) + 2;
  QSize size(w + 2 * m, h + 2 * m);
  QImage canvas(size, QImage::Format_RGBA8888_Premultiplied);
  if (canvas.isNull()) return std::nullopt;
  canvas.setColorSpace(QColorSpace(QColorSpace::SRgb));
  canvas.fill(Qt::transparent);
  QImage picture = inSRGB(image);
  QPointF place(m, m);
  QPainter p(&canvas);
  // The order matters: the grey shape goes down first, the slightly smaller white one covers all
  // but its rim, and the picture lies on top.
  p.drawImage(0, 0, grown(picture, size, place, r + 1.2, 0.82));
  p.drawImage(0, 0, grown(picture, size, place, r, 1.0));
  p.drawImage(place, picture);
  p.end();
  return canvas;
}

std::optional<std::string> png(const QImage& image) {
  if (image.isNull()) return std::nullopt;
  QByteArray data;
  QBuffer buffer(&data);
  if (!buffer.open(QIODevice::WriteOnly)) return std::nullopt;
  QImageWriter writer(&buffer, "png");
  if (!writer.write(image)) return std::nullopt;
  return data.toStdString();
}

namespace {

bool tooLarge(QImageReader& reader) {
  const QSize size = reader.size();
  // A format that does not tell its size in advance is let through here.
  if (!size.isValid()) return false;
  qint64 pixels = qint64{size.width()} * size.height();
  // A JPEG read scaled is decoded at an eighth of its side.
  if (reader.format() == "jpeg") pixels /= 64;
  return pixels > kMostPixels;
}

}  // namespace

bool tooLarge(std::string_view bytes) {
  // The array refers to the caller's bytes without copying them, so they must stay alive until the
  // reader is done.
  QByteArray data = QByteArray::fromRawData(bytes.data(), static_cast<qsizetype>(bytes.size()));
  QBuffer buffer(&data);
  QImageReader reader(&buffer);
  return tooLarge(reader);
}

QImage decoded(std::string_view bytes, int longest) {
  QByteArray data = QByteArray::fromRawData(bytes.data(), static_cast<qsizetype>(bytes.size()));
  QBuffer buffer(&data);
  QImageReader reader(&buffer);
  reader.setAutoTransform(true);
  // This comes before read(), which would set aside memory for the whole picture.
  if (tooLarge(reader)) return {};
  QSize size = reader.size();
  // The size is the one before the orientation is applied, but the target is a square, so a
  // quarter turn afterwards still fits. Smaller pictures are not enlarged.
  if (size.isValid() && std::max(size.width(), size.height()) > longest)
    reader.setScaledSize(size.scaled(longest, longest, Qt::KeepAspectRatio));
  return reader.read();
}

std::optional<Prepared> prepare(std::string_view bytes) {
  QImage thumb = thumbnail(bytes);
  if (thumb.isNull()) return std::nullopt;
  auto px = pixels(thumb);
  if (!px) return std::nullopt;
  bool had = hasOutline(std::span(reinterpret_cast<const uint8_t*>(px->bytes.data()), px->bytes.size()),
                        px->width, px->height);
  QImage picture = px->image;
  if (!had) {
    auto drawn = outlined(picture);
    if (!drawn) return std::nullopt;
    picture = *drawn;
  }
  auto encoded = png(picture);
  if (!encoded) return std::nullopt;
  // Braces evaluate from left to right, so the hash is taken before the bytes are moved out. It
  // covers the encoded file, border included.
  return Prepared{stickerHash(*encoded), std::move(*encoded), had};
}

QSizeF drawnSize(QSize picture, double scale) {
  // The longer side becomes 96 points at scale 1: a picture of 400 × 200 is drawn at 96 × 48. An
  // empty side counts as 1, which avoids dividing by 0.
  double s = 96 * scale;
  double w = std::max(1, picture.width()), h = std::max(1, picture.height());
  return w >= h ? QSizeF(s, h * s / w) : QSizeF(w * s / h, s);
}

namespace {

// The stroke must have a sticker id and at least one point; draw checks both before it gets here.
void paintSticker(QPainter& painter, const sheets::Stroke& stroke, const QImage& picture, bool shadow,
                  double alpha) {
  QSizeF size = drawnSize(picture.size(), stroke.size.value_or(1));
  painter.save();
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.translate(stroke.points.front().x, stroke.points.front().y);
  // A turn is anticlockwise in the y-up sheet; the picture itself stands upright.
  const double degrees = stroke.angle.value_or(0) * 180 / std::numbers::pi;
  QRectF place(-size.width() / 2, -size.height() / 2, size.width(), size.height());
  if (shadow) {
    // Offset (1, −2) and blur 3 in the y-up sheet: a little right and down.
    double perPixel = size.width() / std::max(1, picture.width());
    // A sticker drawn smaller than its blur (a sheet file may give it any size, none) has a
    // shadow no wider than itself: a wider one would not show, nor fit whole pixel numbers.
    const double blur = std::min(3 / perPixel, double(std::max(picture.width(), picture.height())));
    // The blur is measured in the picture's pixels: at 384 pixels drawn 96 points wide, a pixel is
    // 0.25 points, so 3 points become 12 pixels. The pad of 24 pixels is turned back into 6 points
    // below.
    const QImage& blurred = shadowOf(*stroke.sticker, picture, blur);
    double pad = (blurred.width() - picture.width()) / 2.0 * perPixel;
    painter.save();
    // The offset is applied before the turn, so the shadow falls in the same direction however the
    // sticker is rotated.
    painter.translate(1, -2);
    painter.rotate(degrees);
    // Image rows run downwards while the painter's y grows upwards; without this flip the picture
    // would stand on its head.
    painter.scale(1, -1);
    painter.setOpacity(painter.opacity() * alpha);
    painter.drawImage(place.adjusted(-pad, -pad, pad, pad), blurred);
    painter.restore();
  }
  painter.rotate(degrees);
  painter.scale(1, -1);
  painter.setOpacity(painter.opacity() * alpha);
  painter.drawImage(place, picture);
  painter.restore();
}

}  // namespace

void draw(QPainter& painter, const sheets::Stroke& stroke, bool shadow, double alpha,
          StickerLibrary& library) {
  if (!stroke.sticker || stroke.points.empty() || !painter.isActive()) return;
  QImage picture = library.image(*stroke.sticker);
  if (picture.isNull()) return;
  // Turning and scaling the picture is the cost of a sticker; an unchanged one is copied from the
  // last frame's bitmap. The id names the picture's bytes.
  LayerKey key;
  // Whatever changes the sticker's pixels must be in this key, or a kept bitmap would be shown
  // after the change.
  key.addText(*stroke.sticker);
  const QPointF at(stroke.points.front().x, stroke.points.front().y);
  const double size = stroke.size.value_or(1), angle = stroke.angle.value_or(0);
  for (double value : {at.x(), at.y(), size, angle, alpha, shadow ? 1.0 : 0.0}) key.add(value);
  // Any turn stays within the diagonal; the shadow's blur and offset within a few points more.
  QSizeF drawn = drawnSize(picture.size(), size);
  // For a square sticker of 96 points this is 67.9 + 12 + 1 = 80.9. The shadow's pad of about 6
  // points on each side and its offset fit in the 12.
  double reach = std::hypot(drawn.width(), drawn.height()) / 2 + (shadow ? 12 : 0) + 1;
  QRectF bounds(at.x() - reach, at.y() - reach, 2 * reach, 2 * reach);
  auto paint = [&](QPainter& on) { paintSticker(on, stroke, picture, shadow, alpha); };
  // A false result means that no layer was used, and the same painting then goes straight to the
  // painter.
  if (!drawThroughLayer(painter, key, bounds, QPainter::CompositionMode_SourceOver, paint)) paint(painter);
}

QCursor cursor(const std::string& id, double scale, double turn, StickerLibrary& library) {
  QImage picture = library.image(id);
  if (picture.isNull()) return QCursor(Qt::CrossCursor);
  QSizeF size = drawnSize(picture.size(), scale);
  // The side is the diagonal, so no turn cuts off a corner: 96 × 48 needs 108 pixels.
  int side = std::max(1, static_cast<int>(std::ceil(std::hypot(size.width(), size.height()))));
  QPixmap pixmap(side, side);
  pixmap.fill(Qt::transparent);
  {
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.translate(side / 2.0, side / 2.0);
    // The pixmap's y grows downwards, where a positive rotation is clockwise; the minus sign makes
    // the cursor turn the same way as the sticker on the sheet.
    p.rotate(-turn * 180 / std::numbers::pi);
    p.setOpacity(0.6);
    p.drawImage(QRectF(-size.width() / 2, -size.height() / 2, size.width(), size.height()), picture);
  }
  // The hot spot is the middle of the pixmap, matching paintSticker, which centres the picture on
  // the stroke's first point.
  return QCursor(pixmap, side / 2, side / 2);
}

}  // namespace canvas::StickerArt

#include "app/look/PixelArt.h"

#include <QPainter>
#include <algorithm>
#include <cmath>
#include <iterator>

#include "app/look/ToolArt.h"

namespace look {
namespace {

// Each string is one pixel row, top first.
constexpr const char* kQuestionBlock[] = {"oooooooooo", "oYyyyyyyYo", "oyybbbbyYo", "oybbyybbYo",
                                          "oyyyybbyYo", "oyyybbyyYo", "oyyyyyyyYo", "oyyybbyyYo",
                                          "oYYYYYYYYo", "oooooooooo"};
constexpr const char* kCoin[] = {"..oooo..", ".oyyyyo.", "oywyyYyo", "oywyyYyo", "oyyyyYyo",
                                 "oyyyyYyo", "oyyyyYyo", "oyyyyyYo", ".oyyyYo.", "..oooo.."};
constexpr const char* kCloud[] = {"....oooo......", "..oowwwwo.....", ".owwwwwwwoooo.",
                                  "owwwwwwwwwwwwo", "owwwwwwwwwwwwo", ".oooooooooooo."};
constexpr const char* kTweezers[] = {"ooooooo", "ommwmmo", "ooooooo", "omo.omo", "omo.omo", "owo.omo",
                                     "owo.omo", "omo.omo", "omo.omo", "omo.omo", "omo.omo", "omo.omo",
                                     "omo.omo", ".omomo.", ".omomo.", ".omomo.", ".omomo.", ".omomo.",
                                     "..omo..", "..omo..", "..omo..", "...o..."};
constexpr const char* kEraser[] = {"oooooooo", "owwwwwgo", "owwwwwgo", "owwwwwgo", "oooooooo",
                                   "obbwbbBo", "obwwwbBo", "obbwbbBo", "obbbbbBo", "obbbbbBo",
                                   "oooooooo", "owwwwwgo", "owwwwwgo", "oooooooo"};
constexpr const char* kStencil[] = {"oooooooo", "otttttto", "oottTtto", "ottTTTto", "oottTtto",
                                    "otttttto", "oottttto", "otttttto", "otttTtto", "oottTTto",
                                    "ottTTTto", "otttttto", "oottttto", "otttttto", "ottTTtto",
                                    "oottTTto", "otttttto", "oottttto", "otttttto", "oooooooo"};
constexpr const char* kPin[] = {"...o...", "...m...", "...m...", "...m...", "...m...", "...m...", "...m...",
                                "..ooo..", ".orrro.", "orwrrro", "orrrrro", "orrrrDo", ".oDDDo.", "..ooo.."};
constexpr const char* kPaperClip[] = {"..ggggg..", ".g.....g.", ".g.ggg.g.", ".g.g.g.g.", ".g.g.g.g.",
                                      ".g.g.g.g.", ".g.g.g.g.", ".g.g.g.g.", ".g.g.g.g.", ".g.g.g.g.",
                                      ".g.g...g.", ".g.g...g.", ".g.g...g.", "...g...g.", "...g...g.",
                                      "...g...g.", "....ggg.."};
constexpr const char* kStickers[] = {"ooooooooo", "owwwwwwwo", "owwwywwwo", "owyyyyywo", "owwyyywwo",
                                     "owwywywwo", "owwwwwwwo", "owrwrwbbo", "owrrrwbbo", "owwrwwwwo",
                                     "owwwwwwwo", "owwwwwwoo", "owwwwwoo.", "ooooooo.."};
constexpr const char* kPencil[] = {".oooo.", ".oppo.", ".oppo.", ".oooo.", ".ommo.", ".oooo.",
                                   "oywyYo", "oywyYo", "oyyyYo", "oyyyYo", "oyyyYo", "oyyyYo",
                                   "oyyyYo", "oyyyYo", "oyyyYo", "oyyyYo", "oyyyYo", "oyyyYo",
                                   "oooooo", "otttto", ".otto.", ".occo.", "..oo.."};
constexpr const char* kGelPen[] = {"oooo", "occo", "ocdo", "ocdo", "ocdo", "ocdo", "oooo", "owco",
                                   "owco", "owco", "owco", "owco", "owco", "owco", "owco", "owco",
                                   "owco", "owco", "oooo", "ommo", ".oo.", ".co.", ".oo."};
constexpr const char* kHighlighter[] = {"ooooooo", "ohhhhHo", "ohhhhHo", "ohhhhHo", "ooooooo", "owyyyYo",
                                        "owyyyYo", "oyyyyYo", "oyyyyYo", "oyyyyYo", "oyyyyYo", "oyyyyYo",
                                        "oyyyyYo", "oyyyyYo", "oyyyyYo", "oyyyyYo", "oyyyyYo", "ooooooo",
                                        ".owwwo.", ".ohhho.", "..ohho.", "..ooo.."};
constexpr const char* kStickyPad[] = {"ooooooooooooo.", "oGGGGGGGGGGGod", "oGGGGGGGGGGGod", "opppppppppppod",
                                      "oplllllllpppod", "opppppppppppod", "opllllllllppod", "opppppppppppod",
                                      "oplllllppppood", "opppppppppoodd", "oppppppppoo.dd", "ooooooooo..dd.",
                                      ".ddddddddddd.."};

template <size_t N>
std::vector<QString> rowsOf(const char* const (&rows)[N]) {
  return {std::begin(rows), std::end(rows)};
}

const QColor kGold = rgb(1.0, 0.79, 0.24), kGoldDark = rgb(0.84, 0.53, 0.13),
             kBrickDark = rgb(0.45, 0.2, 0.16), kSteel = rgb(0.8, 0.83, 0.9), kWhite = QColor(Qt::white);

}  // namespace

int PixelSprite::width() const {
  int w = 0;
  for (const auto& row : rows) w = std::max(w, static_cast<int>(row.toUcs4().size()));
  return w;
}

void PixelSprite::draw(QPainter& p, double x0, double y0, double pixel) const {
  static const QColor outline = qcolour(colours::pixelLine);
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  for (size_t r = 0; r < rows.size(); ++r) {
    auto chars = rows[r].toUcs4();
    for (qsizetype c = 0; c < chars.size(); ++c) {
      char32_t ch = chars[c];
      if (ch == U'.') continue;
      QColor colour;
      if (ch <= 0xFFFF) {
        auto it = colors.find(QChar(static_cast<char16_t>(ch)));
        if (it != colors.end()) colour = it->second;
      }
      if (!colour.isValid() && ch == U'o') colour = outline;
      if (!colour.isValid()) continue;
      // The overhang closes the hairline seams between neighbouring squares.
      p.fillRect(QRectF(x0 + static_cast<double>(c) * pixel, y0 + static_cast<double>(r) * pixel,
                        pixel + 0.05, pixel + 0.05),
                 colour);
    }
  }
  p.restore();
}

const PixelSprite& PixelSprite::questionBlock() {
  static const PixelSprite s{rowsOf(kQuestionBlock), {{'y', kGold}, {'Y', kGoldDark}, {'b', kBrickDark}}};
  return s;
}
const PixelSprite& PixelSprite::coin() {
  static const PixelSprite s{rowsOf(kCoin), {{'y', kGold}, {'Y', kGoldDark}, {'w', kWhite}}};
  return s;
}
const PixelSprite& PixelSprite::cloud() {
  static const PixelSprite s{rowsOf(kCloud), {{'w', rgb(0.98, 0.98, 1.0)}}};
  return s;
}
const PixelSprite& PixelSprite::tweezers() {
  static const PixelSprite s{rowsOf(kTweezers), {{'m', kSteel}, {'w', kWhite}}};
  return s;
}
const PixelSprite& PixelSprite::eraser() {
  static const PixelSprite s{
      rowsOf(kEraser),
      {{'w', kWhite}, {'g', rgb(0.86, 0.86, 0.9)}, {'b', pixelColours::sky()}, {'B', rgb(0.4, 0.65, 0.9)}}};
  return s;
}
const PixelSprite& PixelSprite::stencil() {
  static const PixelSprite s{rowsOf(kStencil), {{'t', rgb(0.6, 0.88, 0.84)}, {'T', rgb(0.86, 0.97, 0.95)}}};
  return s;
}
const PixelSprite& PixelSprite::pin() {
  static const PixelSprite s{
      rowsOf(kPin), {{'r', rgb(0.86, 0.2, 0.22)}, {'D', rgb(0.6, 0.12, 0.15)}, {'w', kWhite}, {'m', kSteel}}};
  return s;
}
const PixelSprite& PixelSprite::paperClip() {
  static const PixelSprite s{rowsOf(kPaperClip), {{'g', rgb(0.24, 0.26, 0.33)}}};
  return s;
}
const PixelSprite& PixelSprite::stickers() {
  static const PixelSprite s{
      rowsOf(kStickers),
      {{'w', kWhite}, {'y', kGold}, {'r', rgb(0.95, 0.42, 0.5)}, {'b', pixelColours::sky()}}};
  return s;
}

PixelSprite PixelSprite::pencil(const QColor& lead) {
  return {rowsOf(kPencil),
          {{'p', rgb(1.0, 0.62, 0.68)},
           {'m', kSteel},
           {'y', kGold},
           {'Y', kGoldDark},
           {'w', rgb(1.0, 0.92, 0.6)},
           {'t', rgb(0.96, 0.8, 0.6)},
           {'c', lead}}};
}
PixelSprite PixelSprite::gelPen(const QColor& k) {
  return {rowsOf(kGelPen),
          {{'c', k}, {'d', towardBlack(k, 0.35)}, {'w', towardWhite(k, 0.6)}, {'m', kSteel}}};
}
PixelSprite PixelSprite::highlighter(const QColor& k) {
  return {rowsOf(kHighlighter),
          {{'h', k},
           {'H', towardBlack(k, 0.2)},
           {'y', towardWhite(k, 0.6)},
           {'Y', towardWhite(k, 0.3)},
           {'w', kWhite}}};
}
PixelSprite PixelSprite::stickyPad(const QColor& k) {
  return {rowsOf(kStickyPad),
          {{'p', k}, {'G', towardBlack(k, 0.12)}, {'l', towardBlack(k, 0.3)}, {'d', towardBlack(k, 0.35)}}};
}

void brickWall(QPainter& p, double w, double h, double pixel) {
  if (pixel <= 0 || w <= 0 || h <= 0) return;
  static const QColor red = rgb(0.8, 0.42, 0.27), light = rgb(0.93, 0.6, 0.42);
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  p.setClipRect(QRectF(0, 0, w, h), Qt::IntersectClip);
  p.fillRect(QRectF(0, 0, w, h), kBrickDark);
  int rows = static_cast<int>(std::ceil(h / (4 * pixel)));
  int columns = static_cast<int>(std::ceil(w / (8 * pixel))) + 1;
  for (int i = 0; i < rows; ++i) {
    double y = i * 4 * pixel, shift = i % 2 ? -4 * pixel : 0;
    for (int j = 0; j < columns; ++j) {
      double x = j * 8 * pixel + shift;
      p.fillRect(QRectF(x, y, 7 * pixel, 3 * pixel), red);
      p.fillRect(QRectF(x, y, 7 * pixel, pixel), light);
      p.fillRect(QRectF(x, y, pixel, 3 * pixel), light);
    }
  }
  p.restore();
}

void pixelSky(QPainter& p, double w, double h, double pixel) {
  if (pixel <= 0) return;
  static const QColor skyLight = rgb(0.72, 0.88, 1.0);
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  p.fillRect(QRectF(0, 0, w, h), pixelColours::sky());
  double band = std::min(10 * pixel, h);
  for (double y = 0; y < band; y += pixel)
    for (double x = 0; x < w; x += pixel) {
      int r = static_cast<int>(y / pixel), c = static_cast<int>(x / pixel);
      if ((r + c) % (r / 3 + 2) == 0) p.fillRect(QRectF(x, y, pixel, pixel), skyLight);
    }
  PixelSprite::cloud().draw(p, w - 70, h - 22, pixel);
  PixelSprite::cloud().draw(p, w - 34, 6, 1.5);
  p.restore();
}

}  // namespace look

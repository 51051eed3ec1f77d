// Pixel art of the pixel theme: sprites as text rows with a colour map, the brick wall and the
// dithered sky.
#pragma once

#include <QColor>
#include <QString>
#include <map>
#include <vector>

class QPainter;

namespace look {

struct PixelSprite {
  std::vector<QString> rows;
  std::map<QChar, QColor> colors;

  // The longest row's length; 0 without rows.
  int width() const;
  int height() const { return static_cast<int>(rows.size()); }
  // Paints the sprite with its top-left at (x0, y0) in squares of side `pixel`.
  void draw(QPainter& p, double x0, double y0, double pixel) const;

  static const PixelSprite& questionBlock();
  static const PixelSprite& coin();
  static const PixelSprite& cloud();
  static const PixelSprite& tweezers();
  static const PixelSprite& eraser();
  static const PixelSprite& stencil();
  static const PixelSprite& pin();
  static const PixelSprite& paperClip();
  static const PixelSprite& stickers();
  static PixelSprite pencil(const QColor& lead);
  static PixelSprite gelPen(const QColor& ink);
  static PixelSprite highlighter(const QColor& ink);
  static PixelSprite stickyPad(const QColor& paper);
};

namespace pixelColours {
inline const QColor& sky() {
  static const QColor c = QColor::fromRgbF(0.55f, 0.8f, 1.0f);
  return c;
}
}  // namespace pixelColours

// Mortar and bricks over a w × h frame, clipped to it. A pixel ≤ 0 draws nothing.
void brickWall(QPainter& p, double w, double h, double pixel);
// The sky with its dithered band and two clouds. A pixel ≤ 0 draws nothing.
void pixelSky(QPainter& p, double w, double h, double pixel);

}  // namespace look

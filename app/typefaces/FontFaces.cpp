/*
 * Turns a named face and a size into a QFont, and supplies the device its text is measured on. The
 * family comes from one switch and the weight from another, so a bold face shares its regular
 * one's family. A new face needs a case in family(), and one in weightOf() unless its weight is
 * Normal.
 */
#include "app/typefaces/FontFaces.h"

#include <QImage>

namespace look {

QString family(Face face) {
  switch (face) {
    case Face::chalkboard:
    case Face::chalkboardBold:
      return QStringLiteral("Comic Neue");
    case Face::noteworthy:
    case Face::noteworthyBold:
      return QStringLiteral("Klee One");
    case Face::hiragino:
    case Face::hiraginoBold:
      return QStringLiteral("Noto Sans CJK JP");
    case Face::georgia:
      return QStringLiteral("DejaVu Serif");
    case Face::rounded:
      return QStringLiteral("Comfortaa");
    case Face::monospaced:
      return QStringLiteral("DejaVu Sans Mono");
  }
  return {};
}

namespace {

QFont::Weight weightOf(Face face) {
  switch (face) {
    case Face::chalkboardBold:
    case Face::hiraginoBold:
      return QFont::Bold;
    case Face::noteworthyBold:
      return QFont::DemiBold;
    default:
      return QFont::Normal;
  }
}

}  // namespace

QFont faceFont(Face face, double size, std::optional<Face> fallback) {
  QFont font;
  QStringList families{family(face)};
  if (fallback) families << family(*fallback);
  font.setFamilies(families);
  font.setWeight(weightOf(face));
  // Qt refuses a point size of zero or less, so such a size, or a NaN, becomes 1.
  font.setPointSizeF(size > 0 ? size : 1);
  // Glyph positions must not snap to device pixels: layouts are cached and drawn at any zoom.
  font.setHintingPreference(QFont::PreferNoHinting);
  return font;
}

QPaintDevice* measuringDevice() {
  // Built on the first call and not deleted, so the pointer stays good for the rest of the
  // process.
  static QImage* device = [] {
    auto* image = new QImage(1, 1, QImage::Format_ARGB32_Premultiplied);
    image->setDotsPerMeterX(2835);  // 72 dots an inch, rounded as Qt reads it back
    image->setDotsPerMeterY(2835);
    return image;
  }();
  return device;
}

}  // namespace look

/*
 * Builds a QFont from a family, size and weight for a given device; both public functions go
 * through one helper, which falls back to Bold for missing heavy weights.
 */
#include "app/look/Fonts.h"

#include <QFontDatabase>
#include <QPaintDevice>
#include <QStringList>

namespace look {
namespace {

QFont make(const QString& family, double size, QFont::Weight weight, const QPaintDevice* device) {
  QFont font(family);
  double dpi = device && device->logicalDpiY() > 0 ? device->logicalDpiY() : 96;
  // At 96 dpi a size of 16 becomes 16 * 72 / 96 = 12 points, which is 16 pixels. The floor keeps
  // the size above zero, as Qt requires.
  font.setPointSizeF(std::max(0.1, size * 72 / dpi));
  bool has = false;
  for (const auto& style : QFontDatabase::styles(family))
    if (QFontDatabase::weight(family, style) == weight) has = true;
  font.setWeight(has || weight <= QFont::Normal ? weight : QFont::Bold);
  font.setHintingPreference(QFont::PreferNoHinting);
  return font;
}

}  // namespace

QFont fontFor(Face face, double size, QFont::Weight weight, const QPaintDevice* device) {
  return make(family(face), size, weight, device);
}

QFont systemFont(double size, QFont::Weight weight, const QPaintDevice* device) {
  return make(QStringLiteral("DejaVu Sans"), size, weight, device);
}

}  // namespace look

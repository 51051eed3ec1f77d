#include "app/look/PaperButton.h"

#include <QPainter>
#include <cmath>

namespace look::paper {

namespace {

// The face the style draws its words in, which the size and the tests measure.
QFont wordsFont(ButtonStyle style, const QWidget* button) {
  return font(style == ButtonStyle::outline || style == ButtonStyle::pill ? smallBoldFont : captionBoldFont,
              button);
}

}  // namespace

Button::Button(const QString& title, ButtonStyle style, QWidget* parent)
    : QPushButton(title, parent), look_(style) {
  setAutoDefault(false);
  setAttribute(Qt::WA_Hover);
  setCursor(Qt::PointingHandCursor);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  setFont(wordsFont(look_, this));
}

void Button::setLook(ButtonStyle look) {
  if (look == look_) return;
  look_ = look;
  setFont(wordsFont(look_, this));
  updateGeometry();
  update();
}

void Button::setSymbol(const QString& symbol) {
  if (symbol == symbol_) return;
  symbol_ = symbol;
  updateGeometry();
  update();
}

QSize Button::sizeHint() const {
  const QSizeF size =
      symbol_.isEmpty() ? buttonSize(look_, text(), this) : symbolButtonSize(look_, text(), symbol_, this);
  // A pixel each side for the outline's stroke.
  return {int(std::ceil(size.width())) + 2, int(std::ceil(size.height())) + 2};
}

void Button::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const ButtonState state{isDown() || isChecked(), isEnabled(), underMouse()};
  const QRectF inside = QRectF(rect()).adjusted(1, 1, -1, -1);
  if (!symbol_.isEmpty())
    drawSymbolButton(p, look_, state, inside, text(), symbol_);
  else
    // Faded once, by the style's opacity, not again by a palette's disabled colour.
    drawButton(p, look_, state, inside, text(), palette().color(QPalette::Active, QPalette::ButtonText));
  if (hasFocus()) {
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(tint(accent), 1.4, Qt::DotLine));
    const QRectF ring = QRectF(rect()).adjusted(0.7, 0.7, -0.7, -0.7);
    const double radius = std::min(ring.width(), ring.height()) / 2;
    p.drawRoundedRect(ring, radius, radius);
  }
}

}  // namespace look::paper

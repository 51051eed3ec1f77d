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

QSize Button::sizeHint() const {
  const QSizeF size = buttonSize(look_, text(), this);
  // A pixel each side for the outline's stroke.
  return {int(std::ceil(size.width())) + 2, int(std::ceil(size.height())) + 2};
}

void Button::paintEvent(QPaintEvent*) {
  QPainter p(this);
  drawButton(p, look_, {isDown() || isChecked(), isEnabled(), underMouse()},
             QRectF(rect()).adjusted(1, 1, -1, -1),
             // Faded once, by the style's opacity, not again by a palette's disabled colour.
             text(), palette().color(QPalette::Active, QPalette::ButtonText));
  if (hasFocus()) {
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(tint(accent), 1.4, Qt::DotLine));
    const QRectF ring = QRectF(rect()).adjusted(0.7, 0.7, -0.7, -0.7);
    const double radius = std::min(ring.width(), ring.height()) / 2;
    p.drawRoundedRect(ring, radius, radius);
  }
}

}  // namespace look::paper

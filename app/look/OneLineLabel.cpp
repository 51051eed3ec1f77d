#include "app/look/OneLineLabel.h"

namespace look {

OneLineLabel::OneLineLabel(Qt::TextElideMode cut, QWidget* parent) : QLabel(parent), cut_(cut) {
  setTextFormat(Qt::PlainText);
  setWordWrap(false);
  setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

void OneLineLabel::setWhole(const QString& words) {
  whole_ = words;
  setToolTip(words);
  fit();
}

QSize OneLineLabel::minimumSizeHint() const { return {0, QLabel::minimumSizeHint().height()}; }

void OneLineLabel::resizeEvent(QResizeEvent* event) {
  QLabel::resizeEvent(event);
  fit();
}

void OneLineLabel::fit() {
  // Not laid out yet: the whole, until there is a width to cut it to.
  if (contentsRect().width() <= 0) {
    if (text() != whole_) setText(whole_);
    return;
  }
  const QString shown = fontMetrics().elidedText(whole_, cut_, contentsRect().width());
  if (shown != text()) setText(shown);
}

}  // namespace look

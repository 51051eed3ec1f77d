/*
 * Makes the labels, layouts, buttons and rules that the settings views are put together from. Each
 * maker passes its parent on to Qt, which then owns the result, so callers keep bare pointers and
 * delete nothing. Words go through plain(), which line() also uses beside its symbol, while warn()
 * and setShown() act on widgets already made.
 */
#include "app/account/Forms.h"

#include <QFrame>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/account/Symbols.h"
#include "app/look/PaperButton.h"

namespace account::forms {

QLabel* plain(const QString& text, QWidget* parent, double opacity) {
  auto* label = new QLabel(text, parent);
  // Left to itself Qt guesses the format, and a text holding `<b>` would lose its tags and turn
  // bold.
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  label->setFont(look::paper::font(look::paper::bodyFont, label));
  // At 1 no effect is made, so a fully opaque label is painted directly.
  if (opacity < 1) {
    auto* effect = new QGraphicsOpacityEffect(label);
    effect->setOpacity(opacity);
    label->setGraphicsEffect(effect);
  }
  return label;
}

QHBoxLayout* row(QWidget* parent) {
  auto* layout = new QHBoxLayout(parent);
  layout->setContentsMargins(0, 0, 0, 0);
  return layout;
}

QVBoxLayout* column(QWidget* parent, int spacing) {
  auto* layout = new QVBoxLayout(parent);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(spacing);
  return layout;
}

QPushButton* button(const QString& title, QWidget* parent, const QString& name) {
  // Drawn as the rest of the settings' buttons, not as the desktop's grey ones.
  auto* b = new look::paper::Button(title, look::paper::ButtonStyle::outline, parent);
  b->setObjectName(name.isEmpty() ? title : name);
  return b;
}

QPushButton* linkButton(const QString& title, QWidget* parent) {
  auto* b = new look::paper::Button(title, look::paper::ButtonStyle::quietBright, parent);
  b->setObjectName(title);
  b->setFlat(true);
  return b;
}

QWidget* spinner(QWidget* parent) {
  auto* bar = new QProgressBar(parent);
  // An empty range makes the bar run as a busy sign, with no share of the work to show.
  bar->setRange(0, 0);
  bar->setTextVisible(false);
  bar->setFixedSize(40, 8);
  return bar;
}

QWidget* line(std::string_view symbol, QLabel*& text, QWidget* parent) {
  auto* box = new QWidget(parent);
  auto* layout = row(box);
  auto* mark = new QLabel(box);
  showSymbol(mark, symbol, 14);
  layout->addWidget(mark, 0, Qt::AlignTop);
  text = plain({}, box);
  layout->addWidget(text, 1);
  return box;
}

QWidget* divider(QWidget* parent) {
  auto* rule = new QFrame(parent);
  rule->setFrameShape(QFrame::HLine);
  rule->setFrameShadow(QFrame::Plain);
  QPalette palette = rule->palette();
  palette.setColor(QPalette::WindowText, look::paper::tint(look::paper::ink, 0.15));
  rule->setPalette(palette);
  return rule;
}

void warn(QWidget* widget) {
  const QColor red(0xdd, 0x33, 0x33);
  QPalette palette = widget->palette();
  for (auto role : {QPalette::WindowText, QPalette::ButtonText, QPalette::Text}) palette.setColor(role, red);
  widget->setPalette(palette);
}

void setShown(QWidget* widget, bool shown) {
  // isHidden() asks for the widget's own flag, where isVisible() would also be false under a
  // hidden parent. Hidden but wanted, or the reverse, are the two cases that reach setVisible().
  if (widget->isHidden() == shown) widget->setVisible(shown);
}

}  // namespace account::forms

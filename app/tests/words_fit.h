// Whether every word a window shows fits the control that shows it: a button as wide and as tall as
// its lines, a label that does not wrap as wide as its text, one that wraps as tall as it needs.
#pragma once

#include <QAbstractButton>
#include <QFontMetricsF>
#include <QLabel>
#include <QStringList>
#include <QWidget>

namespace apptest {

// One line per control whose words are cut, naming it and its words; empty when all fit.
inline QString cutWords(const QWidget& window) {
  QStringList cut;
  auto name = [](const QWidget* w, const QString& words) {
    return QString("%1 \"%2\" %3×%4")
        .arg(w->metaObject()->className(), words)
        .arg(w->width())
        .arg(w->height());
  };
  // Nothing runs past the window's sides, where its words would be cut too (what lies below its
  // bottom may be scrolled to).
  auto outside = [&window](const QWidget* w) {
    const int left = w->mapTo(&window, QPoint(0, 0)).x();
    return left < 0 || left + w->width() > window.width();
  };
  for (const auto* button : window.findChildren<QAbstractButton*>()) {
    if (!button->isVisibleTo(&window)) continue;
    if (outside(button)) cut << name(button, button->text()) + " past the edge";
    if (button->hasHeightForWidth()) {
      if (button->heightForWidth(button->width()) > button->height())
        cut << name(button, button->text()) +
                   QString(" needs %1").arg(button->heightForWidth(button->width()));
      if (button->minimumSizeHint().width() > button->width())
        cut << name(button, button->text()) +
                   QString(" needs %1 wide").arg(button->minimumSizeHint().width());
      continue;
    }
    if (button->text().isEmpty()) continue;
    const QFontMetricsF metrics(button->font());
    const QStringList lines = button->text().split('\n');
    double widest = 0;
    for (const auto& line : lines)
      widest = std::max(widest, metrics.horizontalAdvance(QString(line).remove('&')));
    if (widest > button->width() + 0.5 || metrics.height() * lines.size() > button->height() + 1)
      cut << name(button, button->text());
  }
  for (const auto* label : window.findChildren<QLabel*>()) {
    if (!label->isVisibleTo(&window) || label->text().isEmpty() || label->textFormat() != Qt::PlainText)
      continue;
    if (outside(label)) cut << name(label, label->text()) + " past the edge";
    const QRect room = label->contentsRect();
    if (label->wordWrap()) {
      if (label->heightForWidth(label->width()) > label->height()) cut << name(label, label->text());
      continue;
    }
    const QFontMetricsF metrics(label->font());
    for (const auto& line : label->text().split('\n'))
      if (metrics.horizontalAdvance(line) > room.width() + 0.5) cut << name(label, label->text());
  }
  return cut.join('\n');
}

}  // namespace apptest

#include "app/look/PanelText.h"

#include <QFontMetricsF>
#include <QLineEdit>
#include <QPalette>
#include <QVariant>
#include <algorithm>
#include <cmath>

#include "app/look/Fonts.h"
#include "app/look/Paper.h"
#include "app/look/ToolArt.h"

namespace look {

QLineEdit* panelSearchField(QWidget* parent) {
  auto* field = new QLineEdit(parent);
  field->setFrame(false);
  field->setFont(fontFor(Face::rounded, 22, QFont::DemiBold, parent));
  QPalette palette = field->palette();
  palette.setColor(QPalette::Base, Qt::transparent);
  palette.setColor(QPalette::Text, qcolour(paper::ink));
  palette.setColor(QPalette::PlaceholderText, qcolour(paper::ink, 0.4));
  field->setPalette(palette);
  field->setAttribute(Qt::WA_TranslucentBackground);
  return field;
}

void fitPlaceholder(QLineEdit& field) {
  constexpr double kSmallest = 13.0 / 22;
  // The field's own type, kept the first time it is fitted.
  QVariant kept = field.property("vovaFullFont");
  if (!kept.isValid()) field.setProperty("vovaFullFont", kept = field.font());
  QFont full = kept.value<QFont>(), font = full;
  if (field.text().isEmpty() && !field.placeholderText().isEmpty()) {
    // The line edit keeps a few points of its own on each side of the text.
    double room = field.width() - field.textMargins().left() - field.textMargins().right() - 8;
    auto wide = [&](const QFont& f) {
      return QFontMetricsF(f, &field).horizontalAdvance(field.placeholderText());
    };
    // Type does not scale evenly: the size is stepped down until the words are measured to fit.
    for (double scale = std::floor(std::min(1.0, room / wide(full)) * 40) / 40; wide(font) > room && room > 0;
         scale -= 0.025) {
      font.setPointSizeF(full.pointSizeF() * std::max(kSmallest, scale));
      if (scale <= kSmallest) break;
    }
  }
  if (font == field.font()) return;
  field.setFont(font);
}

QList<QTextLayout::FormatRange> markedFormats(const std::vector<std::pair<int, int>>& ranges) {
  QList<QTextLayout::FormatRange> formats;
  for (auto [start, length] : ranges) {
    QTextLayout::FormatRange range;
    range.start = start;
    range.length = length;
    range.format.setBackground(qcolour(paper::accent, 0.45));
    range.format.setFontWeight(QFont::Bold);
    formats.push_back(range);
  }
  return formats;
}

}  // namespace look

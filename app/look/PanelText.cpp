#include "app/look/PanelText.h"

#include <QLineEdit>
#include <QPalette>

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

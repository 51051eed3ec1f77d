// What the search and import panels share: their search field and the marking of matched words.
#pragma once

#include <QList>
#include <QTextLayout>
#include <utility>
#include <vector>

class QLineEdit;
class QWidget;

namespace look {

// The panel's large search field: frameless on the paper, rounded type, ink with a faint placeholder.
QLineEdit* panelSearchField(QWidget* parent);
// While the field is empty its type shrinks until the whole placeholder fits its width, as far as
// 13/22 of its own size; typed words are set at its own size.
void fitPlaceholder(QLineEdit& field);

// Bold on the accent for each (start, length) range of a line.
QList<QTextLayout::FormatRange> markedFormats(const std::vector<std::pair<int, int>>& ranges);

}  // namespace look

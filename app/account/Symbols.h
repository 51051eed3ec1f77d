// The symbols the account and publishing views name, drawn from the desktop's icon theme when it
// has them and as a text glyph otherwise.
#pragma once

#include <QString>
#include <string_view>

class QLabel;
class QAbstractButton;

namespace account {

// The glyph that stands for `symbol` without an icon theme; the empty text for names not known.
QString symbolGlyph(std::string_view symbol);
// Shows `symbol` in `label`, `size` pixels high.
void showSymbol(QLabel* label, std::string_view symbol, int size = 16);
// Puts `symbol` on `button` as its icon; as its text only when it has none.
void putSymbol(QAbstractButton* button, std::string_view symbol);

}  // namespace account

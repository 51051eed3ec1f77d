// The symbols the account and publishing views name, in the application's own drawings.
#pragma once

#include <string_view>

class QLabel;
class QAbstractButton;

namespace account {

// Shows `symbol` in `label`, `size` pixels high.
void showSymbol(QLabel* label, std::string_view symbol, int size = 16);
// Puts `symbol` on `button` as its icon.
void putSymbol(QAbstractButton* button, std::string_view symbol);

}  // namespace account

/*
 * Both functions draw a symbol through one helper, which looks its name up as UTF-8, so a label
 * and a button given one name show one drawing.
 */
#include "app/account/Symbols.h"

#include <QAbstractButton>
#include <QLabel>

#include "app/symbols/Symbols.h"

namespace account {

namespace {

QIcon iconOf(std::string_view symbol) {
  return look::symbolIcon(QString::fromUtf8(symbol.data(), qsizetype(symbol.size())));
}

}  // namespace

void showSymbol(QLabel* label, std::string_view symbol, int size) {
  label->setPixmap(iconOf(symbol).pixmap(size, size));
}

void putSymbol(QAbstractButton* button, std::string_view symbol) { button->setIcon(iconOf(symbol)); }

}  // namespace account

#include "app/account/Symbols.h"

#include <QAbstractButton>
#include <QIcon>
#include <QLabel>

namespace account {

namespace symbols {

struct Symbol {
  std::string_view name;
  const char* theme;  // the freedesktop icon name
  const char* glyph;
};

constexpr Symbol kSymbols[] = {
    {"exclamationmark.triangle", "dialog-warning", "\u26A0"},
    {"checkmark.circle", "emblem-ok", "\u2713"},
    {"checkmark", "object-select", "\u2713"},
    {"checkmark.seal.fill", "emblem-ok", "\u2713"},
    {"person.crop.circle.fill", "avatar-default", "\u25CF"},
    {"laptopcomputer", "computer-laptop", "\u25AD"},
    {"pc", "computer", "\u25AD"},
    {"desktopcomputer", "computer", "\u25AD"},
    {"ipad", "tablet", "\u25AF"},
    {"iphone", "phone", "\u25AF"},
    {"globe", "applications-internet", "\u25CD"},
    {"link", "insert-link", "\u221E"},
    {"lock", "changes-prevent", "\u25A3"},
    {"ellipsis.circle", "view-more", "\u22EF"},
    {"minus.circle", "list-remove", "\u2296"},
    {"plus", "list-add", "+"},
};

const Symbol* find(std::string_view name) {
  for (const auto& symbol : kSymbols)
    if (symbol.name == name) return &symbol;
  return nullptr;
}

}  // namespace symbols

QString symbolGlyph(std::string_view symbol) {
  const auto* found = symbols::find(symbol);
  return found ? QString::fromUtf8(found->glyph) : QString();
}

void showSymbol(QLabel* label, std::string_view symbol, int size) {
  const auto* found = symbols::find(symbol);
  if (found && QIcon::hasThemeIcon(found->theme)) {
    label->setPixmap(QIcon::fromTheme(found->theme).pixmap(size, size));
    return;
  }
  QFont font = label->font();
  font.setPixelSize(size);
  label->setFont(font);
  label->setText(symbolGlyph(symbol));
}

void putSymbol(QAbstractButton* button, std::string_view symbol) {
  const auto* found = symbols::find(symbol);
  if (found && QIcon::hasThemeIcon(found->theme)) {
    button->setIcon(QIcon::fromTheme(found->theme));
  } else if (found && button->text().isEmpty()) {
    button->setText(symbolGlyph(symbol));
  }
}

}  // namespace account

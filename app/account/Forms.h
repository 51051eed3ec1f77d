// The small pieces the account and publishing views of the settings are built from.
#pragma once

#include <QString>
#include <string_view>

class QHBoxLayout;
class QLabel;
class QPushButton;
class QVBoxLayout;
class QWidget;

namespace account::forms {

// A label of plain text that wraps, at `opacity`.
QLabel* plain(const QString& text, QWidget* parent, double opacity = 1);
QHBoxLayout* row(QWidget* parent);
QVBoxLayout* column(QWidget* parent, int spacing);
// A button named `name`, else its title.
QPushButton* button(const QString& title, QWidget* parent, const QString& name = {});
QPushButton* linkButton(const QString& title, QWidget* parent);
// A small indicator that something runs.
QWidget* spinner(QWidget* parent);
// A line of `symbol` and a wrapping text, the text handed back in `text`.
QWidget* line(std::string_view symbol, QLabel*& text, QWidget* parent);
QWidget* divider(QWidget* parent);
// Draws `widget`'s words, and its children's, in the red of warnings and destructive buttons,
// through its palette: a style sheet would take the native look from every control under it.
void warn(QWidget* widget);
// Shows or hides `widget` only when that changes something.
void setShown(QWidget* widget, bool shown);

}  // namespace account::forms

// The widgets the settings sections are built from: the white card, the section header, the
// settings row (its label, detail and control), the pill button, the switch, the red problem line
// and the dividers. Texts are plain text: names from folders and services never run as markup.
#pragma once

#include <QCheckBox>
#include <QPushButton>
#include <QWidget>
#include <functional>
#include <string>

class QUrl;
class QLabel;
class QVBoxLayout;

namespace settings {
class SettingsView;
enum class Section : int;
}  // namespace settings

namespace settings::pages {

// A white rounded card with a hard ink shadow; its content is `column()` (spacing 10).
class Card : public QWidget {
 public:
  explicit Card(QWidget* parent = nullptr);
  QVBoxLayout* column() const { return column_; }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QVBoxLayout* column_;
};

// A capsule of amber stroked in ink: the settings' pill button, with a symbol before its title
// when it has one.
class Pill : public QPushButton {
 public:
  Pill(const QString& title, QWidget* parent = nullptr, const QString& name = {});
  // A symbol of the look's set drawn before the title.
  void setSymbol(std::string_view symbol);
  const std::string& symbol() const { return symbol_; }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  std::string symbol_;  // none when empty
};

// The settings' switch: a capsule stroked in ink, amber with the knob at the right when on, paper
// with the knob at the left when off. A check box underneath, so it reads and reports as one.
class Switch : public QCheckBox {
 public:
  explicit Switch(QWidget* parent = nullptr);
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent*) override;
  bool hitButton(const QPoint& at) const override { return rect().contains(at); }
};

// A symbol of the look's set ("folder.fill", "arrow.triangle.branch" …), `size` points in a square
// `frame` wide, in a colour its owner changes as what it stands for changes.
class SymbolMark : public QWidget {
 public:
  SymbolMark(std::string_view symbol, double size, int frame, QWidget* parent = nullptr);
  void set(std::string_view symbol, const QColor& colour);
  std::string_view symbol() const { return symbol_; }
  QColor colour() const { return colour_; }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  std::string_view symbol_;  // a name of the look's table, which outlives every widget
  QColor colour_;
  double size_;
};

// A drawn symbol ("books.vertical", "sparkles" …) in ink, `size` points in a square `frame` wide.
QWidget* sign(std::string_view symbol, double size, int frame, QWidget* parent = nullptr);

// A wrapping plain-text label in the rounded face, ink at `opacity`.
QLabel* text(const QString& words, double size, int weight, double opacity, QWidget* parent = nullptr);
// The section's title (26 heavy) over its caption (13 medium at 0.7), when there is one.
QWidget* header(const QString& title, const QString& caption = {}, QWidget* parent = nullptr);
// A sub-section title (18 heavy) over its caption (12 medium at 0.7), 12 points below what is above.
QWidget* subtitle(const QString& title, const QString& caption, QWidget* parent = nullptr);
// A row label (14 bold over 12 medium at 0.6), a flexible space and `control` when given. The
// detail label comes back in `detail` so the caller can change it; it is shown then, even empty.
QWidget* row(const QString& title, const QString& detail, QWidget* control = nullptr,
             QLabel** detail_ = nullptr, QWidget* parent = nullptr);
// A switch showing `on` that runs `changed` with each new value the user sets.
QCheckBox* toggle(bool on, std::function<void(bool)> changed, const QString& name = {},
                  QWidget* parent = nullptr);
// The red line of a section's problem (12 semibold); hidden while empty.
QLabel* problemLine(QWidget* parent = nullptr);
void setProblem(QLabel* line, const QString& problem);
QWidget* divider(QWidget* parent = nullptr);
// Hands a link to the desktop (obsidian: links, web pages); tests set `openURL` to watch.
inline std::function<void(const QUrl&)> openURL;
void open(const QUrl& link);
// `words` as a QString.
QString qstr(const std::string& words);
// Sets the text colour of a label or any widget that draws with WindowText.
void setInk(QWidget* widget, const QColor& colour);
// Runs `then` once the event that asked is over, while `guard` lives: a menu or button whose
// action removes the row it sits in must not be deleted under its own feet.
void later(QObject* guard, std::function<void()> then);
// Moves the window to `section` once the event that asked has been handled, since the move
// replaces the page that asked.
void moveTo(SettingsView& view, Section section);

}  // namespace settings::pages

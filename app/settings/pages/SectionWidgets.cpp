/*
 * Draws and assembles the shared pieces of the settings pages. The custom widgets paint themselves
 * from the paper colours, and their size hints and margins must agree with the insets their paint
 * code uses. The label builders all go through text(), which fixes plain text, wrapping, font and
 * ink, and callers then recolour through the palette. The last functions put off work that could
 * destroy the widget asking for it.
 */
#include "app/settings/pages/SectionWidgets.h"

#include <QCheckBox>
#include <QDesktopServices>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>
#include <cmath>

#include "app/look/Paper.h"
#include "app/settings/SettingsWindow.h"
#include "app/settings/ShopDrawing.h"
#include "app/symbols/Signs.h"
#include "app/symbols/Symbols.h"
#include "app/threads/Handoff.h"

namespace settings::pages {

namespace paper = look::paper;

Card::Card(QWidget* parent) : QWidget(parent) {
  column_ = new QVBoxLayout(this);
  // 14 inside the border, and room for the shadow 3 right and 3 down.
  column_->setContentsMargins(14, 14, 17, 17);
  column_->setSpacing(10);
}

void Card::paintEvent(QPaintEvent*) {
  QPainter p(this);
  // The insets leave the right and bottom edges free for the shadow. A 200 by 100 widget gets a
  // card from (1, 1) to (196, 96); changing these numbers means changing the layout margins too.
  drawCard(p, QRectF(rect()).adjusted(1, 1, -4, -4), 1.6);
}

// The object name falls back to the title, so pills sharing a title need a `name` to be told apart
// by it.
Pill::Pill(const QString& title, QWidget* parent, const QString& name) : QPushButton(title, parent) {
  setObjectName(name.isEmpty() ? title : name);
  setFont(rounded(12, QFont::Bold, this));
  setCursor(Qt::PointingHandCursor);
  // Otherwise Enter in a dialog could press a pill that merely has the focus or comes first.
  setAutoDefault(false);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

namespace {

// The symbol's square is the title's height; 5 points part it from the title.
constexpr double kPillSymbolGap = 5;

}  // namespace

void Pill::setSymbol(std::string_view symbol) {
  symbol_ = std::string(symbol);
  // The symbol changes the size hint, so the layout has to ask again; a repaint alone would
  // squeeze the title into the old width.
  updateGeometry();
  update();
}

QSize Pill::sizeHint() const {
  QFontMetrics m(font());
  int symbol = symbol_.empty() ? 0 : int(std::ceil(m.height() + kPillSymbolGap));
  // 24 is 12 of padding at each end, and 4 is the 2-point inset the paint code takes from each
  // side. With a font 15 high and a title 40 wide, the pill is 68 by 29, or 88 by 29 with a symbol
  // (15 + 5 more).
  return {m.horizontalAdvance(text()) + symbol + 24 + 4, m.height() + 10 + 4};
}

void Pill::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  QRectF r = QRectF(rect()).adjusted(2, 2, -2, -2);
  QPainterPath capsule;
  capsule.addRoundedRect(r, r.height() / 2, r.height() / 2);
  p.fillPath(capsule, paper::tint(paper::accent, isEnabled() ? 1 : 0.4));
  p.strokePath(capsule, QPen(paper::tint(paper::ink), 1.4));
  double opacity = isEnabled() ? 1 : 0.5;
  if (symbol_.empty()) {
    drawText(p, r, font(), text(), opacity, Qt::AlignCenter);
    return;
  }
  QFontMetricsF m(font());
  // Symbol, gap and title are centred as one group. In a pill 88 wide with a title of 40 and a
  // font 15 high, the group is 60 wide, the symbol starts at 14 and the title at 34.
  double side = m.height(), width = side + kPillSymbolGap + m.horizontalAdvance(text());
  double left = r.center().x() - width / 2;
  look::drawSymbol(p, {symbol_, QRectF(left, r.center().y() - side / 2, side, side),
                       paper::tint(paper::ink, opacity), 1.6});
  double textLeft = left + side + kPillSymbolGap;
  drawText(p, QRectF(textLeft, r.top(), r.right() - textLeft, r.height()), font(), text(), opacity,
           Qt::AlignLeft | Qt::AlignVCenter);
}

Switch::Switch(QWidget* parent) : QCheckBox(parent) {
  setCursor(Qt::PointingHandCursor);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize Switch::sizeHint() const { return {40, 24}; }

void Switch::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  if (!isEnabled()) p.setOpacity(0.4);
  // The track keeps its 38 by 22 size centred in whatever room the widget has. Pulling it in by
  // 0.7, half the stroke, keeps the outline inside that size.
  QRectF track = QRectF(0, 0, 38, 22).translated(QRectF(rect()).center() - QPointF(19, 11));
  track.adjust(0.7, 0.7, -0.7, -0.7);
  QPainterPath capsule;
  capsule.addRoundedRect(track, track.height() / 2, track.height() / 2);
  const bool on = isChecked();
  p.fillPath(capsule, paper::tint(on ? paper::accent : paper::kraft));
  p.strokePath(capsule, QPen(paper::tint(paper::ink), 1.4));
  const double knob = track.height() - 6;
  // The knob keeps 3 points from the track's edge on every side. In a 40 by 24 switch the track
  // runs from 1.7 to 38.3 and the knob is 14.6 wide, so its left edge is at 20.7 when on and 4.7
  // when off.
  QRectF dot(on ? track.right() - 3 - knob : track.left() + 3, track.top() + 3, knob, knob);
  p.setBrush(Qt::white);
  p.setPen(QPen(paper::tint(paper::ink), 1.4));
  p.drawEllipse(dot);
  if (hasFocus()) {
    // The knob's white brush is still set and would paint over the whole switch. The ring's radius
    // grows by the same 1.5 as its rectangle, so it stays parallel to the track.
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(paper::tint(paper::accent), 1.4, Qt::DotLine));
    p.drawRoundedRect(track.adjusted(-1.5, -1.5, 1.5, 1.5), track.height() / 2 + 1.5,
                      track.height() / 2 + 1.5);
  }
}

namespace {

class SignMark : public QWidget {
 public:
  SignMark(std::string_view symbol, double size, int frame, QWidget* parent)
      : QWidget(parent), symbol_(symbol), size_(size) {
    setFixedSize(frame, frame);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    QRectF box(QRectF(rect()).center() - QPointF(size_ / 2, size_ / 2), QSizeF(size_, size_));
    // Bold: heavier lines than the sidebar's.
    look::drawSign(p, {symbol_, box, paper::tint(paper::ink), 2.4});
  }

 private:
  // An own copy, so unlike SymbolMark this mark accepts a name that doesn't outlive it.
  std::string symbol_;
  double size_;
};

}  // namespace

SymbolMark::SymbolMark(std::string_view symbol, double size, int frame, QWidget* parent)
    : QWidget(parent), symbol_(symbol), colour_(paper::tint(paper::ink)), size_(size) {
  setFixedSize(frame, frame);
}

void SymbolMark::set(std::string_view symbol, const QColor& colour) {
  symbol_ = symbol;
  colour_ = colour;
  update();
}

void SymbolMark::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  QRectF box(QRectF(rect()).center() - QPointF(size_ / 2, size_ / 2), QSizeF(size_, size_));
  look::drawSymbol(p, {symbol_, box, colour_, 2});
}

QWidget* sign(std::string_view symbol, double size, int frame, QWidget* parent) {
  auto* mark = new SignMark(symbol, size, frame, parent);
  // The length is passed because a string_view need not end in a zero byte.
  mark->setObjectName(QString::fromUtf8(symbol.data(), qsizetype(symbol.size())));
  return mark;
}

QLabel* text(const QString& words, double size, int weight, double opacity, QWidget* parent) {
  auto* label = new QLabel(words, parent);
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  label->setFont(rounded(size, QFont::Weight(weight), label));
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, paper::tint(paper::ink, opacity));
  label->setPalette(palette);
  return label;
}

namespace {

// A title over its caption: a section's header or a sub-section's title.
QWidget* titled(const QString& title, const QString& caption, bool header, QWidget* parent) {
  auto* box = new QWidget(parent);
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(0, header ? 0 : 12, 0, 0);
  column->setSpacing(header ? 4 : 3);
  column->addWidget(text(title, header ? 26 : 18, QFont::Black, 1, box));
  // An empty caption makes no label at all, so the box then has one child label instead of two.
  // The title comes first; PublishSection finds its caption by that order.
  if (!caption.isEmpty()) column->addWidget(text(caption, header ? 13 : 12, QFont::Medium, 0.7, box));
  return box;
}

}  // namespace

QWidget* header(const QString& title, const QString& caption, QWidget* parent) {
  return titled(title, caption, true, parent);
}

QWidget* subtitle(const QString& title, const QString& caption, QWidget* parent) {
  return titled(title, caption, false, parent);
}

QWidget* row(const QString& title, const QString& detail, QWidget* control, QLabel** detail_,
             QWidget* parent) {
  auto* box = new QWidget(parent);
  auto* line = new QHBoxLayout(box);
  line->setContentsMargins(0, 0, 0, 0);
  auto* label = new QVBoxLayout;
  label->setSpacing(2);
  label->addWidget(text(title, 14, QFont::Bold, 1, box));
  auto* below = text(detail, 12, QFont::Medium, 0.6, box);
  // A detail the caller fills in later is shown: its text alone would leave it hidden.
  below->setVisible(!detail.isEmpty() || detail_);
  label->addWidget(below);
  if (detail_) *detail_ = below;
  // The stretch of 1 gives the labels all the spare width, which pushes the control to the right
  // edge.
  line->addLayout(label, 1);
  if (control) {
    control->setParent(box);
    line->addWidget(control, 0, Qt::AlignVCenter);
  }
  return box;
}

QCheckBox* toggle(bool on, std::function<void(bool)> changed, const QString& name, QWidget* parent) {
  auto* box = new Switch(parent);
  box->setObjectName(name);
  // Set before connecting, so the starting value doesn't run `changed`. Later changes made from
  // code do run it, since toggled doesn't tell them from clicks.
  box->setChecked(on);
  QObject::connect(box, &QCheckBox::toggled, box,
                   [changed = std::move(changed)](bool value) { changed(value); });
  return box;
}

QLabel* problemLine(QWidget* parent) {
  auto* line = text({}, 12, QFont::DemiBold, 1, parent);
  // text() has already set ink as the colour, so red must replace it afterwards.
  QPalette palette = line->palette();
  palette.setColor(QPalette::WindowText, paper::tint(paper::red));
  line->setPalette(palette);
  line->setObjectName("problem");
  line->hide();
  return line;
}

void setProblem(QLabel* line, const QString& problem) {
  // An empty problem both clears and hides the line, so it takes no room in the layout.
  line->setText(problem);
  line->setVisible(!problem.isEmpty());
}

QWidget* divider(QWidget* parent) {
  auto* rule = new QFrame(parent);
  // A plain frame line is drawn in WindowText, which is why the palette below sets its colour.
  rule->setFrameShape(QFrame::HLine);
  rule->setFrameShadow(QFrame::Plain);
  QPalette palette = rule->palette();
  palette.setColor(QPalette::WindowText, paper::tint(paper::ink, 0.15));
  rule->setPalette(palette);
  return rule;
}

QString qstr(const std::string& words) { return QString::fromStdString(words); }

// Replaces the colour outright, including any opacity text() gave it; pass a tinted colour to keep
// a label faint.
void setInk(QWidget* widget, const QColor& colour) {
  QPalette palette = widget->palette();
  palette.setColor(QPalette::WindowText, colour);
  widget->setPalette(palette);
}

void later(QObject* guard, std::function<void()> then) {
  // `guard` may be deleted between the posting and the run, so it is checked again when the turn
  // comes, and `then` is dropped if it has gone.
  QPointer<QObject> alive(guard);
  threads::post(guard, [alive, then = std::move(then)] {
    if (alive) then();
  });
}

void open(const QUrl& link) {
  // A set hook replaces the desktop entirely; the link isn't opened as well.
  if (openURL)
    openURL(link);
  else
    QDesktopServices::openUrl(link);
}

void moveTo(SettingsView& view, Section section) {
  QPointer<SettingsView> alive(&view);
  // A zero delay runs on the next pass of the event loop, after the asking page's handler has
  // returned. `section` is captured by value because that page may be gone by then.
  QTimer::singleShot(0, &view, [alive, section] {
    if (alive) alive->setSection(section);
  });
}

}  // namespace settings::pages

#include "app/syncview/SyncForms.h"

#include <QDialog>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

#include "app/look/PaperButton.h"
#include "app/symbols/Symbols.h"

namespace syncview {
namespace {

constexpr QSize kLeastSheet(460, 360);

// A sheet whose content is busy (disabled) stays open on Escape.
class SheetDialog : public QDialog {
 public:
  using QDialog::QDialog;
  QWidget* content = nullptr;

 protected:
  void reject() override {
    if (content && !content->isEnabled()) return;
    QDialog::reject();
  }
  // Grows when its content does (a form's part shown, a caption wrapping onto more lines): a least
  // size of our own keeps Qt from raising the window's, which would squeeze what came.
  bool event(QEvent* e) override {
    const bool done = QDialog::event(e);
    if (e->type() == QEvent::LayoutRequest && layout()) {
      const int needs = layout()->hasHeightForWidth() ? layout()->totalHeightForWidth(width())
                                                      : layout()->totalMinimumSize().height();
      setMinimumHeight(std::max(kLeastSheet.height(), needs));
    }
    return done;
  }
};

}  // namespace

QFont fontOf(Role role, const QWidget* reference) {
  QFont font = reference ? reference->font() : QFont();
  double size = font.pointSizeF() > 0 ? font.pointSizeF() : 10;
  switch (role) {
    case Role::body:
      break;
    case Role::headline:
      font.setBold(true);
      break;
    case Role::callout:
      font.setPointSizeF(size - 1);
      break;
    case Role::caption:
      font.setPointSizeF(size - 2);
      break;
    case Role::title:
      font.setPointSizeF(size + 4);
      font.setWeight(QFont::DemiBold);
      break;
  }
  return font;
}

QLabel* textLabel(const std::string& text, Role role, double opacity, QColor colour) {
  auto* label = new QLabel(QString::fromStdString(text));
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  label->setFont(fontOf(role));
  QPalette palette = label->palette();
  QColor ink = colour.isValid() ? colour : palette.color(QPalette::WindowText);
  ink.setAlphaF(float(ink.alphaF() * opacity));
  palette.setColor(QPalette::WindowText, ink);
  label->setPalette(palette);
  return label;
}

QPushButton* pushButton(const std::string& title, std::function<void()> pressed,
                        look::paper::ButtonStyle style) {
  auto* button = new look::paper::Button(QString::fromStdString(title), style);
  QObject::connect(button, &QPushButton::clicked, button, [pressed = std::move(pressed)] { pressed(); });
  return button;
}

QWidget* settingRow(const std::string& title, const std::string& detail, QWidget* control) {
  auto* row = new QWidget;
  auto* line = new QHBoxLayout(row);
  line->setContentsMargins(0, 6, 0, 6);
  line->setSpacing(12);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(2);
  texts->addWidget(textLabel(title, Role::body));
  if (!detail.empty()) texts->addWidget(textLabel(detail, Role::caption, 0.6));
  line->addLayout(texts, 1);
  line->addSpacing(8);
  if (control) line->addWidget(control, 0, Qt::AlignVCenter);
  return row;
}

QWidget* symbolLine(const char* symbol, const std::string& text, Role role, QColor colour) {
  auto* row = new QWidget;
  auto* line = new QHBoxLayout(row);
  line->setContentsMargins(0, 0, 0, 0);
  line->setSpacing(6);
  QIcon icon = look::symbolIcon(QString::fromLatin1(symbol));
  if (!icon.isNull()) {
    auto* mark = new QLabel;
    int side = QFontMetrics(fontOf(role)).height();
    mark->setPixmap(icon.pixmap(side, side));
    line->addWidget(mark, 0, Qt::AlignTop);
  }
  line->addWidget(textLabel(text, role, 1, colour), 1);
  return row;
}

QColor red() { return QColor(0xd7, 0x2c, 0x2c); }
QColor orange() { return QColor(0xc8, 0x6a, 0x00); }

Gauge::Gauge(double fraction, QWidget* parent) : QWidget(parent), fraction_(std::clamp(fraction, 0.0, 1.0)) {
  setFixedSize(140, 8);
}

void Gauge::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  QRectF whole = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  QPainterPath track;
  track.addRoundedRect(whole, whole.height() / 2, whole.height() / 2);
  p.fillPath(track, palette().color(QPalette::Mid));
  if (fraction_ > 0) {
    p.setClipRect(QRectF(whole.left(), whole.top(), whole.width() * fraction_, whole.height()));
    p.fillPath(track, palette().color(QPalette::Highlight));
  }
}

QDialog* makeSheetWindow(QWidget* parent, QWidget* content) {
  auto* sheet = new SheetDialog(parent);
  // A window of its own takes no palette from the one it sits over; the settings' light one.
  if (parent) sheet->setPalette(parent->window()->palette());
  sheet->content = content;
  sheet->setWindowModality(Qt::WindowModal);
  sheet->setAttribute(Qt::WA_DeleteOnClose);
  sheet->setMinimumSize(kLeastSheet);
  auto* column = new QVBoxLayout(sheet);
  column->setContentsMargins(0, 0, 0, 0);
  if (content) column->addWidget(content);
  return sheet;
}

}  // namespace syncview

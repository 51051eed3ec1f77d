#include "app/synclists/ListForm.h"

#include <QApplication>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QLocale>
#include <QPainter>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <utility>
#include <vector>

#include "app/dates/Dates.h"
#include "app/look/PaperButton.h"
#include "app/symbols/Symbols.h"

namespace synclists {

namespace {

const QColor kProblemRed(0xd7, 0x26, 0x1e);

void scaleFont(QWidget* widget, double scale, bool semibold = false) {
  QFont font = widget->font();
  if (font.pointSizeF() > 0) font.setPointSizeF(font.pointSizeF() * scale);
  if (semibold) font.setWeight(QFont::DemiBold);
  widget->setFont(font);
}

void fade(QWidget* widget, double opacity) {
  QPalette palette = widget->palette();
  QColor text = palette.color(QPalette::WindowText);
  text.setAlphaF(static_cast<float>(opacity));
  palette.setColor(QPalette::WindowText, text);
  palette.setColor(QPalette::Text, text);
  widget->setPalette(palette);
}

// The warning triangle in the problem's red, drawn by the app whatever icons the desktop has.
QPixmap redSign(int side) {
  const qreal scale = qApp->devicePixelRatio();
  QPixmap sign(QSize(side, side) * scale);
  sign.setDevicePixelRatio(scale);
  sign.fill(Qt::transparent);
  QPainter p(&sign);
  p.setRenderHint(QPainter::Antialiasing);
  look::drawSymbol(p, {"exclamationmark.triangle", QRectF(0, 0, side, side), kProblemRed});
  return sign;
}

}  // namespace

QString byteSize(uint64_t bytes) {
  return QLocale().formattedDataSize(static_cast<qint64>(std::min<uint64_t>(bytes, INT64_MAX)), 1,
                                     QLocale::DataSizeSIFormat);
}

SheetGroup syncSheetGroupName(std::string_view path) {
  std::vector<std::string_view> pieces;
  for (size_t start = 0; start <= path.size();) {
    size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    if (end > start) pieces.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  if (pieces.size() >= 3 && pieces[0] == "Sheets")
    return {"Sheet " + std::string(pieces[1]), std::string(pieces[1])};
  return {std::string(path), std::nullopt};
}

std::chrono::system_clock::time_point serviceTime(int64_t ms) {
  // Microseconds carry the fraction; the clock's own tick may be finer.
  return std::chrono::system_clock::time_point(
      std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::milliseconds(ms)));
}

std::string agoText(int64_t ms) {
  return look::relativeDate(serviceTime(ms), std::chrono::system_clock::now());
}

std::string joinedParts(const std::vector<std::string>& parts) {
  std::string out;
  for (const auto& part : parts) out += (out.empty() ? "" : " · ") + part;
  return out;
}

QLabel* plainLabel(const QString& text, QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setTextFormat(Qt::PlainText);
  label->setText(text);
  return label;
}

QLabel* captionLabel(const QString& text, QWidget* parent) {
  auto* label = plainLabel(text, parent);
  scaleFont(label, 0.85);
  fade(label, 0.6);
  return label;
}

QLabel* calloutLabel(const QString& text, QWidget* parent) {
  auto* label = plainLabel(text, parent);
  scaleFont(label, 0.95);
  return label;
}

QLabel* titleLabel(const QString& text, QWidget* parent) {
  auto* label = plainLabel(text, parent);
  scaleFont(label, 1.4, true);
  return label;
}

ElidedLabel::ElidedLabel(const QString& text, QWidget* parent) : look::OneLineLabel(Qt::ElideMiddle, parent) {
  setTextFormat(Qt::PlainText);
  setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  setWhole(text);
}

ProblemLine::ProblemLine(QWidget* parent) : QWidget(parent) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  auto* sign = new QLabel(this);
  int side = fontMetrics().height();
  sign->setPixmap(redSign(side));
  sign->setAlignment(Qt::AlignTop);
  row->addWidget(sign);
  text_ = calloutLabel({}, this);
  text_->setWordWrap(true);
  QPalette palette = text_->palette();
  palette.setColor(QPalette::WindowText, kProblemRed);
  text_->setPalette(palette);
  row->addWidget(text_, 1);
  retry_ = new look::paper::Button("Try Again", look::paper::ButtonStyle::outlineCompact, this);
  retry_->hide();
  row->addWidget(retry_, 0, Qt::AlignTop);
  QObject::connect(retry_, &QPushButton::clicked, this, [this] {
    auto again = std::exchange(again_, {});
    hide();
    if (again) again();
  });
  hide();
}

void ProblemLine::show(const std::string& text, std::function<void()> retry) {
  text_->setText(QString::fromStdString(text));
  again_ = std::move(retry);
  retry_->setVisible(bool(again_));
  QWidget::show();
}

QString ProblemLine::text() const { return isHidden() ? QString() : text_->text(); }

DoneFooter::DoneFooter(std::function<void()> dismiss, QWidget* parent) : QWidget(parent) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->addStretch(1);
  done_ = new look::paper::Button("Done", look::paper::ButtonStyle::pill, this);
  done_->setDefault(true);
  QObject::connect(done_, &QPushButton::clicked, this, [dismiss = std::move(dismiss)] { dismiss(); });
  row->addWidget(done_);
}

ListSheet::ListSheet(const QString& title, QWidget* parent) : QDialog(parent) {
  setMinimumSize(460, 360);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(20, 20, 20, 20);
  column->setSpacing(12);
  titleRow_ = new QHBoxLayout();
  titleRow_->addWidget(titleLabel(title, this));
  column->addLayout(titleRow_);
  lines_ = new QVBoxLayout();
  lines_->setSpacing(12);
  problem_ = new ProblemLine(this);
  lines_->addWidget(problem_);
  loading_ = new QProgressBar(this);
  loading_->setRange(0, 0);
  loading_->setTextVisible(false);
  loading_->hide();
  lines_->addWidget(loading_);
  empty_ = plainLabel({}, this);
  empty_->setWordWrap(true);
  fade(empty_, 0.6);
  empty_->hide();
  lines_->addWidget(empty_);
  column->addLayout(lines_);

  auto* scroll = new QScrollArea(this);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  rows_ = new QWidget(scroll);
  rowsLayout_ = new QVBoxLayout(rows_);
  rowsLayout_->setContentsMargins(0, 0, 0, 0);
  rowsLayout_->addStretch(1);
  scroll->setWidget(rows_);
  column->addWidget(scroll, 1);

  dismiss = [this] { close(); };
  column->addWidget(new DoneFooter([this] { dismiss(); }, this));
}

void ListSheet::done(int result) {
  running_ = false;
  QDialog::done(result);
}

void ListSheet::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (begun_) return;
  begun_ = true;
  begin();
}

void ListSheet::clearRows() {
  while (rowsLayout_->count() > 1) {
    // A row may go while one of its own buttons is still telling of a click.
    auto* item = rowsLayout_->takeAt(0);
    item->widget()->hide();
    item->widget()->deleteLater();
    delete item;
  }
}

void ListSheet::addRow(QWidget* row) { rowsLayout_->insertWidget(rowsLayout_->count() - 1, row); }

QWidget* ListSheet::makeRow(QWidget* lines, QHBoxLayout** trailing) {
  auto* row = new QWidget(rows_);
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 4, 0, 4);
  lines->setParent(row);
  layout->addWidget(lines, 1);
  *trailing = layout;
  return row;
}

QWidget* ListSheet::linesBlock(QWidget* first, const QString& caption) {
  auto* block = new QWidget(rows_);
  auto* column = new QVBoxLayout(block);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(2);
  first->setParent(block);
  column->addWidget(first);
  column->addWidget(captionLabel(caption, block));
  return block;
}

std::vector<QStringList> ListSheet::rowTexts() const {
  std::vector<QStringList> out;
  for (int i = 0; i + 1 < rowsLayout_->count(); ++i) {
    QStringList texts;
    for (auto* part : rowsLayout_->itemAt(i)->widget()->findChildren<QWidget*>()) {
      if (part->isHidden()) continue;
      if (auto* elided = dynamic_cast<ElidedLabel*>(part))
        texts << elided->fullText();
      else if (auto* label = qobject_cast<QLabel*>(part); label && label->pixmap().isNull())
        texts << label->text();
      else if (auto* box = qobject_cast<QCheckBox*>(part))
        texts << (box->isChecked() ? "[x]" : "[ ]");
      else if (auto* button = qobject_cast<QPushButton*>(part))
        texts << button->text();
    }
    out.push_back(texts);
  }
  return out;
}

QPushButton* ListSheet::rowButton(size_t row, const QString& title) const {
  if (row + 1 >= static_cast<size_t>(rowsLayout_->count())) return nullptr;
  for (auto* button : rowsLayout_->itemAt(static_cast<int>(row))->widget()->findChildren<QPushButton*>())
    if (!button->isHidden() && button->text() == title) return button;
  return nullptr;
}

void ListSheet::waiting(bool none) { loading_->setVisible(none && problemText().isEmpty()); }

void ListSheet::listedNothing(bool nothing) { empty_->setVisible(nothing && problemText().isEmpty()); }

void ListSheet::loadFailed(const std::string& problem, std::function<void()> again) {
  problem_->show(problem, std::move(again));
}

bool ListSheet::loading() const { return !loading_->isHidden(); }

QString ListSheet::emptyText() const { return empty_->isHidden() ? QString() : empty_->text(); }

}  // namespace synclists

/*
 * Turns presses on the paper into drag steps, places the box on the canvas, and builds its style,
 * title and buttons. A drag goes through onDragged to the PaperViewer template, which moves its
 * frame and calls placeBox() again. ViewerTitle keeps the full title apart from the shown text and
 * cuts it anew on each resize.
 */
#include "app/cards/PaperViewer.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QToolButton>

#include "app/paint/Primitives.h"
#include "app/sheetdrawing/CardArt.h"
#include "app/typefaces/FontFaces.h"

namespace cards {

void PaperBox::mousePressEvent(QMouseEvent* e) { from_ = e->scenePosition(); }

// Scene positions are used because the box moves under the pointer, which would shift local ones.
// Each call reports only the step since the last.
void PaperBox::mouseMoveEvent(QMouseEvent* e) {
  if (!from_) return;
  QPointF by = e->scenePosition() - *from_;
  from_ = e->scenePosition();
  if (onDragged) onDragged(by);
}

void placeBox(QWidget* box, QWidget* canvas, const QRectF& frame) {
  if (!box || !canvas) return;
  QRect r = canvas::widgetPixels(frame);
  // Flips y: on a canvas 600 high, a frame at y 100 and 200 high gets its top at 600 - 100 - 200 =
  // 300.
  box->setGeometry(r.x(), canvas->height() - r.y() - r.height(), r.width(), r.height());
}

QString paperStyle(const QString& name) {
  return QStringLiteral(
             "#%1 { background: rgb(255,252,246); border: 1.5px solid rgba(61,51,46,204); border-radius: "
             "10px; }"
             " QToolButton { color: rgb(61,51,46); } QLabel { color: rgb(61,51,46); }")
      .arg(name);
}

ViewerTitle::ViewerTitle(const QString& title, Qt::TextElideMode mode, QWidget* parent)
    : QLabel(parent), mode_(mode) {
  QFont face(look::family(look::Face::chalkboard));
  face.setPointSizeF(14);
  setFont(face);
  setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  setTitle(title);
}

void ViewerTitle::setTitle(const QString& title) {
  full_ = title;
  elide();
}

QSize ViewerTitle::minimumSizeHint() const { return {0, QLabel::minimumSizeHint().height()}; }

// Measured from the full title, so a cut text does not shrink the width asked for.
QSize ViewerTitle::sizeHint() const {
  return {fontMetrics().horizontalAdvance(full_), QLabel::sizeHint().height()};
}

void ViewerTitle::resizeEvent(QResizeEvent* event) {
  QLabel::resizeEvent(event);
  elide();
}

void ViewerTitle::elide() { setText(fontMetrics().elidedText(full_, mode_, std::max(0, width()))); }

bool holdsFocus(const QWidget* box) {
  QWidget* focused = QApplication::focusWidget();
  return box && focused && (focused == box || box->isAncestorOf(focused));
}

QToolButton* barButton(QWidget* box, QHBoxLayout* bar, const char* symbol, const QString& title,
                       const QString& tip, std::function<void()> run) {
  auto* b = new QToolButton(box);
  b->setIcon(CardArt::symbolIcon(QString::fromLatin1(symbol)));
  b->setToolTip(tip);
  b->setAccessibleName(tip);
  // The paper's open hand is for dragging; a button is pressed.
  b->setCursor(Qt::ArrowCursor);
  if (!title.isEmpty()) {
    b->setText(title);
    b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  }
  QObject::connect(b, &QToolButton::clicked, b, [run = std::move(run)] { run(); });
  bar->addWidget(b);
  return b;
}

}  // namespace cards

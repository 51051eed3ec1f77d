// The paper viewers laid over a card (the note preview, the Zotero peek): a box on the canvas at a
// frame in the canvas's y-up view points, moved by presses that reach the paper itself, a bar of
// buttons, and a view inside that takes the keyboard.
#pragma once

#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QPointer>
#include <QRectF>
#include <functional>
#include <optional>

class QHBoxLayout;
class QToolButton;

namespace cards {

class PaperBox final : public QFrame {
 public:
  using QFrame::QFrame;
  // The distance dragged since the last move, in the box's y-down points.
  std::function<void(QPointF by)> onDragged;

 protected:
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent*) override { from_.reset(); }

 private:
  std::optional<QPointF> from_;
};

// Places a viewer's box on the canvas at `frame`, in the canvas's y-up view points.
void placeBox(QWidget* box, QWidget* canvas, const QRectF& frame);
// The style of a viewer's box named `name`: warm paper with rounded corners edged in card ink, its
// words and buttons in ink.
QString paperStyle(const QString& name);
// Whether the keyboard focus is in the box.
bool holdsFocus(const QWidget* box);

// The title of a viewer's bar: one line in the handwriting face at 14 points that gives way first
// when the bar is narrow, cut with an ellipsis where `mode` says.
class ViewerTitle final : public QLabel {
 public:
  ViewerTitle(const QString& title, Qt::TextElideMode mode, QWidget* parent);
  void setTitle(const QString& title);
  QString title() const { return full_; }
  QSize minimumSizeHint() const override;
  QSize sizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void elide();
  QString full_;
  Qt::TextElideMode mode_;
};

// A button of a viewer's bar: its symbol before its title, or the symbol alone without a title.
QToolButton* barButton(QWidget* box, QHBoxLayout* bar, const char* symbol, const QString& title,
                       const QString& tip, std::function<void()> run);

template <class Base>
class PaperViewer : public Base {
 public:
  explicit PaperViewer(QWidget* canvas) : canvas_(canvas), box_(new PaperBox(canvas)) {
    box_->onDragged = [this](QPointF by) {
      frame_.translate(by.x(), -by.y());
      setFrame(frame_);
    };
  }
  ~PaperViewer() override {
    if (!box_) return;
    box_->onDragged = nullptr;
    box_->deleteLater();
  }
  void setFrame(const QRectF& frame) override {
    frame_ = frame;
    placeBox(box_, canvas_, frame);
  }
  QRectF frame() const override { return frame_; }
  void focus() override {
    if (keys_) keys_->setFocus(Qt::OtherFocusReason);
  }
  bool hasFocus() const override { return holdsFocus(box_); }
  QWidget* keyView() override { return keys_; }
  void dispose() override {
    if (box_) box_->hide();
    delete this;
  }

 protected:
  QPointer<QWidget> canvas_;
  QPointer<PaperBox> box_;
  QPointer<QWidget> keys_;  // the view inside that takes the keyboard
  QRectF frame_;
};

}  // namespace cards

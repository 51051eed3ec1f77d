// Plain text on one line, cut with an ellipsis where it is wider than its room (at its end, or in
// its middle for an address); the whole text is its tool tip.
#pragma once

#include <QLabel>

namespace look {

class OneLineLabel : public QLabel {
 public:
  explicit OneLineLabel(Qt::TextElideMode cut, QWidget* parent = nullptr);
  void setWhole(const QString& words);
  const QString& whole() const { return whole_; }
  QSize minimumSizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void fit();
  Qt::TextElideMode cut_;
  QString whole_;
};

}  // namespace look

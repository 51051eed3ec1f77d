// A push button drawn in one of the paper look's button styles, sized to its words in that style's
// face, whatever face or palette the desktop would give a plain one.
#pragma once

#include <QPushButton>

#include "app/look/Paper.h"

namespace look::paper {

class Button : public QPushButton {
 public:
  Button(const QString& title, ButtonStyle style, QWidget* parent = nullptr);
  ButtonStyle look() const { return look_; }
  void setLook(ButtonStyle look);
  // A symbol drawn before the title, where the application has a drawing for it.
  void setSymbol(const QString& symbol);
  const QString& symbol() const { return symbol_; }
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  ButtonStyle look_;
  QString symbol_;
};

}  // namespace look::paper

// The views at the edge and in the corner, hosted in the controller's panels: the sheet stack
// (with its springs, its pull and its wheel), the view controls with their rename field, the pads
// panel with its slider drag, and the sheets browser.
#pragma once

#include <QObject>
#include <QPointer>
#include <memory>
#include <optional>

#include "app/geometry/Geometry.h"
#include "app/look/Pads.h"
#include "app/look/SheetStack.h"
#include "app/look/ViewControls.h"
#include "app/panels/Panels.h"

#include <QLineEdit>
class QPainter;
class QMenu;
namespace platform {
class Clock;
}

namespace shell {

class ZazezController;
class SheetsBrowser;

// A "Pad" submenu of `into`: opacity levels, the dot grid and the colours.
void addPadMenu(QMenu& into, ZazezController& zazez);

class EdgeViews : public QObject {
 public:
  explicit EdgeViews(ZazezController& zazez);
  ~EdgeViews() override;

  // --- the stack ---
  look::StackState stackState() const;
  // The lift being drawn, springing toward its target.
  double shownLift() const { return lift_.position; }
  double shownPull() const { return pull_; }
  bool bobbing() const;
  // Springs the pile toward the lift its state asks for now.
  void animate();
  void hoverStack(bool inside);
  // The pointer moved from `from` to `to` (y-up screen points) while pressed on the stack.
  void dragStack(Point from, Point to);
  void releaseStack();
  void clickStack();
  // A wheel step of the stack's host.
  look::ScrollFlipper flipper;
  bool reduceMotion = false;
  void stackMenu(const QPoint& global);

  // --- the view controls ---
  look::ViewControlsState controlsState() const;
  void tapControls(Point at);
  void dragControls(Point from, Point to);
  void releaseControls();
  void startNaming();
  QLineEdit* nameField() const { return nameField_; }

  // --- the pads panel ---
  std::optional<double> dragged;  // the slider's value while it is dragged
  void tapPads(Point at);
  void dragPads(Point from, Point to);
  void releasePads();

  SheetsBrowser* browser() const { return browser_; }

 private:
  bool eventFilter(QObject* watched, QEvent* event) override;
  QPointF local(Panel panel, Point at) const;
  void tick();
  void endNaming(std::optional<std::string> name);

  ZazezController& zazez_;
  platform::Clock& clock_;  // outlives the controller's own members, which go before its children
  struct SpringState {
    double position = 9, velocity = 0, target = 9, from = 9, fromVelocity = 0, since = 0;
  } lift_;
  double pull_ = 0;
  std::optional<double> pullRelease_;  // when the pull started springing back
  double pullFrom_ = 0;
  bool hovering_ = false;
  bool stackDragged_ = false;
  double bobStart_ = 0;
  int timer_ = 0;
  bool gripDrag_ = false, sliderDrag_ = false;
  QPointer<QLineEdit> nameField_;
  SheetsBrowser* browser_ = nullptr;
};

}  // namespace shell

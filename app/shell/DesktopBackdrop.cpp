#include "app/shell/DesktopBackdrop.h"

#include <QApplication>
#include <QEvent>
#include <QPixmap>
#include <QScreen>
#include <QWidget>

#include "app/canvas/CanvasView.h"
#include "app/panels/Panels.h"
#include "app/platform/Desktop.h"
#include "app/shell/ZazezController.h"
#include "app/storedsettings/Defaults.h"

namespace shell {
namespace {

constexpr const char* kToldKey = "compositorHintShown";
// Seconds the windows beneath ours have to draw themselves again once ours are out of the way.
constexpr double kRedrawTime = 0.15;

}  // namespace

DesktopBackdrop::~DesktopBackdrop() {
  if (timer_) clock_.cancel(timer_);
}

bool DesktopBackdrop::sheetShowable() const {
  auto* panels = zazez_.panels();
  return !panels || panels->composited() || !zazez_.canvas().backdrop().isNull();
}

void DesktopBackdrop::show() {
  auto* panels = zazez_.panels();
  if (!panels || panels->composited()) {
    zazez_.canvas().setBackdrop({});
    return;
  }
  // Taken as it started to slide, or being taken: our windows would step out of sight again just as
  // the user reaches for a tool, and a click then went to the window beneath.
  if (!timer_ && zazez_.canvas().backdrop().isNull()) retake();
  auto& defaults = zazez_.defaults();
  if (defaults.boolean(kToldKey).value_or(false)) return;
  defaults.setBool(kToldKey, true);
  zazez_.showHint("Run a compositor for a live see-through sheet");
}

void DesktopBackdrop::opening() {
  auto* panels = zazez_.panels();
  if (!panels || panels->composited()) return;
  // One left by an opening that turned back before it was whole is of another moment.
  zazez_.canvas().setBackdrop({});
  take();
}

void DesktopBackdrop::retake() {
  auto* panels = zazez_.panels();
  if (!panels || panels->composited() || !zazez_.slider().isOpen()) return;
  take();
}

void DesktopBackdrop::take() {
  auto* panels = zazez_.panels();
  if (timer_) {
    again_ = true;
    return;
  }
  again_ = false;
  // The picture must hold the desktop, not the windows of ours on it: they leave it for a moment,
  // long enough for the windows beneath to draw themselves again, and come back as it is taken.
  panels->setOutOfSight(true);
  timer_ = clock_.after(kRedrawTime, [this] {
    timer_ = 0;
    auto* panels = zazez_.panels();
    QImage picture;
    auto& canvas = zazez_.canvas();
    if (zazez_.standIns().grabDesktop)
      picture = zazez_.standIns().grabDesktop();
    else if (auto* screen = canvas.screen() ? canvas.screen() : QGuiApplication::primaryScreen())
      picture = screen->grabWindow(0).toImage();
    panels->setOutOfSight(false);
    // Shut meanwhile: the picture would outlive the sheet it was for.
    if (zazez_.slider().openness() == 0 || panels->composited()) return;
    canvas.setBackdrop(std::move(picture));
    watchPictured();
    zazez_.arrangePanels();
    if (again_) retake();
  });
}

void DesktopBackdrop::watchPictured() {
  for (auto& w : pictured_)
    if (w) w->removeEventFilter(this);
  pictured_.clear();
  auto* panels = zazez_.panels();
  QRect screen = zazez_.canvas().window()->geometry();
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (!w->isVisible() || (panels && panels->holds(*w)) || !w->frameGeometry().intersects(screen)) continue;
    w->installEventFilter(this);
    pictured_.emplace_back(w);
  }
}

bool DesktopBackdrop::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::Hide:
    case QEvent::Move:
    case QEvent::Resize:
      if (watched->isWidgetType() && static_cast<QWidget*>(watched)->isWindow()) retake();
      break;
    default:
      break;
  }
  return false;
}

void DesktopBackdrop::compositingChanged(bool on) {
  if (!zazez_.slider().isOpen()) return;
  auto* panels = zazez_.panels();
  if (on) {
    if (timer_) clock_.cancel(timer_), timer_ = 0;
    panels->setOutOfSight(false);
    zazez_.canvas().setBackdrop({});
    // The sheet stepped aside while its picture was being taken: it comes back, see-through now.
    zazez_.arrangePanels();
    return;
  }
  // The sheet steps aside until the picture is there: without one it would show black.
  zazez_.canvas().setBackdrop({});
  panels->orderOut(Panel::overlay);
  show();
}

}  // namespace shell

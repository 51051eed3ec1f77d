// DesktopBackdrop: the sheet on a desktop without a compositing manager, where its see-through
// pixels would show black: it shows the desktop as it was when the panel opened, taken while our
// windows step out of the picture, and says once what would change. The controller owns it and
// calls in.
//
// What it needs from the controller: the panels (composited or not, out of sight while the picture
// is taken), the canvas that shows the picture, whether the panel is open, the stand-in that grabs
// the desktop in tests, the defaults (the hint said once), the hint line and the layout.
#pragma once

#include <QObject>
#include <QPointer>
#include <vector>

class QWidget;

namespace platform {
class Clock;
}

namespace shell {

class ZazezController;

class DesktopBackdrop : public QObject {
 public:
  DesktopBackdrop(ZazezController& zazez, platform::Clock& clock) : zazez_(zazez), clock_(clock) {}
  ~DesktopBackdrop() override;
  DesktopBackdrop(const DesktopBackdrop&) = delete;
  DesktopBackdrop& operator=(const DesktopBackdrop&) = delete;

  // The panel starts to open: the picture is taken while it slides, before its tools can be clicked.
  void opening();
  // Under a compositor the sheet shows what is beneath as it is; otherwise the desktop's picture.
  void show();
  // Takes the desktop's picture again, unless one is being taken.
  void retake();
  void compositingChanged(bool on);
  // Whether the sheet may show: a sheet that cannot be seen through needs its picture first.
  bool sheetShowable() const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // Our windows other than the panels (settings, dialogs, menus) are in the picture where they
  // stood: once one goes or moves, the picture is taken again, or it would stay on the sheet.
  void watchPictured();
  void take();

  ZazezController& zazez_;
  platform::Clock& clock_;
  int timer_ = 0;       // the picture, taken once our windows are out of it
  bool again_ = false;  // something changed while it was being taken
  std::vector<QPointer<QWidget>> pictured_;
};

}  // namespace shell

// Whether the panel has the keyboard, which other window gets it back, and the screen the panel
// opens on.
#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QWindow>

#include "app/canvas/CanvasView.h"
#include "app/panels/Panels.h"
#include "app/platform/Desktop.h"
#include "app/shell/Standing.h"
#include "app/shell/ZazezController.h"

namespace shell {
namespace {

Rect yUp(const QRect& r, const ScreenSpace& space) {
  return space.fromQt(Rect{double(r.x()), double(r.y()), double(r.width()), double(r.height())});
}

ScreenSpace primarySpace() {
  auto* primary = QGuiApplication::primaryScreen();
  return ScreenSpace{primary ? static_cast<double>(primary->geometry().height()) : 0};
}

}  // namespace

Standing::Standing(ZazezController& zazez, platform::Windows& windows) : zazez_(zazez), windows_(windows) {}

void Standing::start() {
  // A turn of the event loop later: Qt reports the new focus window before it is settled.
  connect(
      qApp, &QGuiApplication::focusWindowChanged, this, [this] { zazez_.keyboardStanding(); },
      Qt::QueuedConnection);
  windows_.watchActivations([this](uint64_t window) { appActivated(window); });
}

void Standing::appActivated(uint64_t window) {
  // The desktop layer knows the panels; our choosers and menus are told apart here.
  for (QWindow* ours : QGuiApplication::allWindows())
    if (ours->handle() && ours->winId() == window) return;
  lastOtherApp_ = window;
}

void Standing::followPointerScreen() {
  Point pointer;
  if (zazez_.standIns().pointerAt) {
    pointer = zazez_.standIns().pointerAt();
  } else {
    QPoint at = QCursor::pos();
    pointer = primarySpace().fromQt(Point{double(at.x()), double(at.y())});
  }
  auto all = screenFrames();
  for (const auto& [frame, visible] : all) {
    // A screen's pixel rows, counted up from the bottom, lie above its lower edge up to its top.
    if (pointer.x < frame.minX() || pointer.x >= frame.maxX() || pointer.y <= frame.minY() ||
        pointer.y > frame.maxY())
      continue;
    // Screens are told apart by their frames: no two displays share one.
    if (frame == zazez_.state().screenFrame()) return;
    zazez_.screenParametersChanged(visible, frame);
    if (zazez_.panels()) zazez_.panels()->redisplay(Panel::zazez);
    return;
  }
}

std::vector<std::pair<Rect, Rect>> Standing::screenFrames() const {
  if (zazez_.standIns().screens) return zazez_.standIns().screens();
  std::vector<std::pair<Rect, Rect>> all;
  auto space = primarySpace();
  for (auto* screen : QGuiApplication::screens())
    all.emplace_back(yUp(screen->geometry(), space), yUp(screen->availableGeometry(), space));
  return all;
}

void Standing::screensChanged() {
  auto all = screenFrames();
  if (all.empty()) return;
  // The panel's screen is the one of its frame, else the one of its place in the list (a screen
  // that only changed its size keeps the panel); a screen that went leaves the panel on the first.
  const std::pair<Rect, Rect>* next = &all.front();
  bool found = false;
  for (const auto& s : all)
    if (s.first == zazez_.state().screenFrame()) next = &s, found = true;
  if (!found && screenIndex_ < all.size() && all.size() >= screenCount_) next = &all[screenIndex_];
  screenIndex_ = static_cast<size_t>(next - all.data());
  screenCount_ = all.size();
  if (zazez_.panels()) zazez_.panels()->setSpace(primarySpace());
  zazez_.screenParametersChanged(next->second, next->first);
}

void Standing::watchScreens() {
  auto watch = [this](QScreen* screen) {
    connect(screen, &QScreen::availableGeometryChanged, this, [this] { screensChanged(); });
    connect(screen, &QScreen::geometryChanged, this, [this] { screensChanged(); });
  };
  for (auto* screen : QGuiApplication::screens()) watch(screen);
  auto all = screenFrames();
  for (size_t i = 0; i < all.size(); ++i)
    if (all[i].first == zazez_.state().screenFrame()) screenIndex_ = i;
  screenCount_ = all.size();
  connect(qApp, &QGuiApplication::screenAdded, this, [this, watch](QScreen* screen) {
    watch(screen);
    screensChanged();
  });
  // Qt still lists a screen while it reports it going.
  connect(
      qApp, &QGuiApplication::screenRemoved, this, [this] { screensChanged(); }, Qt::QueuedConnection);
}

}  // namespace shell

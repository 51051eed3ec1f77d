#include "app/platform/KeysWindow.h"

#include <xcb/xcb.h>

#include <QApplication>
#include <QWidget>
#include <cstdlib>

namespace platform {
namespace {

QWidget* askX() {
  auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  if (!x11 || QGuiApplication::platformName() != QLatin1String("xcb")) return nullptr;
  xcb_connection_t* c = x11->connection();
  auto* reply = xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr);
  if (!reply) return nullptr;
  const xcb_window_t focus = reply->focus;
  std::free(reply);
  if (focus == XCB_NONE || focus == XCB_INPUT_FOCUS_POINTER_ROOT) return nullptr;
  for (QWidget* window : QApplication::topLevelWidgets())
    if (window->isVisible() && window->internalWinId() == focus) return window;
  return nullptr;
}

}  // namespace

std::function<QWidget*()>& keysWindow() {
  static std::function<QWidget*()> ask = askX;
  return ask;
}

}  // namespace platform

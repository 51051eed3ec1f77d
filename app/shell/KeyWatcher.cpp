#include "app/shell/KeyWatcher.h"

#include <QLoggingCategory>

#include "app/platform/Desktop.h"
#include "app/platform/SessionType.h"

namespace shell {

// Quiet unless asked for, as with QT_LOGGING_RULES="vovadavare.keys.info=true".
Q_LOGGING_CATEGORY(lcKeys, "vovadavare.keys", QtWarningMsg)

void KeyWatcher::start() {
  // Under Wayland our X connection hears keys only while one of our windows has them: that counts
  // as not allowed, and the in-application monitor applies the open key instead.
  const bool allowed = platform::hearsEveryKey();
  qCInfo(lcKeys, "start: listening allowed %d, already listening %d", allowed ? 1 : 0, listening_ ? 1 : 0);
  if (listening_ || !allowed) return;
  if (!source_.listen([this](const platform::KeyEvent& e) { handle(e); })) {
    qCWarning(lcKeys, "start: couldn't listen to the keyboard");
    return;
  }
  listening_ = true;
  qCInfo(lcKeys, "start: listening");
}

void KeyWatcher::handle(const platform::KeyEvent& e) {
  if (e.kind == platform::KeyEvent::Kind::flagsChanged) {
    if (onFlagsChanged) onFlagsChanged(e.keyCode, e.flags, e.at);
  } else if (onKeyDown) {
    onKeyDown(e.keyCode, e.autoRepeat, e.flags, e.at);
  }
}

}  // namespace shell

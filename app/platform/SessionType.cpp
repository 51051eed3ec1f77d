/*
 * Judges by two environment variables; a set type other than "wayland", even "tty", gives true.
 */
#include "app/platform/SessionType.h"

#include <QByteArray>
#include <QtGlobal>

namespace platform {

bool hearsEveryKey() {
  const QByteArray type = qgetenv("XDG_SESSION_TYPE");
  if (!type.isEmpty()) return type != "wayland";
  return qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

}  // namespace platform

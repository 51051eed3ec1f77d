/*
 * Fetches one setting over the session bus, unwraps the reply and inverts it; each failure on the
 * way counts as no wish for less motion.
 */
#include "app/platform/ReduceMotion.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QVariant>

#include "app/platform/SessionBus.h"

namespace platform {

bool reduceMotionFrom(const QVariant& value) {
  QVariant v = value;
  // Read returns a variant holding a variant.
  while (v.metaType() == QMetaType::fromType<QDBusVariant>()) v = qvariant_cast<QDBusVariant>(v).variant();
  if (v.typeId() != QMetaType::Bool) return false;
  return !v.toBool();
}

bool reduceMotion() {
  // The initializer runs on the first call only, so a setting changed later goes unnoticed until
  // restart.
  static const bool reduce = [] {
    if (!sessionBusReachable()) return false;
    auto bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return false;
    auto call =
        QDBusMessage::createMethodCall("org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
                                       "org.freedesktop.portal.Settings", "Read");
    call << QString("org.gnome.desktop.interface") << QString("enable-animations");
    // Waits at most 500 ms; a timeout comes back as an error message, which the next check turns
    // into false.
    QDBusMessage reply = bus.call(call, QDBus::Block, 500);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return false;
    return reduceMotionFrom(reply.arguments().front());
  }();
  return reduce;
}

}  // namespace platform

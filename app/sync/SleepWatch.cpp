/*
 * Holds logind's delay lock while awake and lets it go once the centre's pass before sleep has
 * ended. The constructor subscribes to PrepareForSleep before asking for the first lock; each wake
 * asks again. Without a bus connection it does nothing.
 */
#include "app/sync/SleepWatch.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

#include "app/sync/SyncCenter.h"

namespace syncing {
namespace {

constexpr const char* kLogin = "org.freedesktop.login1";
constexpr const char* kLoginPath = "/org/freedesktop/login1";
constexpr const char* kManager = "org.freedesktop.login1.Manager";

}  // namespace

SleepWatch::SleepWatch(SyncCenter& center, QDBusConnection bus)
    : QObject(&center), center_(center), bus_(bus) {
  if (!bus_.isConnected()) return;
  bus_.connect(kLogin, kLoginPath, kManager, QStringLiteral("PrepareForSleep"), this, SLOT(prepare(bool)));
  takeLock();
}

// Asks without blocking; holdsLock stays false until the reply arrives.
void SleepWatch::takeLock() {
  if (lock_.isValid()) return;
  auto call = QDBusMessage::createMethodCall(kLogin, kLoginPath, kManager, QStringLiteral("Inhibit"));
  call << QStringLiteral("sleep") << QStringLiteral("Vovadavare")
       << QStringLiteral("Sending sync changes before sleep") << QStringLiteral("delay");
  auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
  QObject::connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* done) {
    done->deleteLater();
    QDBusPendingReply<QDBusUnixFileDescriptor> reply = *done;
    // When logind refuses, the signal still arrives, but nothing delays sleep for the pass.
    if (reply.isError() || !reply.value().isValid()) return;
    lock_ = reply.value();
    Q_EMIT lockChanged(true);
  });
}

void SleepWatch::prepare(bool sleeping) {
  if (!sleeping) {
    takeLock();
    center_.didWake();
    return;
  }
  // Continues on this object, so nothing runs if it is destroyed first.
  center_.willSleep().then(this, [this] {
    // Closing the descriptor lets the machine sleep.
    if (!lock_.isValid()) return;
    // Cleared so that takeLock asks again on wake.
    lock_ = QDBusUnixFileDescriptor();
    Q_EMIT lockChanged(false);
  });
}

SleepWatch* watchSleep(SyncCenter& center, QDBusConnection bus) { return new SleepWatch(center, bus); }

}  // namespace syncing

// Sleep and wake as logind tells them: a "delay" inhibitor lock is held while awake, so that
// before the machine sleeps every live workspace gets one flushing pass; the lock goes when the
// passes have ended (logind waits at most its InhibitDelayMaxSec, 5 s by default). On wake the
// lock is taken again and every workspace reconnects.
#pragma once

#include <QDBusConnection>
#include <QDBusUnixFileDescriptor>
#include <QObject>

namespace syncing {

class SyncCenter;

class SleepWatch : public QObject {
  Q_OBJECT
 public:
  SleepWatch(SyncCenter& center, QDBusConnection bus);
  bool holdsLock() const { return lock_.isValid(); }

 Q_SIGNALS:
  // The lock was taken (true) or let go (false).
  void lockChanged(bool held);

 private Q_SLOTS:
  void prepare(bool sleeping);

 private:
  void takeLock();

  SyncCenter& center_;
  QDBusConnection bus_;
  QDBusUnixFileDescriptor lock_;
};

// Watches sleep on `bus` for the centre, for as long as the centre lives.
SleepWatch* watchSleep(SyncCenter& center, QDBusConnection bus);

}  // namespace syncing

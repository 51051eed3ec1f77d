#include "app/platform/SingleInstance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusError>
#include <QDBusInterface>
#include <QDBusReply>
#include <QStandardPaths>
#include <QVariantMap>

#include "app/platform/SessionBus.h"

namespace platform {
namespace {

constexpr char kService[] = "com.veziviv.vovadavare";
constexpr char kPath[] = "/com/veziviv/vovadavare";
constexpr char kInterface[] = "org.freedesktop.Application";

}  // namespace

// The object the adaptor serves on: the bus hands an adaptor's calls their context through it,
// so Open can answer its caller an error.
class BusObject : public QObject, public QDBusContext {
  Q_OBJECT
};

class ApplicationAdaptor : public QDBusAbstractAdaptor {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Application")

 public:
  ApplicationAdaptor(BusObject* parent, SingleInstance& owner)
      : QDBusAbstractAdaptor(parent), bus_(*parent), owner_(owner) {}

 public Q_SLOTS:
  void Activate(const QVariantMap&) {
    if (owner_.onActivate) owner_.onActivate();
  }
  void Open(const QStringList& uris, const QVariantMap&) {
    if (uris.isEmpty())
      return bus_.sendErrorReply(QDBusError::InvalidArgs, "Open needs at least one file or link.");
    std::vector<std::string> list;
    for (const auto& u : uris) list.push_back(u.toStdString());
    if (!owner_.onOpen) return;
    if (auto failed = owner_.onOpen(list))
      bus_.sendErrorReply(QString::fromStdString(failed->name), QString::fromStdString(failed->text));
  }
  // The application offers no actions, and names none in its desktop entry.
  void ActivateAction(const QString& name, const QVariantList&, const QVariantMap&) {
    bus_.sendErrorReply(QDBusError::InvalidArgs, "Vovadavare has no action called \u201c" + name + "\u201d.");
  }

 private:
  BusObject& bus_;
  SingleInstance& owner_;
};

struct SingleInstance::State {
  BusObject object;
  int lockFd = -1;
};

SingleInstance::SingleInstance() : state_(std::make_unique<State>()) {}

SingleInstance::~SingleInstance() {
  if (state_->lockFd >= 0) close(state_->lockFd);
}

bool SingleInstance::claim(const std::vector<std::string>& uris, bool handOver) {
  auto bus = sessionBusReachable() ? QDBusConnection::sessionBus() : QDBusConnection(QString());
  if (bus.isConnected()) {
    new ApplicationAdaptor(&state_->object, *this);
    // The object is there before the name: a call that started this process (D-Bus activation)
    // waits for the name and then goes straight to the object.
    bus.registerObject(kPath, &state_->object);
    if (bus.interface()->registerService(kService, QDBusConnectionInterface::DontQueueService,
                                         QDBusConnectionInterface::DontAllowReplacement) ==
        QDBusConnectionInterface::ServiceRegistered)
      return true;
    bus.unregisterObject(kPath);
    if (!handOver) return false;
    QDBusInterface running(kService, kPath, kInterface, bus);
    if (uris.empty()) {
      running.call("Activate", QVariantMap());
    } else {
      QStringList list;
      for (const auto& u : uris) list << QString::fromStdString(u);
      running.call("Open", list, QVariantMap());
    }
    return false;
  }
  // No bus: the lock file alone keeps a second process out.
  auto dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
  auto path = (dir + "/vovadavare.lock").toStdString();
  state_->lockFd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (state_->lockFd < 0) return true;  // no place for a lock: better one too many than none
  if (flock(state_->lockFd, LOCK_EX | LOCK_NB) != 0) return false;
  return true;
}

}  // namespace platform

#include "SingleInstance.moc"

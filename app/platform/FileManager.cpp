#include "app/platform/FileManager.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>

#include "app/platform/SessionBus.h"

namespace platform {

void showInFileManager(const std::string& path) {
  QString file = QString::fromStdString(path);
  auto bus = sessionBusReachable() ? QDBusConnection::sessionBus() : QDBusConnection(QString());
  constexpr char kName[] = "org.freedesktop.FileManager1";
  if (bus.isConnected() && bus.interface()->isServiceRegistered(kName)) {
    auto call = QDBusMessage::createMethodCall(kName, "/org/freedesktop/FileManager1", kName, "ShowItems");
    call << QStringList{QUrl::fromLocalFile(file).toString()} << QString();
    if (bus.send(call)) return;
  }
  QFileInfo info(file);
  QDesktopServices::openUrl(
      QUrl::fromLocalFile(info.isDir() ? info.absoluteFilePath() : info.absolutePath()));
}

}  // namespace platform

#include "app/platform/FileOpener.h"

#include <QDesktopServices>
#include <QUrl>

namespace platform {

bool DesktopFileOpener::open(const std::string& path) {
  return QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(path)));
}

}  // namespace platform

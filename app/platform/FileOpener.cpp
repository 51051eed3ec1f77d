#include "app/platform/FileOpener.h"

#include <sys/stat.h>

#include <QDesktopServices>
#include <QMimeDatabase>
#include <QUrl>

#include "app/platform/FileManager.h"

namespace platform {

bool runsWhenOpened(const std::string& path) {
  struct stat seen {};
  if (::stat(path.c_str(), &seen) == 0 && (seen.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) != 0) return true;
  // Types some desktop runs on opening whatever their mode: its own launchers, programs (a PIE
  // reads as a shared library), Windows programs through Wine and Java programs.
  static const char* const kRun[] = {
      "application/x-desktop",      "application/x-executable",        "application/x-pie-executable",
      "application/x-sharedlib",    "application/x-ms-dos-executable", "application/x-msdownload",
      "application/x-msi",          "application/x-ms-shortcut",       "application/vnd.appimage",
      "application/x-java-archive", "application/x-java-jnlp-file",
  };
  const QMimeType type = QMimeDatabase().mimeTypeForFile(QString::fromStdString(path));
  for (const char* run : kRun)
    if (type.inherits(QLatin1String(run))) return true;
  return false;
}

bool DesktopFileOpener::open(const std::string& path) {
  if (runsWhenOpened(path)) {
    showInFileManager(path);
    return true;
  }
  return QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(path)));
}

}  // namespace platform

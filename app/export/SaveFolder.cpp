/*
 * Picks the folder for save dialogs by testing the candidates anew at each call, so a remembered
 * folder that has since vanished is passed over without being erased.
 */
#include "app/export/SaveFolder.h"

#include <QDir>
#include <QStandardPaths>
#include <filesystem>

#include "app/storedsettings/Defaults.h"

namespace exporting {
namespace {

constexpr char kKey[] = "exportFolder";

// The error code overload makes a path that can't be read count as no folder instead of throwing.
bool isFolder(const std::string& path) {
  std::error_code error;
  return !path.empty() && std::filesystem::path(path).is_absolute() &&
         std::filesystem::is_directory(path, error);
}

}  // namespace

std::string SaveFolder::choose(const std::optional<std::string>& last, const std::string& documents,
                               const std::string& home) {
  if (last && isFolder(*last)) return *last;
  if (isFolder(documents)) return documents;
  return home;
}

std::string SaveFolder::start() const {
  return choose(defaults_.text(kKey),
                QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation).toStdString(),
                QDir::homePath().toStdString());
}

void SaveFolder::remember(const std::string& path) {
  std::string folder = std::filesystem::path(path).parent_path().string();
  // A bare name such as "a.pdf" has an empty parent, so the earlier folder stays.
  if (!isFolder(folder)) return;
  defaults_.setText(kKey, folder);
}

}  // namespace exporting

/*
 * Gathers copied files in a new folder beside the copy folder and swaps it in once filled; reading
 * pictures is left to the canvas's pasteboard.
 */
#include "app/sheets/CopiedFiles.h"

#include <filesystem>
#include <system_error>

#include "app/sheets/AttachedFiles.h"
#include "app/sheets/Pasteboard.h"
#include "app/sheets/SheetPictures.h"
#include "core/store/files.h"

namespace sheets::CopiedFiles {

namespace fs = std::filesystem;

void stageCopied(const std::set<core::Uuid>& pictures, const std::set<std::string>& files) {
  auto copyFolder = Pictures::copyFolder();
  if (!copyFolder) return;
  // Staging under the same parent lets the final step be a plain rename.
  std::string parent = fs::path(*copyFolder).parent_path().string();
  auto staging = core::store::private_folder(parent, "Vovadavare Copied " + core::Uuid::random().to_string());
  if (!staging) return;
  for (const core::Uuid& id : pictures)
    if (auto found = Pictures::pictureURL(id))
      Pictures::copyFile(found, "pictures/" + fs::path(*found).filename().string(), *staging);
  for (const std::string& value : files)
    if (auto found = AttachedFiles::fileURL(value)) Pictures::copyFile(found, "files/" + value, *staging);
  // The old copy folder must stay until both loops are done, since fileURL may find a file there.
  // It must go before the rename, which can't replace a folder that has contents.
  std::error_code ec;
  fs::remove_all(*copyFolder, ec);
  fs::rename(*staging, *copyFolder, ec);
  if (ec) fs::remove_all(*staging, ec);
}

// The canvas's own readers: only regular files, none too large for the main thread, are read.
bool canReadPictures(const QMimeData& data) { return canvas::Pasteboard::hasPictures(data); }

QList<QByteArray> readPictures(const QMimeData& data) { return canvas::Pasteboard::pictures(data, nullptr); }

}  // namespace sheets::CopiedFiles

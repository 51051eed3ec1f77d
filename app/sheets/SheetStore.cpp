/*
 * Keeps sheets as folders on disk, leaving sheet.json to the service's store and adding a rendered
 * preview.png beside it. FilePlatform is the store's access to the disk, handed over in the
 * constructor. Saving goes from sheet to JSON to store, then asks the store for the folder to put
 * the preview in; removing gets the folder from the store and disposes of it here. Store errors
 * end here as an empty result, false or nothing done.
 */
#include "app/sheets/SheetStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLoggingCategory>
#include <QPainter>
#include <QSaveFile>

#include "app/canvas/SheetDrawing.h"
#include "app/platform/Desktop.h"
#include "service/sheet_files.h"
#include "service/zazez_store.h"

namespace sheets {
namespace {

Q_LOGGING_CATEGORY(lcStore, "mac-zazez.store")

// sheet.json through atomic replaces, so a crash never leaves half a file.
class FilePlatform : public core::store::Platform {
 public:
  std::optional<std::string> read(const std::string& path) override {
    QFile f(QString::fromStdString(path));
    if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
    return f.readAll().toStdString();
  }
  bool write(const std::string& path, std::string_view bytes) override {
    auto p = QString::fromStdString(path);
    QDir().mkpath(QFileInfo(p).absolutePath());
    QSaveFile f(p);
    if (!f.open(QIODevice::WriteOnly)) return false;
    // The result isn't tested here because QSaveFile remembers a failed write: commit then returns
    // false and the old file stays.
    f.write(bytes.data(), static_cast<qint64>(bytes.size()));
    return f.commit();
  }
  void prepare(const std::string&) override {}
  std::optional<std::string> sticker(const std::string&) override { return std::nullopt; }
};

bool writePreview(const core::doc::CoreSheet& sheet, const QString& folder) {
  QImage image = canvas::renderPreview(sheet);
  QSaveFile f(folder + "/preview.png");
  // Returning before commit discards the temporary file, so an earlier preview.png survives a
  // failed encode.
  if (!f.open(QIODevice::WriteOnly) || !image.save(&f, "PNG")) return false;
  return f.commit();
}

}  // namespace

SheetStore::SheetStore(std::string sheetsFolder, platform::Trash& trash)
    : store_(
          std::make_unique<service::ZazezStore>(std::move(sheetsFolder), std::make_shared<FilePlatform>())),
      trash_(trash) {}

SheetStore::~SheetStore() = default;

std::optional<core::doc::CoreSheet> SheetStore::load(const core::Uuid& id) {
  auto json = store_->load(id.to_string());
  // A failed load and a load that yields nothing look the same to the caller.
  if (!json || !*json) return std::nullopt;
  auto sheet = service::sheet_from_json(**json);
  if (!sheet) return std::nullopt;
  return *sheet;
}

bool SheetStore::save(const core::doc::CoreSheet& sheet) {
  auto saved = store_->save(service::sheet_to_json(sheet), {});
  if (!saved) {
    qCWarning(lcStore) << "couldn't save a sheet:" << QString::fromStdString(saved.error().message);
    return false;
  }
  auto where = store_->folder(sheet.id.to_string());
  // The sheet itself is stored by now, so a failed preview is only logged and the result stays
  // true.
  if (where && *where && !writePreview(sheet, QString::fromStdString(**where)))
    qCWarning(lcStore) << "couldn't write a preview";
  return true;
}

void SheetStore::remove(const core::Uuid& id, bool toTrash) {
  auto where = store_->remove(id.to_string());
  if (!where || !*where) return;
  if (toTrash)
    trash_.moveToTrash(**where);
  else
    QDir(QString::fromStdString(**where)).removeRecursively();
}

std::optional<std::string> SheetStore::folder(const core::Uuid& id) {
  auto where = store_->folder(id.to_string());
  if (!where) return std::nullopt;
  return *where;
}

std::vector<SheetSummary> SheetStore::summaries() {
  std::vector<SheetSummary> out;
  auto listed = store_->list();
  if (!listed) return out;
  for (const auto& s : *listed) {
    // An entry whose id doesn't parse is left out, since the other methods address sheets by Uuid.
    auto id = core::Uuid::parse(s.id);
    if (id) out.push_back({*id, s.name, s.created, s.modified});
  }
  return out;
}

}  // namespace sheets

#include "app/sheetstore/SheetStore.h"

#include <dirent.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <QBuffer>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QImage>
#include <QLoggingCategory>
#include <QPointer>
#include <QTimeZone>

#include <cerrno>
#include <filesystem>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <variant>

#include "app/platform/CoordinatedFiles.h"
#include "app/platform/LinuxDesktop.h"
#include "app/sheetdrawing/SheetPreview.h"
#include "app/sheetdrawing/StrokeGeometry.h"
#include "app/sheets/SheetPictures.h"
#include "app/sheets/ZazezFolder.h"
#include "app/sheetstore/PreviewCache.h"
#include "app/sheetstore/SheetItems.h"
#include "app/sheetstore/SheetSaver.h"
#include "app/threads/Handoff.h"
#include "core/convert.h"
#include "core/doc/dates.h"
#include "core/doc/sheet_json_cache.h"
#include "core/json/writer.h"
#include "core/records/sheet.h"
#include "core/store/files.h"
#include "core/store/folder_names.h"
#include "service/sheet_files.h"
#include "service/zazez_store.h"

namespace sheets {
namespace {

namespace fs = std::filesystem;

Q_LOGGING_CATEGORY(lcStore, "vovadavare.store")

double seconds(Date d) { return static_cast<double>(d.time_since_epoch().count()); }

Date date(double seconds) { return Date(std::chrono::seconds(static_cast<int64_t>(std::floor(seconds)))); }

// The head of each sheet.json this process saved last, with the file's mark right after: while the
// file is just as the save left it, its head is known without reading a big file back.
struct SavedHead {
  core::store::FileMark mark;
  Uuid id;
  Date modified;
};
struct SavedHeads {
  std::mutex lock;
  std::map<std::string, SavedHead> byFile;
};
SavedHeads& savedHeads() {
  static auto* heads = new SavedHeads;
  return *heads;
}

std::string sheetFileIn(const std::string& folder) {
  return (fs::path(folder).lexically_normal() / "sheet.json").string();
}

void noteHead(const std::string& file, const std::optional<core::store::FileMark>& mark, const Uuid& id,
              std::optional<Date> modified) {
  auto& heads = savedHeads();
  std::lock_guard hold(heads.lock);
  if (mark && modified)
    heads.byFile.insert_or_assign(file, SavedHead{*mark, id, *modified});
  else
    heads.byFile.erase(file);
}

// Answers the mark noted. `mark` is the file's just after the save wrote it: one looked at now may
// be of another writer's file put in place since (another instance's save, after ours let go of
// the folder), which would then be taken for ours and never read.
std::optional<core::store::FileMark> noteSavedHead(const std::string& folder, const Uuid& id,
                                                   const std::string& modified,
                                                   const std::optional<core::store::FileMark>& mark) {
  std::string file = sheetFileIn(folder);
  auto when = core::doc::parse_date(modified);
  noteHead(file, mark, id, when ? std::optional(date(*when)) : std::nullopt);
  return when ? mark : std::nullopt;
}

// The head this process's last save of `file` wrote, while the file is just as that save left it.
std::optional<SavedHead> savedHeadOf(const std::string& file) {
  auto mark = core::store::file_mark(file);
  if (!mark) return std::nullopt;
  auto& heads = savedHeads();
  std::lock_guard hold(heads.lock);
  auto known = heads.byFile.find(fs::path(file).lexically_normal().string());
  if (known == heads.byFile.end() || !(known->second.mark == *mark)) return std::nullopt;
  return known->second;
}

// The sheet.md this process wrote last, with the file's mark right after: the reading after a save
// often comes to the text the save wrote, and writing it again would renew the file for nothing, to
// be sent to other devices once more.
struct WrittenMarkdown {
  std::mutex lock;
  std::string file;
  core::store::FileMark mark;
  std::string text;
};
WrittenMarkdown& writtenMarkdown() {
  static auto* written = new WrittenMarkdown;
  return *written;
}

// Seconds east of UTC here at `moment` (seconds since 1970).
int32_t offsetAt(double moment) {
  return QTimeZone::systemTimeZone().offsetFromUtc(
      QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(moment * 1000), Qt::UTC));
}

std::optional<fs::file_time_type> modifiedAt(const fs::path& p) {
  std::error_code ec;
  auto t = fs::last_write_time(p, ec);
  if (ec) return std::nullopt;
  return t;
}

std::shared_ptr<core::store::Platform> sharedFiles() {
  // The one CoordinatedFiles lives for the run; the store only borrows it.
  return std::shared_ptr<core::store::Platform>(std::shared_ptr<void>(),
                                                &platform::CoordinatedFiles::shared());
}

// The sheet a save wrote, as reading its record gives it, for its side files: the sheet handed in
// when the record is the one its text read as, so nothing is converted back. Things it has without
// a depth then have one in the record, but lie on top in the same order either way, which is all
// the preview and sheet.md take from depths. A card is read back through its text (see
// Sheet::fromRecord), which is left to do. Points at `given` or at `read`.
const Sheet* savedSheet(const Sheet& given, const service::ZazezStore::SavedRecord& saved,
                        std::optional<Sheet>& read) {
  if (saved.as_given && std::none_of(given.images.begin(), given.images.end(),
                                     [](const SheetImage& image) { return image.card.has_value(); }))
    return &given;
  auto fromRecord = Sheet::fromRecord(*saved.record);
  if (!fromRecord) return nullptr;
  read = std::move(*fromRecord);
  return &*read;
}

// preview.png in `folder`, when the renderer gives a picture.
void writePreview(const std::function<std::string(const Sheet&)>& renderer, const Sheet& sheet,
                  const std::string& folder) {
  if (!renderer) return;
  // The preview renderer of the drawing code plugs in here.
  std::string png = renderer(sheet);
  if (!png.empty()) platform::coordinatedWrite(png, (fs::path(folder) / "preview.png").string());
}

bool readableFolder(const std::string& path) {
  DIR* dir = ::opendir(path.c_str());
  if (!dir) return false;
  ::closedir(dir);
  return true;
}

}  // namespace

// A background save: what it was handed, then what the worker made of it.
struct SheetStore::Written {
  std::shared_ptr<const Sheet> sheet;
  bool drawPreview = false;
  std::function<void(bool)> done;
  bool wrote = false;
  std::string problem;
  int code = 0;
  std::shared_ptr<const core::doc::CoreSheet> lastWritten;
  bool merged = false;
  // The document's writes() as the sheet was taken, and whether it had been written since, so
  // that what it held, newer than the sheet, was saved instead.
  std::optional<uint64_t> takenAt;
  bool newer = false;
  std::optional<Sheet> read;  // the sheet as saved when it is not the one handed in
  std::optional<std::string> folder;
  std::string modified;                       // the record's
  std::optional<core::store::FileMark> mark;  // of sheet.json right after the write
  std::unique_ptr<Pictures::WritesSince> since;
};

struct SheetStore::Finished {
  std::mutex lock;
  std::vector<std::shared_ptr<Written>> saves;
};

struct SheetStore::OwnRenderer {
  SheetStore* store;
  std::string operator()(const Sheet& sheet) const { return store->drawnPreview(sheet); }
};

SheetStore::SheetStore(platform::Trash& trash, std::optional<std::string> home)
    : trash_(trash),
      home_(std::move(home)),
      previews_(std::make_unique<PreviewCache>()),
      finished_(std::make_unique<Finished>()),
      encoder_(std::make_unique<SheetEncoder>()),
      saver_(std::make_unique<SheetSaver>()) {
  previewRenderer = OwnRenderer{this};
}

SheetStore::SheetStore(std::string sheetsFolder, platform::Trash& trash)
    : SheetStore(trash, std::optional<std::string>(std::move(sheetsFolder))) {}

SheetStore::~SheetStore() {
  // What was handed to the worker is written; what it would end here is left.
  saver_.reset();
  // A drawing aside still running would outlive what it draws with as the program ends.
  if (drawingThread_.joinable()) drawingThread_.join();
}

SheetStore& SheetStore::shared() {
  static platform::QtTrash trash;
  static SheetStore store(trash);
  return store;
}

// preview.png: the sheet drawn on its paper, 360 points wide.
std::string SheetStore::drawnPreview(const Sheet& sheet) { return previews_->png(sheet, 360); }

std::string SheetStore::sheetsFolder() {
  if (home_) return *home_;
  if (auto* zazez = ZazezFolder::shared()) return zazez->subfolder("Sheets");
  return (fs::path(ZazezFolder::standardSupportFolder()) / "Zazez" / "Sheets").string();
}

service::ZazezStore& SheetStore::store() {
  std::string folder = sheetsFolder();
  if (made_ && made_->folder == folder) return *made_->store;
  auto store = std::make_unique<service::ZazezStore>(folder, sharedFiles());
  (void)store->set_utc_offset(offsetAt(QDateTime::currentSecsSinceEpoch()));
  std::vector<std::string> further;
  if (auto copies = core::store::copied_folder()) further.push_back(*copies);
  (void)store->set_folders(further);
  made_ = Made{folder, std::move(store)};
  return *made_->store;
}

std::optional<Sheet> SheetStore::decoded(const std::optional<std::string>& json) {
  if (!json) return std::nullopt;
  auto sheet = Sheet::fromJson(*json);
  if (!sheet) return std::nullopt;
  return std::move(*sheet);
}

std::optional<std::vector<SheetSummary>> SheetStore::summaries() {
  // Checked before the store is made: making it makes the folder.
  std::string folder = sheetsFolder();
  std::error_code ec;
  if (!readableFolder(folder) && (fs::symlink_status(folder, ec).type() != fs::file_type::not_found ||
                                  !readableFolder(fs::path(folder).parent_path().string())))
    return std::nullopt;
  std::vector<SheetSummary> out;
  auto listed = store().list();
  if (!listed) return std::nullopt;
  for (const auto& l : *listed) {
    auto id = Uuid::parse(l.id);
    if (!id) continue;
    out.push_back({*id, date(l.created), date(l.modified), previewPath(l), l.name});
  }
  return out;
}

std::string SheetStore::previewPath(const service::ListedSheet& listed) {
  fs::path folder(listed.folder);
  std::string path = (folder / "preview.png").string();
  if (auto known = previewsChecked_.find(listed.folder);
      known != previewsChecked_.end() && known->second == listed.changed)
    return path;
  // An owed picture is on its way from the sheet in hand, and so is one of a save under way;
  // reading the sheet back to draw it here would cost what leaving it owed saved.
  auto id = Uuid::parse(listed.id);
  if (id && (owedPreview_ == *id || savingId_ == *id))
    return modifiedAt(folder / "preview.png") ? path : std::string();
  auto preview = modifiedAt(folder / "preview.png");
  auto json = modifiedAt(folder / "sheet.json");
  // A big sheet is not read and drawn for its row: that would hold the listing, and the start,
  // for as long; its picture comes with its next save.
  std::error_code unknown;
  const auto bytes = fs::file_size(folder / "sheet.json", unknown);
  if ((!preview || (json && *preview < *json)) && !unknown && bytes < kBigSheetBytes)
    if (id)
      if (auto sheet = fromDisk(*id)) writeExtras(*sheet, true);
  previewsChecked_[listed.folder] = listed.changed;
  return modifiedAt(folder / "preview.png") ? path : std::string();
}

std::optional<Sheet> SheetStore::load(const Uuid& id) {
  auto loaded = store().load_sheet(id.to_string());
  if (!loaded || !*loaded) return std::nullopt;
  auto sheet = Sheet::fromJson((*loaded)->json);
  if (!sheet) return std::nullopt;
  // The points are then held once, by the live document and this sheet together.
  sheet->sharePoints((*loaded)->sheet);
  return std::move(*sheet);
}

vova::Result<std::optional<Sheet>, std::string> SheetStore::loadOrWhy(const Uuid& id) {
  auto loaded = store().load_sheet(id.to_string());
  if (!loaded) return vova::err(std::move(loaded.error().message));
  if (*loaded) {
    auto sheet = Sheet::fromJson((*loaded)->json);
    if (!sheet) return vova::err(std::move(sheet).error());
    sheet->sharePoints((*loaded)->sheet);
    return std::optional<Sheet>(std::move(*sheet));
  }
  // The store keeps a sheet it will not open to itself; its file says why.
  auto where = store().folder(id.to_string());
  if (!where || !*where) return std::optional<Sheet>();
  if (auto why = whyUnopened(**where)) return vova::err(std::move(*why));
  return std::optional<Sheet>();
}

vova::Result<std::optional<Sheet>, std::string> SheetStore::readPlain(const std::string& folder) {
  auto bytes = core::store::read_plain((fs::path(folder) / "sheet.json").string());
  if (!bytes) return vova::err(std::move(bytes).error());
  if (!*bytes) return std::optional<Sheet>();
  auto sheet = Sheet::fromJson(**bytes);
  if (!sheet) return vova::err(std::move(sheet).error());
  if (size_t things = sheet->strokes.size() + sheet->images.size(); things > core::store::kMostThings)
    return vova::err(std::string(kTooLarge) + ": it holds " + std::to_string(things) +
                     " things, more than the " + std::to_string(core::store::kMostThings) +
                     " a sheet may hold, and is left as it is");
  return std::optional<Sheet>(std::move(*sheet));
}

std::optional<std::string> SheetStore::whyUnopened(const std::string& folder) {
  auto read = readPlain(folder);
  if (!read) return std::move(read).error();
  return std::nullopt;
}

std::string SheetStore::unopenedText(const std::string& folder, std::string_view why) {
  if (why.starts_with(kTooLarge))
    return "The sheet in " + folder + " can't be opened: " + std::string(why) + ".";
  return "The sheet in " + folder + " can't be read: its sheet.json is damaged or cut short.";
}

std::string SheetStore::unopenedText(const std::optional<Uuid>& id, const std::string& folder) {
  if (id)
    if (auto why = loadOrWhy(*id); !why) return unopenedText(folder, why.error());
  return unopenedText(folder, "");
}

std::optional<SheetStore::ReadAhead> SheetStore::readAhead(const std::string& folder, const Uuid& id,
                                                           std::optional<std::string>* why) {
  // Taken before the reading: a file written meanwhile no longer has it.
  auto mark = core::store::file_mark(sheetFileIn(folder));
  // The long lines' boxes are measured while the document is built from the sheet: they need only
  // its points, which the document keeps as they were read.
  std::vector<StrokePoints> lines;
  struct Joined {
    std::thread thread;
    ~Joined() {
      if (thread.joinable()) thread.join();
    }
  } measuring;
  // A save reads the text it is handed whole the first time, most of it for a full sheet: read here,
  // on a copy of the sheet while its document is built, the save reads only what changed since.
  struct Priming {
    std::thread thread;
    std::shared_ptr<core::doc::SheetJsonCache> saved;
    std::shared_ptr<SheetEncoder> encoder;
    ~Priming() {
      if (thread.joinable()) thread.join();
    }
  } priming;
  const bool prime =
      mark && mark->size >= 0 && uint64_t(mark->size) <= core::store::SheetStore::kPrimedWriterBytes;
  auto read = core::store::SheetStore::read_ahead(folder, id, [&](const core::doc::CoreSheet& sheet) {
    if (prime) {
      try {
        auto copy = std::make_shared<const core::doc::CoreSheet>(sheet);
        priming.thread = std::thread([&saved = priming.saved, &kept = priming.encoder, copy] {
          try {
            auto shown = Sheet::fromCore(*copy);
            if (!shown) return;
            auto encoder = std::make_shared<SheetEncoder>();
            auto json = encoder->encode(*shown);
            if (!json) return;
            auto cache = std::make_shared<core::doc::SheetJsonCache>();
            if (!cache->read(*json)) return;
            saved = std::move(cache);
            kept = std::move(encoder);
          } catch (const std::bad_alloc&) {
            // The save reads it all, as it would anyway.
          }
        });
      } catch (const std::exception&) {
        // Without a copy or a thread the same.
      }
    }
    for (const core::doc::CoreNode& node : sheet.nodes)
      if (const core::doc::Stroke* body = node.stroke(); body &&
                                                         std::holds_alternative<core::doc::Ink>(body->kind) &&
                                                         body->points.size() > canvas::kLongLine)
        lines.push_back(StrokePoints::shared(body->points.bytes(), {node.x, node.y}));
    if (lines.empty()) return;
    try {
      measuring.thread = std::thread([&lines] {
        for (const StrokePoints& line : lines) canvas::measureLongLine(line);
      });
    } catch (const std::system_error&) {
      // Without a thread they are measured below, once the document is built.
    }
  });
  if (measuring.thread.joinable()) measuring.thread.join();
  if (!read) {
    if (why) *why = whyUnopened(folder);
    return std::nullopt;
  }
  auto document = std::make_shared<core::store::ReadAhead>(std::move(*read));
  auto sheet = Sheet::fromCore(document->read());
  if (!sheet) return std::nullopt;
  canvas::measureLongLines(*sheet);
  if (priming.thread.joinable()) priming.thread.join();
  return ReadAhead{std::move(document), std::move(*sheet), mark, std::move(priming.saved),
                   std::move(priming.encoder)};
}

std::optional<Sheet> SheetStore::takeRead(ReadAhead read) {
  const Uuid id = read.sheet.id;
  if (documents_.count(id)) return std::nullopt;
  auto taken = store().take_read(std::move(*read.document));
  read.document.reset();
  if (!taken || !*taken) return std::nullopt;
  auto doc = store().adopt(id.to_string(), std::nullopt);
  if (!doc || !*doc) return std::nullopt;
  documents_[id] = **doc;
  if (read.saved) (void)store().prime_saved(id.to_string(), std::move(*read.saved));
  // The worker's encoder is handed over between its saves: none runs or waits while it is idle, and
  // only this thread hands it more. A save still under way (of the sheet before) is not waited for:
  // this sheet's first save then writes its strokes' texts anew.
  if (read.encoder && !saver_->busy()) *encoder_ = std::move(*read.encoder);
  // The file is as the sheet taken was read from it while it keeps the mark it had before.
  if (auto where = store().folder(id.to_string()); where && *where) held(sheetFileIn(**where), read.mark);
  return std::move(read.sheet);
}

std::optional<Sheet> SheetStore::fromDisk(const Uuid& id) {
  auto json = store().read_sheet_file(id.to_string());
  if (!json) return std::nullopt;
  return decoded(*json);
}

std::string SheetStore::folder(const Sheet& sheet) {
  double created = seconds(sheet.created);
  if (auto path = store().folder_name(sheet.id.to_string(), created)) return *path;
  return (fs::path(sheetsFolder()) / core::store::folder_name(offsetAt(created), created)).string();
}

int SheetStore::unwritable(const Uuid& id) {
  fs::path at;
  if (auto where = store().folder(id.to_string()); where && *where)
    at = **where;
  else
    at = sheetsFolder();
  std::error_code unknown;
  while (!fs::is_directory(at, unknown)) {
    if (at.empty() || at == at.parent_path()) return 0;
    at = at.parent_path();
  }
  // The new sheet.json is written beside the old one, then put in its place.
  if (::access(at.c_str(), W_OK | X_OK) != 0 && (errno == EACCES || errno == EROFS || errno == EPERM))
    return errno == EROFS ? EROFS : EACCES;
  struct statvfs room {};
  if (::statvfs(at.c_str(), &room) != 0) return 0;
  const auto now = fs::file_size(at / "sheet.json", unknown);
  const uintmax_t need = (unknown ? 0 : now) + (uintmax_t(64) << 10);
  return uintmax_t(room.f_bavail) * room.f_frsize < need ? ENOSPC : 0;
}

void SheetStore::saveInBackground(std::shared_ptr<const Sheet> sheet, const std::set<Uuid>& keep,
                                  bool drawPreview, std::function<void(bool)> done) {
  std::vector<std::string> keeping;
  for (const auto& id : keep) keeping.push_back(id.to_string());
  auto written = std::make_shared<Written>();
  written->sheet = std::move(sheet);
  written->drawPreview = drawPreview;
  written->done = std::move(done);
  written->since = std::make_unique<Pictures::WritesSince>();
  if (auto known = documents_.find(written->sheet->id); known != documents_.end() && known->second)
    if (auto writes = known->second->writes()) written->takenAt = *writes;
  ++saving_;
  savingId_ = written->sheet->id;
  // The worker ends before this store goes (see the destructor), which drops what it posted here.
  saver_->post(
      [this, &store = store(), written, keeping, pictures = Pictures::keptSoFar()] {
        // The save prunes the folder's pictures: a picture still being written there is waited for.
        pictures();
        // Out of memory, the save fails as any other does, and is tried again; thrown on, it
        // would end the app with the sheet unsaved.
        try {
          writeOnWorker(store, *encoder_, *written, keeping);
        } catch (const std::bad_alloc&) {
          encoder_->forget();
          written->wrote = false;
          written->problem = "there wasn't memory enough to write it";
        }
        {
          std::lock_guard hold(finished_->lock);
          finished_->saves.push_back(written);
        }
        threads::post(this, [this] { endWritten(); });
      },
      [this] { --saving_; });
}

void SheetStore::writeOnWorker(service::ZazezStore& store, SheetEncoder& encoder, Written& written,
                               const std::vector<std::string>& keeping) {
  const Sheet& sheet = *written.sheet;
  auto json = encoder.encode(sheet);
  if (!json) {
    written.problem = json.error();
    return;
  }
  auto record = [&] {
    Pictures::PrunesHeld held;
    // A picture placed after the save was handed over may have its file there already.
    std::vector<core::Uuid> later = written.since ? written.since->ids() : std::vector<core::Uuid>();
    written.since.reset();
    if (later.empty()) return store.save_record(*json, keeping, written.takenAt);
    std::vector<std::string> more = keeping;
    for (const auto& id : later) more.push_back(id.to_string());
    return store.save_record(*json, more, written.takenAt);
  }();
  // A very big sheet's text is not kept between saves: the store keeps the same text for its next
  // reading, and the sheet would be held twice. Up to the size an opening primes, the next save
  // takes every unchanged stroke's text from here.
  if (json->size() > core::store::SheetStore::kPrimedWriterBytes) encoder.forget();
  if (!record) {
    written.problem = record.error().message;
    written.code = record.error().code;
    return;
  }
  const Sheet* saved = savedSheet(sheet, *record, written.read);
  if (!saved) {
    written.problem = "unreadable";
    return;
  }
  written.wrote = true;
  written.lastWritten = std::move(record->sheet);
  written.merged = record->merged;
  written.newer = record->newer;
  written.modified = record->record->modified;
  if (auto where = store.folder(sheet.id.to_string()); where && *where) {
    written.folder = **where;
    writeMarkdown(sheetMarkdown(*saved, *written.lastWritten, **where), **where);
    written.mark = noteSavedHead(**where, sheet.id, written.modified, record->mark);
  }
}

void SheetStore::settle() {
  if (!saving_) return;
  saver_->settle();
  endWritten();
}

void SheetStore::endWritten() {
  std::vector<std::shared_ptr<Written>> saves;
  {
    std::lock_guard hold(finished_->lock);
    saves.swap(finished_->saves);
  }
  for (auto& written : saves) ended(*written);
}

void SheetStore::ended(Written& written) {
  const bool last = --saving_ == 0;
  if (last) savingId_.reset();
  const Uuid& id = written.sheet->id;
  if (!written.wrote) {
    qCWarning(lcStore).noquote() << "Vovadavare: couldn't save sheet " +
                                        QString::fromStdString(id.to_string()) + ": " +
                                        QString::fromStdString(written.problem);
    saveProblem_ = written.problem;
    saveErrno_ = written.code;
    if (last) Q_EMIT savesEnded();
    if (written.done) written.done(false);
    return;
  }
  saveErrno_ = 0;
  saveProblem_.reset();
  lastWritten_ = written.lastWritten;
  mergedOutside_ = written.merged;
  savedNewer_ = written.newer;
  if (written.folder) held(sheetFileIn(*written.folder), written.mark);
  if (last) Q_EMIT savesEnded();
  QString name;
  if (written.folder) {
    if (written.drawPreview) {
      writePreviewSoon(written.read ? std::make_shared<const Sheet>(std::move(*written.read)) : written.sheet,
                       *written.folder);
      if (owedPreview_ == id) owedPreview_.reset();
    } else {
      owedPreview_ = id;
    }
    name = QString::fromStdString(fs::path(*written.folder).filename().string());
  }
  Q_EMIT sheetSaved(name);
  if (written.done) written.done(true);
}

void SheetStore::held(const std::string& file, const std::optional<core::store::FileMark>& mark) {
  if (mark)
    held_.insert_or_assign(file, *mark);
  else
    held_.erase(file);
}

std::optional<std::string> SheetStore::hastyFile(const Uuid& id) {
  settle();
  auto where = store().folder(id.to_string());
  if (!where || !*where) return std::nullopt;
  std::string file = sheetFileIn(**where);
  auto mark = core::store::file_mark(file);
  auto known = held_.find(file);
  if (!mark || known == held_.end() || !(known->second == *mark) ||
      mark->size <= static_cast<int64_t>(kHastySideFiles))
    return std::nullopt;
  return file;
}

bool SheetStore::saveStraight(const Sheet& head, std::span<const Stroke> strokes,
                              std::span<const SheetImage> images) {
  settle();
  saveErrno_ = 0;
  auto file = hastyFile(head.id);
  if (!file) {
    saveProblem_ = "its file changed since it was read";
    return false;
  }
  return writeStraight(*file, head, strokes, images);
}

bool SheetStore::failedSave(const Uuid& id, const std::string& why, int code) {
  qCWarning(lcStore).noquote() << "Vovadavare: couldn't save sheet " +
                                      QString::fromStdString(id.to_string()) + ": " +
                                      QString::fromStdString(why);
  saveProblem_ = why;
  saveErrno_ = code;
  return false;
}

bool SheetStore::writeStraight(const std::string& file, const Sheet& head, std::span<const Stroke> strokes,
                               std::span<const SheetImage> images) {
  saveErrno_ = 0;
  auto fail = [&](const std::string& why, int code = 0) { return failedSave(head.id, why, code); };
  // What is kept only to make the next save quicker goes first: a big sheet's texts held there
  // would leave too little room for the one written now.
  SheetEncoder::openSheet().forget();
  encoder_->forget();
  (void)store().drop_kept();
  // Its text is written as the store would write it, straight from the sheet: nothing is handed
  // to the live document or read back, which the next start, reading this file, does anyway.
  vova::Result<std::string, std::string> json = vova::err(std::string());
  try {
    json = head.jsonData(strokes, images);
  } catch (const std::bad_alloc&) {
    return fail("there wasn't memory enough to write it");
  }
  if (!json) return fail(json.error());
  // In the layout the file was read in, as the store's own saves keep it.
  if (auto layout = store().layout(head.id.to_string()); layout && *layout == core::json::Layout::Compact)
    core::json::make_compact(*json);
  errno = 0;
  if (!platform::CoordinatedFiles::shared().write(file, *json)) return fail(file, errno ? errno : EIO);
  auto mark = core::store::file_mark(file);
  // Another program's write just after ours is not taken for ours.
  if (mark && mark->size != static_cast<int64_t>(json->size())) mark.reset();
  noteHead(file, mark, head.id, head.modified);
  held(file, mark);
  lastWritten_.reset();
  saveProblem_.reset();
  owedPreview_ = head.id;
  Q_EMIT sheetSaved(QString::fromStdString(fs::path(file).parent_path().filename().string()));
  return true;
}

bool SheetStore::save(const Sheet& sheet, const std::set<Uuid>& keep, bool drawPreview, bool inHaste) {
  settle();
  saveErrno_ = 0;
  auto fail = [&](const std::string& why, int code = 0) { return failedSave(sheet.id, why, code); };
  if (auto file = inHaste ? hastyFile(sheet.id) : std::nullopt)
    return writeStraight(*file, sheet, sheet.strokes, sheet.images);
  auto json = SheetEncoder::openSheet().encode(sheet);
  if (!json) return fail(json.error());
  // The save prunes the folder's pictures: a picture still being written there is waited for.
  Pictures::keptSoFar()();
  std::vector<std::string> keeping;
  for (const auto& id : keep) keeping.push_back(id.to_string());
  // The record the file was written from stands in for its text: the saved sheet is neither
  // written as text again nor read back, here or for its sheet.md.
  lastWritten_.reset();
  auto record = [&] {
    Pictures::PrunesHeld held;
    return store().save_record(*json, keeping);
  }();
  if (!record) return fail(record.error().message, record.error().code);
  // A record that is the text handed in reads as the sheet that text was written from.
  std::optional<Sheet> read;
  const Sheet* saved = savedSheet(sheet, *record, read);
  if (!saved) return fail("unreadable");
  lastWritten_ = std::move(record->sheet);
  mergedOutside_ = record->merged;
  saveProblem_.reset();
  QString name;
  if (auto where = store().folder(sheet.id.to_string()); where && *where) {
    std::error_code unknown;
    const bool sideFiles =
        !inHaste || fs::file_size(fs::path(**where) / "sheet.json", unknown) <= kHastySideFiles || unknown;
    if (drawPreview && sideFiles) {
      writePreviewNow(*saved, **where);
      if (owedPreview_ == sheet.id) owedPreview_.reset();
    } else {
      owedPreview_ = sheet.id;
    }
    if (sideFiles) writeMarkdown(sheetMarkdown(*saved, *lastWritten_, **where), **where);
    name = QString::fromStdString(fs::path(**where).filename().string());
    held(sheetFileIn(**where), noteSavedHead(**where, sheet.id, record->record->modified, record->mark));
  }
  Q_EMIT sheetSaved(name);
  return true;
}

std::shared_ptr<const core::doc::CoreSheet> SheetStore::lastWritten(const Uuid& id) const {
  return lastWritten_ && lastWritten_->id == id ? lastWritten_ : nullptr;
}

void SheetStore::writeOwedPreview(const Sheet& sheet) {
  if (owedPreview_ != sheet.id) return;
  owedPreview_.reset();
  if (auto where = store().folder(sheet.id.to_string()); where && *where)
    writePreviewSoon(std::make_shared<const Sheet>(sheet), **where);
}

void SheetStore::writePreviewNow(const Sheet& sheet, const std::string& folder) {
  // A picture still being drawn aside is of an older save: it is not written over this one.
  ++previewsAsked_;
  previewWaiting_.reset();
  writePreview(previewRenderer, sheet, folder);
}

void SheetStore::writePreviewSoon(std::shared_ptr<const Sheet> sheet, const std::string& folder) {
  // One drawing aside at a time: the newest asked for meanwhile waits for it, and then most often
  // only has what was added drawn over its picture.
  if (drawingAside_) {
    previewWaiting_ = std::pair(std::move(sheet), folder);
    return;
  }
  auto aside = previewRenderer.target<OwnRenderer>() ? previews_->aside(*sheet, 360, heavyInk) : std::nullopt;
  if (!aside) return writePreviewNow(*sheet, folder);
  drawingAside_ = true;
  const uint64_t asked = ++previewsAsked_;
  auto drawing = std::make_shared<PreviewCache::Aside>(std::move(*aside));
  auto start = [self = QPointer<SheetStore>(this), drawing, folder, asked] {
    auto below = std::make_shared<std::optional<QImage>>(PreviewCache::drawBelow(*drawing));
    if (QCoreApplication* app = QCoreApplication::instance())
      threads::post(app, [self, drawing, below, folder, asked] {
        if (self) self->previewDrawn(std::move(*drawing), std::move(*below), folder, asked);
      });
  };
  // On a thread of its own, not the pool, whose end the application's waits for; the last one has
  // handed its picture over, so it has ended or is ending.
  if (drawingThread_.joinable()) drawingThread_.join();
  try {
    drawingThread_ = std::thread(std::move(start));
  } catch (const std::system_error&) {
    // Without a thread it is drawn here.
    drawingAside_ = false;
    writePreviewNow(*sheet, folder);
  }
}

void SheetStore::previewDrawn(PreviewCache::Aside drawn, std::optional<QImage> below,
                              const std::string& folder, uint64_t asked) {
  drawingAside_ = false;
  // Written over since, or its sheet gone: the picture is let go.
  if (asked == previewsAsked_ && fs::is_directory(folder)) {
    const std::string png = previews_->finishAside(std::move(drawn), std::move(below));
    if (!png.empty()) platform::coordinatedWrite(png, (fs::path(folder) / "preview.png").string());
  }
  if (auto waiting = std::exchange(previewWaiting_, std::nullopt))
    writePreviewSoon(std::move(waiting->first), waiting->second);
}

void SheetStore::writeExtras(const Sheet& sheet, bool renderPreview) {
  auto where = store().folder(sheet.id.to_string());
  if (!where || !*where) return;
  fs::path folder(**where);
  if (renderPreview) {
    writePreviewNow(sheet, folder.string());
    if (owedPreview_ == sheet.id) owedPreview_.reset();
  }
  writeMarkdown(sheetMarkdown(sheet, folder.string()), folder.string());
}

std::shared_ptr<service::SheetDocument> SheetStore::document(const Sheet& sheet) {
  if (auto known = documents_.find(sheet.id); known != documents_.end()) return known->second;
  auto json = sheet.jsonData();
  if (!json) return nullptr;
  auto doc = store().adopt(sheet.id.to_string(), std::string_view(*json));
  if (!doc || !*doc) return nullptr;
  documents_[sheet.id] = **doc;
  return **doc;
}

bool SheetStore::deleteSheet(const Uuid& id, bool toBin) {
  settle();
  documents_.erase(id);
  if (lastWritten_ && lastWritten_->id == id) lastWritten_.reset();
  if (owedPreview_ == id) owedPreview_.reset();
  ++previewsAsked_;
  previewWaiting_.reset();
  previews_->forget(id);
  auto where = store().remove(id.to_string());
  if (!where || !*where) return true;
  held_.erase(sheetFileIn(**where));
  if (toBin) return trash_.moveToTrash(**where);
  QDir(QString::fromStdString(**where)).removeRecursively();
  return true;
}

void SheetStore::rename(const Uuid& id, const std::optional<std::string>& name) {
  std::optional<std::string_view> given;
  if (name) given = *name;
  auto json = store().rename(id.to_string(), given);
  if (!json) return;
  if (auto sheet = decoded(*json)) writeExtras(*sheet, false);
}

std::optional<Uuid> SheetStore::duplicate(const Uuid& id) {
  auto json = store().duplicate(id.to_string(), QDateTime::currentMSecsSinceEpoch() / 1000.0);
  if (!json) return std::nullopt;
  auto sheet = decoded(*json);
  if (!sheet) return std::nullopt;
  writeExtras(*sheet, false);
  return sheet->id;
}

void SheetStore::forget() {
  settle();
  if (made_) (void)made_->store->forget_cache();
  documents_.clear();
  previewsChecked_.clear();
  lastWritten_.reset();
  owedPreview_.reset();
  ++previewsAsked_;
  previewWaiting_.reset();
  previews_->forget();
  held_.clear();
}

void SheetStore::syncArrived(const std::vector<std::string>& paths) {
  std::set<std::string> names;
  for (const auto& path : paths) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (size_t i = 0; i <= path.size(); ++i)
      if (i == path.size() || path[i] == '/') {
        parts.push_back(path.substr(start, i - start));
        start = i + 1;
      }
    if (parts.size() >= 3 && parts[0] == "Sheets" && core::store::safe_name(parts[1])) names.insert(parts[1]);
  }
  std::string base = sheetsFolder();
  for (const auto& name : names) {
    // The names come from another device: they must stay inside Sheets/.
    auto folder = core::store::confined(base, name);
    if (!folder) continue;
    auto head = identify(*folder);
    if (!head) continue;
    if (auto sheet = fromDisk(head->first)) writeExtras(*sheet, true);
    previewsChecked_.erase(*folder);
  }
}

bool SheetStore::asLastSaved(const std::string& file) { return savedHeadOf(file).has_value(); }

void SheetStore::writeMarkdown(std::string_view markdown, const std::string& folder) {
  if (markdown.empty()) return;
  const std::string file = (fs::path(folder) / "sheet.md").lexically_normal().string();
  auto& last = writtenMarkdown();
  std::lock_guard hold(last.lock);
  const auto before = core::store::file_mark(file);
  if (before && last.file == file && last.mark == *before && last.text == markdown) return;
  last.file.clear();
  platform::coordinatedWrite(markdown, file);
  // A written file is a new one put in place; the same mark as before means nothing was written.
  const auto after = core::store::file_mark(file);
  if (!after || (before && *after == *before)) return;
  last.file = file;
  last.mark = *after;
  last.text.assign(markdown);
}

std::optional<std::pair<Uuid, Date>> SheetStore::identify(const std::string& folder) {
  if (auto head = savedHeadOf(sheetFileIn(folder))) return std::pair{head->id, head->modified};
  auto info = service::read_sheet_via(folder, platform::CoordinatedFiles::shared());
  if (!info) return std::nullopt;
  auto id = Uuid::parse(info->id);
  if (!id) return std::nullopt;
  return std::pair{*id, date(info->modified)};
}

bool otherFilesChanged(const std::vector<std::string>& paths, const std::string& folder) {
  std::string prefix = "Sheets/" + fs::path(folder).filename().string() + "/";
  for (const auto& p : paths)
    if (p.starts_with(prefix) && !p.ends_with("/sheet.json")) return true;
  return false;
}

std::optional<std::string> unwritableBecause(int code) {
  switch (code) {
    case EROFS:
    case EACCES:
    case EPERM:
      return "its folder is read-only";
    case ENOSPC:
      return "the disk is full";
    case EDQUOT:
      return "its disk quota is used up";
    default:
      return std::nullopt;
  }
}

}  // namespace sheets

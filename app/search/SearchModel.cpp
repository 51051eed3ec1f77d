#include "app/search/SearchModel.h"

#include <sys/stat.h>
#include <QClipboard>
#include <QGuiApplication>
#include <QPointer>
#include <QtDebug>
#include <filesystem>
#include <set>

#include "app/platform/Desktop.h"
#include "app/search/SearchRow.h"
#include "app/sheets/ZazezFolder.h"
#include "app/sounds/Sounds.h"
#include "core/store/files.h"

namespace search {
namespace {

namespace fs = std::filesystem;

// A thumbnail is a small picture; a larger file is not read for one.
constexpr size_t kMostThumbnailBytes = size_t(32) << 20;

int gSheetReads = 0;

// One stat per sheet folder: a reload asks this of every folder.
std::optional<int64_t> modified(const fs::path& file) {
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

bool onSheet(const Batch& batch, const std::optional<core::Uuid>& sheet) {
  if (!sheet || batch.entries.empty()) return false;
  auto* place = std::get_if<SheetPlace>(&batch.entries.front().place);
  return place && place->sheet == *sheet;
}

}  // namespace

struct SearchModel::Load {
  int generation = 0;
  std::vector<Source> steps;
  size_t at = 0;                     // the step under way
  std::vector<std::string> folders;  // its sheet folders, once listed
  std::optional<size_t> folder;      // the next of them; none until listed
};

SearchModel::SearchModel(platform::Clock& clock, QObject* parent) : QObject(parent), clock_(clock) {}

SearchModel::~SearchModel() = default;

std::map<std::string, SearchModel::Cached>& SearchModel::sheetCache() {
  static std::map<std::string, Cached> cache;
  return cache;
}

int SearchModel::sheetReads() { return gSheetReads; }

void SearchModel::setTyped(const std::string& text) {
  typed_ = text;
  search();
}

void SearchModel::setScope(const Scope& scope) {
  if (scope_ == scope) return;
  scope_ = scope;
  load();
}

void SearchModel::setHighlighted(int row) {
  if (row == highlighted_ || row < 0 || row >= int(results_.size())) return;
  highlighted_ = row;
  Q_EMIT changed();
}

void SearchModel::open() {
  ++generation_;
  setTyped("");
  highlighted_ = 0;
  copied_.reset();
  if (scope_ == Scope::here())
    load();
  else
    setScope(Scope::here());
  ++opened_;
  Q_EMIT changed();
}

void SearchModel::close() {
  ++generation_;
  loading_ = false;
  retired_ = Index();
  thumbnails_.clear();
  Q_EMIT changed();
}

void SearchModel::search() {
  auto found = index_.search(Query::of(typed_), kLimit);
  auto was = highlightedEntry();
  std::string id = was ? was->id() : std::string();
  results_ = std::move(found);
  highlighted_ = 0;
  if (was)
    for (size_t i = 0; i < results_.size(); ++i)
      if (results_[i].id() == id) {
        highlighted_ = int(i);
        break;
      }
  Q_EMIT changed();
}

void SearchModel::move(int step) {
  int count = int(results_.size());
  if (count == 0) return;
  int next = ((highlighted_ + step) % count + count) % count;
  if (next == highlighted_) return;
  highlighted_ = next;
  Q_EMIT changed();
}

std::optional<Entry> SearchModel::highlightedEntry() const {
  if (highlighted_ < 0 || highlighted_ >= int(results_.size())) return std::nullopt;
  return results_[size_t(highlighted_)];
}

bool SearchModel::copy(const Entry& entry) {
  std::string text = entry.copy ? *entry.copy : entry.title.value_or("");
  if (text.empty()) return false;
  if (toClipboard)
    toClipboard(text);
  else if (auto* clipboard = QGuiApplication::clipboard())
    clipboard->setText(QString::fromStdString(text));
  shell::Sounds::play("tick", 0, 0.5);
  std::string id = entry.id();
  copied_ = id;
  Q_EMIT changed();
  QPointer<SearchModel> self(this);
  clock_.after(kCopiedFor, [self, id] {
    if (!self || self->copied_ != id) return;
    self->copied_.reset();
    Q_EMIT self->changed();
  });
  return true;
}

std::optional<QImage> SearchModel::thumbnail(const std::string& path) {
  if (auto it = thumbnails_.find(path); it != thumbnails_.end()) return it->second;
  // A picture in a sheet's or the archive's folder: a pipe or a link there reads as none.
  auto bytes = core::store::read_plain(path, kMostThumbnailBytes);
  if (!bytes || !*bytes) return std::nullopt;
  QImage image = QImage::fromData(QByteArray::fromStdString(**bytes));
  if (image.isNull()) return std::nullopt;
  // Cut to what a badge shows once, as it is read: rows are drawn again and again.
  image = badgePicture(image);
  thumbnails_.emplace(path, image);
  return image;
}

std::vector<Source> SearchModel::sources() const {
  auto* folder = sheets::ZazezFolder::shared();
  std::optional<sheets::Workspace> current;
  std::vector<sheets::Workspace> list;
  if (folder) {
    current = folder->current();
    list = folder->list();
  }
  std::vector<sheets::Workspace> others;
  bool readsHere = true;
  switch (scope_.kind) {
    case Scope::Kind::here:
      break;
    case Scope::Kind::all:
      for (const auto& w : list)
        if (!current || w.id != current->id) others.push_back(w);
      break;
    case Scope::Kind::workspace:
      readsHere = current && current->id == scope_.workspace;
      if (!readsHere)
        for (const auto& w : list)
          if (w.id == scope_.workspace) others.push_back(w);
      break;
  }
  std::vector<Source> steps;
  if (readsHere && host.canvasSheet) {
    steps.push_back({Source::Kind::live, current, {}, {}});
    std::optional<core::Uuid> open;
    if (host.canvasSheet) open = host.canvasSheet().id;
    steps.push_back(
        {Source::Kind::sheets, current, host.sheetsFolder ? host.sheetsFolder() : std::string(), open});
  }
  steps.push_back({Source::Kind::archive, std::nullopt, {}, {}});
  for (const auto& w : others) {
    auto at = folder->workspaces().url(w);
    if (!at) continue;
    steps.push_back({Source::Kind::sheets, w, *at + "/Sheets", std::nullopt});
  }
  return steps;
}

void SearchModel::load() {
  int generation = ++generation_;
  // Freeing a large index takes a while; it waits until this load has finished.
  retired_ = std::move(index_);
  index_ = Index();
  search();
  loading_ = true;
  auto run = std::make_shared<Load>();
  run->generation = generation;
  run->steps = sources();
  Q_EMIT changed();
  QPointer<SearchModel> self(this);
  clock_.after(0, [self, run] {
    if (self) self->step(run);
  });
}

void SearchModel::step(std::shared_ptr<Load> run) {
  if (run->generation != generation_) return;
  QPointer<SearchModel> self(this);
  auto next = [self, run] {
    self->clock_.after(0, [self, run] {
      if (self) self->step(run);
    });
  };
  if (run->at >= run->steps.size()) {
    retired_ = Index();
    loading_ = false;
    Q_EMIT changed();
    return;
  }
  const Source& source = run->steps[run->at];
  std::string workspaceName = source.workspace ? source.workspace->name : std::string();
  std::optional<core::Uuid> workspaceId;
  if (source.workspace) workspaceId = source.workspace->id;
  switch (source.kind) {
    case Source::Kind::live: {
      std::optional<std::string> stored = host.openSheetFolder ? host.openSheetFolder() : std::nullopt;
      index_.add(entriesOfSheet(host.canvasSheet(), std::nullopt, workspaceId, workspaceName, stored));
      break;
    }
    case Source::Kind::archive: {
      std::string folder = host.archiveFolder ? host.archiveFolder() : std::string();
      if (folder.empty())
        if (auto* shared = sheets::ZazezFolder::shared()) folder = shared->sharedSubfolder("Archive");
      if (!folder.empty()) index_.add(entriesOfArchive(folder));
      break;
    }
    case Source::Kind::sheets: {
      if (!run->folder) {
        std::error_code ec;
        fs::directory_iterator it(source.folder, ec);
        for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
          std::string name = it->path().filename().string();
          if (!name.empty() && name[0] != '.') run->folders.push_back(it->path().string());
        }
        run->folder = 0;
      }
      while (*run->folder < run->folders.size()) {
        size_t i = (*run->folder)++;
        index_.add(sheetBatch(run->folders[i], source.workspace, source.skipping));
        // Every eighth folder the results fill in and typing gets its turn.
        if (i % 8 == 7) {
          search();
          next();
          return;
        }
      }
      break;
    }
  }
  ++run->at;
  run->folders.clear();
  run->folder.reset();
  search();
  next();
}

std::vector<Entry> SearchModel::sheetEntries(const std::string& folder,
                                             const std::optional<sheets::Workspace>& workspace,
                                             const std::optional<core::Uuid>& skipping) {
  auto batch = sheetBatch(folder, workspace, skipping);
  return batch ? batch->entries : std::vector<Entry>{};
}

std::shared_ptr<const Batch> SearchModel::sheetBatch(const std::string& folder,
                                                     const std::optional<sheets::Workspace>& workspace,
                                                     const std::optional<core::Uuid>& skipping) {
  fs::path file = fs::path(folder) / "sheet.json";
  auto changed = modified(file);
  if (!changed) return nullptr;
  auto& cache = sheetCache();
  std::string key = file.string();
  if (auto it = cache.find(key); it != cache.end() && it->second.changed == *changed) {
    if (onSheet(*it->second.batch, skipping)) return nullptr;
    return it->second.batch;
  }
  auto json = core::store::read_below(folder, "sheet.json");
  if (!json || !*json) {
    qWarning("search: couldn't read %s", key.c_str());
    return nullptr;
  }
  ++gSheetReads;
  auto sheet = sheets::Sheet::fromJson(**json);
  if (!sheet) {
    qWarning("search: %s isn't a sheet: %s", key.c_str(), sheet.error().c_str());
    return nullptr;
  }
  std::optional<core::Uuid> workspaceId;
  if (workspace) workspaceId = workspace->id;
  auto batch =
      Batch::of(entriesOfSheet(*sheet, folder, workspaceId, workspace ? workspace->name : std::string()));
  cache[key] = Cached{*changed, batch};
  if (skipping && sheet->id == *skipping) return nullptr;
  return batch;
}

}  // namespace search

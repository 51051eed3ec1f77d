/*
 * Keeps the workspace list, the current workspace and the root path in step with workspaces_, and
 * merges folder contents when the root or the first workspace changes. The fields here are copies:
 * refresh takes list_ and current_ from workspaces_, while setRoot and setFlags set the rest. An
 * edit to workspaces_ is therefore followed by refresh. What depends on the old state, such as the
 * old root or the shared folders, is read before that edit, since sharedBase looks at the front of
 * list_.
 */
#include "app/sheets/ZazezFolder.h"

#include <QDir>
#include <QStandardPaths>
#include <filesystem>

#include "app/platform/CoordinatedFiles.h"
#include "app/sheets/AgentsGuide.h"
#include "app/sheets/CloudFolders.h"
#include "app/sheets/FolderMerge.h"

namespace sheets {
namespace {

namespace fs = std::filesystem;

// Empty until install runs. Installing another folder destroys the one before, so a pointer taken
// from shared() must not be kept across that.
std::unique_ptr<ZazezFolder>& installed() {
  static std::unique_ptr<ZazezFolder> folder;
  return folder;
}

std::string join(const std::string& folder, const std::string& name) {
  return (fs::path(folder) / name).string();
}

// The path comes back even when the folder could not be made, so a result here does not prove that
// it exists.
std::string made(const std::string& path) {
  std::error_code ec;
  fs::create_directories(path, ec);
  return path;
}

bool path_exists(const std::string& path) {
  std::error_code ec;
  return fs::exists(path, ec);
}

}  // namespace

ZazezFolder::ZazezFolder(shell::Defaults& defaults, std::string support, platform::Trash& trash)
    : workspaces_(defaults, platform::CoordinatedFiles::shared()),
      trash_(trash),
      support_(std::move(support)) {
  // Set before restore, so that a restore that fails leaves root_ on the default folder rather
  // than empty.
  root_ = defaultFolder();
  restore();
}

ZazezFolder::~ZazezFolder() = default;

ZazezFolder* ZazezFolder::shared() { return installed().get(); }
void ZazezFolder::install(std::unique_ptr<ZazezFolder> folder) { installed() = std::move(folder); }

std::string ZazezFolder::standardSupportFolder() {
  return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation))
      .filePath("Vovadavare")
      .toStdString();
}

std::string ZazezFolder::defaultFolder() const { return join(support_, "Zazez"); }

void ZazezFolder::refresh() {
  bool differs = false;
  if (list_ != workspaces_.all()) {
    list_ = workspaces_.all();
    differs = true;
  }
  // Stays empty when the stored id names no workspace in the list, which then clears current_.
  std::optional<Workspace> now;
  if (workspaces_.currentID)
    for (const auto& w : list_)
      if (w.id == *workspaces_.currentID) now = w;
  if (now != current_) {
    current_ = now;
    differs = true;
  }
  if (differs) Q_EMIT changed();
}

void ZazezFolder::setRoot(const std::string& root) {
  if (root == root_) return;
  root_ = root;
  Q_EMIT changed();
}

// Both flags are set before the one signal, so a listener never sees just one of them changed.
void ZazezFolder::setFlags(bool chosen, bool missing) {
  if (chosen == isChosen_ && missing == isMissing_) return;
  isChosen_ = chosen;
  isMissing_ = missing;
  Q_EMIT changed();
}

bool ZazezFolder::restore() {
  refresh();
  if (!workspaces_.currentID) return false;
  std::optional<Workspace> record;
  for (const auto& w : workspaces_.all())
    if (w.id == *workspaces_.currentID) record = w;
  if (!record) return false;
  auto url = workspaces_.url(*record);
  if (!url) {
    // The record is there but its folder can't be reached: only the missing flag goes up, and
    // root_ keeps its value.
    setFlags(isChosen_, true);
    return false;
  }
  workspaces_.adoptFolderFile(record->id, *url);
  refresh();
  setRoot(*url);
  setFlags(true, false);
  writeAgentsGuide(*url);
  return true;
}

void ZazezFolder::choose(const std::string& folder) {
  // Standardized paths are compared, so another spelling of the present root does not merge a
  // folder into itself.
  if (standardized(folder) == standardized(root_)) return;
  // These three are read first because refresh, setRoot and setFlags below overwrite what they
  // come from.
  std::string oldRoot = root_;
  bool chosenBefore = isChosen_;
  bool wasFirst = currentIsFirst();
  if (current_) {
    workspaces_.relink(current_->id, folder);
  } else if (auto record = workspaces_.add(folder, std::nullopt)) {
    workspaces_.currentID = record->id;
    workspaces_.saveCurrent();
  }
  refresh();
  setRoot(folder);
  setFlags(true, false);
  for (std::string name : {"Sheets", "Stickers", "Archive"}) {
    // Stickers and Archive belong to the first workspace's folder, so they come along only when
    // the current one was first. Sheets comes along in each case.
    if (name != "Sheets" && !wasFirst) continue;
    std::string target = made(join(folder, name));
    mergeFolders(join(oldRoot, name), target, !chosenBefore, name == "Sheets", trash_);
  }
  writeAgentsGuide(folder);
}

// Nothing is changed until the record and its folder are both found, so a false result leaves the
// open workspace as it was.
bool ZazezFolder::switchTo(const core::Uuid& id) {
  std::optional<Workspace> record;
  for (const auto& w : workspaces_.all())
    if (w.id == id) record = w;
  if (!record) return false;
  auto url = workspaces_.url(*record);
  if (!url) return false;
  workspaces_.currentID = id;
  workspaces_.saveCurrent();
  workspaces_.adoptFolderFile(id, *url);
  setRoot(*url);
  setFlags(true, false);
  refresh();
  writeAgentsGuide(*url);
  // Runs last, when root, flags and current workspace are all the new ones.
  if (onSwitched) onSwitched();
  return true;
}

std::optional<Workspace> ZazezFolder::addWorkspace(const std::string& folder,
                                                   const std::optional<std::string>& name) {
  // Found while list_ still lacks the new folder. Were the list empty, the new folder would be
  // first after refresh, and so be the shared base itself.
  std::string stickers = sharedSubfolder("Stickers");
  std::string archive = sharedSubfolder("Archive");
  auto record = workspaces_.add(folder, name);
  if (!record) return std::nullopt;
  for (const auto& [local, target] :
       {std::pair{join(folder, "Stickers"), stickers}, {join(folder, "Archive"), archive}})
    if (standardized(local) != standardized(target) && path_exists(local))
      mergeFolders(local, target, false, false, trash_);
  refresh();
  return record;
}

void ZazezFolder::rename(const core::Uuid& id, const std::string& name) {
  workspaces_.rename(id, name);
  refresh();
  // The hook gets the record as refreshed, with its new name; an id not in the list calls nothing.
  for (const auto& w : list_)
    if (w.id == id && onRenamed) onRenamed(w);
}

std::string ZazezFolder::shownPath() const {
  if (!isChosen_) return "Not chosen yet";
  if (auto cloud = cloudFolderName(root_)) return *cloud;
  std::string home = QDir::homePath().toStdString();
  if (root_ == home) return "~";
  // The slash keeps a sibling out: with home /home/u, /home/u/a is shown as ~/a, but /home/u2
  // stays whole.
  if (root_.starts_with(home + "/")) return std::string("~").append(root_, home.size());
  return root_;
}

std::string ZazezFolder::subfolder(const std::string& name) const { return made(join(root_, name)); }

std::string ZazezFolder::sharedSubfolder(const std::string& name) { return made(join(sharedBase(), name)); }

// The first workspace's folder, or root_ when the list is empty, the current workspace is first,
// or the first one's folder can't be reached.
std::string ZazezFolder::sharedBase() {
  if (list_.empty()) return root_;
  if (current_ && list_.front().id == current_->id) return root_;
  return workspaces_.url(list_.front()).value_or(root_);
}

bool ZazezFolder::currentIsFirst() const {
  std::optional<Workspace> first;
  if (!list_.empty()) first = list_.front();
  // With no list and no current workspace both are empty and count as equal, so the very first
  // choose also brings Stickers and Archive.
  if (first == current_) return true;
  return first && current_ && first->id == current_->id;
}

std::string ZazezFolder::scratch() const { return made(join(support_, "Scratch")); }

void ZazezFolder::remove(const core::Uuid& id) {
  if (current_ && current_->id == id) return;
  // Resolved before the removal, after which sharedBase would already answer with the new first
  // workspace.
  std::string oldStickers = sharedSubfolder("Stickers");
  bool wasFirst = !list_.empty() && list_.front().id == id;
  workspaces_.remove(id);
  refresh();
  if (!wasFirst) return;
  std::string newStickers = sharedSubfolder("Stickers");
  if (standardized(oldStickers) != standardized(newStickers))
    mergeFolders(oldStickers, newStickers, false, false, trash_);
}

// An id that is unknown, or whose folder can't be reached, comes back unchanged. Otherwise refresh
// follows the adoption, so list_ agrees with the id returned.
core::Uuid ZazezFolder::folderID(const core::Uuid& id) {
  std::optional<Workspace> record;
  for (const auto& w : list_)
    if (w.id == id) record = w;
  if (!record) return id;
  auto url = workspaces_.url(*record);
  if (!url) return id;
  core::Uuid kept = workspaces_.adoptFolderFile(id, *url);
  refresh();
  return kept;
}

}  // namespace sheets

/*
 * Keeps the workspace records in memory and writes them to the defaults as one JSON text, with the
 * current id and each workspace's settings under keys of their own. Methods that change a record
 * save the whole list again. The public methods look records up by id through find, and url turns
 * a record into a folder by way of the opened cache or its bookmark. Adding and relinking both end
 * in adoptFolderFile, which may change a record's id, so settings, cache and current id have to
 * move with it.
 */
#include "app/sheets/WorkspaceList.h"

#include <QByteArray>
#include <QString>
#include <algorithm>
#include <filesystem>

#include "app/platform/Bookmarks.h"
#include "app/storedsettings/Defaults.h"
#include "core/json/reader.h"
#include "core/json/writer.h"
#include "service/sheet_files.h"

namespace sheets {
namespace {

namespace fs = std::filesystem;
using core::json::Value;

constexpr std::string_view kList = "workspaces";
constexpr std::string_view kCurrent = "currentWorkspace";

}  // namespace

std::optional<std::vector<Workspace>> readRecords(const std::string& data) {
  auto value = core::json::parse(data);
  if (!value || !value->is_array()) return std::nullopt;
  std::vector<Workspace> out;
  for (const Value& v : value->items()) {
    auto id = v.get("id").as_string();
    auto name = v.get("name").as_string();
    auto mark = v.get("bookmark").as_string();
    // One bad record rejects the whole list. 36 characters is the length of a UUID written with
    // hyphens.
    if (!id || !name || !mark || id->size() != 36) return std::nullopt;
    auto uuid = core::Uuid::parse(*id);
    if (!uuid) return std::nullopt;
    // Without the abort option, Qt would skip invalid characters and yield a damaged bookmark
    // instead of an error.
    auto bytes =
        QByteArray::fromBase64Encoding(QByteArray(mark->data(), static_cast<qsizetype>(mark->size())),
                                       QByteArray::AbortOnBase64DecodingErrors);
    if (!bytes) return std::nullopt;
    out.push_back({*uuid, std::string(*name), bytes.decoded.toStdString()});
  }
  return out;
}

std::string recordsText(const std::vector<Workspace>& records) {
  core::json::Writer w(core::json::Layout::Compact, core::json::KeyOrder::Declared);
  w.begin_array();
  for (const auto& record : records) {
    w.begin_object();
    w.key("id");
    w.string(record.id.to_string());
    w.key("name");
    w.string(record.name);
    w.key("bookmark");
    // Bookmark bytes need not be valid text, so they can't go into a JSON string as they are.
    QByteArray b64 = QByteArray::fromStdString(record.bookmark).toBase64();
    w.string(std::string_view(b64.constData(), static_cast<size_t>(b64.size())));
    w.end_object();
  }
  w.end_array();
  return w.text();
}

namespace {

// The error_code overload reports failure instead of throwing; a path that can't be examined
// counts as missing.
bool exists(const std::string& path) {
  std::error_code ec;
  return fs::exists(path, ec);
}

// Tab needs its own test because Unicode classes it as a control character, not a space separator.
// A no-break space is trimmed too.
bool isSpace(QChar c) { return c == u'\t' || c.category() == QChar::Separator_Space; }

}  // namespace

std::string trimSpaces(const std::string& name) {
  QString s = QString::fromStdString(name);
  qsizetype a = 0, b = s.size();
  while (a < b && isSpace(s[a])) ++a;
  while (b > a && isSpace(s[b - 1])) --b;
  return s.mid(a, b - a).toStdString();
}

// "/a/b/../c/" becomes "/a/c", while "/" stays whole. The work is on the text alone, so symbolic
// links are not resolved.
std::string standardized(const std::string& folder) {
  std::string s = fs::absolute(folder).lexically_normal().string();
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s;
}

std::string WorkspaceList::settingsKey(const core::Uuid& id) { return "workspace:" + id.to_string(); }

WorkspaceList::WorkspaceList(shell::Defaults& defaults, core::store::Platform& files)
    : defaults_(defaults), files_(files) {
  if (auto data = defaults_.bytes(kList))
    if (auto list = readRecords(*data)) all_ = std::move(*list);
  if (auto text = defaults_.text(kCurrent))
    if (auto id = core::Uuid::parse(*text)) currentID = *id;
  // Needs the list loaded first: a stored id that names no record falls back to the first one.
  if (!currentID || !find(*currentID)) {
    currentID.reset();
    if (!all_.empty()) currentID = all_.front().id;
  }
}

// The pointer goes into all_, so adding or erasing records invalidates it.
Workspace* WorkspaceList::find(const core::Uuid& id) {
  auto it = std::find_if(all_.begin(), all_.end(), [&](const Workspace& w) { return w.id == id; });
  return it == all_.end() ? nullptr : &*it;
}

void WorkspaceList::save() { defaults_.setBytes(kList, recordsText(all_)); }

void WorkspaceList::saveCurrent() {
  if (currentID)
    defaults_.setText(kCurrent, currentID->to_string());
  else
    defaults_.remove(kCurrent);
}

void WorkspaceList::rename(const core::Uuid& id, const std::string& name) {
  std::string trimmed = trimSpaces(name);
  if (trimmed.empty()) return;
  Workspace* record = find(id);
  if (!record) return;
  record->name = trimmed;
  Workspace copy = *record;
  save();
  // The record is renamed and saved even when its folder can't be reached; then the folder's file
  // keeps its old name.
  if (auto folder = url(copy)) service::rename_workspace_file(*folder, files_, trimmed);
}

void WorkspaceList::remove(const core::Uuid& id) {
  std::erase_if(all_, [&](const Workspace& w) { return w.id == id; });
  opened.erase(id);
  defaults_.remove(settingsKey(id));
  // The record is already erased, so front() is one that remains; with none left, saveCurrent
  // removes the stored id.
  if (currentID == id) {
    currentID.reset();
    if (!all_.empty()) currentID = all_.front().id;
    saveCurrent();
  }
  save();
}

void WorkspaceList::relink(const core::Uuid& id, const std::string& folder) {
  Workspace* record = find(id);
  if (!record) return;
  // Made before anything changes, so a folder that can't be bookmarked leaves the record as it
  // was.
  auto mark = platform::makeBookmark(folder);
  if (!mark) return;
  record->bookmark = *mark;
  opened[id] = folder;
  save();
  adoptFolderFile(id, folder);
}

std::optional<Value> WorkspaceList::setting(const std::string& key, const core::Uuid& id) const {
  auto data = defaults_.bytes(settingsKey(id));
  if (!data) return std::nullopt;
  auto dict = core::json::parse(*data);
  if (!dict || !dict->is_object()) return std::nullopt;
  const Value* v = dict->if_object()->find(key);
  if (!v) return std::nullopt;
  // Returned by value, since v points into the local dictionary.
  return *v;
}

void WorkspaceList::setSetting(const std::optional<Value>& value, const std::string& key,
                               const core::Uuid& id) {
  core::json::Object dict;
  // Reads the whole dictionary, changes one key and writes it all back. Data that doesn't parse as
  // an object is replaced by a fresh dictionary.
  if (auto data = defaults_.bytes(settingsKey(id)))
    if (auto parsed = core::json::parse(*data); parsed && parsed->is_object()) dict = *parsed->if_object();
  if (value)
    dict.set(key, *value);
  else
    dict.erase(key);
  defaults_.setBytes(settingsKey(id),
                     core::json::to_text(Value(std::move(dict)), core::json::Layout::Compact));
}

std::optional<std::string> WorkspaceList::url(const Workspace& record) {
  // A cached folder counts only while it exists; after a move the bookmark is resolved again.
  if (auto known = opened.find(record.id); known != opened.end() && exists(known->second))
    return known->second;
  auto resolved = platform::resolveBookmark(record.bookmark);
  if (!resolved || !exists(resolved->path)) return std::nullopt;
  opened[record.id] = resolved->path;
  // The caller may hold a copy of the record, so the renewed bookmark goes into the listed one, if
  // there is one.
  if (resolved->stale)
    if (Workspace* listed = find(record.id))
      if (auto mark = platform::makeBookmark(resolved->path)) {
        listed->bookmark = *mark;
        save();
      }
  return resolved->path;
}

std::optional<Workspace> WorkspaceList::add(const std::string& folder,
                                            const std::optional<std::string>& name) {
  std::string wanted = standardized(folder);
  // url may renew a bookmark in all_ meanwhile, so the loop runs over a copy and the answer is
  // looked up afresh. For a folder already listed, the given name is ignored.
  for (const Workspace& record : std::vector<Workspace>(all_))
    if (auto there = url(record); there && standardized(*there) == wanted) return *find(record.id);
  auto mark = platform::makeBookmark(folder);
  if (!mark) return std::nullopt;
  std::string given = name ? trimSpaces(*name) : std::string();
  std::string shown = given.empty() ? fs::path(wanted).filename().string() : given;
  core::Uuid id = core::Uuid::random();
  all_.push_back({id, shown, *mark});
  opened[id] = folder;
  if (!currentID) {
    currentID = id;
    saveCurrent();
  }
  save();
  // The folder's file may bring another id, so what follows must use the returned one.
  id = adoptFolderFile(id, folder);
  // Adopting prefers the name in the file: given "Work" where the file says "Home", the record
  // becomes "Home" first, and this sets it back to "Work".
  if (!given.empty()) rename(id, given);
  if (Workspace* record = find(id)) return *record;
  return std::nullopt;
}

core::Uuid WorkspaceList::adoptFolderFile(const core::Uuid& id, const std::string& folder) {
  Workspace* record = find(id);
  if (!record) return id;
  Workspace before = *record;
  std::string idText = id.to_string();
  auto info = service::ensure_workspace_file(folder, files_, idText, record->name);
  if (!info) return id;
  auto found = core::Uuid::parse(info->id);
  if (!found) return id;
  // Say record A meets a file with id B. If B is unlisted, A becomes B; if B is listed, a new file
  // with id C is written and A becomes C.
  if (*found != id) {
    if (find(*found)) {
      // The folder is a copy of another listed workspace's: it gets an identity of its own.
      info = service::new_workspace_file(folder, files_, record->name);
      if (!info) return id;
      found = core::Uuid::parse(info->id);
      if (!found) return id;
    }
    // The settings follow the record to its new id. When it has none, leftovers under that id are
    // dropped so it doesn't inherit them.
    if (auto data = defaults_.bytes(settingsKey(id)))
      defaults_.setBytes(settingsKey(*found), *data);
    else
      defaults_.remove(settingsKey(*found));
    defaults_.remove(settingsKey(id));
    if (auto known = opened.find(id); known != opened.end()) {
      opened[*found] = known->second;
      opened.erase(id);
    }
    record = find(id);
    record->id = *found;
    // Otherwise the current id would name a record that no longer exists.
    if (currentID == id) {
      currentID = *found;
      saveCurrent();
    }
  }
  if (!info->name.empty()) record->name = info->name;
  // Compares id, name and bookmark with the copy taken at the start, so an unchanged record costs
  // no write.
  if (!(*record == before)) save();
  return *found;
}

}  // namespace sheets

/*
 * Reads sheet heads from the workspaces' folders and turns them into refs, cards and answers about
 * links. A link is first split into ids; lookups then walk the workspaces through the url callback
 * and match on those ids. An unreadable sheet is skipped when listing but makes canCheck answer
 * false, so absence from a list does not by itself prove a sheet is gone.
 */
#include "app/cards/SheetCards.h"

#include <QByteArray>
#include <QDateTime>
#include <QLocale>
#include <QTimeZone>
#include <algorithm>
#include <cmath>
#include <filesystem>

#include "app/dates/Dates.h"
#include "app/platform/CoordinatedFiles.h"
#include "app/sheets/SheetPictures.h"
#include "app/sheets/ZazezFolder.h"
#include "core/doc/dates.h"
#include "core/json/reader.h"
#include "core/store/lookups.h"
#include "service/vault.h"

namespace cards::SheetCards {
namespace {

namespace fs = std::filesystem;

std::optional<sheets::Date> dateOf(const core::json::Value* v) {
  auto text = v ? v->as_string() : std::nullopt;
  if (!text) return std::nullopt;
  auto seconds = core::doc::read_rfc3339(*text);
  if (!seconds) return std::nullopt;
  return sheets::Date(std::chrono::seconds(core::doc::floor_seconds(*seconds)));
}

// The head of a sheet.json: id, name, created, modified.
std::optional<Ref> readHead(const std::string& json) {
  auto value = core::json::parse(json);
  if (!value) return std::nullopt;
  const auto* object = value->if_object();
  if (!object) return std::nullopt;
  Ref ref;
  const auto* id = object->find("id");
  auto idText = id ? id->as_string() : std::nullopt;
  if (!idText) return std::nullopt;
  auto parsed = core::Uuid::parse(*idText);
  if (!parsed) return std::nullopt;
  ref.id = *parsed;
  // A missing or null name is accepted and leaves the ref unnamed; a name of another type rejects
  // the whole head.
  if (const auto* name = object->find("name"); name && !name->is_null()) {
    auto text = name->as_string();
    if (!text) return std::nullopt;
    ref.name = std::string(*text);
  }
  auto created = dateOf(object->find("created"));
  auto modified = dateOf(object->find("modified"));
  // Both dates are required: sorting and the card's edited text rely on them.
  if (!created || !modified) return std::nullopt;
  ref.created = *created;
  ref.modified = *modified;
  return ref;
}

std::optional<core::Uuid> uuidOf(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  auto id = core::Uuid::parse(*text);
  if (!id) return std::nullopt;
  return *id;
}

}  // namespace

std::optional<LinkIDs> linkIDs(const std::optional<std::string>& link) {
  if (!link) return std::nullopt;
  auto parts = service::open_link_parts(*link);
  if (!parts) return std::nullopt;
  // An id that does not parse becomes none here, so a link with a malformed workspace id is
  // treated like one that names no workspace.
  return LinkIDs{uuidOf(parts->workspace), uuidOf(parts->sheet)};
}

// With no shared folder the list is empty and the url callback is unset, which is why callers test
// the callback before calling it.
Workspaces installed() {
  auto* folder = sheets::ZazezFolder::shared();
  if (!folder) return {};
  return {folder->list(), [folder](const sheets::Workspace& w) { return folder->workspaces().url(w); }};
}

std::vector<Ref> refs(const sheets::Workspace& workspace, const Workspaces& workspaces) {
  std::vector<Ref> out;
  auto root = workspaces.url ? workspaces.url(workspace) : std::nullopt;
  if (!root) return out;
  // The store's own walk: no link to a folder elsewhere is taken for a sheet, and a folder that
  // changes while it is listed ends the list rather than throwing.
  for (const std::string& folder : core::store::sheet_folders((fs::path(*root) / "Sheets").string())) {
    auto json = platform::CoordinatedFiles::shared().read((fs::path(folder) / "sheet.json").string());
    if (!json) continue;
    auto ref = readHead(*json);
    if (!ref) continue;
    // The head carries no workspace or folder, so they are filled in from the walk.
    ref->workspace = workspace.id;
    ref->workspaceName = workspace.name;
    ref->folder = folder;
    out.push_back(std::move(*ref));
  }
  return out;
}

std::vector<Ref> all(const Workspaces& workspaces) {
  std::vector<Ref> out;
  for (const auto& workspace : workspaces.list) {
    auto some = refs(workspace, workspaces);
    out.insert(out.end(), std::make_move_iterator(some.begin()), std::make_move_iterator(some.end()));
  }
  // Stable, so sheets with equal modified times stay in workspace order, then listing order.
  std::stable_sort(out.begin(), out.end(),
                   [](const Ref& a, const Ref& b) { return a.modified > b.modified; });
  return out;
}

std::optional<Ref> ref(const std::optional<std::string>& link, const Workspaces& workspaces) {
  auto ids = linkIDs(link);
  if (!ids || !ids->sheet) return std::nullopt;
  // Goes through the sorted list, so if a sheet id occurs in several workspaces and the link names
  // none, the most recently modified one wins.
  for (auto& r : all(workspaces))
    if (r.id == *ids->sheet && (!ids->workspace || r.workspace == *ids->workspace)) return std::move(r);
  return std::nullopt;
}

std::string dateAndTime(sheets::Date when) {
  QDateTime time = QDateTime::fromSecsSinceEpoch(when.time_since_epoch().count());
  QLocale locale;
  std::string day = look::skeletonDate(when, "yMMMd");
  // The locale's short date stands in when the skeleton format yields nothing.
  if (day.empty()) day = locale.toString(time.date(), QLocale::ShortFormat).toStdString();
  return day + ", " + locale.toString(time.time(), QLocale::ShortFormat).toStdString();
}

std::string editedText(sheets::Date modified) { return "Edited " + dateAndTime(modified); }

sheets::Card card(const Ref& ref) {
  sheets::Card out;
  out.kind = sheets::Card::Kind::sheet;
  out.size = sheets::Card::Size::card;
  int64_t created = ref.created.time_since_epoch().count();
  // The offset is the one in force when the sheet was created, not today's, so a sheet made in
  // summer keeps its summer time in a title derived from the date.
  int32_t offset = QTimeZone::systemTimeZone().offsetFromUtc(QDateTime::fromSecsSinceEpoch(created));
  out.title = service::sheet_title(ref.name, static_cast<double>(created), offset);
  out.site = ref.workspaceName;
  out.detail = editedText(ref.modified);
  if (auto preview =
          platform::CoordinatedFiles::shared().read((fs::path(ref.folder) / "preview.png").string())) {
    // Each call saves the preview under a fresh id, and the card refers to it only if the save
    // succeeded; otherwise it has no picture.
    auto id = core::Uuid::random();
    if (sheets::Pictures::savePicture(QByteArray::fromStdString(*preview), id)) out.picture = id;
  }
  return out;
}

bool isReachable(const std::optional<std::string>& link, const Workspaces& workspaces) {
  auto ids = linkIDs(link);
  if (!ids) return false;
  // No workspace named means none can be out of reach, even when the list is empty.
  if (!ids->workspace) return true;
  for (const auto& w : workspaces.list)
    if (w.id == *ids->workspace) return workspaces.url && workspaces.url(w).has_value();
  return false;
}

bool canCheck(const std::optional<std::string>& link, const Workspaces& workspaces) {
  auto ids = linkIDs(link);
  if (!ids || !ids->sheet || !isReachable(link, workspaces)) return false;
  for (const auto& w : workspaces.list) {
    // A named workspace narrows the check to itself; otherwise one unreachable or unreadable
    // workspace among all of them is enough to answer false.
    if (ids->workspace && w.id != *ids->workspace) continue;
    auto root = workspaces.url ? workspaces.url(w) : std::nullopt;
    if (!root) return false;
    std::error_code error;
    if (!fs::is_directory(fs::path(*root) / "Sheets", error)) return false;
    // A sheet whose file is there but does not read may be the one looked for.
    for (const std::string& folder : core::store::sheet_folders((fs::path(*root) / "Sheets").string())) {
      std::string file = (fs::path(folder) / "sheet.json").string();
      // Looks at the entry itself without following links, so a dangling sheet.json link counts as
      // present, fails to read and gives false. A folder with no such entry is passed over.
      if (!fs::exists(fs::symlink_status(file, error))) continue;
      auto json = platform::CoordinatedFiles::shared().read(file);
      if (!json || !readHead(*json)) return false;
    }
  }
  return true;
}

}  // namespace cards::SheetCards

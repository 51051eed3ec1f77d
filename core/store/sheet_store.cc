#include "core/store/sheet_store.h"

#include <sys/stat.h>

#include <algorithm>
#include <compare>
#include <filesystem>
#include <set>
#include <system_error>

#include "core/convert.h"
#include "core/doc/dates.h"
#include "core/doc/new_document.h"
#include "core/records/sheet.h"
#include "core/store/files.h"
#include "core/store/folder_names.h"
#include "core/store/gather.h"
#include "core/store/lookups.h"
#include "core/store/paths.h"

namespace core::store {

namespace {

bool exists(const std::string& path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0;
}

// The store's own failures all read "the document doesn't hold a sheet: ...".
DocError failure(std::string text) { return DocError::no_sheet(std::move(text)); }

std::optional<Summary> summary_of(const std::string& bytes, const std::string& folder, double changed) {
  auto header = Header::from_json(bytes);
  if (!header) return std::nullopt;
  auto created = doc::parse_date(header->created);
  auto modified = doc::parse_date(header->modified);
  if (!created || !modified) return std::nullopt;
  return Summary{folder, header->name, header->id, *created, *modified, changed};
}

vova::Result<doc::CoreSheet, DocError> read_file(std::string_view bytes) {
  VOVA_TRY(file, SheetV1::from_json(bytes));
  return convert::sheet_from_file(file);
}

}  // namespace

std::string sheet_file(const std::string& folder) { return join(folder, "sheet.json"); }

SheetStore::SheetStore(std::string root, std::shared_ptr<Platform> platform, MakeDocument make)
    : root_(std::move(root)), platform_(std::move(platform)), make_(std::move(make)) {}

std::vector<Summary> SheetStore::summaries() {
  std::unordered_map<Uuid, std::string> found;
  std::map<std::string, Summary> listing;
  std::vector<Summary> rows;
  for (const std::string& folder : sheet_folders(root_)) {
    struct stat info;
    if (::stat(sheet_file(folder).c_str(), &info) != 0 || info.st_mtim.tv_sec < 0) continue;
    double changed = double(info.st_mtim.tv_sec) + double(info.st_mtim.tv_nsec) / 1e9;
    std::optional<Summary> row;
    auto cached = listing_.find(folder);
    if (cached != listing_.end() && cached->second.changed == changed) {
      row = cached->second;
    } else if (auto bytes = platform_->read(sheet_file(folder))) {
      row = summary_of(*bytes, folder, changed);
    }
    if (!row) continue;
    listing.insert_or_assign(folder, *row);
    // Folders come in name order: the first holding an id is the one the table and list use.
    if (found.emplace(row->id, folder).second) rows.push_back(std::move(*row));
  }
  listing_ = std::move(listing);
  // Folders promised to sheets never saved are kept; the rest is what this scan found.
  std::erase_if(folders_by_id_,
                [&](const auto& entry) { return !found.count(entry.first) && exists(entry.second); });
  for (auto& [id, folder] : found) folders_by_id_.insert_or_assign(id, std::move(folder));
  std::stable_sort(rows.begin(), rows.end(), [](const Summary& a, const Summary& b) {
    return std::strong_order(b.created, a.created) < 0;
  });
  return rows;
}

std::string SheetStore::folder(const Uuid& id, double created) {
  if (auto known = folders_by_id_.find(id); known != folders_by_id_.end()) return known->second;
  std::set<std::string> taken;
  for (const auto& [other, path] : folders_by_id_) taken.insert(last_component(path));
  std::string path = folder_for(root_, offset_, created, taken);
  folders_by_id_.emplace(id, path);
  return path;
}

std::optional<std::string> SheetStore::saved_folder(const Uuid& id) {
  if (!folders_by_id_.count(id)) summaries();
  auto known = folders_by_id_.find(id);
  if (known == folders_by_id_.end() || !exists(known->second)) return std::nullopt;
  return known->second;
}

std::optional<std::string> SheetStore::find(std::string_view relative) const {
  return Sources{root_, folders_}.find(relative);
}

std::optional<doc::CoreSheet> SheetStore::sheet_of(const std::optional<std::string>& bytes, const Uuid& id) {
  if (!bytes) return std::nullopt;
  auto sheet = read_file(*bytes);
  if (!sheet || sheet->id != id) return std::nullopt;
  return std::move(*sheet);
}

std::shared_ptr<LiveDocument> SheetStore::document(const Uuid& id,
                                                   const std::optional<doc::CoreSheet>& fallback) {
  if (auto open = documents_.find(id); open != documents_.end()) return open->second.document;
  Entry entry;
  if (auto folder = saved_folder(id)) {
    if (auto bytes = platform_->read(sheet_file(*folder))) {
      // A sheet.json that is there but does not read is never replaced by the fallback.
      entry.sheet = sheet_of(bytes, id);
      if (!entry.sheet) return nullptr;
      entry.text = std::move(bytes);
    }
  }
  const doc::CoreSheet* from = entry.sheet ? &*entry.sheet : fallback ? &*fallback : nullptr;
  if (!from || from->id != id) return nullptr;
  auto live = doc::new_document(*from);
  if (!live) return nullptr;
  entry.document = make_(std::move(*live));
  return documents_.insert_or_assign(id, std::move(entry)).first->second.document;
}

vova::Result<bool, DocError> SheetStore::take_outside_edit(const Uuid& id, const std::string& folder,
                                                           bool strict) {
  std::string path = sheet_file(folder);
  auto open = documents_.find(id);
  auto bytes = platform_->read(path);
  if (!bytes) {
    if (strict && open != documents_.end() && exists(path)) {
      return vova::err(
          failure("'" + path + "' can't be read, so it's left as it is: couldn't read the file"));
    }
    return false;
  }
  if (open == documents_.end()) return false;
  Entry& entry = open->second;
  if (entry.text && *entry.text == *bytes) return false;
  auto sheet = read_file(*bytes);
  if (!sheet) {
    return vova::err(
        failure("'" + path + "' can't be read, so it's left as it is: " + sheet.error().message()));
  }
  vova::Result<void, DocError> taken = {};
  entry.document->hold([&](doc::LiveSheet& live) {
    if (entry.sheet) {
      taken = doc::write_checked(live, *entry.sheet, *sheet);
      return;
    }
    auto base = doc::read_sheet(live);
    taken = base ? doc::write_checked(live, *base, *sheet) : vova::err(base.error());
  });
  if (!taken) return vova::err(std::move(taken).error());
  entry.text = std::move(bytes);
  entry.sheet = std::move(*sheet);
  return true;
}

std::optional<doc::CoreSheet> SheetStore::load(const Uuid& id) {
  auto folder = saved_folder(id);
  if (!folder) return std::nullopt;
  platform_->prepare(*folder);
  auto document = SheetStore::document(id, std::nullopt);
  if (!document || !take_outside_edit(id, *folder, false)) return std::nullopt;
  std::optional<doc::CoreSheet> sheet;
  document->hold([&](doc::LiveSheet& live) {
    if (auto read = doc::read_back(live)) sheet = **read;
  });
  return sheet;
}

std::optional<doc::CoreSheet> SheetStore::peek(const Uuid& id) {
  auto folder = saved_folder(id);
  if (!folder) return std::nullopt;
  platform_->prepare(*folder);
  return sheet_of(platform_->read(sheet_file(*folder)), id);
}

std::optional<doc::CoreSheet> SheetStore::changed_elsewhere(const Uuid& id) {
  auto open = documents_.find(id);
  if (open == documents_.end()) return std::nullopt;
  std::shared_ptr<LiveDocument> document = open->second.document;
  auto folder = saved_folder(id);
  if (!folder) return std::nullopt;
  platform_->prepare(*folder);
  doc::CoreSheet noted;
  document->hold([&](doc::LiveSheet& live) { noted = live.sheet; });
  if (!take_outside_edit(id, *folder, false)) return std::nullopt;
  std::optional<doc::CoreSheet> now;
  document->hold([&](doc::LiveSheet& live) {
    auto read = doc::read_back(live);
    if (read && !(**read == noted)) now = **read;
  });
  return now;
}

vova::Result<doc::CoreSheet, DocError> SheetStore::save(const doc::CoreSheet& sheet,
                                                        const std::vector<Uuid>& kept) {
  std::string folder = SheetStore::folder(sheet.id, sheet.created);
  std::error_code made;
  std::filesystem::create_directories(folder, made);
  if (made) return vova::err(failure(made.message()));
  auto document = SheetStore::document(sheet.id, sheet);
  if (!document) return vova::err(failure("couldn't open the sheet"));
  VOVA_TRY_VOID(take_outside_edit(sheet.id, folder, true));

  vova::Result<doc::CoreSheet, DocError> written = vova::err(failure("couldn't open the sheet"));
  document->hold([&](doc::LiveSheet& live) {
    auto write = doc::write_sheet(live, sheet, doc::Step::Background);
    written = write ? doc::read_sheet(live) : vova::err(std::move(write).error());
  });
  if (!written) return vova::err(std::move(written).error());

  std::string text = convert::sheet_for_file(*written).to_json();
  std::string path = sheet_file(folder);
  if (!platform_->write(path, text)) return vova::err(failure("couldn't write " + path));
  if (auto open = documents_.find(sheet.id); open != documents_.end()) {
    open->second.text = std::move(text);
    open->second.sheet = *written;
  }
  gather_files(Sources{root_, folders_}, *platform_, *written, folder, kept, sheet);
  return written;
}

std::optional<doc::CoreSheet> SheetStore::rename(const Uuid& id, const std::optional<std::string>& name) {
  auto sheet = load(id);
  if (!sheet) return std::nullopt;
  sheet->name = name;
  auto saved = save(*sheet, {});
  if (!saved) return std::nullopt;
  return std::move(*saved);
}

std::optional<doc::CoreSheet> SheetStore::duplicate(const Uuid& id, double now) {
  auto copy = load(id);
  auto from = saved_folder(id);
  if (!copy || !from) return std::nullopt;
  copy->id = Uuid::random();
  copy->created = now;
  copy->modified = now;
  copy->name = copy->name.value_or("Sheet") + " copy";
  std::string to = folder(copy->id, now);
  if (!copy_tree(*from, to)) {
    folders_by_id_.erase(copy->id);
    return std::nullopt;
  }
  (void)platform_->write(sheet_file(to), convert::sheet_for_file(*copy).to_json());
  return copy;
}

std::optional<std::string> SheetStore::remove(const Uuid& id) {
  documents_.erase(id);
  auto known = folders_by_id_.find(id);
  if (known == folders_by_id_.end()) return std::nullopt;
  std::string folder = std::move(known->second);
  folders_by_id_.erase(known);
  listing_.erase(folder);
  return folder;
}

void SheetStore::forget() {
  folders_by_id_.clear();
  documents_.clear();
  listing_.clear();
}

}  // namespace core::store

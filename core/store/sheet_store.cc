#include "core/store/sheet_store.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <compare>
#include <filesystem>
#include <new>
#include <set>
#include <system_error>
#include <thread>
#include <utility>

#define XXH_INLINE_ALL
#include <xxhash.h>

#include "core/convert.h"
#include "core/doc/dates.h"
#include "core/doc/new_document.h"
#include "core/records/sheet.h"
#include "core/store/files.h"
#include "core/store/folder_names.h"
#include "core/store/gather.h"
#include "core/store/limits.h"
#include "core/store/lookups.h"
#include "core/store/paths.h"

namespace core::store {

namespace {

bool exists(const std::string& path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0;
}

// What lies at a path, links not followed: the store reads and writes only plain files and
// folders of its own, never through a link.
enum class Kind { Missing, File, Folder, Other };

Kind kind_at(const std::string& path) {
  struct stat info;
  if (::lstat(path.c_str(), &info) != 0)
    return errno == ENOENT || errno == ENOTDIR ? Kind::Missing : Kind::Other;
  if (S_ISREG(info.st_mode)) return Kind::File;
  if (S_ISDIR(info.st_mode)) return Kind::Folder;
  return Kind::Other;
}

// Whether a sheet.json that did not read may still hold the sheet `id`: its bytes are unknown,
// or they name the id.
bool may_hold(const std::optional<std::string>& bytes, const Uuid& id) {
  if (!bytes) return true;
  std::string upper = id.to_string();
  std::string lower = upper;
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  return bytes->find(upper) != std::string::npos || bytes->find(lower) != std::string::npos;
}

// The store's own failures all read "the document doesn't hold a sheet: ...".
DocError failure(std::string text) { return DocError::no_sheet(std::move(text)); }

std::optional<Summary> summary_of(const Header& header, const std::string& folder, double changed) {
  auto created = doc::parse_date(header.created);
  auto modified = doc::parse_date(header.modified);
  if (!created || !modified) return std::nullopt;
  return Summary{folder, header.name, header.id, *created, *modified, changed};
}

std::optional<Summary> summary_of(const std::string& bytes, const std::string& folder, double changed) {
  auto header = Header::from_json(bytes);
  if (!header) return std::nullopt;
  return summary_of(*header, folder, changed);
}

// A sheet.json longer than this is listed from its first bytes when they hold its head.
constexpr size_t kHeadBytes = size_t(64) << 10;

// A sheet.json's head found as Header::from_json finds it, read a part at a time.
constexpr size_t kHeadPart = size_t(1) << 20;

std::optional<Header> head_in_parts(Platform& platform, const std::string& path, uint64_t size) {
  HeadScan scan;
  for (uint64_t at = 0; at < size && !scan.failed();) {
    auto part = platform.read_part(path, at, kHeadPart);
    if (!part) return std::nullopt;
    if (part->empty()) break;
    scan.feed(*part);
    at += part->size();
  }
  return scan.finish();
}

// The last byte but white space of a text's last bytes: a text that reads as a head ends its
// object ('}') or array (']').
char last_mark(const std::optional<std::string>& tail) {
  if (!tail) return 0;
  const size_t last = tail->find_last_not_of(" \t\r\n");
  return last == std::string::npos ? 0 : (*tail)[last];
}

// The record in the bytes of the sheet.json at `path`; one larger than a sheet may be is refused
// before its document is built.
vova::Result<SheetV1, DocError> read_record(std::string_view bytes, const std::string& path) {
  if (bytes.size() > kMostSheetBytes) {
    return vova::err(failure("'" + path + "' has " + std::to_string(bytes.size()) + " bytes, more than the " +
                             std::to_string(kMostSheetBytes) + " a sheet may have"));
  }
  VOVA_TRY(file, SheetV1::from_json(bytes));
  if (const size_t things = file.strokes.size() + file.images.size(); things > kMostThings) {
    return vova::err(failure("'" + path + "' holds " + std::to_string(things) + " things, more than the " +
                             std::to_string(kMostThings) + " a sheet may hold"));
  }
  return file;
}

// The sheet in the bytes of the sheet.json at `path`, refused as read_record refuses it.
vova::Result<doc::CoreSheet, DocError> read_file(std::string_view bytes, const std::string& path) {
  VOVA_TRY(file, read_record(bytes, path));
  return convert::sheet_from_file(file);
}

}  // namespace

std::string sheet_file(const std::string& folder) { return join(folder, "sheet.json"); }

SheetStore::SheetStore(std::string root, std::shared_ptr<Platform> platform, MakeDocument make)
    : root_(std::move(root)), platform_(std::move(platform)), make_(std::move(make)) {}

std::vector<Summary> SheetStore::summaries() {
  std::unordered_map<Uuid, std::string> found;
  std::map<std::string, Summary> listing;
  std::map<std::string, Seen> seen;
  std::vector<Summary> rows;
  unsettled_.clear();
  for (const std::string& folder : sheet_folders(root_)) {
    struct stat info;
    // A sheet.json that is a link is not followed, as a linked folder is not.
    if (::lstat(sheet_file(folder).c_str(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_mtim.tv_sec < 0)
      continue;
    double changed = double(info.st_mtim.tv_sec) + double(info.st_mtim.tv_nsec) / 1e9;
    const Seen mark{int64_t(info.st_size), changed,
                    double(info.st_ctim.tv_sec) + double(info.st_ctim.tv_nsec) / 1e9};
    std::optional<Summary> row;
    auto cached = listing_.find(folder);
    auto known = seen_.find(folder);
    const bool same = known != seen_.end() && known->second == mark;
    if (cached != listing_.end() && same) {
      row = cached->second;
    } else if (!same) {
      // A big sheet is listed from its head, the first bytes of the stored form, when its text
      // also ends as a whole one does; one that can't (cut short, say) is not read further.
      const char end =
          size_t(info.st_size) > kHeadBytes
              ? last_mark(platform_->read_part(sheet_file(folder), uint64_t(info.st_size) - 64, 64))
              : '}';
      const bool big = size_t(info.st_size) > kHeadBytes;
      if (end == '}' && big)
        if (auto head = platform_->read_part(sheet_file(folder), 0, kHeadBytes))
          if (auto header = Header::from_head(*head)) row = summary_of(*header, folder, changed);
      // Keys in another order (another writer's) are looked for a part at a time: the listing is
      // made on the interface thread, which must not hold or copy a whole big sheet.
      if (!row && end == '}' && big) {
        if (auto header = head_in_parts(*platform_, sheet_file(folder), uint64_t(info.st_size)))
          row = summary_of(*header, folder, changed);
      } else if (!row && (end == '}' || end == ']')) {
        if (auto bytes = platform_->read(sheet_file(folder))) row = summary_of(*bytes, folder, changed);
      }
    }
    // What didn't read is not read again until it changes.
    seen.insert_or_assign(folder, mark);
    // A folder whose sheet.json did not read may hold any sheet: its place in the table stays,
    // and saves of sheets not found elsewhere look at it again before making a folder.
    if (!row) unsettled_.push_back(folder);
    if (!row) continue;
    listing.insert_or_assign(folder, *row);
    // Folders come in name order: the first holding an id is the one the table and list use.
    if (found.emplace(row->id, folder).second) rows.push_back(std::move(*row));
  }
  listing_ = std::move(listing);
  seen_ = std::move(seen);
  // Folders promised to sheets never saved are kept, even made: a new sheet's first pictures make
  // its folder before its first save writes sheet.json there. The rest is what this scan found.
  const std::set<std::string> unread(unsettled_.begin(), unsettled_.end());
  std::erase_if(folders_by_id_, [&](const auto& entry) {
    return !found.count(entry.first) && exists(sheet_file(entry.second)) && !unread.count(entry.second);
  });
  for (auto& [id, folder] : found) folders_by_id_.insert_or_assign(id, std::move(folder));
  std::stable_sort(rows.begin(), rows.end(), [](const Summary& a, const Summary& b) {
    return std::strong_order(b.created, a.created) < 0;
  });
  return rows;
}

std::vector<std::pair<std::string, std::optional<Uuid>>> SheetStore::unreadable() const {
  std::vector<std::pair<std::string, std::optional<Uuid>>> out;
  for (const std::string& folder : unsettled_) {
    std::optional<Uuid> known;
    for (const auto& [id, where] : folders_by_id_)
      if (where == folder) known = id;
    out.emplace_back(folder, known);
  }
  return out;
}

std::string SheetStore::folder(const Uuid& id, double created) {
  if (auto known = folders_by_id_.find(id); known != folders_by_id_.end()) return known->second;
  std::set<std::string> taken;
  for (const auto& [other, path] : folders_by_id_) taken.insert(last_component(path));
  std::string path = folder_for(root_, offset_, created, taken);
  folders_by_id_.emplace(id, path);
  return path;
}

bool SheetStore::moved_away(const Uuid& id) {
  auto known = folders_by_id_.find(id);
  if (known == folders_by_id_.end()) return false;
  // Only a sheet.json read or written here can have gone: a new sheet's folder is only promised.
  auto open = documents_.find(id);
  if (open == documents_.end() || !open->second.known()) return false;
  return kind_at(sheet_file(known->second)) == Kind::Missing;
}

namespace {

// The sheet folder held by this writer from reading its sheet.json to writing the merged one:
// another instance's save in between would read the file before this write and write over it.
// An advisory lock on the folder itself, which any number of instances share; one not given up
// within two seconds is not waited for.
class FolderHeld {
 public:
  explicit FolderHeld(const std::string& folder)
      : fd_(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW)) {
    for (int attempt = 0; fd_ >= 0 && attempt < 400; ++attempt) {
      if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  ~FolderHeld() {
    if (fd_ >= 0) ::close(fd_);
  }
  FolderHeld(const FolderHeld&) = delete;
  FolderHeld& operator=(const FolderHeld&) = delete;

 private:
  int fd_;
};

// A state a thing (or a detail of the sheet) had in one of the files known here, by the file's number.
template <class T>
struct Was {
  uint64_t file;
  const T* state;
};

// The files a state may have been held in, each run from one past the last file known to hold
// another (0 when none did) to the next file known to hold another (none: up to now).
struct Run {
  uint64_t from;
  uint64_t until;
};

// The runs of `known` (in file order) holding what `same` says.
template <class T, class Same>
std::vector<Run> runs_holding(const std::vector<Was<T>>& known, const Same& same) {
  std::vector<Run> runs;
  uint64_t from = 0;
  bool in = false;
  for (const Was<T>& was : known) {
    if (same(*was.state)) {
      if (!in) runs.push_back({from, UINT64_MAX});
      in = true;
      continue;
    }
    if (in) runs.back().until = was.file;
    in = false;
    from = was.file + 1;
  }
  return runs;
}

// Another writer's file read against the files known here: `ours`, the last one, `had`, the one it
// last left (or the one opened; may be none), numbered `had_file`, and the changes of the last few.
// A thing it holds as one of those files held it, while ours changed it since, is its older copy
// and takes ours, unless the rest of its file shows it had read a later one (the thing then is
// its change back). None when nothing is kept so.
std::optional<doc::CoreSheet> older_copy_kept(const doc::CoreSheet& ours, const doc::CoreSheet* had,
                                              uint64_t had_file, const std::deque<FileChange>& changes,
                                              const doc::CoreSheet& theirs) {
  std::optional<doc::CoreSheet> kept;
  auto keep = [&]() -> doc::CoreSheet& {
    if (!kept) kept = theirs;
    return *kept;
  };
  std::unordered_map<Uuid, const doc::CoreNode*> then, now;
  if (had) {
    then.reserve(had->nodes.size());
    for (const doc::CoreNode& node : had->nodes) then.emplace(node.id, &node);
  }
  now.reserve(ours.nodes.size());
  for (const doc::CoreNode& node : ours.nodes) now.emplace(node.id, &node);
  // Only things some of the last files changed have more than the one state of `had`.
  std::unordered_map<Uuid, std::vector<Was<doc::CoreNode>>> known;
  std::vector<Was<doc::CoreSheet>> details;
  if (had) details.push_back({had_file, had});
  for (const FileChange& change : changes) {
    if (change.before) {
      for (const doc::CoreNode& node : change.before->nodes)
        known[node.id].push_back({change.file - 1, &node});
      details.push_back({change.file - 1, &*change.before});
    }
    for (const doc::CoreNode& node : change.after.nodes) known[node.id].push_back({change.file, &node});
    details.push_back({change.file, &change.after});
  }
  auto by_file = [](const auto& a, const auto& b) { return a.file < b.file; };
  for (auto& [id, states] : known) {
    if (auto was = then.find(id); was != then.end()) states.push_back({had_file, was->second});
    std::stable_sort(states.begin(), states.end(), by_file);
  }
  std::stable_sort(details.begin(), details.end(), by_file);
  auto same_node = [](const doc::CoreNode& node) {
    return [&node](const doc::CoreNode& state) { return state == node; };
  };
  auto same_field = [](auto member, const doc::CoreSheet& sheet) {
    return [member, &sheet](const doc::CoreSheet& state) { return state.*member == sheet.*member; };
  };
  auto same_canvas = [](const doc::CoreSheet& sheet) {
    return [&sheet](const doc::CoreSheet& state) {
      return state.canvas_w == sheet.canvas_w && state.canvas_h == sheet.canvas_h;
    };
  };
  // The first file it can have written from: what it holds as only files from there on held it.
  uint64_t read = 0;
  auto reads = [&read](const std::vector<Run>& runs) {
    if (!runs.empty()) read = std::max(read, runs.front().from);
  };
  for (const doc::CoreNode& node : theirs.nodes)
    if (auto states = known.find(node.id); states != known.end())
      reads(runs_holding(states->second, same_node(node)));
  reads(runs_holding(details, same_field(&doc::CoreSheet::name, theirs)));
  reads(runs_holding(details, same_field(&doc::CoreSheet::pins, theirs)));
  reads(runs_holding(details, same_field(&doc::CoreSheet::threads, theirs)));
  reads(runs_holding(details, same_field(&doc::CoreSheet::group_parents, theirs)));
  reads(runs_holding(details, same_canvas(theirs)));
  // A state it left as it was is one a file it may have read held: ours, changed since, stays.
  auto left = [&read](const std::vector<Run>& runs) {
    return std::any_of(runs.begin(), runs.end(), [&](const Run& run) { return run.until > read; });
  };
  for (size_t i = 0; i < theirs.nodes.size(); ++i) {
    const doc::CoreNode& node = theirs.nodes[i];
    auto is = now.find(node.id);
    if (is == now.end() || *is->second == node) continue;
    bool older;
    if (auto states = known.find(node.id); states != known.end()) {
      older = left(runs_holding(states->second, same_node(node)));
    } else {
      auto was = then.find(node.id);
      older = was != then.end() && *was->second == node;
    }
    if (older) keep().nodes[i] = *is->second;
  }
  auto field = [&](auto member) {
    if (!(theirs.*member == ours.*member) && left(runs_holding(details, same_field(member, theirs))))
      keep().*member = ours.*member;
  };
  field(&doc::CoreSheet::name);
  field(&doc::CoreSheet::pins);
  field(&doc::CoreSheet::threads);
  field(&doc::CoreSheet::group_parents);
  if ((theirs.canvas_w != ours.canvas_w || theirs.canvas_h != ours.canvas_h) &&
      left(runs_holding(details, same_canvas(theirs)))) {
    keep().canvas_w = ours.canvas_w;
    keep().canvas_h = ours.canvas_h;
  }
  return kept;
}

// How much of the last files' changes an open sheet keeps: the files, and the things' states in all.
constexpr size_t kFilesKept = 8;
constexpr size_t kStatesKept = size_t(1) << 14;

// The file `now` whose earlier one isn't known, as all its things; none past kStatesKept.
std::optional<FileChange> change_unknown(const doc::CoreSheet& now) {
  if (now.nodes.size() > kStatesKept) return std::nullopt;
  FileChange change;
  change.after = now;
  return change;
}

// What `now`, the file after `was`, changed of its things: of the nodes at `places` (`placed`
// holding them as `now` does), or of all, by id, when there are none. None past kStatesKept.
std::optional<FileChange> change_between(const doc::CoreSheet& was, const doc::CoreSheet& now,
                                         const std::vector<doc::CoreNode>* placed = nullptr,
                                         const std::vector<size_t>* places = nullptr) {
  FileChange change;
  change.before = doc::details_of(was);
  change.after = doc::details_of(now);
  auto add = [&](const doc::CoreNode* before, const doc::CoreNode& after) {
    if (before && *before == after) return true;
    if (before) change.before->nodes.push_back(*before);
    change.after.nodes.push_back(after);
    return change.before->nodes.size() + change.after.nodes.size() <= kStatesKept;
  };
  if (places) {
    for (size_t k = 0; k < places->size(); ++k) {
      const size_t place = (*places)[k];
      if (!add(place < was.nodes.size() ? &was.nodes[place] : nullptr, (*placed)[k])) return std::nullopt;
    }
    return change;
  }
  // Mostly the things keep their places; only those that don't are looked up by id.
  std::unordered_map<Uuid, const doc::CoreNode*> before;
  for (size_t i = 0; i < now.nodes.size(); ++i) {
    const doc::CoreNode& node = now.nodes[i];
    const doc::CoreNode* was_there =
        i < was.nodes.size() && was.nodes[i].id == node.id ? &was.nodes[i] : nullptr;
    if (!was_there) {
      if (before.empty())
        for (const doc::CoreNode& old : was.nodes) before.emplace(old.id, &old);
      if (auto found = before.find(node.id); found != before.end()) was_there = found->second;
    }
    if (!add(was_there, node)) return std::nullopt;
  }
  return change;
}

}  // namespace

vova::Result<std::string, DocError> SheetStore::folder_to_save(const Uuid& id, double created) {
  // A folder renamed or moved by someone else takes its sheet along: the sheet is saved where it
  // went, never in its old name made again, which would leave one sheet in two folders.
  if (moved_away(id)) summaries();
  if (auto known = folders_by_id_.find(id); known != folders_by_id_.end()) return known->second;
  summaries();
  if (auto known = folders_by_id_.find(id); known != folders_by_id_.end()) return known->second;
  // Before making a new folder, make sure no folder that could not be read holds the sheet.
  for (const std::string& other : unsettled_) {
    const std::string path = sheet_file(other);
    auto bytes = kind_at(path) == Kind::File ? platform_->read(path) : std::nullopt;
    if (auto row = bytes ? summary_of(*bytes, other, 0) : std::nullopt) {
      if (row->id != id) continue;
      folders_by_id_.insert_or_assign(id, other);
      return other;
    }
    if (kind_at(path) != Kind::File || may_hold(bytes, id)) {
      return vova::err(failure(
          "'" + path + "' can't be read, so it's left as it is and this sheet isn't saved elsewhere"));
    }
  }
  return folder(id, created);
}

std::optional<std::string> SheetStore::saved_folder(const Uuid& id) {
  if (!folders_by_id_.count(id) || moved_away(id)) summaries();
  auto known = folders_by_id_.find(id);
  if (known == folders_by_id_.end() || !exists(known->second)) return std::nullopt;
  return known->second;
}

std::optional<std::string> SheetStore::find(std::string_view relative) const {
  return Sources{root_, folders_}.find(relative);
}

std::optional<doc::CoreSheet> SheetStore::sheet_of(const std::optional<std::string>& bytes, const Uuid& id,
                                                   const std::string& path) {
  if (!bytes) return std::nullopt;
  auto sheet = read_file(*bytes, path);
  if (!sheet) {
    const DocError& error = sheet.error();
    refusal_ = error.kind() == DocError::Kind::NoSheet ? error.detail() : error.message();
    return std::nullopt;
  }
  if (sheet->id != id) return std::nullopt;
  return std::move(*sheet);
}

std::shared_ptr<LiveDocument> SheetStore::document(const Uuid& id,
                                                   const std::optional<doc::CoreSheet>& fallback) {
  if (auto open = documents_.find(id); open != documents_.end()) return open->second.document;
  Entry entry;
  if (auto folder = saved_folder(id)) {
    const std::string path = sheet_file(*folder);
    // A sheet.json that is there but does not read (or is a link) is never replaced by the
    // fallback: the fallback would be merged with the file later and lose to it.
    if (kind_at(path) != Kind::Missing) {
      auto bytes = kind_at(path) == Kind::File ? platform_->read(path) : std::nullopt;
      auto read = sheet_of(bytes, id, path);
      if (!read) return nullptr;
      entry.text = digest_of({*bytes});
      entry.layout = sheet_layout(*bytes);
      entry.seen = ids_of(*read);
      // A document that reads as the file takes the sheet over, and its first version stands for
      // it: a big sheet is not held twice.
      bool taken = false;
      auto live = doc::new_document(*read, taken);
      if (!live) return nullptr;
      if (taken) {
        entry.opened_at = doc::version_bytes(*live);
        entry.seen_at = entry.opened_at;
      } else {
        entry.sheet = std::make_shared<doc::CoreSheet>(std::move(*read));
        entry.seen_sheet = entry.sheet;
      }
      entry.document = make_(std::move(*live));
      return documents_.insert_or_assign(id, std::move(entry)).first->second.document;
    }
  }
  if (!fallback || fallback->id != id) return nullptr;
  auto live = doc::new_document(*fallback);
  if (!live) return nullptr;
  entry.document = make_(std::move(*live));
  return documents_.insert_or_assign(id, std::move(entry)).first->second.document;
}

void SheetStore::remember(Entry& entry, std::optional<FileChange> change) {
  ++entry.file;
  if (!change) return;
  change->file = entry.file;
  entry.changes.push_back(std::move(*change));
  size_t states = 0;
  auto held = [](const FileChange& each) {
    return (each.before ? each.before->nodes.size() : 0) + each.after.nodes.size();
  };
  for (const FileChange& each : entry.changes) states += held(each);
  while (entry.changes.size() > kFilesKept || states > kStatesKept) {
    states -= held(entry.changes.front());
    entry.changes.pop_front();
  }
}

std::vector<Uuid> SheetStore::ids_of(const doc::CoreSheet& sheet) {
  std::vector<Uuid> ids;
  ids.reserve(sheet.nodes.size());
  for (const doc::CoreNode& node : sheet.nodes) ids.push_back(node.id);
  std::sort(ids.begin(), ids.end());
  return ids;
}

vova::Result<bool, DocError> SheetStore::take_outside_edit(const Uuid& id, const std::string& folder,
                                                           bool strict) {
  std::string path = sheet_file(folder);
  auto open = documents_.find(id);
  // The file just as it was left by our last write of it is not read again: any write since,
  // outside or ours, changes its change time at least.
  if (open != documents_.end() && open->second.known() && open->second.mark &&
      file_mark(path) == open->second.mark)
    return false;
  const Kind kind = kind_at(path);
  auto bytes = kind == Kind::File ? platform_->read(path) : std::nullopt;
  if (!bytes) {
    if (strict && open != documents_.end() && kind != Kind::Missing) {
      return vova::err(
          failure("'" + path + "' can't be read, so it's left as it is: couldn't read the file"));
    }
    return false;
  }
  if (open == documents_.end()) return false;
  Entry& entry = open->second;
  if (entry.holds(*bytes)) return false;
  auto sheet = read_file(*bytes, path);
  if (!sheet) {
    return vova::err(
        failure("'" + path + "' can't be read, so it's left as it is: " + sheet.error().message()));
  }
  std::vector<Uuid> seen = ids_of(*sheet);
  vova::Result<void, DocError> taken = {};
  std::optional<FileChange> change;
  entry.document->hold([&](doc::LiveSheet& live) {
    std::optional<doc::CoreSheet> read;
    if (!entry.sheet) {
      auto base = entry.opened_at ? doc::read_sheet_at(live, *entry.opened_at) : doc::read_sheet(live);
      if (!base) {
        taken = vova::err(base.error());
        return;
      }
      read = std::move(*base);
    }
    const doc::CoreSheet& base = entry.sheet ? *entry.sheet : *read;
    std::optional<doc::CoreSheet> then;
    if (!entry.seen_sheet && entry.seen_at) {
      if (auto at = doc::read_sheet_at(live, *entry.seen_at)) then = std::move(*at);
    }
    const doc::CoreSheet* had = entry.seen_sheet ? entry.seen_sheet.get() : then ? &*then : nullptr;
    // The other writer wrote from what it had seen: what was written here since, and is not in
    // its file, it never had to delete. Taken for deleted, another instance's save would lose it.
    std::vector<const doc::CoreNode*> unseen;
    for (const doc::CoreNode& node : base.nodes)
      if (!std::binary_search(seen.begin(), seen.end(), node.id) &&
          !std::binary_search(entry.seen.begin(), entry.seen.end(), node.id))
        unseen.push_back(&node);
    std::optional<doc::CoreSheet> kept = older_copy_kept(base, had, entry.seen_file, entry.changes, *sheet);
    change = change_between(base, *sheet);
    if (unseen.empty() && !kept) {
      taken = doc::write_checked(live, base, *sheet);
      return;
    }
    if (!kept) kept = *sheet;
    for (const doc::CoreNode* node : unseen) kept->nodes.push_back(*node);
    taken = doc::write_checked(live, base, *kept);
  });
  if (!taken) return vova::err(std::move(taken).error());
  remember(entry, std::move(change));
  entry.seen_file = entry.file;
  entry.seen = std::move(seen);
  entry.text = digest_of({*bytes});
  entry.layout = sheet_layout(*bytes);
  entry.composed = false;
  entry.mark.reset();
  entry.sheet = std::make_shared<doc::CoreSheet>(std::move(*sheet));
  entry.opened_at.reset();
  entry.seen_sheet = entry.sheet;
  entry.seen_at.reset();
  entry.record.reset();
  return true;
}

vova::Result<ReadAhead, DocError> SheetStore::read_ahead(
    const std::string& folder, const Uuid& id, const std::function<void(const doc::CoreSheet&)>& converted) {
  const std::string path = sheet_file(folder);
  auto bytes = read_plain(path);
  if (!bytes) return vova::err(failure(std::move(bytes).error()));
  if (!*bytes) return vova::err(failure("'" + path + "' isn't there"));
  ReadAhead ahead;
  ahead.id = id;
  ahead.folder = folder;
  ahead.text = digest_of({**bytes});
  ahead.layout = sheet_layout(**bytes);
  const size_t size = (*bytes)->size();
  // Each form goes once the next is made: a big sheet is held at most twice on the way.
  auto file = read_record(**bytes, path);
  std::string().swap(**bytes);
  if (!file) return vova::err(std::move(file).error());
  auto sheet = convert::sheet_from_file(*file);
  *file = SheetV1();
  if (!sheet) return vova::err(std::move(sheet).error());
  if (sheet->id != id) return vova::err(failure("'" + path + "' holds another sheet"));
  // Converting the sheet for its file and writing every stroke's text is most of a first save of
  // many strokes: that is done here instead, beside the building of the document, from a copy of
  // the sheet as read (its points shared), which the save then tells its changes by.
  struct Priming {
    std::shared_ptr<SheetTextCache> writer;
    std::shared_ptr<doc::CoreSheet> written;
    std::shared_ptr<SheetV1> record;
    std::thread thread;
    ~Priming() {
      if (thread.joinable()) thread.join();
    }
  } priming;
  if (size <= kPrimedWriterBytes) {
    try {
      // Each with room for what is added before the next few saves, which then moves none of it.
      const size_t room = sheet->nodes.size() + sheet->nodes.size() / 8 + 64;
      priming.written = std::make_shared<doc::CoreSheet>(doc::details_of(*sheet));
      priming.written->nodes.reserve(room);
      priming.written->nodes.assign(sheet->nodes.begin(), sheet->nodes.end());
      priming.writer = std::make_shared<SheetTextCache>();
      priming.writer->set_layout(ahead.layout);
      priming.thread = std::thread([&priming] {
        try {
          auto record = std::make_shared<SheetV1>(convert::sheet_for_file(*priming.written));
          record->strokes.reserve(priming.written->nodes.capacity());
          if (priming.writer->compose(*record)) {
            priming.record = std::move(record);
            return;
          }
        } catch (const std::bad_alloc&) {
        }
        priming.writer.reset();
        priming.written.reset();
      });
    } catch (const std::exception&) {
      // The first save converts and writes it all, as it would anyway.
      priming.writer.reset();
      priming.written.reset();
    }
  }
  if (converted) converted(*sheet);
  bool taken = false;
  auto live = doc::new_document(*sheet, taken);
  if (!live) return vova::err(std::move(live).error());
  if (size <= kPrimedWriterBytes) {
    // The first edit after the opening would make these on the thread it is made on: the table
    // of each node's place, the order keys sorted, and room for the nodes it adds.
    std::vector<doc::CoreNode>& nodes = live->sheet.nodes;
    nodes.reserve(nodes.size() + nodes.size() / 8 + 64);
    live->places.assign(nodes);
    live->places_stamp = live->sheet_stamp;
    (void)live->keys.size();
  }
  if (priming.thread.joinable()) priming.thread.join();
  ahead.writer = std::move(priming.writer);
  if (ahead.writer) {
    ahead.written = std::move(priming.written);
    ahead.record = std::move(priming.record);
  }
  if (taken)
    ahead.opened_at = doc::version_bytes(*live);
  else
    ahead.sheet = std::make_shared<doc::CoreSheet>(std::move(*sheet));
  ahead.live = std::move(*live);
  return ahead;
}

bool SheetStore::take_read(ReadAhead read) {
  if (!read.live || documents_.count(read.id)) return false;
  auto folder = saved_folder(read.id);
  if (!folder || *folder != read.folder) return false;
  // A sheet.json changed since it was read is merged in by the next load, against what was read.
  Entry entry;
  entry.text = read.text;
  entry.layout = read.layout;
  entry.seen = ids_of(read.sheet ? *read.sheet : read.live->sheet);
  entry.sheet = std::move(read.sheet);
  entry.opened_at = std::move(read.opened_at);
  entry.seen_sheet = entry.sheet;
  entry.seen_at = entry.opened_at;
  entry.document = make_(std::move(*read.live));
  entry.writer = std::move(read.writer);
  // The sheet as read stands for the file as the document's first version did: the next save
  // tells its changes by it and brings its record up to date. What others have seen stays the
  // version, so the first save need not copy the sheet to change it in place.
  if (entry.writer && read.written && read.record) {
    if (!entry.sheet) {
      entry.sheet = std::move(read.written);
      entry.opened_at.reset();
    }
    entry.record = std::move(read.record);
  }
  documents_.insert_or_assign(read.id, std::move(entry));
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
    // A document known to read as its cache, as one just opened does, is not read again: a big
    // sheet's second reading would only be let go.
    if (doc::reads_as_written(live)) {
      sheet = live.sheet;
      return;
    }
    if (auto read = doc::read_back(live)) sheet = **read;
  });
  return sheet;
}

std::optional<doc::CoreSheet> SheetStore::peek(const Uuid& id) {
  auto folder = saved_folder(id);
  if (!folder) return std::nullopt;
  platform_->prepare(*folder);
  const std::string path = sheet_file(*folder);
  if (kind_at(path) != Kind::File) return std::nullopt;
  return sheet_of(platform_->read(path), id, path);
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
  VOVA_TRY(written, save_shared(sheet, kept));
  return *written;
}

vova::Result<std::shared_ptr<const doc::CoreSheet>, DocError> SheetStore::save_shared(
    const doc::CoreSheet& sheet, const std::vector<Uuid>& kept, std::optional<uint64_t> taken_at) {
  saved_newer_ = false;
  VOVA_TRY(folder, folder_to_save(sheet.id, sheet.created));
  std::error_code made;
  if (!make_folders(folder, made))
    return vova::err(DocError::unwritten(folder + ": " + made.message(), made.value()));
  // Nothing is written through a link, whatever it points at.
  if (kind_at(folder) != Kind::Folder) {
    return vova::err(failure("'" + folder + "' is a link or no folder, so nothing is saved in it"));
  }
  const std::string path = sheet_file(folder);
  const Kind file = kind_at(path);
  if (file != Kind::File && file != Kind::Missing) {
    return vova::err(failure("'" + path + "' isn't a plain file, so it's left as it is"));
  }
  FolderHeld held(folder);
  // A sheet with a sheet.json opens from it; only a sheet without one is adopted as handed in.
  refusal_.clear();
  auto document = SheetStore::document(sheet.id, std::nullopt);
  if (!document && kind_at(path) == Kind::Missing) {
    document = SheetStore::document(sheet.id, sheet);
  }
  if (!document)
    return vova::err(failure("couldn't open the sheet" + (refusal_.empty() ? "" : ": " + refusal_)));
  // A sheet taken before the document was last written (a save that waited on another thread
  // while the canvas handed on an undo, say) is older than what it holds: written over it, the
  // newer changes would go, as no step, so the next undo could not take them back either. Told
  // before an outside edit is merged in, which counts as a write too.
  bool stale = false;
  if (taken_at) document->hold([&](doc::LiveSheet& live) { stale = *taken_at != live.writes; });
  merged_outside_ = false;
  VOVA_TRY(took, take_outside_edit(sheet.id, folder, true));
  merged_outside_ = took;

  Entry& entry = documents_.at(sheet.id);
  if (!entry.writer) entry.writer = std::make_shared<SheetTextCache>();
  // The record of the last save is brought up to this one, and the writer told which strokes it
  // left as they were; it stays kept only once the file holds it.
  std::shared_ptr<SheetV1> record = std::exchange(entry.record, nullptr);
  std::vector<bool> unchanged;
  // The sheet as written: read whole, or, mostly, the last one written but for the nodes at
  // `places`, which `changes` holds with the new details.
  vova::Result<doc::CoreSheet, DocError> written = vova::err(failure("couldn't open the sheet"));
  std::optional<std::vector<size_t>> places;
  doc::CoreSheet changes;
  document->hold([&](doc::LiveSheet& live) {
    doc::CoreSheet newer;
    if (stale) {
      newer = live.sheet;
      newer.modified = std::max(newer.modified, sheet.modified);
      saved_newer_ = true;
    }
    const doc::CoreSheet& given = stale ? newer : sheet;
    // Things drawn through the document are there already: the sheet is then not copied whole.
    const bool nodes_kept = live.sheet.nodes == given.nodes;
    const uint64_t was = live.sheet_stamp;
    // The save's own write does not count: the next save, taken meanwhile, is not older for it.
    const uint64_t writes = live.writes;
    auto write = nodes_kept ? doc::write_sheet_at(live, given, {}, doc::Step::Background)
                            : doc::write_sheet(live, given, doc::Step::Background);
    live.writes = writes;
    if (!write) {
      written = vova::err(std::move(write).error());
      return;
    }
    if (nodes_kept) document->details_written(live, was);
    // Mostly the document reads as the sheet just written, which is checked by reading only what
    // changed; an outside edit merged in just now is read whole.
    if (took) {
      written = doc::read_sheet(live);
    } else if (!doc::reads_as_written(live)) {
      written = doc::read_written_whole(live);
    } else if (record && entry.sheet && (places = convert::changed_for_file(*entry.sheet, live.sheet))) {
      // Handed out as const: one still held elsewhere is followed in a copy.
      if (record.use_count() == 1) {
        std::atomic_thread_fence(std::memory_order_acquire);
      } else {
        record = std::make_shared<SheetV1>(*record);
      }
      convert::follow_for_file(*record, live.sheet, *places, unchanged);
      changes = doc::details_of(live.sheet);
      changes.nodes.reserve(places->size());
      for (size_t place : *places) changes.nodes.push_back(live.sheet.nodes[place]);
      written = doc::CoreSheet();
    } else {
      written = live.sheet;
    }
  });
  if (!written) return vova::err(std::move(written).error());
  if (!places) record = std::make_shared<SheetV1>(convert::sheet_for_file(*written));

  // The text goes to the file in the writer's pieces, most of them the kept texts of strokes: a big
  // sheet's text is never copied whole. Those of the last write are gone from here on.
  entry.composed = false;
  entry.writer->set_layout(entry.layout);
  VOVA_TRY_VOID(entry.writer->compose(*record, &unchanged));
  entry.text.reset();
  entry.mark.reset();
  errno = 0;
  if (!platform_->write_pieces(path, entry.writer->pieces())) {
    const int code = errno;
    return vova::err(DocError::unwritten(
        code ? path + ": " + std::error_code(code, std::generic_category()).message() : path, code));
  }
  // Another program may write the file between our write and this look: a mark of other bytes
  // would let the next save skip reading them and write over them.
  std::optional<FileMark> mark = file_mark(path);
  size_t written_size = 0;
  for (std::string_view piece : entry.writer->pieces()) written_size += piece.size();
  if (mark && mark->size == static_cast<int64_t>(written_size)) {
    note_written(folder, *record);
  } else {
    mark.reset();
    listing_.erase(folder);
    seen_.erase(folder);
  }
  entry.composed = true;
  entry.mark = mark;
  // A sheet just opened holds no sheet of the file opened to tell its changes by (the document
  // stands for it): all it holds is kept, unless that is too much.
  std::optional<FileChange> change;
  if (!entry.sheet) {
    change = change_unknown(*written);
  } else {
    change = places ? change_between(*entry.sheet, changes, &changes.nodes, &*places)
                    : change_between(*entry.sheet, *written);
  }
  remember(entry, std::move(change));
  if (places) {
    // The last sheet written takes the changes in place when nothing else holds it.
    if (entry.sheet.use_count() == 1) {
      std::atomic_thread_fence(std::memory_order_acquire);
    } else {
      entry.sheet = std::make_shared<doc::CoreSheet>(*entry.sheet);
    }
    // Room first, growing as a vector grows: what follows only moves, so the sheet is never left
    // half changed.
    doc::CoreSheet& into = *entry.sheet;
    if (const size_t need = places->empty() ? 0 : places->back() + 1; need > into.nodes.capacity())
      into.nodes.reserve(std::max(need, 2 * into.nodes.capacity()));
    std::vector<doc::CoreNode> changed = std::move(changes.nodes);
    changes.nodes = std::move(into.nodes);
    into = std::move(changes);
    for (size_t k = 0; k < places->size(); ++k) {
      const size_t place = (*places)[k];
      if (place < into.nodes.size()) {
        into.nodes[place] = std::move(changed[k]);
      } else {
        into.nodes.push_back(std::move(changed[k]));
      }
    }
  } else {
    entry.sheet = std::make_shared<doc::CoreSheet>(std::move(*written));
  }
  entry.opened_at.reset();
  entry.record = std::move(record);
  gather_files(Sources{root_, folders_}, *platform_, *entry.sheet, folder, kept, sheet);
  return std::shared_ptr<const doc::CoreSheet>(entry.sheet);
}

void SheetStore::note_written(const std::string& folder, const SheetV1& record) {
  // The listing's row of the folder is what the next listing would read back from the file just
  // written, so the listing after a save need not read that whole file again for its head.
  struct stat info;
  auto created = doc::parse_date(record.created);
  auto modified = doc::parse_date(record.modified);
  if (::lstat(sheet_file(folder).c_str(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_mtim.tv_sec < 0 ||
      !created || !modified) {
    listing_.erase(folder);
    seen_.erase(folder);
    return;
  }
  double changed = double(info.st_mtim.tv_sec) + double(info.st_mtim.tv_nsec) / 1e9;
  listing_.insert_or_assign(folder, Summary{folder, record.name, record.id, *created, *modified, changed});
  seen_.insert_or_assign(folder, Seen{int64_t(info.st_size), changed,
                                      double(info.st_ctim.tv_sec) + double(info.st_ctim.tv_nsec) / 1e9});
}

std::optional<FileMark> SheetStore::written_mark(const Uuid& id) const {
  auto open = documents_.find(id);
  if (open == documents_.end()) return std::nullopt;
  return open->second.mark;
}

std::shared_ptr<const SheetV1> SheetStore::written_record(const Uuid& id) const {
  auto open = documents_.find(id);
  if (open == documents_.end()) return nullptr;
  return open->second.record;
}

SheetStore::Digest SheetStore::digest_of(const std::vector<std::string_view>& pieces) {
  XXH3_state_t state;
  XXH3_INITSTATE(&state);
  XXH3_128bits_reset(&state);
  Digest digest;
  for (std::string_view piece : pieces) {
    XXH3_128bits_update(&state, piece.data(), piece.size());
    digest.size += piece.size();
  }
  const XXH128_hash_t hash = XXH3_128bits_digest(&state);
  digest.low = hash.low64;
  digest.high = hash.high64;
  return digest;
}

json::Layout SheetStore::layout(const Uuid& id) const {
  auto open = documents_.find(id);
  return open == documents_.end() ? json::Layout::Pretty : open->second.layout;
}

std::optional<std::string> SheetStore::file_text(const Uuid& id) const {
  auto open = documents_.find(id);
  if (open == documents_.end()) return std::nullopt;
  const Entry& entry = open->second;
  if (!entry.composed || !entry.writer) return std::nullopt;
  std::string text;
  for (std::string_view piece : entry.writer->pieces()) text.append(piece);
  return text;
}

bool SheetStore::Entry::holds(std::string_view bytes) const {
  if (text) return *text == digest_of({bytes});
  if (!composed) return false;
  for (std::string_view piece : writer->pieces()) {
    if (bytes.substr(0, piece.size()) != piece) return false;
    bytes.remove_prefix(piece.size());
  }
  return bytes.empty();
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
  // A copy is whole or not at all: a folder holding the old sheet.json would be a twin of the
  // original under its id.
  auto abandon = [&]() -> std::optional<doc::CoreSheet> {
    std::error_code ignored;
    if (kind_at(to) == Kind::Folder) std::filesystem::remove_all(to, ignored);
    folders_by_id_.erase(copy->id);
    return std::nullopt;
  };
  if (kind_at(to) != Kind::Missing) {
    folders_by_id_.erase(copy->id);
    return std::nullopt;
  }
  if (!copy_tree(*from, to)) return abandon();
  auto text = convert::sheet_for_file(*copy).to_readable_json();
  if (!text || !platform_->write(sheet_file(to), *text)) return abandon();
  return copy;
}

std::optional<std::string> SheetStore::remove(const Uuid& id) {
  documents_.erase(id);
  auto known = folders_by_id_.find(id);
  if (known == folders_by_id_.end()) return std::nullopt;
  std::string folder = std::move(known->second);
  folders_by_id_.erase(known);
  listing_.erase(folder);
  seen_.erase(folder);
  return folder;
}

void SheetStore::drop_kept() {
  for (auto& [id, entry] : documents_) {
    if (entry.composed && entry.writer && !entry.text) entry.text = digest_of(entry.writer->pieces());
    entry.composed = false;
    entry.writer.reset();
    entry.record.reset();
    if (entry.document) entry.document->drop_kept();
  }
  release_history();
}

void SheetStore::release_history() {
  for (auto& [id, entry] : documents_) {
    if (entry.document) entry.document->hold([](doc::LiveSheet& live) { live.doc.release_parsed_changes(); });
  }
}

void SheetStore::forget() {
  folders_by_id_.clear();
  documents_.clear();
  listing_.clear();
  seen_.clear();
}

}  // namespace core::store

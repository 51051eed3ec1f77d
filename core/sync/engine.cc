/*
 * Decides, one job at a time, what a client does next to bring its folder and the service
 * together. scan compares the folder with state.local and puts vanished files in state.gone, while
 * take_change opens announced changes and appends them to state.queue. pick then reads those
 * tables and starts a job: queued versions first, then deletions, then uploads. state.server keeps
 * the last version accepted for a path, and both directions compare against it. A job holds
 * client.job until it is cleared, and pick starts nothing meanwhile; fail_job and await_peer clear
 * it and can set a retry time that later picks respect.
 */
#include "core/sync/engine.h"

#include <algorithm>
#include <unordered_map>

#include "core/json/writer.h"
#include "core/store/files.h"
#include "core/sync/place.h"
#include "core/sync/texts.h"

namespace core::sync {

namespace {

constexpr std::string_view kEmptyFolder =
    "The workspace folder is empty, so Sync paused rather than delete everything on your other devices.";
constexpr std::string_view kKept = "Kept: changed here after it was deleted elsewhere";
constexpr std::string_view kDeleted = "Deleted, as on another device";
constexpr std::string_view kWaiting = "Waiting for another device's change";

// Changes ASCII letters only, so multi-byte UTF-8 stays intact and the locale has no influence.
std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string_view file_name(std::string_view path) {
  const size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// "Sheets/<one folder>/<name>": the name, else empty.
std::string_view sheet_file_name(std::string_view path) {
  // "Sheets/Work/sheet.md" gives "sheet.md"; "Sheets/x" and "Sheets/a/b/c.md" give an empty view
  // because they are too shallow or too deep.
  if (!path.starts_with("Sheets/")) return {};
  const std::string_view rest = path.substr(7);
  const size_t slash = rest.find('/');
  if (slash == std::string_view::npos || rest.find('/', slash + 1) != std::string_view::npos) return {};
  return rest.substr(slash + 1);
}

// Applies only directly inside a sheet's folder: "Sheets/a/preview.png" stays local, while
// "Sheets/a/b/preview.png" may sync.
bool never_synced(std::string_view path) {
  const std::string_view name = sheet_file_name(path);
  return name == "sheet.md" || name == "handwriting.json" || name == "preview.png";
}

bool is_sheet_file(std::string_view path) { return path == "sheet.json" || path.ends_with("/sheet.json"); }

// How long a file must lie unmodified before it is uploaded. The bounds are inclusive: 10,240
// bytes wait 3,000, and 10,241 wait 6,000.
int64_t quiet_time(uint64_t size) {
  if (size <= 10'240) return 3'000;
  if (size <= 102'400) return 6'000;
  return 10'000;
}

// The least time between two uploads of one path. 0 means no holding back; with other devices
// present, sheet.json files may go more often than the rest.
int64_t resend_interval(Peers peers, std::string_view path) {
  switch (peers) {
    case Peers::Untold:
      return 0;
    case Peers::None:
      return 60'000;
    case Peers::Some:
      return is_sheet_file(path) ? 5'000 : 60'000;
  }
  return 0;
}

// `synced` is the content last agreed with the service. A file without one counts as changed, so a
// remote deletion doesn't remove it.
bool unchanged(const Local& l) { return l.synced && *l.synced == l.hash; }

// The service holds this content as the path's live version.
bool server_has(const Client& client, const std::string& path, const Local& l) {
  const auto s = client.state.server.find(path);
  return s != client.state.server.end() && !s->second.deleted && s->second.hash == l.hash;
}

// The comparison is strict: a retry set for exactly `due` may run.
bool waits(const Client& client, const std::string& path, int64_t due) {
  const auto r = client.state.retry.find(path);
  return r != client.state.retry.end() && r->second.after > due;
}

// The uid a change builds on, also when that version is a deletion; 0 for a path the service isn't
// known to hold.
uint64_t base_of(const Client& client, const std::string& path) {
  const auto s = client.state.server.find(path);
  return s == client.state.server.end() ? 0 : s->second.uid;
}

Note done(Client& client, std::string_view label, const std::string& path) {
  client.arrived.push_back(path);
  return Note{NoteKind::Done, std::string(label) + ": " + path};
}

// A later version of a path supersedes the earlier ones: they go in one pass, so a path the
// service announced thousands of times costs no more than once.
void drop_superseded(std::vector<Remote>& queue) {
  if (queue.size() < 2) return;
  std::unordered_map<std::string_view, size_t> last;
  last.reserve(queue.size());
  // Later indexes overwrite earlier ones: for paths a, b, a the map ends as a=2, b=1, and the
  // queue becomes b, a.
  for (size_t i = 0; i < queue.size(); ++i) last[queue[i].path] = i;
  if (last.size() == queue.size()) return;
  std::vector<char> keep(queue.size());
  for (const auto& [path, at] : last) keep[at] = 1;
  // The keys are views into the queue's own path strings, so the map is emptied before the moves
  // below disturb them.
  last.clear();
  size_t kept = 0;
  for (size_t i = 0; i < queue.size(); ++i) {
    if (!keep[i]) continue;
    // Skips moving an element onto itself, which could leave its strings in an unspecified state.
    if (kept != i) queue[kept] = std::move(queue[i]);
    ++kept;
  }
  queue.resize(kept);
}

// Rule 1 of the picker: the first queued version that asks for something.
std::optional<Pick> pick_queued(Client& client, int64_t due) {
  auto& queue = client.state.queue;
  drop_superseded(queue);
  size_t i = 0;
  while (i < queue.size()) {
    if (waits(client, queue[i].path, due)) {
      ++i;
      continue;
    }
    Remote r = std::move(queue[i]);
    // Taken out by index, so the next version slides into place `i`; that is why the later
    // `continue`s don't advance it.
    queue.erase(queue.begin() + static_cast<ptrdiff_t>(i));
    const std::string& p = r.path;
    if (!wants(client.state.skipped, p)) continue;
    // The same or a newer version of this path was already accepted, so this one is dropped.
    if (auto s = client.state.server.find(p); s != client.state.server.end() && s->second.uid >= r.uid)
      continue;

    // A version being downloaded or merged stays queued, so a failed job doesn't lose it. `r` is
    // copied, not moved, because `p` refers into it and is still read afterwards.
    const auto put_back = [&] { queue.insert(queue.begin() + static_cast<ptrdiff_t>(i), r); };
    const auto local = client.state.local.find(p);
    if (local == client.state.local.end()) {
      if (r.deleted) {
        client.state.server[p] = r;
        return done(client, kKept, p);
      }
      put_back();
      return client.job.emplace(Download{p, r.blob});
    }
    Local& l = local->second;
    if (r.deleted) {
      // A local edit outlives the remote deletion. Recording the deleted version makes server_has
      // false, so the file becomes an upload based on that deletion's uid.
      if (!unchanged(l)) {
        client.state.server[p] = r;
        return done(client, kKept, p);
      }
      // Nothing is removed without its copy: a file that cannot be read or copied stays, and the
      // deletion is tried again.
      const auto bytes = client.host->read_file(p);
      // An empty outer value means the read failed; an empty inner one means the file is already
      // gone, so there is nothing to copy and only the tables change.
      if (!bytes || (*bytes && !client.host->backup(p, **bytes))) {
        put_back();
        schedule_retry(client, p, std::string(kNoCopyFirst), due);
        return Note{NoteKind::Problem, std::string(kNoCopyFirst) + ": " + p};
      }
      if (*bytes) client.host->remove_file(p);
      // With its entry erased, the next scan can't mistake the missing file for a deletion made on
      // this device.
      client.state.local.erase(local);
      client.state.server[p] = r;
      return done(client, kDeleted, p);
    }
    // Both sides already hold the same content, so it is recorded as agreed and nothing is
    // transferred.
    if (l.hash == r.hash) {
      l.synced = r.hash;
      client.state.server[p] = r;
      continue;
    }
    put_back();
    if (!unchanged(l)) {
      const std::string lowered = lower(p);
      const auto s = client.state.server.find(p);
      // state.server still holds the version before `r`, whose blob serves as the merge's third
      // input. Without a live, non-empty one, or for other file types, the job is a plain
      // download.
      if ((p.ends_with("sheet.json") || lowered.ends_with(".md")) && s != client.state.server.end() &&
          !s->second.deleted && !s->second.blob.empty()) {
        return client.job.emplace(Merge{p, r.blob, s->second.blob});
      }
    }
    return client.job.emplace(Download{p, r.blob});
  }
  return std::nullopt;
}

std::optional<Pick> pick_upload(Client& client, int64_t due) {
  // A limit of 0 counts as 1 here, in outgoing_count and in next_due, so all three agree on which
  // files are too large.
  const uint64_t largest = std::max<uint64_t>(client.state.file_size, 1);
  const std::pair<const std::string, Local>* best = nullptr;
  // sheet.json files go first, then smaller files, then path order to break ties. A 500-byte
  // sheet.json goes before a 10-byte note.
  const auto before = [](const auto& a, const auto& b) {
    const bool sa = a.first.ends_with("sheet.json"), sb = b.first.ends_with("sheet.json");
    if (sa != sb) return sa;
    if (a.second.size != b.second.size) return a.second.size < b.second.size;
    return a.first < b.first;
  };
  for (const auto& entry : client.state.local) {
    const auto& [path, l] = entry;
    if (server_has(client, path, l) || waits(client, path, due) || l.size > largest) continue;
    // Entries come from the folder's listing; one read back from an altered state.json must not
    // lead the host outside the folder.
    if (!safe_path(path)) continue;
    if (!settled(client, path, l, due)) continue;
    if (!best || before(entry, *best)) best = &entry;
  }
  if (!best) return std::nullopt;
  const std::string path = best->first;
  const Local l = best->second;
  const auto read = client.host->read_file(path);
  if (!read || !*read) return Pick{};
  const Bytes& bytes = **read;
  // The file changed after it was scanned, so the size, mtime and hash in the table no longer
  // describe these bytes. Nothing is sent; the rescan refreshes the tables for a later pick.
  if (content_hash(bytes) != l.hash) {
    scan(client);
    return Pick{};
  }
  auto sealed = crypto::seal(client.keys, bytes);
  if (!sealed) {
    // No nonce, no upload: the file waits and is tried again, never sealed weaker.
    const std::string text(message(sealed.error()));
    schedule_retry(client, path, text, due);
    return Note{NoteKind::Problem, text + ": " + path};
  }
  // The exemption from the quiet time is spent by one upload.
  client.known.erase(path);
  // The resend interval runs from the moment the upload is picked, not from when it completes.
  client.recent[path] = due;
  return client.job.emplace(Upload{path, crypto::seal_name(client.keys, path),
                                   crypto::blob_name(client.keys, bytes), std::move(*sealed), l.size, l.mtime,
                                   base_of(client, path)});
}

}  // namespace

// These names are also the entries of the skipped set. Always has an empty one because it can't be
// skipped.
std::string_view kind_name(Kind kind) {
  switch (kind) {
    case Kind::Images:
      return "images";
    case Kind::Audio:
      return "audio";
    case Kind::Videos:
      return "videos";
    case Kind::Pdfs:
      return "pdfs";
    case Kind::Other:
      return "other";
    case Kind::Always:
      return {};
  }
  return {};
}

// The lists are static, so the returned span stays valid after the call. Entries are lower case
// without a dot, as kind_of compares them.
std::span<const std::string_view> extensions(Kind kind) {
  static constexpr std::string_view kImages[] = {"png",  "jpg", "jpeg", "gif",  "svg", "webp",
                                                 "avif", "bmp", "heic", "heif", "tif", "tiff"};
  static constexpr std::string_view kAudio[] = {"mp3", "wav", "m4a",  "3gp", "flac",
                                                "ogg", "oga", "opus", "aac", "aiff"};
  static constexpr std::string_view kVideos[] = {"mp4", "webm", "ogv", "mov", "mkv", "m4v"};
  static constexpr std::string_view kPdfs[] = {"pdf"};
  switch (kind) {
    case Kind::Images:
      return kImages;
    case Kind::Audio:
      return kAudio;
    case Kind::Videos:
      return kVideos;
    case Kind::Pdfs:
      return kPdfs;
    case Kind::Other:
    case Kind::Always:
      return {};
  }
  return {};
}

// Fixed locations are tested before extensions: "Sheets/a/sheet.json" is Always, while
// "Sheets/a/data.json" falls through to Other. Case doesn't matter in the extension, so
// "photo.PNG" is an image.
Kind kind_of(std::string_view path) {
  if (path.starts_with(".vovadavare/") || path == "AGENTS.md") return Kind::Always;
  if (sheet_file_name(path) == "sheet.json") return Kind::Always;
  const std::string_view name = file_name(path);
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return Kind::Other;
  const std::string ext = lower(name.substr(dot + 1));
  if (ext == "md") return Kind::Always;
  for (const Kind kind : {Kind::Images, Kind::Audio, Kind::Videos, Kind::Pdfs}) {
    for (const std::string_view e : extensions(kind)) {
      if (ext == e) return kind;
    }
  }
  return Kind::Other;
}

// On top of the store's own check, refuses empty and "." parts, such as "a//b", "a/./b" and "a/".
// These would be second spellings of one file, and the tables are keyed by exact path.
bool safe_path(std::string_view path) {
  if (!store::safe_relative(path)) return false;
  size_t start = 0;
  for (;;) {
    const size_t slash = path.find('/', start);
    const std::string_view part =
        path.substr(start, slash == std::string_view::npos ? path.npos : slash - start);
    if (part.empty() || part == ".") return false;
    if (slash == std::string_view::npos) return true;
    start = slash + 1;
  }
}

// never_synced has to come before the kind, since "Sheets/a/sheet.md" would otherwise be Always
// through its extension.
bool wants(const std::set<std::string>& skipped, std::string_view path) {
  if (!safe_path(path) || never_synced(path)) return false;
  const Kind kind = kind_of(path);
  if (kind == Kind::Always) return true;
  return !skipped.contains(std::string(kind_name(kind)));
}

void scan(Client& client) {
  State& s = client.state;
  const std::vector<LocalFile> files = client.host->list_files();
  std::vector<char> wanted(files.size());
  bool any_wanted = false;
  // `|=` doesn't short-circuit, so `wanted` is filled for each file even after the first hit.
  for (size_t i = 0; i < files.size(); ++i) any_wanted |= (wanted[i] = wants(s.skipped, files[i].path));
  // Fires only if something had synced before, so a new, empty workspace isn't paused. Returning
  // here leaves the tables untouched; going on would put the missing files in `gone`, and pick
  // would send them as deletions.
  if (!any_wanted && std::any_of(s.local.begin(), s.local.end(),
                                 [](const auto& e) { return e.second.synced.has_value(); })) {
    s.paused = true;
    s.pause_reason = std::string(kEmptyFolder);
    return;
  }
  // Files modified in the last 2,000 are read again even if size and mtime match, since a second
  // write can land on the same timestamp. At now = 100,000, an mtime of 98,500 is reread and
  // 97,000 is trusted.
  const int64_t threshold = std::max<int64_t>(client.now(), 0) - 2'000;
  // The wanted files in path order, walked beside the sorted maps: one comparison a file instead
  // of a lookup, and no set of listed paths to build. Listings usually come sorted already.
  std::vector<const LocalFile*> seen;
  seen.reserve(files.size());
  for (size_t i = 0; i < files.size(); ++i) {
    if (wanted[i]) seen.push_back(&files[i]);
  }
  const auto by_path = [](const LocalFile* a, const LocalFile* b) { return a->path < b->path; };
  if (!std::is_sorted(seen.begin(), seen.end(), by_path)) std::stable_sort(seen.begin(), seen.end(), by_path);
  auto it = s.local.begin();
  for (const LocalFile* f : seen) {
    while (it != s.local.end() && it->first < f->path) ++it;
    const bool known = it != s.local.end() && it->first == f->path;
    if (known && it->second.size == f->size && it->second.mtime == f->mtime && f->mtime < threshold) continue;
    const auto bytes = client.host->read_file(f->path);
    // An unreadable file keeps its old entry, or stays unrecorded if new, until a later scan can
    // read it.
    if (!bytes || !*bytes) continue;
    // `synced` keeps the old hash while `hash` takes the new one; their difference is what
    // unchanged reports as a local edit. A file merely touched gets the same hash and remains
    // unchanged.
    Local fresh{f->size, f->mtime, content_hash(**bytes), known ? it->second.synced : std::nullopt};
    if (known) {
      it->second = std::move(fresh);
    } else {
      // `it` stands at the first entry after this path, so the hint is exact, and map insertion
      // leaves the iterator valid for the next file.
      s.local.emplace_hint(it, f->path, std::move(fresh));
    }
  }
  // Whether a path of a sorted map is listed, walking `next` forward through `seen`.
  const auto listed = [&](auto& next, const std::string& path) {
    while (next != seen.end() && (*next)->path < path) ++next;
    return next != seen.end() && (*next)->path == path;
  };
  auto next = seen.begin();
  for (auto r = s.retry.begin(); r != s.retry.end();)
    r = listed(next, r->first) ? std::next(r) : s.retry.erase(r);
  // Starts over because `next` moves only forward, while `local` is walked from its first path
  // again.
  next = seen.begin();
  for (auto l = s.local.begin(); l != s.local.end();) {
    const std::string& path = l->first;
    // A file that cannot be read is still there.
    const auto present = [&] {
      const auto read = client.host->read_file(path);
      return !read || read->has_value();
    };
    // safe_path is tested first so that an unsafe path in the table never reaches read_file.
    if (listed(next, path) || (safe_path(path) && present())) {
      ++l;
      continue;
    }
    const auto server = s.server.find(path);
    // Only a file that had synced and is still live on the service needs a deletion sent. One that
    // was never uploaded just leaves the table.
    if (wants(s.skipped, path) && l->second.synced && server != s.server.end() && !server->second.deleted &&
        std::find(s.gone.begin(), s.gone.end(), path) == s.gone.end()) {
      s.gone.push_back(path);
    }
    l = s.local.erase(l);
  }
}

// A name can verify under the right keys and still hold an unsafe path, so the check follows the
// opening; both failures read as WrongKey.
vova::Result<std::string, CryptoError> open_path(const crypto::SyncKeys& keys, std::string_view sealed) {
  VOVA_TRY(path, crypto::open_name(keys, sealed));
  if (!safe_path(path)) return vova::err(CryptoError::WrongKey);
  return path;
}

vova::Result<void, CryptoError> take_change(Client& client, const Change& change) {
  // A path announced again and again comes sealed the same way: opened once.
  auto& last = client.last_opened;
  const bool needs_hash = !change.deleted && !change.blob.empty();
  // An entry cached from a deletion holds no hash, so it can serve another deletion of the path
  // but not a version with content.
  const bool again = last && last->sealed_path == change.sealed_path &&
                     (!needs_hash || (last->hash && last->blob == change.blob));
  if (!again) {
    // Cleared first, so a failed opening leaves no stale entry behind.
    last.reset();
    VOVA_TRY(opened_path, open_path(client.keys, change.sealed_path));
    std::optional<std::string> opened_hash;
    if (needs_hash) {
      VOVA_TRY(opened, crypto::open_name(client.keys, change.blob));
      opened_hash = std::move(opened);
    }
    last = Client::Opened{change.sealed_path, change.blob, std::move(opened_path), std::move(opened_hash)};
  }
  std::string path = last->path;
  std::string hash = needs_hash ? *last->hash : std::string();
  State& s = client.state;
  // Reached only once the names have opened, so a change that can't be opened doesn't advance the
  // version. The maximum keeps an older uid from moving it back.
  s.version = std::max(s.version, change.uid);
  if (auto known = s.server.find(path); known != s.server.end() && known->second.uid >= change.uid) return {};
  s.queue.push_back(Remote{change.uid, std::move(path), change.blob, std::move(hash), change.size,
                           change.mtime, change.deleted, change.device});
  return {};
}

// The delay doubles with each failure: 5,000, 10,000 and so on to 160,000, then 320,000 is cut to
// 300,000. Capping the shift at 6 prevents overflow, and the count stops at its maximum rather
// than wrapping to 0.
void schedule_retry(Client& client, const std::string& path, std::string error, int64_t now) {
  const auto old = client.state.retry.find(path);
  const uint32_t count = old == client.state.retry.end() ? 0 : old->second.count;
  const int64_t delay = std::min<int64_t>(int64_t{5'000} << std::min<uint32_t>(count, 6), 300'000);
  const uint32_t next = count == UINT32_MAX ? count : count + 1;
  client.state.retry[path] = Retry{next, now + delay, std::move(error)};
}

// Hands the error text back so the caller can report it as well.
std::string retry_later(Client& client, const std::string& path, std::string error) {
  schedule_retry(client, path, error, std::max<int64_t>(client.now(), 0));
  return error;
}

void fail_job(Client& client, std::string message, int64_t now) {
  if (!client.job) return;
  // Read before the reset destroys the job that names the path.
  const std::string path = in_flight_path(*client.job);
  client.job.reset();
  schedule_retry(client, path, std::move(message), now);
}

// Ends the job without counting a failure: a count of 0 keeps it out of the status errors, and the
// next real failure starts again at 5,000.
void await_peer(Client& client, int64_t now) {
  if (!client.job) return;
  const std::string path = in_flight_path(*client.job);
  client.job.reset();
  const auto& queue = client.state.queue;
  // A version of this path is already queued, and a wait set here would hold it back too.
  if (std::any_of(queue.begin(), queue.end(), [&](const Remote& r) { return r.path == path; })) return;
  client.state.retry[path] = Retry{0, now + 2'000, std::string(kWaiting)};
}

// The retry goes under the running job's own path; `path` is used only in the note, which is added
// even when no job is running.
void fail(Client& client, const std::string& path, const std::string& message, int64_t now) {
  fail_job(client, message, now);
  client.notes.push_back(Note{NoteKind::Problem, message + ": " + path});
}

// With Peers::Some, a sheet.json sent at 100,000 is held back until 104,999 and may go at 105,000.
bool sent_recently(const Client& client, const std::string& path, int64_t due) {
  const auto last = client.recent.find(path);
  if (last == client.recent.end()) return false;
  return due - last->second < resend_interval(client.peers, path);
}

// A hash noted by folder_ready replaces the quiet time. `flush` lifts only the resend interval, so
// a file still being written waits even then.
bool settled(const Client& client, const std::string& path, const Local& entry, int64_t due) {
  if (due - entry.mtime < quiet_time(entry.size)) {
    const auto known = client.known.find(path);
    if (known == client.known.end() || known->second != entry.hash) return false;
  }
  return client.flush || !sent_recently(client, path, due);
}

// The later of the quiet time's end and the resend interval's end. A small file modified at 50,000
// is due at 53,000, but if it was last sent at 48,000 with a 60,000 interval, it is due at
// 108,000.
int64_t due_at(const Client& client, int64_t now, const std::string& path, uint64_t size, int64_t mtime) {
  const int64_t base = mtime + quiet_time(size);
  const auto last = client.recent.find(path);
  if (last == client.recent.end()) return base;
  const int64_t gap = resend_interval(client.peers, path);
  if (now - last->second < gap) return std::max(last->second + gap, base);
  return base;
}

// Includes files still in their quiet time or awaiting a retry, so it counts what is unsent, not
// what pick could start now.
size_t outgoing_count(const Client& client) {
  const uint64_t largest = std::max<uint64_t>(client.state.file_size, 1);
  size_t n = client.state.gone.size();
  for (const auto& [path, l] : client.state.local) {
    if (!server_has(client, path, l) && l.size <= largest) ++n;
  }
  return n;
}

// Remote versions come first, so local changes build on the newest known uid. A read-only client
// still receives them. A full workspace holds back uploads but not deletions, and a path stays in
// `gone` while its Delete runs.
Pick pick(Client& client, int64_t due) {
  if (client.state.paused || client.job) return {};
  if (auto queued = pick_queued(client, due)) return std::move(*queued);
  if (!client.read_only) {
    for (const std::string& path : client.state.gone) {
      if (waits(client, path, due)) continue;
      return client.job.emplace(Delete{path, crypto::seal_name(client.keys, path), base_of(client, path)});
    }
    if (client.full_until <= due) {
      if (auto upload = pick_upload(client, due)) return std::move(*upload);
    }
  }
  return {};
}

// Expects the path already sealed, as seal_name returns it.
std::string history_request(std::string_view sealed) {
  std::string out = R"({"op":"history","path":)";
  json::append_string(out, sealed);
  out += '}';
  return out;
}

}  // namespace core::sync

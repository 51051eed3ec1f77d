// The client's status and controls: what the sync views show, when the next pass is due,
// pausing, selective sync and the application's own writes.
#include <algorithm>

#include "core/sync/client.h"
#include "core/sync/engine.h"

namespace core::sync {

namespace {

// An entry the service holds as deleted doesn't count, whatever its hash, so a local file that
// outlived a deletion still reads as out of sync.
bool in_sync(const std::map<std::string, Remote>& server, const std::string& path, const Local& l) {
  const auto s = server.find(path);
  return s != server.end() && !s->second.deleted && s->second.hash == l.hash;
}

}  // namespace

// Works as a cursor: the caller passes the last result back as `after`, and upper_bound starts
// strictly behind it, so the loop in status moves on and ends. A limit of 0 counts as 1.
std::optional<std::string> next_too_large(const std::map<std::string, Local>& table,
                                          const std::map<std::string, Remote>& server, uint64_t limit,
                                          std::optional<std::string_view> after) {
  const uint64_t most = std::max<uint64_t>(limit, 1);
  auto it = after ? table.upper_bound(std::string(*after)) : table.begin();
  for (; it != table.end(); ++it) {
    if (it->second.size > most && !in_sync(server, it->first, it->second)) return it->first;
  }
  return std::nullopt;
}

SyncStatus status(const Client& client) {
  const State& s = client.state;
  SyncStatus out;
  out.version = s.version;
  out.paused = s.paused;
  out.pause_reason = s.pause_reason;
  out.read_only = client.read_only;
  out.full = client.full_until != 0;
  out.incoming = static_cast<uint32_t>(std::min<size_t>(s.queue.size(), UINT32_MAX));
  out.outgoing = static_cast<uint32_t>(std::min<size_t>(outgoing_count(client), UINT32_MAX));
  // Files over the size limit are left out of outgoing_count, so `synced` can be true while
  // `errors` still lists them.
  out.synced = s.queue.empty() && s.gone.empty() && !client.job && out.outgoing == 0;
  // A count of 0 marks a wait set by await_peer, not a failure, so it isn't shown as an error.
  for (const auto& [path, retry] : s.retry) {
    if (retry.count != 0) out.errors.push_back(SyncError{path, retry.error});
  }
  // Whole megabytes, rounded down: a limit of 5,500,000 bytes reads as 5 MB.
  const std::string too_large = "It's larger than the " + std::to_string(s.file_size / 1'048'576) +
                                " MB one file may have, so it stays on this device only.";
  std::optional<std::string> path;
  while ((path = next_too_large(s.local, s.server, s.file_size, path)))
    out.errors.push_back(SyncError{*path, too_large});
  return out;
}

// Looks at uploads alone; queued versions and deletions don't affect the result. Files already
// settled are passed over because they have no quiet time or resend interval left to wait out.
std::optional<int64_t> next_due(const Client& client, int64_t now) {
  if (client.read_only) return std::nullopt;
  if (now < client.full_until) return client.full_until;
  const uint64_t most = std::max<uint64_t>(client.state.file_size, 1);
  std::optional<int64_t> earliest;
  // Both tables are in path order: walk the service's beside the local one instead of a lookup
  // per file, since most files are in sync.
  const auto& server = client.state.server;
  auto s = server.begin();
  for (const auto& [path, l] : client.state.local) {
    while (s != server.end() && s->first < path) ++s;
    const bool synced =
        s != server.end() && s->first == path && !s->second.deleted && s->second.hash == l.hash;
    if (synced || l.size > most || settled(client, path, l, now)) continue;
    const int64_t due = due_at(client, now, path, l.size, l.mtime);
    if (!earliest || due < *earliest) earliest = due;
  }
  return earliest;
}

// Stops pick from choosing new work; a job already in client.job is left alone.
void pause(Client& client, std::string reason) {
  client.state.paused = true;
  client.state.pause_reason = std::move(reason);
}

// Also lifts the pause scan sets for an empty folder, but the next scan sets it again if the
// folder still lists nothing wanted.
void resume(Client& client) {
  client.state.paused = false;
  client.state.pause_reason.reset();
}

bool set_selective(Client& client, const std::vector<std::string>& skipped) {
  Note& changed = client.notes.emplace_back();
  changed.text = "Selective sync changed";
  State& s = client.state;
  // The new set goes in first because the three filters below read s.skipped.
  std::set<std::string> previous =
      std::exchange(s.skipped, std::set<std::string>(skipped.begin(), skipped.end()));
  // Entries leave `local` without entering `gone`, so skipping a kind doesn't delete its files on
  // the service.
  std::erase_if(s.local, [&](const auto& entry) { return !wants(s.skipped, entry.first); });
  std::erase_if(s.gone, [&](const std::string& path) { return !wants(s.skipped, path); });
  std::erase_if(s.queue, [&](const Remote& r) { return !wants(s.skipped, r.path); });
  const bool widened = std::any_of(previous.begin(), previous.end(),
                                   [&](const std::string& kind) { return !s.skipped.contains(kind); });
  // Versions of a skipped kind were dropped from the queue unrecorded, so they have to be
  // announced again from the start. Going from {images, videos} to {images} widens; the reverse
  // doesn't.
  if (widened) s.version = 0;
  return widened;
}

// Lets settled skip the quiet time for exactly this content; a later edit changes the hash and has
// to wait again.
void folder_ready(Client& client, std::string_view folder) {
  for (const auto& [path, l] : client.state.local) {
    if (path.starts_with(folder)) client.known[path] = l.hash;
  }
}

std::vector<SyncKind> sync_kinds() {
  std::vector<SyncKind> out;
  // Kind::Always is left out because wants accepts it without consulting the skipped set.
  for (const Kind kind : {Kind::Images, Kind::Audio, Kind::Videos, Kind::Pdfs, Kind::Other}) {
    const auto list = extensions(kind);
    out.push_back(SyncKind{std::string(kind_name(kind)), std::vector<std::string>(list.begin(), list.end())});
  }
  return out;
}

}  // namespace core::sync

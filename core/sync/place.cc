/*
 * Moves a fetched version from the queue into the folder. The version is first taken out of
 * client.state.queue, and its bytes are then written over whatever stands at the path. Every
 * failure while placing puts the version back at the head of the queue, so it is not lost. Success
 * records it in both the local and the server state and clears the path's retry entry.
 */
#include "core/sync/place.h"

#include "core/sync/engine.h"
#include "core/sync/texts.h"

namespace core::sync {

namespace {

constexpr std::string_view kNotWaiting = "That version isn't waiting any more.";
constexpr std::string_view kChangedHere = "Changed here while it was being fetched: it'll be tried again.";
constexpr std::string_view kNotWritten = "Couldn't write it.";

}  // namespace

vova::Result<Remote, std::string> take_queued(Client& client, const std::string& path) {
  auto& queue = client.state.queue;
  for (auto it = queue.begin(); it != queue.end(); ++it) {
    if (it->path != path) continue;
    // Moved out first, because the erase destroys the element; later versions of the same path
    // stay queued.
    Remote found = std::move(*it);
    queue.erase(it);
    return found;
  }
  return vova::err(std::string(kNotWaiting));
}

vova::Result<void, std::string> place_version(Client& client, const std::string& path, const Bytes& bytes,
                                              const Remote& version) {
  auto& queue = client.state.queue;
  const auto back_to_front = [&] { queue.insert(queue.begin(), version); };
  // Queued paths were checked when they came in; this guards the folder against any other way in.
  if (!safe_path(path)) {
    back_to_front();
    return vova::err(retry_later(client, path, std::string(kNotWritten)));
  }
  // A file that stands there but cannot be read has no copy to keep: it stays as it is.
  const auto read = client.host->read_file(path);
  if (!read) {
    back_to_front();
    return vova::err(retry_later(client, path, std::string(kNoCopyFirst)));
  }
  const std::optional<Bytes>& current = *read;
  if (current) {
    const auto local = client.state.local.find(path);
    // Contents are compared, not times, so an edit made since the last scan shows as another hash.
    // This branch rescans and sets no retry wait.
    if (local != client.state.local.end() && content_hash(*current) != local->second.hash) {
      back_to_front();
      scan(client);
      return vova::err(std::string(kChangedHere));
    }
    if (!client.host->backup(path, *current)) {
      back_to_front();
      return vova::err(retry_later(client, path, std::string(kNoCopyFirst)));
    }
  }
  if (!client.host->write_file(path, bytes, version.mtime)) {
    back_to_front();
    return vova::err(retry_later(client, path, std::string(kNotWritten)));
  }
  // The folder may report a different time from the one asked for, so the state takes the time a
  // later listing will show.
  int64_t mtime = version.mtime;
  for (const LocalFile& f : client.host->list_files()) {
    if (f.path == path) {
      mtime = f.mtime;
      break;
    }
  }
  client.state.local.insert_or_assign(path, Local{bytes.size(), mtime, content_hash(bytes), version.hash});
  client.state.server.insert_or_assign(path, version);
  client.state.retry.erase(path);
  return {};
}

}  // namespace core::sync

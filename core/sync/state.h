// The sync client of one workspace: its saved state (the workspace's state.json) and the run-time
// part every start builds afresh. The engine functions of core/sync/ read and change it; the
// service object that owns it holds the one lock under which they all run.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "common/result.h"
#include "core/sync/crypto.h"

namespace core::sync {

using crypto::Bytes;

// One file of the folder as last scanned.
struct Local {
  uint64_t size = 0;
  int64_t mtime = 0;
  std::string hash;                   // content hash as last read
  std::optional<std::string> synced;  // content hash last in common with the service
  bool operator==(const Local&) const = default;
};

// One version of one file on the service.
struct Remote {
  uint64_t uid = 0;
  std::string path;  // plain
  std::string blob;  // sealed content hash, the blob's name
  std::string hash;  // plain content hash; empty for a deletion
  uint64_t size = 0;
  int64_t mtime = 0;
  bool deleted = false;
  std::string device;  // empty for a version this device pushed
  bool operator==(const Remote&) const = default;
};

// A file that must wait before it is tried again.
struct Retry {
  uint32_t count = 0;  // failures so far; 0 for a wait that is no failure
  int64_t after = 0;
  std::string error;
  bool operator==(const Retry&) const = default;
};

// The saved part.
struct State {
  uint64_t version = 0;
  std::map<std::string, Local> local;
  std::map<std::string, Remote> server;
  std::vector<Remote> queue;  // oldest first
  std::vector<std::string> gone;
  bool paused = false;
  std::optional<std::string> pause_reason;
  std::map<std::string, Retry> retry;
  uint64_t file_size = 0;
  std::set<std::string> skipped;
  bool operator==(const State&) const = default;
};

// The pause of a client made without saved state.
inline constexpr std::string_view kFirstPause = "Look it over, then start syncing.";

// The text of a state.json, or the reader's message (naming the key at fault, with its place).
vova::Result<State, std::string> read_state(std::string_view text);
// Compact JSON: keys in the fixed order, paths and kinds in ascending byte order.
std::string write_state(const State& state);

// One file as the folder lists it.
struct LocalFile {
  std::string path;
  uint64_t size = 0;
  int64_t mtime = 0;
  bool operator==(const LocalFile&) const = default;
};

// The workspace folder as the application keeps it. Calls are synchronous, made under the
// client's lock. Paths handed to it have passed `sync::safe_path`.
class FolderHost {
 public:
  virtual ~FolderHost() = default;
  virtual std::vector<LocalFile> list_files() = 0;
  // The file's bytes; none when nothing stands at the path. Something there that cannot be read
  // as a file (no permission, a link, a pipe, a device) is an error naming the path, never
  // "missing": sync then neither replaces nor removes it.
  virtual vova::Result<std::optional<Bytes>, std::string> read_file(const std::string& path) = 0;
  virtual bool write_file(const std::string& path, const Bytes& bytes, int64_t mtime) = 0;
  virtual bool remove_file(const std::string& path) = 0;
  // Keeps a copy of `bytes` for `path` among the application's backups.
  virtual bool backup(const std::string& path, const Bytes& bytes) = 0;
};

enum class NoteKind { Done, Merged, Skipped, Problem, Info };

struct Note {
  NoteKind kind = NoteKind::Info;
  std::string text;
  bool operator==(const Note&) const = default;
};

// Whether other devices of the workspace are online, as the socket last told.
enum class Peers { Some = 0, None = 1, Untold = 2 };

struct Download {
  std::string path, blob;
};
struct Merge {
  std::string path, theirs, base;  // the blobs of the incoming and of the replaced version
};
struct Upload {
  std::string path, sealed_path, blob;
  Bytes sealed;
  uint64_t size = 0;
  int64_t mtime = 0;
  uint64_t base = 0;  // uid of the server version it replaces, or 0
};
struct Delete {
  std::string path, sealed_path;
  uint64_t base = 0;
};
using SyncJob = std::variant<Download, Merge, Upload, Delete>;

// The one request the client waits on the application to perform.
struct DownloadGet {
  std::string path, blob;
};
struct TheirsGet {
  std::string path, theirs, base;
};
struct BaseGet {
  std::string path, base;
  Bytes theirs;  // their version's sealed content, as fetched
};
struct UploadPut {
  Upload upload;
};
struct UploadPush {
  std::string path, text;
};
struct DeletePush {
  std::string path, text;
};
using PendingRequest = std::variant<DownloadGet, TheirsGet, BaseGet, UploadPut, UploadPush, DeletePush>;

// The path a request or a job is about.
std::string pending_path(const PendingRequest& request);
std::string in_flight_path(const SyncJob& job);

// Milliseconds since 1970, injectable for tests.
using Clock = std::function<int64_t()>;
int64_t wall_clock();

// The whole client: the saved part and the run-time part.
struct Client {
  State state;
  crypto::SyncKeys keys;
  FolderHost* host = nullptr;  // not owned; outlives the client
  Clock now = wall_clock;
  std::optional<SyncJob> job;
  std::optional<PendingRequest> request;
  bool handed_out = false;
  bool ready = false;
  bool flush = false;
  bool read_only = false;
  Peers peers = Peers::Untold;
  int64_t full_until = 0;
  std::unordered_map<std::string, std::string> known;  // path to content hash in hand
  std::unordered_map<std::string, int64_t> recent;     // path to when its last upload was picked
  std::vector<Note> notes;
  std::vector<std::string> arrived;
  std::optional<std::pair<std::string, int64_t>> rate_notice;  // period and end
  // The names of the last change taken in, sealed and opened.
  struct Opened {
    std::string sealed_path, blob, path;
    std::optional<std::string> hash;  // when the blob was opened
  };
  std::optional<Opened> last_opened;
};

// A client from its saved text (none: a new, paused state). "file_size" is `file_size` whatever
// the text says. Fails with the reader's message.
vova::Result<Client, std::string> new_client(FolderHost& host, const crypto::SyncKeys& keys,
                                             std::optional<std::string_view> saved, uint64_t file_size);

}  // namespace core::sync

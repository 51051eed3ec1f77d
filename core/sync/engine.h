// The sync engine's view of the folder and the queue: which paths take part, the scan that
// compares the folder with the client's state, taking the service's versions in, the retry and
// settling rules, and the picker that chooses the next job. Everything runs under the client's
// lock and reaches the folder only through its host.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "common/result.h"
#include "core/error.h"
#include "core/sync/state.h"

namespace core::sync {

// The selective-sync kinds, and the paths that sync whatever is skipped.
enum class Kind { Images, Audio, Videos, Pdfs, Other, Always };
// "images", "audio", "videos", "pdfs", "other"; empty for Always.
std::string_view kind_name(Kind kind);
Kind kind_of(std::string_view path);
// A kind's file extensions, lower case without the dot, in the order the settings list them.
std::span<const std::string_view> extensions(Kind kind);

// A path from outside that the folder may take: safe below the folder, with no empty or "."
// component.
bool safe_path(std::string_view path);
// Whether `path` takes part in sync: never for unsafe paths and a sheet's derived files, always
// for the workspace's own files, sheets and Markdown, otherwise unless its kind is skipped.
bool wants(const std::set<std::string>& skipped, std::string_view path);

// Compares the folder with `local`: rehashes what changed, notes deletions to push in `gone`.
// Pauses instead when the folder holds nothing that syncs but some file was synced before.
void scan(Client& client);

// A version as the service announces it: path and blob name sealed.
struct Change {
  uint64_t uid = 0;
  std::string sealed_path;
  std::string blob;
  uint64_t size = 0;
  int64_t mtime = 0;
  bool deleted = false;
  std::string device;
};
// Opens the change and queues it unless the server entry is as new. WrongKey (nothing changes)
// when its path or blob does not open, or the path is unsafe.
vova::Result<void, CryptoError> take_change(Client& client, const Change& change);
// The plain path of a sealed one, WrongKey unless it opens and is safe.
vova::Result<std::string, CryptoError> open_path(const crypto::SyncKeys& keys, std::string_view sealed);

// One more failure of `path`: it waits 5 s, doubling per failure, at most 300 s.
void schedule_retry(Client& client, const std::string& path, std::string error, int64_t now);
// schedule_retry at the client's clock (before 1970 counting as 0); answers `error`.
std::string retry_later(Client& client, const std::string& path, std::string error);
// Ends the job in progress; its path waits for a retry.
void fail_job(Client& client, std::string message, int64_t now);
// Ends the job in progress because another device changed its file first.
void await_peer(Client& client, int64_t now);
// fail_job, then a problem note "message: path".
void fail(Client& client, const std::string& path, const std::string& message, int64_t now);

// Whether a changed file has been quiet long enough, and was not sent too recently, to upload.
bool settled(const Client& client, const std::string& path, const Local& entry, int64_t due);
bool sent_recently(const Client& client, const std::string& path, int64_t due);
// When a changed file becomes due for sending.
int64_t due_at(const Client& client, int64_t now, const std::string& path, uint64_t size, int64_t mtime);

// Deletions to push plus local files the service lacks and would take.
size_t outgoing_count(const Client& client);

// The next thing to do at `due`: nothing, a job (kept as the client's job) or a note for the
// activity log (the caller records it and asks again).
using Pick = std::variant<std::monostate, SyncJob, Note>;
Pick pick(Client& client, int64_t due);

// The socket text asking for the stored versions of a sealed path.
std::string history_request(std::string_view sealed);

}  // namespace core::sync

// What the application does with a workspace's sync client, as plain calls over its state: the
// step that hands out the next I/O request, the outcomes fed back (fetched blobs, upload
// answers, answers to asks), the socket's texts both ways, the history readers, and the status
// and controls the sync views use. Everything runs under the client's lock.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "common/result.h"
#include "core/json/value.h"
#include "core/sync/records.h"
#include "core/sync/state.h"
#include "core/sync/texts.h"

namespace core::sync {

// The next I/O request: get a blob (`text` its name), put one (`text` and `data`), ask (send
// `text` on the socket and wait for its answer), or nothing to do.
struct SyncIo {
  enum class Kind { Get, Put, Ask, Idle };
  Kind kind = Kind::Idle;
  std::string text;
  Bytes data;
  bool operator==(const SyncIo&) const = default;
};

SyncIo step(Client& client, int64_t now, bool flush);

// The outcome of a get.
struct FetchedData {
  Bytes data;
};
struct FetchedMissing {};
struct FetchedRefused {
  uint16_t status = 0;
  Bytes answer;
};
struct FetchedFailed {
  std::string why;
};
using Fetched = std::variant<FetchedData, FetchedMissing, FetchedRefused, FetchedFailed>;

void fetched(Client& client, const Fetched& outcome, int64_t now);
// The service's answer to the last put.
void answered(Client& client, uint16_t status, std::string_view answer, int64_t now);

// The answer to the last ask, or why none came.
void ask_answered(Client& client, std::string_view answer, int64_t now);
void ask_failed(Client& client, const std::string& message, int64_t now);
// The service asks for changes to be sent more slowly.
void rate_limited(Client& client, const json::Value& answer, int64_t now);
// Notes a file sync wrote into or removed from the folder.
void arrived(Client& client, const std::string& path, std::string_view label);

// The note of a switch to read-only when the service gives no words of its own.
std::string_view read_only_text();

// What a received text means to the application.
enum class Frame { Change, Ready, Answer, Nothing };

// The socket opened: answers the greeting to send first.
std::string connected(Client& client);
vova::Result<void, SyncProblem> hello_answered(Client& client, std::string_view answer);
Frame receive_frame(Client& client, std::string_view text);
void closed(Client& client, int64_t now);

std::string ping_text();
std::string watch_text(bool on);
std::string recent_text(std::optional<uint64_t> before);
std::string deleted_text();
std::string restore_text(uint64_t uid);
// The "history" ask for a plain path.
std::string history_text(const Client& client, std::string_view path);

vova::Result<std::vector<SyncVersion>, SyncProblem> read_versions_answer(const Client& client,
                                                                         std::string_view answer,
                                                                         const std::string& path);
vova::Result<SyncRecent, SyncProblem> read_recent_answer(const Client& client, std::string_view answer);
vova::Result<std::vector<SyncDeleted>, SyncProblem> read_deleted_answer(const Client& client,
                                                                        std::string_view answer);
// Takes the version the service made current again in like another device's.
vova::Result<void, SyncProblem> restore(Client& client, std::string_view answer, const SyncVersion& version);
// The service's live files, largest first.
std::vector<LocalFile> largest_files(const Client& client, uint32_t count);

struct SyncError {
  std::string path;
  std::string error;
  bool operator==(const SyncError&) const = default;
};

struct SyncStatus {
  uint64_t version = 0;
  bool paused = false;
  std::optional<std::string> pause_reason;
  bool read_only = false;
  bool full = false;
  bool synced = false;
  uint32_t incoming = 0;
  uint32_t outgoing = 0;
  std::vector<SyncError> errors;
  bool operator==(const SyncStatus&) const = default;
};

SyncStatus status(const Client& client);
// When the next pass should run, if one should.
std::optional<int64_t> next_due(const Client& client, int64_t now);
void pause(Client& client, std::string reason);
void resume(Client& client);
// Answers whether a kind syncs again that did not, so everything must be announced afresh.
bool set_selective(Client& client, const std::vector<std::string>& skipped);
// The application wrote everything under `folder` itself.
void folder_ready(Client& client, std::string_view folder);

struct SyncKind {
  std::string name;
  std::vector<std::string> extensions;
  bool operator==(const SyncKind&) const = default;
};
std::vector<SyncKind> sync_kinds();

// The next path of `table` after `after` (from the first when none), in path order, that is too
// large to send: not the service's live version and bigger than `limit` (0 counting as 1).
std::optional<std::string> next_too_large(const std::map<std::string, Local>& table,
                                          const std::map<std::string, Remote>& server, uint64_t limit,
                                          std::optional<std::string_view> after);

}  // namespace core::sync

// SyncClient: the sync of one connected workspace. It holds the client's state behind one lock,
// held for the whole of every call; the engine runs inside the calls and calls the folder host
// synchronously. A call that stops with a fault leaves the state half-changed, so every later
// call is refused.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/sync/client.h"
#include "core/sync/state.h"
#include "service/frame.h"
#include "service/sync_keys.h"

namespace service {

using SyncFolderHost = core::sync::FolderHost;
using SyncIo = core::sync::SyncIo;
using SyncFetched = core::sync::Fetched;
using SyncFrame = core::sync::Frame;
using SyncNote = core::sync::Note;
using SyncNoteKind = core::sync::NoteKind;
using SyncStatus = core::sync::SyncStatus;
using SyncError = core::sync::SyncError;
using SyncVersion = core::sync::SyncVersion;
using SyncRecent = core::sync::SyncRecent;
using SyncDeleted = core::sync::SyncDeleted;
using SyncLocalFile = core::sync::LocalFile;
using SyncProblem = core::sync::SyncProblem;

// The failure of the calls that read the service's answers: a code to branch on and a message.
template <class T>
using Refusable = vova::Result<T, SyncProblem>;

struct SyncSelective {
  std::vector<std::string> skipped;
};

class SyncClient {
 public:
  // A client over `host` (kept for the client's life) with a copy of `keys`, from the text of its
  // state.json (none: a new client, paused until the user starts it) and the largest file the
  // service takes (0 when unknown). Fails with the reader's message when the text does not read.
  static Answer<std::unique_ptr<SyncClient>> make(std::shared_ptr<SyncFolderHost> host, const SyncKeys& keys,
                                                  std::optional<std::string_view> state, uint64_t file_size);
  SyncClient(const SyncClient&) = delete;
  SyncClient& operator=(const SyncClient&) = delete;

  // The saved part as the text of state.json.
  Answer<std::string> state();

  // The socket.
  Answer<std::string> connected();
  Refusable<void> helloAnswered(std::string_view answer);
  Answer<SyncFrame> receiveFrame(std::string_view text);
  Answer<void> closed(int64_t now);
  Answer<bool> isReady();
  Answer<void> askAnswered(std::string_view text, int64_t now);
  Answer<void> askFailed(const std::string& message, int64_t now);
  Answer<std::string> historyRequest(std::string_view path);
  Answer<std::string> historyRequestSealed(std::string_view sealed);

  // One pass: scan, then poll and feed each outcome back until idle.
  Answer<void> scan();
  Answer<SyncIo> poll(int64_t now, bool flush);
  Answer<void> fetched(const SyncFetched& fetched, int64_t now);
  Answer<void> answered(uint16_t status, std::string_view answer, int64_t now);

  // History.
  Refusable<std::vector<SyncVersion>> readVersions(std::string_view answer, const std::string& path);
  Refusable<SyncRecent> readRecent(std::string_view answer);
  Refusable<std::vector<SyncDeleted>> readDeleted(std::string_view answer);
  Refusable<void> restore(std::string_view answer, const SyncVersion& version);
  Answer<std::vector<SyncLocalFile>> largestFiles(uint32_t count);

  // Status and control.
  Answer<std::optional<int64_t>> nextDue(int64_t now);
  Answer<SyncStatus> status();
  Answer<std::vector<SyncNote>> takeNotes();
  Answer<std::vector<std::string>> takeArrived();
  Answer<void> pause(std::string reason);
  Answer<void> resume();
  Answer<bool> setSelective(const SyncSelective& selective);
  Answer<std::vector<std::string>> skipped();
  Answer<void> folderReady(std::string_view folder);
  // The largest file the workspace takes, 0 when unknown.
  Answer<uint64_t> fileSize();

 private:
  SyncClient(std::shared_ptr<SyncFolderHost> host, core::sync::Client client)
      : host_(std::move(host)), client_(std::move(client)) {}

  template <class A, class F>
  A locked(F&& call);
  template <class T, class F>
  Refusable<T> refusable(F&& call);

  std::shared_ptr<SyncFolderHost> host_;  // the client points at it
  CallLock lock_{CallLock::Poisoning::Refuse};
  core::sync::Client client_;  // guarded by lock_
};

}  // namespace service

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

#include "core/sync/state.h"
#include "service/frame.h"
#include "service/sync_keys.h"

namespace service {

using SyncFolderHost = core::sync::FolderHost;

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

 private:
  SyncClient(std::shared_ptr<SyncFolderHost> host, core::sync::Client client)
      : host_(std::move(host)), client_(std::move(client)) {}

  template <class A, class F>
  A locked(F&& call);

  std::shared_ptr<SyncFolderHost> host_;  // the client points at it
  CallLock lock_{CallLock::Poisoning::Refuse};
  core::sync::Client client_;  // guarded by lock_
};

}  // namespace service

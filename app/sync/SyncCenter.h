// SyncCenter: the one model of sync for every workspace, on the main thread. It keeps one
// WorkspaceSync actor, on a thread of its own, for each connected workspace, and answers the sync
// views' questions about versions, deleted files, recent changes, the log, pruning, pausing and
// the status report. Workspaces are keyed by the upper-case text of their UUID. Operations that
// involve an actor answer futures continued on the main thread; failures come back as `Problem`.
#pragma once

#include <QFuture>
#include <QNetworkAccessManager>
#include <QObject>
#include <QUrl>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/sync/WorkspaceSync.h"
#include "core/uuid.h"
#include "service/sync_functions.h"

class QThread;

namespace syncing {

inline constexpr std::string_view kConnectFirst = "Connect it first.";
inline constexpr std::string_view kSignInFirst = "Sign in to Vovadavare first.";
inline constexpr std::string_view kHistoryNeedsSync =
    "Version history comes with Sync: connect this workspace in Settings → Sync.";

// A local workspace as the centre needs it.
struct SyncWorkspace {
  core::Uuid id;
  std::string name;
  std::string folder;
};

// What the centre reads of the rest of the application; the application sets these at launch.
struct SyncHooks {
  std::function<std::optional<SyncWorkspace>()> current = [] { return std::nullopt; };
  // The sync switch of a workspace ("sync-" + id).
  std::function<bool(const std::string& id)> syncOn = [](const std::string&) { return false; };
  std::function<std::optional<std::string>()> session = [] { return std::nullopt; };
  std::function<QUrl()> host;
  std::function<std::string()> deviceName;
  std::string support;  // $XDG_DATA_HOME/Vovadavare: "Sync" goes inside
  std::shared_ptr<SyncClock> clock = systemClock();
  // Files a pass wrote into a workspace's folder.
  std::function<void(const std::string& id, const std::vector<std::string>& paths)> arrived;
  // Reloads the listing after a prune; the listing itself comes with turning sync on.
  std::function<void()> refresh = [] {};
};

class SyncCenter : public QObject {
  Q_OBJECT
 public:
  struct Problem {
    std::string message;
    std::optional<std::string> code;
    bool operator==(const Problem&) const = default;
  };
  template <class T>
  using Answer = vova::Result<T, Problem>;

  using Workspace = SyncWorkspace;
  using Hooks = SyncHooks;

  explicit SyncCenter(Hooks hooks = {});
  ~SyncCenter() override;

  // The instance the application uses.
  static SyncCenter& shared();
  // The panel opened or closed.
  static void setShowing(bool showing);
  // For quitting: the first call starts one flushing pass of every live actor; true once they
  // have ended.
  static bool flushed();
  // Stops every live actor of the shared centre.
  static void stopAll();
  // How often stopAll ran: ending a session must stop sync even when none runs.
  static inline int stopped = 0;
  void stop();

  Hooks hooks;

  // What the views read. `changed` follows every write.
  std::map<std::string, service::SyncStatus> statuses;
  std::set<std::string> connected;
  std::map<std::string, std::string> problems;
  std::optional<std::string> problem;
  std::vector<service::SyncRemote> remote;
  bool showing() const { return showing_; }

  // The state folder of a workspace, or none when `id` is no UUID.
  std::optional<std::string> stateFolder(const std::string& id) const;
  static std::string key(const core::Uuid& id);

  // Makes the folder host, the client from state.json and the actor, and connects it.
  QFuture<Answer<bool>> connect(const Workspace& workspace, const service::SyncKeys& keys);
  bool lives(const std::string& id) const { return lives_.count(id) > 0; }
  WorkspaceSync* actor(const std::string& id) const;

  QFuture<Answer<std::vector<service::SyncVersion>>> versions(const std::string& folder);
  QFuture<Answer<bool>> restoreVersion(const service::SyncVersion& version);
  QFuture<Answer<std::vector<service::SyncDeleted>>> deletedFiles(const std::string& id);
  QFuture<Answer<bool>> restoreDeleted(const std::vector<service::SyncDeleted>& items, const std::string& id);
  QFuture<Answer<service::SyncRecent>> recentChanges(const std::string& id, std::optional<uint64_t> before);
  QFuture<std::vector<service::SyncLocalFile>> largestFiles(const std::string& id, uint32_t count);
  QFuture<std::optional<service::SyncSelective>> selective(const std::string& id);
  QFuture<std::vector<SyncLogEntry>> logEntries(const std::string& id);
  QFuture<std::optional<uint64_t>> prune();
  QFuture<std::string> statusReport(const Workspace& workspace);
  QFuture<bool> pause(const std::string& id);
  QFuture<bool> resume(const std::string& id);
  QFuture<bool> refreshStatus(const std::string& id);

  // One request to the service: the raw status and body, or why none came.
  QFuture<Outcome<std::pair<uint16_t, std::string>>> exchange(const service::SyncHttp& request,
                                                              const std::string& token);
  static Problem problemFrom(const Trouble& trouble);
  static Problem problemFrom(const service::SyncProblem& refused);

 Q_SIGNALS:
  void changed();

 private:
  struct Live {
    QThread* thread = nullptr;
    WorkspaceSync* actor = nullptr;
    std::shared_ptr<service::SyncClient> client;
  };
  void release(Live live, bool wait);
  void pruneFrom(size_t next, uint64_t total, std::string token,
                 std::shared_ptr<QPromise<std::optional<uint64_t>>> done);

  std::map<std::string, Live> lives_;
  bool showing_ = false;
  std::optional<int> flushing_;  // actors whose flushing pass has not ended yet
  QNetworkAccessManager* network_ = nullptr;
};

}  // namespace syncing

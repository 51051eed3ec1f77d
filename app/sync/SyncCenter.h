// SyncCenter: the one model of sync for every workspace, on the main thread. It sends the
// account's sync requests, keeps the listing of remote workspaces and invitations, connects,
// reconnects and disconnects workspaces, and keeps one WorkspaceSync actor, on a thread of its
// own, for each connected workspace. Workspaces are keyed by the upper-case text of their UUID.
// Operations answer futures continued on the main thread; failures come back in `problem`,
// `problems` or as a `Problem`. Views re-read the fields below on `changed`, which follows only
// writes that changed something.
#pragma once

#include <QFuture>
#include <QObject>
#include <QStringList>
#include <QUrl>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/sheets/WorkspaceList.h"
#include "app/sync/WorkspaceSync.h"
#include "service/sync_functions.h"

class QNetworkAccessManager;

namespace platform {
class SecretStore;
class Trash;
}  // namespace platform
namespace shell {
class Defaults;
}

namespace syncing {

inline constexpr std::string_view kConnectFirst = "Connect it first.";
inline constexpr std::string_view kSignInFirst = "Sign in to Vovadavare first.";
inline constexpr std::string_view kHistoryNeedsSync =
    "Version history comes with Sync: connect this workspace in Settings → Sync.";
inline constexpr std::string_view kFolderMissing = "Its folder can't be found.";
// Where workspace passwords are kept; the key is the workspace's upper-case id.
inline constexpr const char* kPasswordService = "com.veziviv.vovadavare.sync";

// A local workspace: the folder list's record.
using SyncWorkspace = sheets::Workspace;

// The name this device gives itself: `stored` (the "syncDeviceName" setting) when not blank,
// else /etc/machine-info's PRETTY_HOSTNAME, else the host name, else "Linux". It travels as a
// header, so control characters are dropped.
std::string syncDeviceName(const std::optional<std::string>& stored,
                           const std::string& machineInfo = "/etc/machine-info");

// What the centre reads of the rest of the application; the application sets these at launch.
struct SyncHooks {
  // The folder list: its workspaces in order and the current one.
  std::function<std::vector<SyncWorkspace>()> list = [] { return std::vector<SyncWorkspace>{}; };
  std::function<std::optional<SyncWorkspace>()> current = [] { return std::nullopt; };
  // A workspace's folder when it can be reached.
  std::function<std::optional<std::string>(const SyncWorkspace&)> folderOf = [](const SyncWorkspace&) {
    return std::nullopt;
  };
  // Takes a workspace's .vovadavare/workspace.json back in; the entry's id afterwards.
  std::function<core::Uuid(const core::Uuid&)> reloadWorkspaceFile = [](const core::Uuid& id) { return id; };
  // Takes a folder into the list as a new workspace.
  std::function<std::optional<SyncWorkspace>(const std::string&)> addWorkspace = [](const std::string&) {
    return std::nullopt;
  };
  std::function<void(const core::Uuid&, const std::string&)> rename = [](const core::Uuid&,
                                                                         const std::string&) {};
  std::function<void(const core::Uuid&)> switchTo = [](const core::Uuid&) {};
  // The account: its session token, its id on the service, and a reload of its record.
  std::function<std::optional<std::string>()> session = [] { return std::nullopt; };
  std::function<std::optional<std::string>()> accountId = [] { return std::nullopt; };
  std::function<void(std::function<void()>)> loadAccount = [](std::function<void()> done) { done(); };
  std::function<QUrl()> host;
  // "sync-" + id, "sync-start-" + id and "syncDeviceName"; none keeps every switch off.
  shell::Defaults* defaults = nullptr;
  // Workspace passwords; none keeps none.
  std::shared_ptr<platform::SecretStore> secrets;
  // Where a sheet deleted on another device goes, as a sheet deleted here does; it outlives the
  // centre and is called from the actors' threads. None removes what is left of the sheet outright.
  platform::Trash* trash = nullptr;
  std::string machineInfo = "/etc/machine-info";
  std::string support;  // $XDG_DATA_HOME/Vovadavare: "Sync" goes inside
  std::shared_ptr<SyncClock> clock = systemClock();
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
  // The panel opened (true) or finished closing (false): only the current workspace of an open
  // panel watches live changes.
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

  // The launch with a session: empties `refused`, reconnects every workspace that syncs and
  // starts the keep-alive timer; also follows the network.
  QFuture<void> start();

  // What the views read.
  std::map<std::string, service::SyncStatus> statuses;
  std::set<std::string> connected;
  std::set<std::string> connecting;
  std::map<std::string, std::string> problems;
  std::optional<std::string> problem;
  std::vector<service::SyncRemote> remote;
  double bytesUsed = 0;
  double bytesAllowed = 0;
  std::vector<service::SyncInvitation> invitations;
  // Why the invitations last failed to read; `invitations` keeps the last list that read.
  std::optional<std::string> invitationsProblem;
  std::set<std::string> needsPassword;  // end-to-end workspaces waiting for their password here
  std::set<std::string> gone;           // workspaces whose remote no longer exists
  bool showing() const { return showing_; }

  // Bookkeeping the operations share.
  std::optional<service::SyncListing> listing;
  std::map<std::string, std::string> newPasswords;  // typed, until the keys are made from it
  std::set<std::string> refused;                    // refused for good: not reconnected
  std::map<std::string, uint32_t> backoff;
  bool online = true;
  // Opens a workspace in the panel; set at launch.
  std::function<void(const core::Uuid&)> openWorkspace;
  bool reconnectPending(const std::string& id) const { return reconnecting_.count(id) > 0; }
  bool timerRunning() const { return timer_ > 0; }

  // The state folder of a workspace, or none when `id` is no UUID.
  std::optional<std::string> stateFolder(const std::string& id) const;
  static std::string key(const core::Uuid& id);
  // The sync switch ("sync-" + id).
  bool isOn(const std::string& id) const;
  // The name the socket sends.
  std::string deviceName() const;
  // The stored "syncDeviceName", empty when none.
  std::string storedDeviceName() const;

  // Turning sync on and off.
  QFuture<void> turnOn(const Workspace& workspace);
  QFuture<void> connect(const Workspace& workspace);
  QFuture<void> turnOff(const std::string& id);
  QFuture<void> startOver(const Workspace& workspace);
  bool lives(const std::string& id) const { return lives_.count(id) > 0; }
  WorkspaceSync* actor(const std::string& id) const;

  // Keeping workspaces connected.
  QFuture<void> reconnectAll();
  void pathChanged(bool satisfied);
  QFuture<void> didWake();
  QFuture<void> willSleep();
  QFuture<void> flushAll();
  // A sheet's folder was saved: one pass of the current workspace with "Sheets/<folder>/".
  QFuture<void> sheetSaved(const std::optional<std::string>& folder);
  QFuture<void> updateWatching();
  void setDeviceName(const std::string& name);
  QFuture<void> restartAll();
  QFuture<void> workspaceRenamed(const Workspace& workspace);
  void startTimer();
  QFuture<void> keepAlive();
  void scheduleReconnect(const std::string& id);
  void endConnecting(const std::string& id);
  QFuture<bool> refreshStatus(const std::string& id);
  // Files a pass wrote: takes a changed workspace.json in, then emits `syncArrived`.
  void postArrived(const std::string& id, const std::vector<std::string>& paths);

  // The listing.
  QFuture<void> refresh();
  void takeListing(const service::SyncListing& listing);
  std::optional<service::SyncRemote> remoteFor(const Workspace& workspace) const;
  std::optional<Workspace> workspaceFor(const service::SyncRemote& remote) const;

  // Remote workspaces, invitations and members.
  QFuture<std::optional<core::Uuid>> createRemote(const Workspace& workspace, const std::string& name,
                                                  const std::optional<std::string>& password);
  QFuture<std::optional<core::Uuid>> chooseRemote(const Workspace& workspace,
                                                  const service::SyncRemote& remote);
  QFuture<void> adoptRemote(const service::SyncRemote& remote, const Workspace& workspace, bool start);
  QFuture<void> addAsNewWorkspace(const service::SyncRemote& remote, const std::string& folder);
  QFuture<void> removeRemote(const service::SyncRemote& remote);
  QFuture<bool> answerInvitation(const service::SyncInvitation& invitation, bool accept);
  QFuture<Answer<service::SyncPeople>> people(const service::SyncHttp& request);
  bool hasSheets(const core::Uuid& id) const;

  // Keys and passwords.
  QFuture<Answer<service::SyncKeys>> prepareKeys(const std::string& id, const std::string& name,
                                                 const std::string& token);
  QFuture<bool> checkPassword(const std::string& password, const service::SyncRemote& remote);
  QFuture<bool> unlock(const Workspace& workspace, const std::string& password);
  QFuture<std::optional<std::string>> syncPassword(const std::string& id);
  // Replaces the kept password; none only removes it.
  QFuture<bool> setSyncPassword(const std::optional<std::string>& password, const std::string& id);

  // Versions and files of a connected workspace.
  QFuture<Answer<std::vector<service::SyncVersion>>> versions(const std::string& folder);
  QFuture<Answer<bool>> restoreVersion(const service::SyncVersion& version);
  // Whether the file at `file` (an absolute path) is a version restored from this device within
  // the last minute: its change on disk is then no news from another device. Asked once per
  // restore; interface thread only, as restoreVersion is.
  static bool restoredHere(const std::string& file);
  // Marks `path` (relative to the workspace) as being restored here; restoreVersion does so.
  static void restoringHere(const std::string& path);
  QFuture<Answer<std::vector<service::SyncDeleted>>> deletedFiles(const std::string& id);
  QFuture<Answer<bool>> restoreDeleted(const std::vector<service::SyncDeleted>& items, const std::string& id);
  QFuture<Answer<service::SyncRecent>> recentChanges(const std::string& id, std::optional<uint64_t> before);
  QFuture<Answer<std::vector<service::SyncLocalFile>>> largestFiles(const std::string& id, uint32_t count);
  QFuture<std::optional<service::SyncSelective>> selective(const std::string& id);
  QFuture<void> setSelective(const service::SyncSelective& selective, const Workspace& workspace);
  QFuture<std::vector<SyncLogEntry>> logEntries(const std::string& id);
  QFuture<std::optional<uint64_t>> prune();
  QFuture<std::string> statusReport(const Workspace& workspace);
  QFuture<bool> pause(const std::string& id);
  QFuture<bool> resume(const std::string& id);

  // One request to the service: the raw status and body, or why none came.
  QFuture<Outcome<std::pair<uint16_t, std::string>>> exchange(const service::SyncHttp& request,
                                                              const std::string& token);
  // A request whose answer says only yes or no.
  QFuture<Answer<bool>> perform(const service::SyncHttp& request, const std::string& token);
  QFuture<Answer<service::SyncListing>> fetchListing(const std::string& token);
  static Problem problemFrom(const Trouble& trouble);
  static Problem problemFrom(const service::SyncProblem& refused);

 Q_SIGNALS:
  void changed();
  // Files a pass wrote into a workspace's folder, relative to it.
  void syncArrived(const QString& workspace, const QStringList& paths);

 private:
  // Paths (relative to the workspace) of versions restored here, with when the restore began.
  static inline std::map<std::string, std::chrono::steady_clock::time_point> restoring_;
  struct Live {
    QThread* thread = nullptr;
    WorkspaceSync* actor = nullptr;
    std::shared_ptr<service::SyncClient> client;
  };
  void release(Live live, bool wait);
  QFuture<void> dropLive(const std::string& id);
  QFuture<void> connectWith(const Workspace& workspace, const std::string& id, const std::string& token,
                            const std::string& folder);
  QFuture<void> failed(const std::string& id, const Problem& failure, const char* type, bool classify);
  // Why this device can't sync the remote workspace as things stand (listing, version, password),
  // asked without changing anything here or on the service; none when it can.
  QFuture<std::optional<std::string>> refusalOf(const service::SyncRemote& remote, const std::string& token);
  QFuture<Answer<service::SyncKeys>> keysFrom(const std::string& id, const std::string& token, bool hadKept,
                                              service::Refusable<service::SyncPrepared> prepared);
  QUrl serviceHost() const;
  void setFlag(const std::string& key, std::optional<bool> value);
  bool flag(const std::string& key) const;
  void cancelReconnect(const std::string& id);
  // Runs `body` inside each live actor, one after another; `body` calls its last argument when
  // done.
  QFuture<void> eachActor(
      std::function<void(const std::string&, WorkspaceSync&, std::function<void()>)> body);
  void removeStateFolder(const std::string& id);
  void notify();
  void pruneFrom(size_t next, uint64_t total, std::string token,
                 std::shared_ptr<QPromise<std::optional<uint64_t>>> done);

  std::map<std::string, Live> lives_;
  std::vector<QThread*> retiring_;  // released actors' threads, until they have ended
  std::map<std::string, std::shared_ptr<bool>> reconnecting_;  // the flag cancels the wait
  int timer_ = 0;  // the keep-alive timer's generation; 0 when there is none
  bool showing_ = false;
  std::optional<int> flushing_;  // actors whose flushing pass has not ended yet
  QNetworkAccessManager* network_ = nullptr;
  QObject* watchers_ = nullptr;  // the network's and the sleep's
};

}  // namespace syncing

// WorkspaceSync: the sync of one connected workspace, carried out on a thread of its own. The
// core's client says what to do next; this object does the network and file work it asks for
// (the workspace's WebSocket, the sealed blobs, state.json and the activity log) and hands every
// outcome back. Nothing here blocks or spins a nested loop: every operation goes on from a socket,
// network or timer signal. All members run on the object's thread; the sync centre reaches it
// through `inside`.
#pragma once

#include <QDateTime>
#include <QFuture>
#include <QObject>
#include <QPromise>
#include <QUrl>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/threads/Handoff.h"
#include "service/sync_client.h"

class QFileSystemWatcher;
class QNetworkAccessManager;
class QNetworkRequest;
class QWebSocket;

namespace syncing {

// Why an operation of the actor failed, in the words the user sees; `code` is the service's
// refusal code when there is one.
struct Trouble {
  enum class Kind { Refused, Closed, Failed };
  Kind kind = Kind::Failed;
  std::string message;
  std::optional<std::string> code;
  static Trouble closed() { return {Kind::Closed, "The connection to Vovadavare's server closed.", {}}; }
  static Trouble refused(std::string message, std::optional<std::string> code = {}) {
    return {Kind::Refused, std::move(message), std::move(code)};
  }
};
template <class T>
using Outcome = vova::Result<T, Trouble>;

inline constexpr std::string_view kTooSlow = "Vovadavare's server took too long to answer.";
// How long an ask waits for its answer before the keep-alive gives the connection up.
inline constexpr int64_t kAskDeadline = 60000;
inline constexpr std::string_view kNotSecure = "Vovadavare's server address isn't secure: use https.";
inline constexpr std::string_view kTooLarge = "The file is larger than this workspace takes.";

// What the actor asks of the workspace's client. `clientPort` wraps the core's client; tests
// script their own.
class SyncPort {
 public:
  virtual ~SyncPort() = default;
  virtual std::string connected() = 0;
  virtual std::optional<Trouble> helloAnswered(const std::string& answer) = 0;
  virtual service::SyncFrame receiveFrame(const std::string& text) = 0;
  virtual void closed(int64_t now) = 0;
  virtual bool isConnected() = 0;
  virtual void scan() = 0;
  virtual void forgetPath(const std::string& prefix) = 0;
  virtual service::SyncIo poll(int64_t now, bool flush) = 0;
  virtual void fetched(const service::SyncFetched& outcome, int64_t now) = 0;
  virtual void answered(uint16_t status, const std::string& body, int64_t now) = 0;
  virtual void askAnswered(const std::string& text, int64_t now) = 0;
  virtual void askFailed(const std::string& message, int64_t now) = 0;
  virtual std::vector<std::string> takeArrived() = 0;
  virtual std::optional<int64_t> nextDue(int64_t now) = 0;
  virtual std::optional<std::string> state() = 0;
  virtual std::vector<service::SyncNote> takeNotes() = 0;
  // The largest file the workspace takes, 0 when unknown.
  virtual uint64_t fileSize() = 0;
};
std::shared_ptr<SyncPort> clientPort(std::shared_ptr<service::SyncClient> client);

// The actor's time: the wall clock in milliseconds since 1970 for the client, and waits on the
// monotonic clock. Tests move both by hand.
class SyncClock {
 public:
  virtual ~SyncClock() = default;
  virtual int64_t now() = 0;
  // Runs `fire` on `context`'s thread after `ms`, unless `context` is gone by then.
  virtual void after(int64_t ms, QObject* context, std::function<void()> fire) = 0;
};
std::shared_ptr<SyncClock> systemClock();

// The socket's address for the service at `host`: "ws" for an "http" host, "wss" otherwise.
QUrl socketAddress(const QUrl& host, const std::string& workspace);

// One line of the activity log.
struct SyncLogEntry {
  std::string id;  // a fresh UUID
  QDateTime date;  // when the note was taken into the log
  std::string text;
  service::SyncNoteKind kind = service::SyncNoteKind::Info;
  bool operator==(const SyncLogEntry&) const = default;
};

class WorkspaceSync : public QObject {
  Q_OBJECT
 public:
  struct Setup {
    std::string workspace;  // the id as the service's paths use it
    std::shared_ptr<SyncPort> port;
    std::shared_ptr<service::SyncClient> client;  // for the version requests; none in scripted tests
    std::string token;
    QUrl host;
    std::string stateFile;
    std::function<void()> changed;
    std::function<void()> dropped;
    std::function<void(std::vector<std::string>)> arrived;
    std::shared_ptr<SyncClock> clock = systemClock();
  };
  explicit WorkspaceSync(Setup setup);
  ~WorkspaceSync() override;

  // Opens the socket with the hello and, once the service says ready, runs the first pass.
  void connectSocket(const std::string& deviceName, std::function<void(std::optional<Trouble>)> done);
  void setWatching(bool on, std::function<void()> done = {});
  void closeSocket();
  // Pings an open, ready socket; one that stays silent for 10 s, or has left an ask unanswered
  // for a minute, is closed and counts as dropped. `done` runs once either way.
  void ping(std::function<void()> done);
  // Sends one text and answers the next answer frame; one ask at a time.
  void ask(std::string text, std::function<void(Outcome<std::string>)> done);
  // One sync pass, or one more cycle of the pass that runs.
  void pump(bool flush = false, std::optional<std::string> ready = {}, std::function<void()> done = {});
  // Waits for a running pass to end, then runs a flushing one.
  void flush(std::function<void()> done);
  // Starts a pass whenever an entry of the workspace folder or of its Sheets folder comes or
  // goes: a sheet folder deleted or moved to the Trash is a change no save announces.
  void watchFolder(const std::string& root);
  void logNotes();
  void saveState();

  void recentChanges(std::optional<uint64_t> before, std::function<void(Outcome<service::SyncRecent>)> done);
  void restoreVersion(service::SyncVersion version, std::function<void(Outcome<bool>)> done);
  void restoreDeleted(std::vector<service::SyncDeleted> items, std::function<void(Outcome<bool>)> done);

  SyncPort& port() { return *port_; }
  service::SyncClient* client() { return client_.get(); }
  const std::deque<SyncLogEntry>& log() const { return log_; }
  bool running() const { return running_; }
  bool asking() const { return asking_; }
  bool hasSocket() const { return socket_ != nullptr; }
  const std::function<void()>& changed() const { return changed_; }

  // The download and upload of one blob; the outcome as the client takes it.
  void getBlob(const std::string& name, std::function<void(service::SyncFetched)> done);
  void putBlob(const std::string& name, const core::sync::Bytes& bytes,
               std::function<void(uint16_t, std::string)> done);

  static constexpr int kLogLimit = 500;

 private:
  void receive(QWebSocket* socket, const QString& text);
  void lost(QWebSocket* socket);
  void sendWaiting(QWebSocket* socket);
  void waitReady(QWebSocket* socket, int64_t deadline, std::function<void(std::optional<Trouble>)> done);
  void cycle();
  void step();
  void cycleEnded();
  void perform(const service::SyncIo& io, std::function<void()> then);
  void restoreFrom(std::shared_ptr<std::vector<service::SyncDeleted>> items, size_t next,
                   std::function<void(Outcome<bool>)> done);
  bool request(const std::string& name, int seconds, QNetworkRequest& out);
  QNetworkAccessManager& network();

  std::string workspace_;
  std::shared_ptr<SyncPort> port_;
  std::shared_ptr<service::SyncClient> client_;
  std::string token_;
  QUrl host_;
  std::string stateFile_;
  std::function<void()> changed_, dropped_;
  std::function<void(std::vector<std::string>)> arrived_;
  std::shared_ptr<SyncClock> clock_;

  QWebSocket* socket_ = nullptr;
  std::function<void(Outcome<std::string>)> waiting_;
  std::optional<std::string> unsent_;  // the waiting ask's text, until the socket opens
  bool asking_ = false;
  int64_t askedAt_ = 0;
  bool running_ = false;
  bool again_ = false;
  bool flushAgain_ = false;
  bool passFlush_ = false;
  bool cycleFlush_ = false;
  std::vector<std::function<void()>> passDone_;
  bool wantsWatching_ = false;
  std::optional<bool> toldWatching_;
  std::vector<std::string> readyFolders_;
  bool wake_ = false;
  std::deque<SyncLogEntry> log_;
  QNetworkAccessManager* network_ = nullptr;
  QFileSystemWatcher* folderWatch_ = nullptr;
  std::string root_;
};

// Runs `body` on the actor's thread; `body` answers through the function it is handed, and the
// future takes that answer. A future whose actor went first is cancelled.
template <class T, class F>
QFuture<T> inside(WorkspaceSync* actor, F body) {
  auto promise = std::make_shared<QPromise<T>>();
  QFuture<T> future = promise->future();
  promise->start();
  threads::post(actor, [actor, promise, body = std::move(body)]() mutable {
    body(*actor, [promise](T value) {
      promise->addResult(std::move(value));
      promise->finish();
    });
  });
  return future;
}

}  // namespace syncing

/*
 * Keeps one workspace in step with the service, over a web socket for messages and HTTP requests
 * for blobs, while the SyncPort decides what to do next. A pass runs from pump through cycle to
 * step, which polls the port for one piece of work, has perform carry it out and report the
 * outcome, and comes back from the event loop until the port is idle; cycleEnded then saves the
 * state and hands over arrivals. Messages go through ask, one at a time. The fields have no lock,
 * so calls must come from the object's own thread.
 */
#include "app/sync/WorkspaceSync.h"

#include <QDir>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QSaveFile>
#include <QTimer>
#include <QUuid>
#include <QWebSocket>
#include <algorithm>

#include "app/account/ServiceRequest.h"
#include "app/account/WebAddress.h"
#include "app/sync/BlobFetch.h"
#include "service/sync_functions.h"

namespace syncing {
namespace {

// In bytes: 64 MiB for a socket message or frame, 64 KiB allowed above the service's file size, 1
// GiB for a download while that size is unknown, and 1 MiB for the answer to an upload.
constexpr qint64 kMessageLimit = 64LL << 20;
constexpr qint64 kBlobSlack = 64LL << 10;
constexpr qint64 kUnknownLimit = 1LL << 30;
constexpr qint64 kAnswerLimit = 1LL << 20;
// Given to the port as the body, with status 0, when an upload got no usable answer.
constexpr std::string_view kNotSent = R"({"message":"The file couldn't be sent: check your connection."})";

// Turns the client's results into plain values. A failed call reads as an empty string, no frame,
// not connected or zero, and errors of calls that return nothing are dropped, so the code below
// needs no error path for them.
class ClientPort : public SyncPort {
 public:
  explicit ClientPort(std::shared_ptr<service::SyncClient> client) : client_(std::move(client)) {}
  std::string connected() override { return client_->connected().value_or(""); }
  std::optional<Trouble> helloAnswered(const std::string& answer) override {
    auto taken = client_->helloAnswered(answer);
    if (taken) return std::nullopt;
    return Trouble::refused(taken.error().message, taken.error().code);
  }
  service::SyncFrame receiveFrame(const std::string& text) override {
    return client_->receiveFrame(text).value_or(service::SyncFrame::Nothing);
  }
  void closed(int64_t now) override { (void)client_->closed(now); }
  bool isConnected() override { return client_->isReady().value_or(false); }
  void scan() override { (void)client_->scan(); }
  void forgetPath(const std::string& prefix) override { (void)client_->folderReady(prefix); }
  service::SyncIo poll(int64_t now, bool flush) override {
    return client_->poll(now, flush).value_or(service::SyncIo{});
  }
  void fetched(const service::SyncFetched& outcome, int64_t now) override {
    (void)client_->fetched(outcome, now);
  }
  void answered(uint16_t status, const std::string& body, int64_t now) override {
    (void)client_->answered(status, body, now);
  }
  void askAnswered(const std::string& text, int64_t now) override { (void)client_->askAnswered(text, now); }
  void askFailed(const std::string& message, int64_t now) override { (void)client_->askFailed(message, now); }
  std::vector<std::string> takeArrived() override {
    return client_->takeArrived().value_or(std::vector<std::string>{});
  }
  std::optional<int64_t> nextDue(int64_t now) override {
    return client_->nextDue(now).value_or(std::nullopt);
  }
  // Nothing on failure, which makes saveState leave the file on disk as it was.
  std::optional<std::string> state() override {
    auto text = client_->state();
    if (!text) return std::nullopt;
    return std::move(*text);
  }
  std::vector<service::SyncNote> takeNotes() override {
    return client_->takeNotes().value_or(std::vector<service::SyncNote>{});
  }
  uint64_t fileSize() override { return client_->fileSize().value_or(0); }

 private:
  std::shared_ptr<service::SyncClient> client_;
};

class SystemClock : public SyncClock {
 public:
  int64_t now() override { return QDateTime::currentMSecsSinceEpoch(); }
  // The context ties the timer to an object: once that object is destroyed, `fire` is not called,
  // so callbacks may capture `this` when they pass it as context.
  void after(int64_t ms, QObject* context, std::function<void()> fire) override {
    QTimer::singleShot(std::chrono::milliseconds(ms), Qt::PreciseTimer, context, std::move(fire));
  }
};

std::string text(const QString& s) { return s.toStdString(); }

}  // namespace

std::shared_ptr<SyncPort> clientPort(std::shared_ptr<service::SyncClient> client) {
  return std::make_shared<ClientPort>(std::move(client));
}

std::shared_ptr<SyncClock> systemClock() { return std::make_shared<SystemClock>(); }

// Plain http becomes ws and any other scheme becomes wss, so only an explicit http host gets an
// unencrypted socket.
QUrl socketAddress(const QUrl& host, const std::string& workspace) {
  QUrl url = account::serviceAddress(host, service::socketPath(workspace));
  url.setScheme(url.scheme() == QStringLiteral("http") ? QStringLiteral("ws") : QStringLiteral("wss"));
  return url;
}

WorkspaceSync::WorkspaceSync(Setup setup)
    : workspace_(std::move(setup.workspace)),
      port_(std::move(setup.port)),
      client_(std::move(setup.client)),
      token_(std::move(setup.token)),
      host_(std::move(setup.host)),
      stateFile_(std::move(setup.stateFile)),
      changed_(std::move(setup.changed)),
      dropped_(std::move(setup.dropped)),
      arrived_(std::move(setup.arrived)),
      clock_(std::move(setup.clock)) {
  // Empty callbacks become ones that do nothing, so the rest of the class calls them without a
  // check.
  if (!changed_) changed_ = [] {};
  if (!dropped_) dropped_ = [] {};
  if (!arrived_) arrived_ = [](std::vector<std::string>) {};
}

WorkspaceSync::~WorkspaceSync() = default;

QNetworkAccessManager& WorkspaceSync::network() {
  // Made on first use, so it lives on the actor's thread.
  if (!network_) network_ = new QNetworkAccessManager(this);
  return *network_;
}

// The socket.

void WorkspaceSync::connectSocket(const std::string& deviceName,
                                  std::function<void(std::optional<Trouble>)> done) {
  QUrl url = socketAddress(host_, workspace_);
  std::optional<QNetworkRequest> made = account::serviceRequest(url, token_);
  // This comes before the old socket is touched: when no request can be made, an existing
  // connection stays as it is.
  if (!made) return done(Trouble::refused(std::string(kNotSecure)));
  QNetworkRequest& opening = *made;
  opening.setRawHeader("X-Device-Name", QByteArray::fromStdString(deviceName));
  opening.setTransferTimeout(60000);
  // The old socket goes before the new one is stored. closeSocket tells the port the connection
  // closed and ends the outstanding ask, and either would hit the new connection if it came later.
  if (socket_) closeSocket();
  auto* socket = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this);
  socket->setMaxAllowedIncomingMessageSize(kMessageLimit);
  socket->setMaxAllowedIncomingFrameSize(kMessageLimit);
  socket_ = socket;
  // The server has not been told anything on this connection, so the next setWatching sends its
  // message even if the value is unchanged.
  toldWatching_.reset();
  // Each handler carries the socket it belongs to and compares it with `socket_`, so a late signal
  // from a replaced socket changes nothing.
  QObject::connect(socket, &QWebSocket::textMessageReceived, this,
                   [this, socket](const QString& frame) { receive(socket, frame); });
  QObject::connect(socket, &QWebSocket::connected, this, [this, socket] { sendWaiting(socket); });
  QObject::connect(socket, &QWebSocket::disconnected, this, [this, socket] { lost(socket); });
  QObject::connect(socket, QOverload<QAbstractSocket::SocketError>::of(&QWebSocket::error), this,
                   [this, socket] { lost(socket); });
  socket->open(opening);
  // The hello is asked before the socket is open: ask keeps it in `unsent_`, and the connected
  // signal sends it.
  ask(port_->connected(), [this, socket, done = std::move(done)](Outcome<std::string> answer) mutable {
    if (!answer) return done(answer.error());
    if (auto refused = port_->helloAnswered(*answer)) return done(*refused);
    waitReady(socket, clock_->now() + 60000, std::move(done));
  });
}

// Looks every 50 ms whether the port has become ready, until the deadline, which connectSocket
// sets 60 seconds after the hello's answer.
void WorkspaceSync::waitReady(QWebSocket* socket, int64_t deadline,
                              std::function<void(std::optional<Trouble>)> done) {
  if (port_->isConnected()) {
    // Passes on a wish made while there was no connection; setWatching only remembered it then.
    setWatching(wantsWatching_);
    pump();
    return done(std::nullopt);
  }
  // The socket was lost or replaced while waiting. Only this caller is told, and a newer socket is
  // left alone.
  if (socket_ != socket) return done(Trouble::closed());
  if (clock_->now() < deadline) {
    clock_->after(50, this, [this, socket, deadline, done = std::move(done)]() mutable {
      waitReady(socket, deadline, std::move(done));
    });
    return;
  }
  closeSocket();
  done(Trouble::refused(std::string(kTooSlow)));
}

void WorkspaceSync::receive(QWebSocket* socket, const QString& frame) {
  if (socket != socket_) return;
  std::string message = text(frame);
  switch (port_->receiveFrame(message)) {
    case service::SyncFrame::Change:
      // The pass starts from the event loop, after this frame has been dealt with. If one is
      // already running, pump only marks that another cycle is needed.
      if (port_->isConnected()) QTimer::singleShot(0, this, [this] { pump(); });
      break;
    // The waiter is taken out of `waiting_` before it is called, because it may ask again at once,
    // as restoreFrom does; clearing the field afterwards would wipe out the new waiter. While
    // `unsent_` is still filled the question has not gone out, so no frame can be its answer.
    case service::SyncFrame::Answer:
      // An answer nobody waits for is dropped.
      if (waiting_ && !unsent_) std::exchange(waiting_, {})(std::move(message));
      break;
    case service::SyncFrame::Ready:
    case service::SyncFrame::Nothing:
      break;
  }
}

// One failure can raise both the error and the disconnected signal. The first clears `socket_`, so
// `dropped_` and `changed_` are called once.
void WorkspaceSync::lost(QWebSocket* socket) {
  if (socket != socket_) return;
  closeSocket();
  dropped_();
  changed_();
}

void WorkspaceSync::closeSocket() {
  if (auto* socket = std::exchange(socket_, nullptr)) {
    // Cut off first, so that the closing below does not come back through lost as a dropped
    // connection.
    QObject::disconnect(socket, nullptr, this, nullptr);
    QObject::connect(socket, &QWebSocket::disconnected, socket, &QObject::deleteLater);
    socket->close(QWebSocketProtocol::CloseCodeGoingAway);
    // Deletes a socket whose closing handshake never ends. If it is deleted earlier, the timer
    // goes with it, as the socket is its context.
    QTimer::singleShot(5000, socket, &QObject::deleteLater);
  }
  port_->closed(clock_->now());
  unsent_.reset();
  // Ending the waiter also sets `asking_` back to false; otherwise every later ask would keep
  // putting itself off. It comes last because the waiter may ask again, and must then find no
  // socket and no old message.
  if (waiting_) std::exchange(waiting_, {})(vova::err(Trouble::closed()));
}

void WorkspaceSync::ping(std::function<void()> done) {
  QWebSocket* socket = socket_;
  // With no connection there is nothing to test, so this counts as done and not as a drop.
  if (!socket || !port_->isConnected()) return done();
  // An ask the server left unanswered would hold every later ask, and a late answer would be
  // taken for the next ask's: the connection ends here, and the reconnect starts afresh.
  if (waiting_ && !unsent_ && clock_->now() - askedAt_ >= kAskDeadline) {
    // Taken out before closeSocket, which would otherwise end it as closed; this way the asker
    // hears that the answer took too long.
    auto waiting = std::exchange(waiting_, {});
    closeSocket();
    dropped_();
    changed_();
    waiting(vova::err(Trouble{Trouble::Kind::Failed, std::string(kTooSlow), {}}));
    return done();
  }
  // The first of the pong and the deadline counts.
  auto settled = std::make_shared<bool>(false);
  // The handler is copied into both the pong connection and the timer, so the flag is shared
  // between the copies and `done` runs once. When the socket goes away meanwhile, the timer still
  // runs `done`, and the comparison keeps a newer socket from being closed for the old one's
  // silence.
  auto settle = [this, socket, settled, done = std::move(done)](bool alive) {
    if (std::exchange(*settled, true)) return;
    if (!alive && socket_ == socket) {
      closeSocket();
      dropped_();
      changed_();
    }
    done();
  };
  // A single-shot connection, so repeated pings do not pile up handlers on the socket.
  QObject::connect(
      socket, &QWebSocket::pong, this, [settle](quint64, const QByteArray&) { settle(true); },
      Qt::SingleShotConnection);
  clock_->after(10000, this, [settle] { settle(false); });
  socket->ping();
}

// Reached both from ask and from the connected signal; emptying `unsent_` while taking the message
// keeps it from being sent twice.
void WorkspaceSync::sendWaiting(QWebSocket* socket) {
  if (socket != socket_ || !unsent_) return;
  QString frame = QString::fromStdString(*std::exchange(unsent_, std::nullopt));
  // sendTextMessage returns bytes, so the comparison is with the UTF-8 length: a lone "é" is one
  // QChar but two bytes.
  if (socket->sendTextMessage(frame) < frame.toUtf8().size() && waiting_) {
    // The send failed: the ask ends with it, from the loop, as a send completion would.
    QTimer::singleShot(0, this, [this] {
      // Checked again because closeSocket may have ended the ask before the loop came round.
      if (waiting_)
        std::exchange(waiting_,
                      {})(vova::err(Trouble{Trouble::Kind::Failed, "The message couldn't be sent.", {}}));
    });
  }
}

// One question is out at a time, since receive gives an answer to whoever is waiting without
// matching the two. Further asks try again every 20 ms until `asking_` is false.
void WorkspaceSync::ask(std::string message, std::function<void(Outcome<std::string>)> done) {
  if (asking_) {
    clock_->after(20, this, [this, message = std::move(message), done = std::move(done)]() mutable {
      ask(std::move(message), std::move(done));
    });
    return;
  }
  asking_ = true;
  if (!socket_) {
    asking_ = false;
    return done(vova::err(Trouble::closed()));
  }
  waiting_ = [this, done = std::move(done)](Outcome<std::string> answer) {
    // Set back before `done`, so that a follow-up question from inside it goes out directly
    // instead of waiting for a retry.
    asking_ = false;
    done(std::move(answer));
  };
  unsent_ = std::move(message);
  // ping measures its deadline from here, so time spent waiting for the socket to open counts too.
  askedAt_ = clock_->now();
  if (socket_->state() == QAbstractSocket::ConnectedState) sendWaiting(socket_);
}

void WorkspaceSync::setWatching(bool on, std::function<void()> done) {
  wantsWatching_ = on;
  // `toldWatching_` is empty until something has been told on this connection, and empty equals
  // neither true nor false, so the first call always sends.
  if (!port_->isConnected() || toldWatching_ == on) {
    if (done) done();
    return;
  }
  // Noted before the answer, so a second call with the same value sends nothing; a failed ask
  // clears it and the next call tries again.
  toldWatching_ = on;
  ask(service::watchText(on), [this, done = std::move(done)](Outcome<std::string> answer) {
    if (!answer) toldWatching_.reset();
    if (done) done();
  });
}

// The pass.

void WorkspaceSync::pump(bool flush, std::optional<std::string> ready, std::function<void()> done) {
  // Kept even if no pass can start now; the next cycle hands it to the port.
  if (ready) readyFolders_.push_back(std::move(*ready));
  if (!port_->isConnected() || running_) {
    if (running_) {
      // A pump during a pass asks for one more cycle, and its flush wish is kept for that cycle.
      // Its `done` runs at once and not at the end of the pass, which is why flush waits for the
      // running pass first.
      again_ = true;
      flushAgain_ = flushAgain_ || flush;
    }
    if (done) done();
    return;
  }
  running_ = true;
  passFlush_ = flush;
  if (done) passDone_.push_back(std::move(done));
  cycle();
}

void WorkspaceSync::cycle() {
  // Cleared at the start, so a change reported while this cycle runs leads to another one.
  again_ = false;
  // A pass begun with a flush flushes in all its cycles; a wish that came during the pass covers
  // only the next one.
  cycleFlush_ = passFlush_ || flushAgain_;
  flushAgain_ = false;
  port_->scan();
  for (const auto& folder : readyFolders_) port_->forgetPath(folder);
  readyFolders_.clear();
  step();
}

void WorkspaceSync::step() {
  // A lost connection ends the pass the normal way, so the state is still saved and those waiting
  // are still called.
  if (!port_->isConnected()) return cycleEnded();
  service::SyncIo io = port_->poll(clock_->now(), cycleFlush_);
  if (io.kind == service::SyncIo::Kind::Idle) return cycleEnded();
  // The state is saved after each piece of work, not only at the end, so the file follows the
  // progress of a long pass.
  perform(io, [this] {
    saveState();
    // The next step goes from the loop, so a long pass never deepens the stack.
    QTimer::singleShot(0, this, [this] { step(); });
  });
}

void WorkspaceSync::cycleEnded() {
  if (again_ && port_->isConnected()) return cycle();
  saveState();
  changed_();
  auto paths = port_->takeArrived();
  if (!paths.empty()) arrived_(std::move(paths));
  int64_t now = clock_->now();
  // At most one wake-up is pending, marked by `wake_`. With the port due at 1000 and the time at
  // 400 the timer runs 650 ms; when the due time is past, it runs 50 ms.
  if (auto due = port_->nextDue(now); due && !wake_) {
    wake_ = true;
    clock_->after(std::max<int64_t>(0, *due - now) + 50, this, [this] {
      wake_ = false;
      pump();
    });
  }
  running_ = false;
  // The list is swapped out before the calls, so a callback that pumps again adds to a new list
  // and not to the one being walked.
  for (auto& done : std::exchange(passDone_, {})) done();
}

// Each kind of work reports its outcome to the port before `finish` runs, so the notes logged
// there include those the outcome gave rise to, and the next poll knows about it.
void WorkspaceSync::perform(const service::SyncIo& io, std::function<void()> then) {
  using Kind = service::SyncIo::Kind;
  auto finish = [this, then = std::move(then)] {
    logNotes();
    then();
  };
  switch (io.kind) {
    case Kind::Get:
      getBlob(io.text, [this, finish](service::SyncFetched outcome) {
        port_->fetched(outcome, clock_->now());
        finish();
      });
      return;
    case Kind::Put:
      putBlob(io.text, io.data, [this, finish](uint16_t status, std::string body) {
        port_->answered(status, body, clock_->now());
        finish();
      });
      return;
    case Kind::Ask:
      ask(io.text, [this, finish](Outcome<std::string> answer) {
        // A failed ask goes to the port as an outcome and does not end the pass here; if the
        // connection is gone, step notices.
        if (answer)
          port_->askAnswered(*answer, clock_->now());
        else
          port_->askFailed(answer.error().message, clock_->now());
        finish();
      });
      return;
    case Kind::Idle:
      finish();
      return;
  }
}

// Waits in 50 ms steps for a running pass to end and then starts one of its own, so `done` comes
// after a full flushing pass. Without a connection pump calls `done` at once and nothing is sent.
void WorkspaceSync::flush(std::function<void()> done) {
  if (running_) {
    clock_->after(50, this, [this, done = std::move(done)]() mutable { flush(std::move(done)); });
    return;
  }
  pump(true, std::nullopt, std::move(done));
}

void WorkspaceSync::watchFolder(const std::string& root) {
  root_ = root;
  // The watcher and its handler are made once; later calls, the handler's own among them, only add
  // folders.
  if (!folderWatch_) {
    folderWatch_ = new QFileSystemWatcher(this);
    QObject::connect(folderWatch_, &QFileSystemWatcher::directoryChanged, this, [this] {
      // A Sheets folder made or put back since is watched from now on.
      watchFolder(root_);
      pump();
    });
  }
  QStringList wanted;
  // QFileSystemWatcher does not look into subfolders, so Sheets is added beside the root. A folder
  // that does not exist yet is left out and picked up when the root changes.
  for (const QString& folder : {QString::fromStdString(root), QString::fromStdString(root + "/Sheets")})
    if (QFileInfo(folder).isDir() && !folderWatch_->directories().contains(folder)) wanted << folder;
  if (!wanted.isEmpty()) folderWatch_->addPaths(wanted);
}

// Blobs.

bool WorkspaceSync::request(const std::string& name, int seconds, QNetworkRequest& out) {
  QUrl url = account::serviceAddress(host_, service::blobPath(workspace_, name));
  std::optional<QNetworkRequest> made = account::serviceRequest(url, token_);
  if (!made) return false;
  out = std::move(*made);
  // Qt's transfer timeout runs out when no bytes move for that long, so a slow but steady transfer
  // may take longer than `seconds`.
  out.setTransferTimeout(seconds * 1000);
  return true;
}

void WorkspaceSync::getBlob(const std::string& name, std::function<void(service::SyncFetched)> done) {
  QNetworkRequest get;
  if (!request(name, 120, get)) return done(core::sync::FetchedFailed{std::string(kNotSecure)});
  // A file size of 10 MiB gives a cap of 10 MiB plus 64 KiB, and 0, meaning unknown, gives 1 GiB.
  // The bound of 2^50 keeps the cast and the sum within a signed 64-bit number.
  uint64_t limit = port_->fileSize();
  int64_t cap =
      limit ? static_cast<int64_t>(std::min<uint64_t>(limit, 1ULL << 50)) + kBlobSlack : kUnknownLimit;
  fetchBlob(this, get, cap, 120, std::move(done));
}

void WorkspaceSync::putBlob(const std::string& name, const core::sync::Bytes& bytes,
                            std::function<void(uint16_t, std::string)> done) {
  QNetworkRequest put;
  if (!request(name, 300, put)) return done(0, std::string(kNotSent));
  // QByteArray copies the bytes here, so `bytes` need not outlive this call.
  QNetworkReply* reply = network().put(
      put, QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size())));
  auto body = std::make_shared<QByteArray>();
  auto over = std::make_shared<bool>(false);
  QObject::connect(reply, &QNetworkReply::readyRead, this, [reply, body, over] {
    // Reads up to one byte past the limit, which is enough to tell a full answer from one too
    // long: 1048576 bytes pass, 1048577 abort the reply. `over` is set before the abort because
    // abort itself can bring on the finished handler.
    body->append(reply->read(kAnswerLimit + 1 - body->size()));
    if (body->size() > kAnswerLimit && !*over) {
      *over = true;
      reply->abort();
    }
  });
  QObject::connect(reply, &QNetworkReply::finished, this, [reply, body, over, done = std::move(done)] {
    reply->deleteLater();
    if (!*over) body->append(reply->read(kAnswerLimit + 1 - body->size()));
    // An HTTP error still has a status, and its body goes to the port like any answer. Only a
    // reply without a status that ended in an error, or one that was too long, counts as not sent.
    auto status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (*over || (!status.isValid() && reply->error() != QNetworkReply::NoError))
      return done(0, std::string(kNotSent));
    done(status.isValid() ? static_cast<uint16_t>(std::clamp(status.toInt(), 0, 65535)) : 0,
         body->toStdString());
  });
}

// The log and the kept state.

void WorkspaceSync::logNotes() {
  // Newest first: notes go in at the front, and the oldest fall off the back beyond the limit.
  for (auto& note : port_->takeNotes()) {
    log_.push_front({text(QUuid::createUuid().toString(QUuid::WithoutBraces)),
                     QDateTime::currentDateTimeUtc(), std::move(note.text), note.kind});
  }
  while (log_.size() > static_cast<size_t>(kLogLimit)) log_.pop_back();
}

void WorkspaceSync::saveState() {
  QString path = QString::fromStdString(stateFile_);
  QDir().mkpath(QFileInfo(path).absolutePath());
  auto state = port_->state();
  if (!state) return;
  // QSaveFile writes to a temporary file and replaces the real one at commit, so a write cut short
  // leaves the previous state whole.
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return;
  file.write(state->data(), static_cast<qint64>(state->size()));
  file.commit();
}

// Version requests.

void WorkspaceSync::recentChanges(std::optional<uint64_t> before,
                                  std::function<void(Outcome<service::SyncRecent>)> done) {
  // Version requests read their answers through `client_` itself, so it must be set for them,
  // while a pass uses only `port_`.
  ask(service::recentText(before), [this, done = std::move(done)](Outcome<std::string> answer) {
    if (!answer) return done(vova::err(answer.error()));
    auto page = client_->readRecent(*answer);
    if (!page) return done(vova::err(Trouble::refused(page.error().message, page.error().code)));
    done(std::move(*page));
  });
}

void WorkspaceSync::restoreVersion(service::SyncVersion version, std::function<void(Outcome<bool>)> done) {
  ask(service::restoreText(version), [this, version, done = std::move(done)](Outcome<std::string> answer) {
    if (!answer) return done(vova::err(answer.error()));
    auto restored = client_->restore(*answer, version);
    if (!restored) return done(vova::err(Trouble::refused(restored.error().message, restored.error().code)));
    logNotes();
    // The pass started here carries the restored version further; `done` does not wait for it.
    pump();
    done(true);
  });
}

void WorkspaceSync::restoreDeleted(std::vector<service::SyncDeleted> items,
                                   std::function<void(Outcome<bool>)> done) {
  // The list is shared because it must outlive this call: each step's callbacks hold it until the
  // last answer is in.
  restoreFrom(std::make_shared<std::vector<service::SyncDeleted>>(std::move(items)), 0, std::move(done));
}

void WorkspaceSync::restoreFrom(std::shared_ptr<std::vector<service::SyncDeleted>> items, size_t next,
                                std::function<void(Outcome<bool>)> done) {
  // The end of the chain, reached at once for an empty list. A failure before it ends the chain
  // with that error, and items already restored stay restored.
  if (next == items->size()) {
    logNotes();
    pump();
    return done(true);
  }
  const auto& item = (*items)[next];
  auto history = client_->historyRequestSealed(item.sealed);
  if (!history) return done(vova::err(Trouble{Trouble::Kind::Failed, history.error().message, {}}));
  ask(*history, [this, items, next, done = std::move(done)](Outcome<std::string> answer) mutable {
    if (!answer) return done(vova::err(answer.error()));
    auto versions = client_->readVersions(*answer, (*items)[next].path);
    if (!versions) return done(vova::err(Trouble::refused(versions.error().message, versions.error().code)));
    // Takes the first version, in the order given, that is not a deletion. An item without one is
    // passed over and the rest go on.
    auto kept = std::find_if(versions->begin(), versions->end(), [](const auto& v) { return !v.deleted; });
    if (kept == versions->end()) return restoreFrom(items, next + 1, std::move(done));
    // The second question for this item. The chosen version is copied into the callback, since the
    // list it comes from is gone when the answer arrives.
    ask(service::restoreText(*kept),
        [this, items, next, version = *kept, done = std::move(done)](Outcome<std::string> again) mutable {
          if (!again) return done(vova::err(again.error()));
          auto restored = client_->restore(*again, version);
          if (!restored)
            return done(vova::err(Trouble::refused(restored.error().message, restored.error().code)));
          restoreFrom(items, next + 1, std::move(done));
        });
  });
}

}  // namespace syncing

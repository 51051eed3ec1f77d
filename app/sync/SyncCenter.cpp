#include "app/sync/SyncCenter.h"

#include <QCoreApplication>
#include <QFile>
#include <QNetworkReply>
#include <QPromise>
#include <QSysInfo>
#include <QThread>
#include <algorithm>

#include "app/account/WebAddress.h"
#include "app/sheets/ZazezFolder.h"
#include "app/sync/SyncFolder.h"
#include "core/account/transport.h"
#include "core/store/files.h"

namespace syncing {
namespace {

template <class T>
QFuture<T> ready(T value) {
  QPromise<T> promise;
  QFuture<T> future = promise.future();
  promise.start();
  promise.addResult(std::move(value));
  promise.finish();
  return future;
}

SyncCenter::Problem connectFirst() { return {std::string(kConnectFirst), std::nullopt}; }

std::string upper(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::toupper(c); });
  return text;
}

std::string device(const SyncCenter::Hooks& hooks) {
  if (hooks.deviceName) {
    std::string name = hooks.deviceName();
    if (!name.empty()) return name;
  }
  std::string name = QSysInfo::machineHostName().toStdString();
  return name.empty() ? "Linux" : name;
}

QUrl hostOf(const SyncCenter::Hooks& hooks) {
  return hooks.host ? hooks.host() : account::webHost(std::nullopt);
}

}  // namespace

SyncCenter::SyncCenter(Hooks given) : hooks(std::move(given)) {
  if (hooks.support.empty()) hooks.support = sheets::ZazezFolder::standardSupportFolder();
  if (!hooks.clock) hooks.clock = systemClock();
}

SyncCenter::~SyncCenter() {
  for (auto& [id, live] : std::exchange(lives_, {})) release(live, true);
}

SyncCenter& SyncCenter::shared() {
  static auto* center = new SyncCenter();
  return *center;
}

void SyncCenter::setShowing(bool showing) {
  auto& center = shared();
  if (center.showing_ == showing) return;
  center.showing_ = showing;
  Q_EMIT center.changed();
}

bool SyncCenter::flushed() {
  auto& center = shared();
  if (!center.flushing_) {
    center.flushing_ = static_cast<int>(center.lives_.size());
    for (auto& [id, live] : center.lives_) {
      inside<bool>(live.actor,
                   [](WorkspaceSync& actor, auto answer) { actor.flush([answer] { answer(true); }); })
          .then(&center, [&center](bool) { --*center.flushing_; })
          // An actor stopped meanwhile has nothing left to send.
          .onCanceled(&center, [&center] { --*center.flushing_; });
    }
  }
  if (*center.flushing_ > 0) return false;
  // Answered: a later quit flushes afresh.
  center.flushing_.reset();
  return true;
}

void SyncCenter::stopAll() {
  ++stopped;
  shared().stop();
}

void SyncCenter::stop() {
  for (auto& [id, live] : std::exchange(lives_, {})) release(live, false);
  connected.clear();
  statuses.clear();
  problems.clear();
  remote.clear();
  Q_EMIT changed();
}

void SyncCenter::release(Live live, bool wait) {
  // The actor goes on its own thread, after its socket has been closed there.
  QThread* thread = live.thread;
  QMetaObject::invokeMethod(
      live.actor,
      [actor = live.actor, thread] {
        actor->closeSocket();
        delete actor;
        thread->quit();
      },
      wait ? Qt::BlockingQueuedConnection : Qt::QueuedConnection);
  if (wait) {
    thread->wait();
    delete thread;
  } else {
    QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
  }
}

std::string SyncCenter::key(const core::Uuid& id) { return upper(id.to_string()); }

std::optional<std::string> SyncCenter::stateFolder(const std::string& id) const {
  // Ids name folders and addresses, so only a UUID will do.
  if (!core::Uuid::parse(id)) return std::nullopt;
  return hooks.support + "/Sync/" + upper(id);
}

WorkspaceSync* SyncCenter::actor(const std::string& id) const {
  auto live = lives_.find(id);
  return live == lives_.end() ? nullptr : live->second.actor;
}

QFuture<SyncCenter::Answer<bool>> SyncCenter::connect(const Workspace& workspace,
                                                      const service::SyncKeys& keys) {
  std::string id = key(workspace.id);
  auto token = hooks.session();
  if (!token) return ready<Answer<bool>>(vova::err(Problem{std::string(kSignInFirst), std::nullopt}));
  auto folder = stateFolder(id);
  auto made = folder ? core::store::private_folder(hooks.support + "/Sync", id) : std::nullopt;
  if (!made)
    return ready<Answer<bool>>(vova::err(Problem{"The sync state folder couldn't be made.", std::nullopt}));
  std::string stateFile = *made + "/state.json";
  std::optional<std::string> state;
  QFile kept(QString::fromStdString(stateFile));
  if (kept.open(QIODevice::ReadOnly)) state = kept.readAll().toStdString();
  auto host = std::make_shared<SyncFolder>(workspace.folder, *made + "/Backups");
  auto client = service::SyncClient::make(host, keys, state, 0);
  // A state that no longer reads starts the client afresh.
  if (!client && state) client = service::SyncClient::make(host, keys, std::nullopt, 0);
  if (!client) return ready<Answer<bool>>(vova::err(Problem{client.error().message, std::nullopt}));
  std::shared_ptr<service::SyncClient> shared = std::move(*client);

  if (auto older = lives_.find(id); older != lives_.end()) {
    release(older->second, false);
    lives_.erase(older);
  }
  // The closures post to the main thread; what they post is dropped with the centre.
  SyncCenter* self = this;
  WorkspaceSync::Setup setup{
      id,
      clientPort(shared),
      shared,
      *token,
      hostOf(hooks),
      stateFile,
      [self, id] { QMetaObject::invokeMethod(self, [self, id] { self->refreshStatus(id); }); },
      [self, id] {
        QMetaObject::invokeMethod(self, [self, id] {
          self->connected.erase(id);
          Q_EMIT self->changed();
        });
      },
      [self, id](std::vector<std::string> paths) {
        QMetaObject::invokeMethod(self, [self, id, paths] {
          if (self->hooks.arrived) self->hooks.arrived(id, paths);
        });
      },
      hooks.clock,
  };
  auto* thread = new QThread();
  thread->setObjectName(QStringLiteral("sync ") + QString::fromStdString(id));
  auto* actor = new WorkspaceSync(std::move(setup));
  actor->moveToThread(thread);
  thread->start();
  lives_[id] = Live{thread, actor, shared};

  std::string name = device(hooks);
  return inside<std::optional<Trouble>>(actor,
                                        [name](WorkspaceSync& actor, auto answer) {
                                          actor.connectSocket(name, [answer](std::optional<Trouble> trouble) {
                                            answer(std::move(trouble));
                                          });
                                        })
      .then(this, [this, id](std::optional<Trouble> trouble) -> Answer<bool> {
        if (trouble) {
          problems[id] = trouble->message;
          Q_EMIT changed();
          return vova::err(problemFrom(*trouble));
        }
        connected.insert(id);
        problems.erase(id);
        refreshStatus(id);
        return true;
      });
}

QFuture<bool> SyncCenter::refreshStatus(const std::string& id) {
  auto* live = actor(id);
  if (!live) return ready(false);
  return inside<std::optional<service::SyncStatus>>(live,
                                                    [](WorkspaceSync& actor, auto answer) {
                                                      auto* client = actor.client();
                                                      if (!client) return answer(std::nullopt);
                                                      auto status = client->status();
                                                      answer(status ? std::optional(*status) : std::nullopt);
                                                    })
      .then(this, [this, id](std::optional<service::SyncStatus> status) {
        if (status) statuses[id] = *status;
        Q_EMIT changed();
        return true;
      });
}

// Versions and files.

QFuture<SyncCenter::Answer<std::vector<service::SyncVersion>>> SyncCenter::versions(
    const std::string& folder) {
  using A = Answer<std::vector<service::SyncVersion>>;
  auto workspace = hooks.current();
  std::string id = workspace ? key(workspace->id) : std::string();
  auto* live = workspace && hooks.syncOn(id) ? actor(id) : nullptr;
  if (!live) return ready<A>(vova::err(Problem{std::string(kHistoryNeedsSync), std::nullopt}));
  std::string path = "Sheets/" + folder + "/sheet.json";
  return inside<A>(live, [path](WorkspaceSync& actor, auto answer) {
    auto text = actor.client()->historyRequest(path);
    if (!text) return answer(vova::err(Problem{text.error().message, std::nullopt}));
    actor.ask(*text, [&actor, path, answer](Outcome<std::string> reply) {
      if (!reply) return answer(vova::err(problemFrom(reply.error())));
      auto read = actor.client()->readVersions(*reply, path);
      if (!read) return answer(vova::err(problemFrom(read.error())));
      answer(std::move(*read));
    });
  });
}

QFuture<SyncCenter::Answer<bool>> SyncCenter::restoreVersion(const service::SyncVersion& version) {
  auto workspace = hooks.current();
  auto* live = workspace ? actor(key(workspace->id)) : nullptr;
  if (!live) return ready<Answer<bool>>(vova::err(connectFirst()));
  return inside<Answer<bool>>(live, [version](WorkspaceSync& actor, auto answer) {
    actor.restoreVersion(version, [answer](Outcome<bool> done) {
      answer(done ? Answer<bool>(true) : Answer<bool>(vova::err(problemFrom(done.error()))));
    });
  });
}

QFuture<SyncCenter::Answer<std::vector<service::SyncDeleted>>> SyncCenter::deletedFiles(
    const std::string& id) {
  using A = Answer<std::vector<service::SyncDeleted>>;
  auto* live = actor(id);
  if (!live) return ready<A>(vova::err(connectFirst()));
  return inside<A>(live, [](WorkspaceSync& actor, auto answer) {
    actor.ask(service::deletedText(), [&actor, answer](Outcome<std::string> reply) {
      if (!reply) return answer(vova::err(problemFrom(reply.error())));
      auto read = actor.client()->readDeleted(*reply);
      if (!read) return answer(vova::err(problemFrom(read.error())));
      answer(std::move(*read));
    });
  });
}

QFuture<SyncCenter::Answer<bool>> SyncCenter::restoreDeleted(const std::vector<service::SyncDeleted>& items,
                                                             const std::string& id) {
  auto* live = actor(id);
  if (!live) return ready<Answer<bool>>(vova::err(connectFirst()));
  return inside<Answer<bool>>(live, [items](WorkspaceSync& actor, auto answer) {
    actor.restoreDeleted(items, [answer](Outcome<bool> done) {
      answer(done ? Answer<bool>(true) : Answer<bool>(vova::err(problemFrom(done.error()))));
    });
  });
}

QFuture<SyncCenter::Answer<service::SyncRecent>> SyncCenter::recentChanges(const std::string& id,
                                                                           std::optional<uint64_t> before) {
  using A = Answer<service::SyncRecent>;
  auto* live = actor(id);
  if (!live) return ready<A>(vova::err(connectFirst()));
  return inside<A>(live, [before](WorkspaceSync& actor, auto answer) {
    actor.recentChanges(before, [answer](Outcome<service::SyncRecent> page) {
      if (!page) return answer(vova::err(problemFrom(page.error())));
      answer(std::move(*page));
    });
  });
}

QFuture<std::vector<service::SyncLocalFile>> SyncCenter::largestFiles(const std::string& id, uint32_t count) {
  auto* live = actor(id);
  if (!live) return ready(std::vector<service::SyncLocalFile>{});
  return inside<std::vector<service::SyncLocalFile>>(live, [count](WorkspaceSync& actor, auto answer) {
    answer(actor.client()->largestFiles(count).value_or(std::vector<service::SyncLocalFile>{}));
  });
}

QFuture<std::optional<service::SyncSelective>> SyncCenter::selective(const std::string& id) {
  auto* live = actor(id);
  if (!live) return ready(std::optional<service::SyncSelective>());
  return inside<std::optional<service::SyncSelective>>(live, [](WorkspaceSync& actor, auto answer) {
    auto skipped = actor.client()->skipped();
    if (!skipped) return answer(std::nullopt);
    answer(service::SyncSelective{std::move(*skipped)});
  });
}

QFuture<std::vector<SyncLogEntry>> SyncCenter::logEntries(const std::string& id) {
  auto* live = actor(id);
  if (!live) return ready(std::vector<SyncLogEntry>{});
  return inside<std::vector<SyncLogEntry>>(live, [](WorkspaceSync& actor, auto answer) {
    answer(std::vector<SyncLogEntry>(actor.log().begin(), actor.log().end()));
  });
}

// Pause, resume and the report.

QFuture<bool> SyncCenter::pause(const std::string& id) {
  auto* live = actor(id);
  if (!live) return refreshStatus(id);
  return inside<bool>(live,
                      [](WorkspaceSync& actor, auto answer) {
                        (void)actor.client()->pause("Paused");
                        actor.saveState();
                        actor.changed()();
                        answer(true);
                      })
      .then(this, [this, id](bool) { return refreshStatus(id); })
      .unwrap();
}

QFuture<bool> SyncCenter::resume(const std::string& id) {
  auto* live = actor(id);
  if (!live) return refreshStatus(id);
  return inside<bool>(live,
                      [](WorkspaceSync& actor, auto answer) {
                        (void)actor.client()->resume();
                        actor.saveState();
                        actor.pump(false, std::nullopt, [answer] { answer(true); });
                      })
      .then(this, [this, id](bool) { return refreshStatus(id); })
      .unwrap();
}

QFuture<std::string> SyncCenter::statusReport(const Workspace& workspace) {
  std::string id = key(workspace.id);
  auto orUnknown = [](QString text) { return text.isEmpty() ? std::string("?") : text.toStdString(); };
  std::string version = orUnknown(QCoreApplication::applicationVersion());
  std::vector<std::string> lines{
      "Vovadavare " + version + " (" + version + ")",
      "Device: " + device(hooks) + " · linux · " + QSysInfo::prettyProductName().toStdString(),
      "Workspace: " + workspace.name + " · " + id,
  };
  auto problemOf = problems.find(id);
  lines.push_back(std::string("Connected: ") + (connected.count(id) ? "true" : "false") +
                  " · on: " + (hooks.syncOn(id) ? "true" : "false") +
                  " · problem: " + (problemOf == problems.end() ? std::string("none") : problemOf->second));
  if (auto status = statuses.find(id); status != statuses.end()) {
    const auto& s = status->second;
    auto flag = [](bool b) { return std::string(b ? "true" : "false"); };
    lines.push_back("Status: version " + std::to_string(s.version) + " · paused " + flag(s.paused) +
                    " · synced " + flag(s.synced) + " · incoming " + std::to_string(s.incoming) +
                    " · outgoing " + std::to_string(s.outgoing));
    for (const auto& error : s.errors) lines.push_back("Error: " + error.path + ": " + error.error);
  }
  auto reportLines = std::make_shared<std::vector<std::string>>(std::move(lines));
  return selective(id)
      .then(this,
            [this, id, reportLines](std::optional<service::SyncSelective> chosen) {
              if (chosen) {
                std::string skipped;
                for (const auto& kind : chosen->skipped) skipped += (skipped.empty() ? "" : ", ") + kind;
                reportLines->push_back("Skipped: " + skipped);
              }
              reportLines->push_back("Log:");
              return logEntries(id);
            })
      .unwrap()
      .then(this, [reportLines](std::vector<SyncLogEntry> entries) {
        size_t shown = std::min<size_t>(entries.size(), 100);
        for (size_t i = 0; i < shown; ++i)
          reportLines->push_back(entries[i].date.toUTC().toString(Qt::ISODate).toStdString() + " " +
                                 entries[i].text);
        std::string report;
        for (const auto& line : *reportLines) report += (report.empty() ? "" : "\n") + line;
        return report;
      });
}

// Requests of the centre.

QFuture<Outcome<std::pair<uint16_t, std::string>>> SyncCenter::exchange(const service::SyncHttp& request,
                                                                        const std::string& token) {
  using A = Outcome<std::pair<uint16_t, std::string>>;
  QUrl url = account::serviceAddress(hostOf(hooks), request.path);
  if (!core::account::may_send_token(url.toString().toStdString()))
    return ready<A>(vova::err(Trouble::refused(std::string(kNotSecure))));
  if (!network_) network_ = new QNetworkAccessManager(this);
  QNetworkRequest http(url);
  http.setTransferTimeout(30000);
  http.setRawHeader("Authorization", QByteArray::fromStdString("Bearer " + token));
  QByteArray body;
  if (request.body) {
    body = QByteArray::fromStdString(*request.body);
    http.setRawHeader("Content-Type", "application/json");
  }
  QNetworkReply* reply = network_->sendCustomRequest(http, QByteArray::fromStdString(request.method), body);
  auto promise = std::make_shared<QPromise<A>>();
  promise->start();
  QObject::connect(reply, &QNetworkReply::finished, this, [reply, promise] {
    reply->deleteLater();
    auto status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid() && reply->error() != QNetworkReply::NoError) {
      promise->addResult(
          A(vova::err(Trouble{Trouble::Kind::Failed, reply->errorString().toStdString(), {}})));
    } else {
      uint16_t code = status.isValid() ? static_cast<uint16_t>(std::clamp(status.toInt(), 0, 65535)) : 0;
      promise->addResult(A(std::pair<uint16_t, std::string>(code, reply->readAll().toStdString())));
    }
    promise->finish();
  });
  return promise->future();
}

SyncCenter::Problem SyncCenter::problemFrom(const Trouble& trouble) {
  return {trouble.message, trouble.code};
}

SyncCenter::Problem SyncCenter::problemFrom(const service::SyncProblem& refused) {
  return {refused.message, refused.code};
}

QFuture<std::optional<uint64_t>> SyncCenter::prune() {
  problem.reset();
  Q_EMIT changed();
  auto token = hooks.session();
  if (!token) return ready(std::optional<uint64_t>());
  auto promise = std::make_shared<QPromise<std::optional<uint64_t>>>();
  promise->start();
  auto future = promise->future();
  pruneFrom(0, 0, *token, promise);
  return future;
}

void SyncCenter::pruneFrom(size_t next, uint64_t total, std::string token,
                           std::shared_ptr<QPromise<std::optional<uint64_t>>> done) {
  if (next >= remote.size()) {
    hooks.refresh();
    done->addResult(std::optional<uint64_t>(total));
    done->finish();
    return;
  }
  exchange(service::pruneRequest(remote[next].id), token)
      .then(this, [this, next, total, token, done](Outcome<std::pair<uint16_t, std::string>> answer) {
        std::optional<Problem> refused;
        uint64_t freed = 0;
        if (!answer) {
          refused = problemFrom(answer.error());
        } else if (auto read = service::readPrune(answer->first, answer->second); !read) {
          refused = problemFrom(read.error());
        } else {
          freed = *read;
        }
        if (refused) {
          // The workspaces after a refusal are not pruned.
          problem = refused->message;
          Q_EMIT changed();
          done->addResult(std::optional<uint64_t>());
          done->finish();
          return;
        }
        pruneFrom(next + 1, total + freed, token, done);
      });
}

}  // namespace syncing

// The sync centre's connections: turning sync on and off, connecting with the workspace's keys,
// reconnecting after drops, the keep-alive ticks and the events that move sync (network, sleep,
// saves, the panel, the device name, a rename).
#include <QFile>
#include <QThread>
#include <QThreadPool>
#include <filesystem>

#include "app/platform/SecretStore.h"
#include "app/storedsettings/Defaults.h"
#include "app/sync/FutureSteps.h"
#include "app/sync/SyncCenter.h"
#include "app/sync/SyncFolder.h"
#include "app/telemetry/Telemetry.h"
#include "app/threads/Handoff.h"
#include "core/store/files.h"

namespace syncing {
namespace {

// Milliseconds, the unit of the clock's after(): one tick every 30 seconds.
constexpr int64_t kKeepAlive = 30000;

// Answers false for no folder, a missing file and one that can't be looked at alike; with the
// error code passed in, the check reports trouble there instead of throwing.
bool fileExists(const std::optional<std::string>& folder, const char* name) {
  std::error_code ec;
  return folder && std::filesystem::is_regular_file(std::filesystem::path(*folder) / name, ec);
}

// Runs `work` on the shared pool; its answer comes back as a future.
template <class T>
QFuture<T> offThread(std::function<T()> work) {
  // The work runs on a pool thread, so it must not read the centre's fields, which belong to the
  // main thread. Callers hand in copies of what they need and take the answer up in a continuation
  // on the main thread.
  Promised<T> answer;
  threads::start(*QThreadPool::globalInstance(),
                 [work = std::move(work), done = answer.answer()] { done(work()); });
  return answer.future();
}

// Brings an id to the form used for keys, so "ab-1f" and "AB-1F" find the same password and state
// folder. The unsigned char matters: toupper is undefined for negative values.
std::string passwordKey(const std::string& id) {
  std::string key = id;
  std::transform(key.begin(), key.end(), key.begin(), [](unsigned char c) { return std::toupper(c); });
  return key;
}

}  // namespace

// Turning on and connecting.

QFuture<void> SyncCenter::turnOn(const Workspace& workspace) {
  std::string id = key(workspace.id);
  if (problems.erase(id)) notify();
  // The switch goes on before connecting, because connectWith gives up wherever it finds it off.
  // Taking the id out of `refused` lets reconnectAll pick the workspace up again after a later
  // drop.
  setFlag("sync-" + id, true);
  refused.erase(id);
  return connect(workspace).then(this, [] { shell::Telemetry::send("sync_turned_on"); });
}

QFuture<void> SyncCenter::connect(const Workspace& workspace) {
  auto token = hooks.session();
  if (!token) {
    // Being signed out concerns all workspaces, so it goes into `problem` and not under this id.
    // The comparison keeps repeated attempts from emitting `changed` for the same message.
    if (problem != kSignInFirst) {
      problem = std::string(kSignInFirst);
      notify();
    }
    return finished();
  }
  std::string id = key(workspace.id);
  auto folder = hooks.folderOf(workspace);
  if (!folder) {
    problems[id] = std::string(kFolderMissing);
    notify();
    return finished();
  }
  // From here on each way out has to reach endConnecting. reconnectAll and a due reconnect skip
  // ids in `connecting`, so one left behind would keep this workspace from being retried.
  connecting.insert(id);
  problems.erase(id);
  notify();
  // Both cases lead into the same continuation: with the account id known the promise is fulfilled
  // at once, otherwise when the account's record has loaded. Token and folder are copied now, so a
  // change during the wait doesn't affect this attempt.
  PromisedVoid account;
  if (!hooks.accountId())
    hooks.loadAccount(account.answer());
  else
    account.answer()();
  return account.future()
      .then(this, [this, workspace, id, token = *token,
                   folder = *folder] { return connectWith(workspace, id, token, folder); })
      .unwrap();
}

QFuture<void> SyncCenter::connectWith(const Workspace& workspace, const std::string& id,
                                      const std::string& token, const std::string& folder) {
  // Works in stages: the keys, the state folder and client, an actor on a new thread, its socket,
  // and for a first start one pass. Only after these does the workspace count as connected. The
  // main thread is free between stages, so the switch and the actor are checked again after the
  // waits.
  return prepareKeys(id, workspace.name, token)
      .then(
          this,
          [this, workspace, id, token, folder](Answer<service::SyncKeys> keys) -> QFuture<void> {
            // Only failures from the keys are classified: they can carry a service code that rules
            // out further tries. The later failures in this method pass false and lead to a
            // reconnect.
            if (!keys) return failed(id, keys.error(), "Problem", true);
            auto made = core::store::private_folder(hooks.support + "/Sync", id);
            if (!made)
              return failed(id, {"The sync state folder couldn't be made.", std::nullopt}, "Problem", false);
            std::string stateFile = *made + "/state.json";
            // Stays empty when the file can't be opened, as on a first connect; the client is then
            // made without earlier state.
            std::optional<std::string> state;
            QFile kept(QString::fromStdString(stateFile));
            if (kept.open(QIODevice::ReadOnly)) state = kept.readAll().toStdString();
            auto host = std::make_shared<SyncFolder>(folder, *made + "/Backups", hooks.trash);
            auto client = service::SyncClient::make(host, *keys, state, 0);
            if (!client) return failed(id, {client.error().message, std::nullopt}, "CoreError", false);
            // Turned off while the keys were made: nothing is stored.
            if (!isOn(id)) {
              endConnecting(id);
              return finished();
            }
            std::shared_ptr<service::SyncClient> shared = std::move(*client);
            // `lives_` has one entry for each id. An earlier actor has to be released first, since
            // the assignment below would overwrite the pointers to it and its thread.
            dropLive(id);
            // The hooks post to the main thread; what they post is dropped with the centre.
            SyncCenter* self = this;
            WorkspaceSync::Setup setup{
                id,
                clientPort(shared),
                shared,
                token,
                serviceHost(),
                stateFile,
                [self, id] { threads::invoke(self, [self, id] { self->refreshStatus(id); }); },
                [self, id] { threads::invoke(self, [self, id] { self->scheduleReconnect(id); }); },
                [self, id](std::vector<std::string> paths) {
                  threads::invoke(self, [self, id, paths] { self->postArrived(id, paths); });
                },
                hooks.clock,
            };
            auto* thread = new QThread();
            thread->setObjectName(QStringLiteral("sync ") + QString::fromStdString(id));
            auto* actor = new WorkspaceSync(std::move(setup));
            // Qt lets an object be moved only from the thread it lives in, and only without a
            // parent, so this happens here, right after the actor is made.
            actor->moveToThread(thread);
            thread->start();
            // Entered before the socket opens, so that turning sync off during the opening finds
            // this actor and can drop it.
            lives_[id] = Live{thread, actor, shared};
            auto current = hooks.current();
            // Worked out here because the panel's state and the current workspace belong to the
            // main thread, while the function below runs on the actor's. The device name is read
            // ahead for the same reason.
            bool watch = showing_ && current && key(current->id) == id;
            std::string name = deviceName();
            QFuture<void> opened =
                inside<std::optional<Trouble>>(actor,
                                               [watch, name, folder](WorkspaceSync& actor, auto answer) {
                                                 actor.setWatching(watch);
                                                 actor.watchFolder(folder);
                                                 actor.connectSocket(name, answer);
                                               })
                    .then(this,
                          [this, id, actor](std::optional<Trouble> trouble) -> QFuture<void> {
                            // Another connect or a stop took the actor's place meanwhile.
                            if (this->actor(id) != actor) {
                              // The comparison above uses only the pointer's value, as the old
                              // actor may no longer exist. Nothing is dropped here: whatever is
                              // now kept under this id belongs to a later call.
                              endConnecting(id);
                              return finished();
                            }
                            if (trouble)
                              return failed(id, {trouble->message, std::nullopt}, "Trouble", false);
                            if (!isOn(id)) {
                              dropLive(id);
                              if (connected.erase(id)) notify();
                              endConnecting(id);
                              return finished();
                            }
                            QFuture<bool> started = ready(true);
                            // A one-time mark for the first start. It is cleared before use, so a
                            // later reconnect doesn't repeat the resume. The client is resumed,
                            // its state saved and one pass run to its end before the workspace
                            // counts as connected; without the mark, `started` is already
                            // fulfilled.
                            if (flag("sync-start-" + id)) {
                              setFlag("sync-start-" + id, std::nullopt);
                              started = inside<bool>(actor, [](WorkspaceSync& actor, auto answer) {
                                (void)actor.client()->resume();
                                actor.saveState();
                                actor.pump(false, std::nullopt, [answer] { answer(true); });
                              });
                            }
                            return started
                                .then(this,
                                      [this, id](bool) {
                                        // Forgetting the backoff makes the next drop begin again
                                        // at attempt 0. The status is read before connecting ends,
                                        // so reconnects stay away until then.
                                        connected.insert(id);
                                        backoff.erase(id);
                                        needsPassword.erase(id);
                                        notify();
                                        return refreshStatus(id);
                                      })
                                .unwrap()
                                .then(this, [this, id](bool) { endConnecting(id); });
                          })
                    .unwrap();
            // The actor was stopped meanwhile.
            return whenCancelled(opened, this, [this, id] { endConnecting(id); });
          })
      .unwrap();
}

QFuture<void> SyncCenter::failed(const std::string& id, const Problem& failure, const char* type,
                                 bool classify) {
  // Ends an attempt in one of two ways. A classified final refusal, such as "e2e", puts the id
  // into `refused`, where reconnectAll leaves it alone; anything else schedules another try.
  // `type` serves only the telemetry name when there is no code: "sync.Trouble" as against
  // "sync.e2e". The future finishes normally, so callers learn of the failure from `problems`.
  problems[id] = failure.message;
  shell::Telemetry::sendError("sync." + (failure.code ? *failure.code : std::string(type)), "", true,
                              {{"where", core::json::Value("sync_connect")}});
  dropLive(id);
  connected.erase(id);
  std::optional<std::string> code = classify ? failure.code : std::nullopt;
  if (code && service::isFinalRefusal(*code)) {
    if (*code == "e2e") needsPassword.insert(id);
    if (*code == "gone") gone.insert(id);
    refused.insert(id);
  } else {
    scheduleReconnect(id);
  }
  notify();
  endConnecting(id);
  return finished();
}

void SyncCenter::endConnecting(const std::string& id) {
  connecting.erase(id);
  notify();
}

// Turning off and starting over.

QFuture<void> SyncCenter::turnOff(const std::string& id) {
  // The switch goes off first, so a connect still under way stops at its next check and
  // scheduleReconnect sets up no new wait. The fields are cleared at once; the returned future is
  // the actor's end, which startOver waits for.
  setFlag("sync-" + id, false);
  cancelReconnect(id);
  backoff.erase(id);
  QFuture<void> ended = dropLive(id);
  connected.erase(id);
  statuses.erase(id);
  problems.erase(id);
  gone.erase(id);
  notify();
  return ended;
}

QFuture<void> SyncCenter::startOver(const Workspace& workspace) {
  std::string id = key(workspace.id);
  // The order matters: the actor uses state.json, so it has to end before the folder is removed.
  // With that folder gone, prepareKeys finds neither state.json nor the end-to-end mark and sees a
  // workspace that never synced here. The listing is read again before sync is turned on.
  return turnOff(id)
      .then(this,
            [this, id] {
              removeStateFolder(id);
              if (gone.erase(id)) notify();
              return refresh();
            })
      .unwrap()
      .then(this, [this, workspace] { return turnOn(workspace); })
      .unwrap();
}

// The wait on the clock still runs out, but its function shares this flag and returns when it is
// set. Taking the entry out allows a new wait for the same id straight away.
void SyncCenter::cancelReconnect(const std::string& id) {
  auto pending = reconnecting_.find(id);
  if (pending == reconnecting_.end()) return;
  *pending->second = true;
  reconnecting_.erase(pending);
}

// Keeping connected.

QFuture<void> SyncCenter::start() {
  refused.clear();
  // Signed out there is nothing to keep alive, and an idle application wakes for nothing; linking
  // a workspace starts the timer then.
  return reconnectAll().then(this, [this] {
    if (hooks.session()) startTimer();
  });
}

QFuture<void> SyncCenter::reconnectAll() {
  if (!hooks.session()) return finished();
  auto connectIfIdle = [this](const Workspace& workspace) {
    std::string id = key(workspace.id);
    // A refused workspace is passed over until it is taken out of the set, as turnOn, unlock and
    // start do. A pending wait is cancelled below because this connect takes its place.
    if (connecting.count(id) || refused.count(id)) return finished();
    cancelReconnect(id);
    return connect(workspace);
  };
  // Goes through the list one workspace at a time. One without an actor is connected; one with an
  // actor is asked on its own thread whether its socket is open, and gets a new connection if not.
  return inTurn<Workspace>(
      this, hooks.list(), [this, connectIfIdle](const Workspace& workspace) -> QFuture<void> {
        std::string id = key(workspace.id);
        if (!isOn(id)) return finished();
        auto* live = actor(id);
        if (!live) return connectIfIdle(workspace);
        return inside<bool>(live,
                            [](WorkspaceSync& actor, auto answer) {
                              bool open = actor.hasSocket() && actor.port().isConnected();
                              // Connected already: a pass instead, not waited for.
                              if (open) actor.pump();
                              answer(open);
                            })
            .then(this, [connectIfIdle,
                         workspace](bool open) { return open ? finished() : connectIfIdle(workspace); })
            .unwrap();
      });
}

void SyncCenter::pathChanged(bool satisfied) {
  // Acts only on the step from offline to online; a repeated report of a working network starts
  // nothing. `online` begins as true, so neither does a first report of true.
  bool was = online;
  online = satisfied;
  if (satisfied && !was) reconnectAll();
}

QFuture<void> SyncCenter::didWake() { return reconnectAll(); }

QFuture<void> SyncCenter::willSleep() { return flushAll(); }

QFuture<void> SyncCenter::flushAll() {
  return eachActor(
      [](const std::string&, WorkspaceSync& actor, std::function<void()> done) { actor.flush(done); });
}

QFuture<void> SyncCenter::sheetSaved(const std::optional<std::string>& folder) {
  auto current = hooks.current();
  auto* live = current ? actor(key(current->id)) : nullptr;
  if (!live) return finished();
  std::optional<std::string> ready;
  // For the folder "Budget" this is "Sheets/Budget/". Without a folder the pass names none.
  if (folder) ready = "Sheets/" + *folder + "/";
  return inside<bool>(live, [ready](WorkspaceSync& actor,
                                    auto answer) { actor.pump(false, ready, [answer] { answer(true); }); })
      .then([](bool) {});
}

QFuture<void> SyncCenter::updateWatching() {
  auto current = hooks.current();
  // Copied before the loop, since its body runs on the actors' threads. Each live actor is told,
  // so the one shown before stops watching when another takes over; with no current workspace, no
  // id matches.
  std::optional<std::string> shown;
  if (current) shown = key(current->id);
  bool showing = showing_;
  return eachActor([shown, showing](const std::string& id, WorkspaceSync& actor, std::function<void()> done) {
    actor.setWatching(showing && shown == id, done);
  });
}

void SyncCenter::setDeviceName(const std::string& name) {
  // Horizontal space goes from both ends; line breaks stay, as typed, and are dropped when sent.
  auto horizontal = [](char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f'; };
  // Trimming stops at the first character that isn't horizontal space: "\tDesk \n" becomes "Desk
  // \n", because the line break shields the space before it. A name of spaces alone is stored as
  // empty text.
  size_t first = 0, last = name.size();
  while (first < last && horizontal(name[first])) ++first;
  while (last > first && horizontal(name[last - 1])) --last;
  if (hooks.defaults) hooks.defaults->setText("syncDeviceName", name.substr(first, last - first));
  // The name is handed over when a socket opens, so open sockets would go on under the old one.
  restartAll();
}

QFuture<void> SyncCenter::restartAll() {
  return eachActor([](const std::string&, WorkspaceSync& actor, std::function<void()> done) {
           actor.closeSocket();
           done();
         })
      .then(this,
            [this] {
              // Runs after the sockets were closed, so reconnectAll finds none open and makes new
              // connections. Until each is back, views see the workspace as not connected.
              for (const auto& [id, live] : lives_) connected.erase(id);
              notify();
              return reconnectAll();
            })
      .unwrap();
}

QFuture<void> SyncCenter::workspaceRenamed(const Workspace& workspace) {
  std::string id = key(workspace.id);
  if (!isOn(id)) return finished();
  auto token = hooks.session();
  if (!token) return finished();
  // A refusal leaves the local name as it is.
  return perform(service::renameRemoteRequest(id, workspace.name), *token)
      .then(this, [this](Answer<bool>) { return refresh(); })
      .unwrap();
}

void SyncCenter::startTimer() {
  // One chain of ticks at a time: a second call while it runs does nothing.
  if (timer_) return;
  static int generations = 0;
  timer_ = ++generations;
  auto tick = std::make_shared<std::function<void()>>();
  // The function refers to itself only weakly; a strong reference would be a cycle that is never
  // freed. The pending wait holds the strong one, so the function goes away when no further wait
  // is set.
  std::weak_ptr<std::function<void()>> again = tick;
  int generation = timer_;
  *tick = [this, generation, again] {
    // Ends a chain that was replaced. If generation 1 was stopped and generation 2 started before
    // its wait ran out, the old tick compares 2 with 1 and sets no new wait.
    if (timer_ != generation) return;
    keepAlive();
    if (auto next = again.lock()) hooks.clock->after(kKeepAlive, this, [next] { (*next)(); });
  };
  hooks.clock->after(kKeepAlive, this, [tick] { (*tick)(); });
}

QFuture<void> SyncCenter::keepAlive() {
  // The ping comes before the pass in each actor. Reconnecting comes last, so that sockets found
  // closed by then are replaced in the same tick.
  return eachActor([](const std::string&, WorkspaceSync& actor, std::function<void()> done) {
           actor.ping([&actor, done] { actor.pump(false, std::nullopt, done); });
         })
      .then(this, [this] { return updateWatching(); })
      .unwrap()
      .then(this, [this] { return reconnectAll(); })
      .unwrap();
}

QFuture<void> SyncCenter::eachActor(
    std::function<void(const std::string&, WorkspaceSync&, std::function<void()>)> body) {
  // The ids are copied because `lives_` can change while an actor is working. With A, B and C
  // listed and B turned off during A's turn, B's lookup finds nothing and C follows.
  std::vector<std::string> ids;
  for (const auto& [id, live] : lives_) ids.push_back(id);
  return inTurn<std::string>(this, ids, [this, body](const std::string& id) {
    auto* live = actor(id);
    if (!live) return finished();
    return inside<bool>(live, [id, body](WorkspaceSync& actor,
                                         auto answer) { body(id, actor, [answer] { answer(true); }); })
        .then([](bool) {});
  });
}

void SyncCenter::scheduleReconnect(const std::string& id) {
  // Done even when no wait follows, because the connection is lost either way. A wait already
  // pending is kept, so several reports of one drop don't raise the attempt number.
  if (connected.erase(id)) notify();
  if (reconnecting_.count(id) || !isOn(id)) return;
  auto known = backoff.find(id);
  // The first drop gives attempt 0, the next 1, then 2, until a successful connect or turnOff
  // forgets the count. The delay comes in seconds and the clock takes milliseconds, so 2.5 becomes
  // 2500.
  uint32_t attempt = known == backoff.end() ? 0 : known->second + 1;
  backoff[id] = attempt;
  auto cancelled = std::make_shared<bool>(false);
  reconnecting_[id] = cancelled;
  auto delay = static_cast<int64_t>(service::reconnectDelay(attempt) * 1000);
  hooks.clock->after(delay, this, [this, id, cancelled] {
    // Checked before the erase: after a cancel, the entry under this id may belong to a newer
    // wait.
    if (*cancelled) return;
    reconnecting_.erase(id);
    // The workspace is looked up again, as its record may have changed during the wait. One no
    // longer listed is not connected.
    for (const auto& workspace : hooks.list()) {
      if (key(workspace.id) != id) continue;
      if (isOn(id) && !connecting.count(id)) connect(workspace);
      return;
    }
  });
}

// Keys and passwords.

QFuture<std::optional<std::string>> SyncCenter::syncPassword(const std::string& id) {
  if (!hooks.secrets) return ready(std::optional<std::string>());
  Promised<std::optional<std::string>> answer;
  hooks.secrets->read(kPasswordService, passwordKey(id), answer.answer());
  return answer.future();
}

QFuture<bool> SyncCenter::setSyncPassword(const std::optional<std::string>& password, const std::string& id) {
  if (!hooks.secrets) return ready(false);
  Promised<bool> answer;
  auto secrets = hooks.secrets;
  std::string name = passwordKey(id);
  // The old entry is removed before a new one is written. Without a new password the answer is
  // whether the removal worked; with one, it is whether the write did.
  secrets->remove(kPasswordService, name, [secrets, name, password, done = answer.answer()](bool removed) {
    if (!password) return done(removed);
    secrets->write(kPasswordService, name, *password, done);
  });
  return answer.future();
}

QFuture<SyncCenter::Answer<service::SyncKeys>> SyncCenter::prepareKeys(const std::string& id,
                                                                       const std::string& name,
                                                                       const std::string& token) {
  using A = Answer<service::SyncKeys>;
  return fetchListing(token)
      .then(
          this,
          [this, id, name, token](Answer<service::SyncListing> listed) -> QFuture<A> {
            if (!listed) return ready<A>(vova::err(listed.error()));
            // The fresh listing is stored in the centre before anything is decided, and the same
            // copy goes into the preparation, so both rest on one answer from the service.
            takeListing(*listed);
            return syncPassword(id)
                .then(
                    this,
                    [this, id, name, token, listed = *listed](std::optional<std::string> kept) {
                      std::optional<std::string> typed;
                      if (auto it = newPasswords.find(id); it != newPasswords.end()) {
                        // A typed password serves one attempt: it leaves the map here, whether or
                        // not the keys can be made from it.
                        typed = it->second;
                        newPasswords.erase(it);
                      }
                      auto folder = stateFolder(id);
                      bool wasSynced = fileExists(folder, "state.json");
                      bool marked = fileExists(folder, "end-to-end");
                      // Runs on the pool with copies of its input, so the interface isn't held up
                      // while the keys are prepared.
                      return offThread<service::Refusable<service::SyncPrepared>>([=] {
                               return service::prepareSync(listed, id, name, kept, typed, wasSynced, marked);
                             })
                          .then(this,
                                [this, id, token, kept](service::Refusable<service::SyncPrepared> prepared) {
                                  return keysFrom(id, token, kept.has_value(), std::move(prepared));
                                })
                          .unwrap();
                    })
                .unwrap();
          })
      .unwrap();
}

QFuture<std::optional<std::string>> SyncCenter::refusalOf(const service::SyncRemote& remote,
                                                          const std::string& token) {
  using A = std::optional<std::string>;
  // The same preparation as in prepareKeys, but only its refusal is used: a first request, keys or
  // a password to keep are left unused. The listing itself is still taken in.
  return fetchListing(token)
      .then(this,
            [this, remote](Answer<service::SyncListing> listed) -> QFuture<A> {
              if (!listed) return ready<A>(listed.error().message);
              takeListing(*listed);
              std::string id = passwordKey(remote.id);
              return syncPassword(id)
                  .then(this,
                        [this, remote, id, listed = *listed](std::optional<std::string> kept) {
                          bool marked = fileExists(stateFolder(id), "end-to-end");
                          // As synced before: a remote gone from the listing is not made anew.
                          return offThread<A>([=]() -> A {
                            auto prepared = service::prepareSync(listed, remote.id, remote.name, kept,
                                                                 std::nullopt, true, marked);
                            if (prepared) return std::nullopt;
                            return problemFrom(prepared.error()).message;
                          });
                        })
                  .unwrap();
            })
      .unwrap();
}

QFuture<SyncCenter::Answer<service::SyncKeys>> SyncCenter::keysFrom(
    const std::string& id, const std::string& token, bool hadKept,
    service::Refusable<service::SyncPrepared> prepared) {
  using A = Answer<service::SyncKeys>;
  if (!prepared) {
    Problem refusal = problemFrom(prepared.error());
    // A kept password the listing no longer takes is not tried again.
    QFuture<bool> forgot = refusal.code == "e2e" && hadKept ? setSyncPassword(std::nullopt, id) : ready(true);
    // Waits for the removal, so that the next attempt doesn't read the rejected password again.
    return forgot.then(this, [refusal](bool) { return A(vova::err(refusal)); });
  }
  auto made = std::make_shared<service::SyncPrepared>(std::move(*prepared));
  QFuture<Answer<bool>> first = ready(Answer<bool>(true));
  // Some preparations need a request to succeed before their keys count. The listing is then read
  // again so it shows the outcome; a refusal here is passed on instead of the keys.
  if (made->first) {
    first = perform(*made->first, token)
                .then(this,
                      [this](Answer<bool> done) {
                        if (!done) return ready(done);
                        return refresh().then([] { return Answer<bool>(true); });
                      })
                .unwrap();
  }
  return first
      .then(this,
            [this, id, made](Answer<bool> done) -> QFuture<A> {
              if (!done) return ready<A>(vova::err(done.error()));
              // Only the presence of the file counts, so it is empty. Later calls of prepareKeys
              // and refusalOf read it as `marked`.
              if (made->endToEnd)
                if (auto folder = core::store::private_folder(hooks.support + "/Sync", id))
                  core::store::write_file(*folder + "/end-to-end", "");
              // The keys are handed out even if the password couldn't be stored.
              QFuture<bool> kept = made->keep ? setSyncPassword(made->keep, id) : ready(true);
              return kept.then([made](bool) { return A(made->keys); });
            })
      .unwrap();
}

QFuture<bool> SyncCenter::checkPassword(const std::string& password, const service::SyncRemote& r) {
  return offThread<bool>([password, r] { return service::checkPassword(password, r); })
      .then(this,
            [this, password, id = r.id](bool fits) {
              if (!fits) return ready(false);
              // Stored only after it fits. The answer stays true when storing fails, as it tells
              // only whether the password is right.
              return setSyncPassword(password, id).then([](bool) { return true; });
            })
      .unwrap();
}

QFuture<bool> SyncCenter::unlock(const Workspace& workspace, const std::string& password) {
  return refresh()
      .then(this,
            [this, workspace, password] {
              auto listed = remoteFor(workspace);
              if (!listed) return ready(false);
              return checkPassword(password, *listed)
                  .then(this,
                        [this, workspace](bool fits) {
                          if (!fits) return ready(false);
                          std::string id = key(workspace.id);
                          // Both sets are cleared before connecting, so later reconnects include
                          // this workspace again. The final true means the password fitted; a
                          // connection that fails afterwards shows in `problems`.
                          needsPassword.erase(id);
                          refused.erase(id);
                          notify();
                          return connect(workspace).then([] { return true; });
                        })
                  .unwrap();
            })
      .unwrap();
}

}  // namespace syncing

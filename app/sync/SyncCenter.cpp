/*
 * Keeps one actor with its own thread for each live workspace and answers the application's
 * questions about them. A question looks up the actor by the workspace's id, hands it work through
 * `inside`, and returns a future whose continuations run on the centre; without an actor it
 * answers at once. Statuses, problems and connections are cached here, and notify tells listeners
 * to read them again. Releasing an actor ends its thread too, so pointers to it are good only
 * while it stays in lives_.
 */
#include "app/sync/SyncCenter.h"

#include "app/version/Version.h"

#include <QCoreApplication>
#include <QFile>
#include <QSysInfo>
#include <QThread>
#include <algorithm>
#include <filesystem>

#include "app/account/AccountStore.h"
#include "app/account/WebAddress.h"
#include "app/sheets/ZazezFolder.h"
#include "app/storedsettings/Defaults.h"
#include "app/sync/FutureSteps.h"
#include "app/sync/SyncFolder.h"
#include "app/threads/Handoff.h"
#include "app/version/Version.h"
#include "core/store/files.h"

namespace syncing {
namespace {

// The answer given when a question needs a live actor and the workspace has none.
SyncCenter::Problem connectFirst() { return {std::string(kConnectFirst), std::nullopt}; }

// The parameter is unsigned because toupper is undefined for negative values, which a plain char
// may hold.
std::string upper(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::toupper(c); });
  return text;
}

}  // namespace

std::string syncDeviceName(const std::optional<std::string>& stored, const std::string& machineInfo) {
  return account::deviceName(stored, machineInfo);
}

// What the caller set stays; only an empty support folder or a missing clock is filled in.
SyncCenter::SyncCenter(Hooks given) : hooks(std::move(given)) {
  if (hooks.support.empty()) hooks.support = sheets::ZazezFolder::standardSupportFolder();
  if (!hooks.clock) hooks.clock = systemClock();
}

// Pending reconnects are flagged first so they see the cancellation. Live actors are then closed
// with waiting, and last come the threads released earlier without it, so no thread outlives the
// centre.
SyncCenter::~SyncCenter() {
  for (auto& [id, cancelled] : reconnecting_) *cancelled = true;
  for (auto& [id, live] : std::exchange(lives_, {})) release(live, true);
  for (QThread* thread : std::exchange(retiring_, {})) {
    thread->wait();
    delete thread;
  }
}

// Made on first use and held by a plain pointer, so no destructor runs at exit; stopAll is the way
// to end its work.
SyncCenter& SyncCenter::shared() {
  static auto* center = new SyncCenter();
  return *center;
}

void SyncCenter::setShowing(bool showing) {
  auto& center = shared();
  if (center.showing_ != showing) {
    center.showing_ = showing;
    center.notify();
  }
  // Runs even when nothing changed, unlike the notification.
  center.updateWatching();
}

// Meant to be asked repeatedly. The first call starts a flush on every live actor and counts them;
// each answer or cancellation takes one off. With two actors the count goes 2, 1, 0, and the call
// that finds 0 returns true. With no actors the first call does so.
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

// lives_ is emptied before the actors are released, so a lookup made meanwhile finds none. The
// threads are not waited for; they go to retiring_. Listeners are told last, when the caches are
// already clear.
void SyncCenter::stop() {
  for (auto& [id, live] : std::exchange(lives_, {})) {
    cancelReconnect(id);
    release(live, false);
  }
  connected.clear();
  statuses.clear();
  problems.clear();
  remote.clear();
  backoff.clear();
  timer_ = 0;
  notify();
}

void SyncCenter::notify() { Q_EMIT changed(); }

// Takes over the actor and its thread; the caller must drop its entry and not use the actor again.
// With `wait` both are gone on return, otherwise they end in their own time.
void SyncCenter::release(Live live, bool wait) {
  // The actor goes on its own thread, after its socket has been closed there.
  QThread* thread = live.thread;
  // Runs on the actor's thread, where the socket lives. The thread is told to quit last, so its
  // event loop cannot end before the actor is deleted.
  auto close = [actor = live.actor, thread] {
    actor->closeSocket();
    delete actor;
    thread->quit();
  };
  if (wait)
    threads::postAndWait(live.actor, close);
  else
    threads::post(live.actor, close);
  // Threads that ended are deleted here and at the latest with the centre, not from the event
  // loop, which may not run again.
  std::erase_if(retiring_, [](QThread* done) {
    // Threads still running are kept for a later release or the destructor. The wait lets a
    // finished one wind down fully before its object is deleted.
    if (!done->isFinished()) return false;
    done->wait();
    delete done;
    return true;
  });
  if (wait) {
    thread->wait();
    delete thread;
  } else {
    retiring_.push_back(thread);
  }
}

// The future ends when the actor's thread has, or at once when the id has no actor.
QFuture<void> SyncCenter::dropLive(const std::string& id) {
  auto live = lives_.find(id);
  if (live == lives_.end()) return finished();
  // The actor may still write its state on the way out: whoever removes that state waits for this.
  QThread* thread = live->second.thread;
  // Connected before the release, because a thread that ended quickly would have sent its signal
  // with nobody listening.
  QFuture<void> ended = thread->isFinished() ? finished() : QtFuture::connect(thread, &QThread::finished);
  release(live->second, false);
  lives_.erase(live);
  return ended;
}

// The upper-case form is the key of the maps and of the "sync-" settings. Lookups compare exactly,
// so the same id in lower case would find no actor.
std::string SyncCenter::key(const core::Uuid& id) { return upper(id.to_string()); }

// An id such as "../x" gives nothing, so it never becomes part of a path. Both spellings of a UUID
// lead to one folder.
std::optional<std::string> SyncCenter::stateFolder(const std::string& id) const {
  // Ids name folders and addresses, so only a UUID will do.
  if (!core::Uuid::parse(id)) return std::nullopt;
  return hooks.support + "/Sync/" + upper(id);
}

void SyncCenter::removeStateFolder(const std::string& id) {
  auto folder = stateFolder(id);
  if (!folder) return;
  // remove_all takes links away without following them, the folder's own included.
  std::error_code ec;
  // Errors are dropped: a folder that doesn't exist is no failure, and one that can't be removed
  // goes unreported.
  std::filesystem::remove_all(*folder, ec);
}

// False when the setting was never stored, and also when there are no settings at all.
bool SyncCenter::flag(const std::string& key) const {
  return hooks.defaults && hooks.defaults->boolean(key).value_or(false);
}

// An empty value removes the key, which is different from storing false.
void SyncCenter::setFlag(const std::string& key, std::optional<bool> value) {
  if (!hooks.defaults) return;
  if (value)
    hooks.defaults->setBool(key, *value);
  else
    hooks.defaults->remove(key);
}

bool SyncCenter::isOn(const std::string& id) const { return flag("sync-" + id); }

// Empty both when there are no settings and when no name was stored.
std::string SyncCenter::storedDeviceName() const {
  if (!hooks.defaults) return {};
  return hooks.defaults->text("syncDeviceName").value_or("");
}

std::string SyncCenter::deviceName() const { return syncDeviceName(storedDeviceName(), hooks.machineInfo); }

// The pointer is borrowed, and null when the workspace isn't live.
WorkspaceSync* SyncCenter::actor(const std::string& id) const {
  auto live = lives_.find(id);
  return live == lives_.end() ? nullptr : live->second.actor;
}

// False means there was no actor to ask. True means only that it was asked: if it has no client or
// the status can't be read, the last known status stays, and listeners are told all the same.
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
        notify();
        return true;
      });
}

// The workspace's own file is reloaded before the signal goes out, so listeners run after the
// reload was asked for. An id that isn't a UUID skips the reload but still signals.
void SyncCenter::postArrived(const std::string& id, const std::vector<std::string>& paths) {
  bool renamed = std::find(paths.begin(), paths.end(), ".vovadavare/workspace.json") != paths.end();
  if (auto uuid = core::Uuid::parse(id); uuid && renamed) hooks.reloadWorkspaceFile(*uuid);
  QStringList list;
  for (const auto& path : paths) list << QString::fromStdString(path);
  Q_EMIT syncArrived(QString::fromStdString(id), list);
}

// Versions and files.

QFuture<SyncCenter::Answer<std::vector<service::SyncVersion>>> SyncCenter::versions(
    const std::string& folder) {
  using A = Answer<std::vector<service::SyncVersion>>;
  auto workspace = hooks.current();
  std::string id = workspace ? key(workspace->id) : std::string();
  // History is offered only for the current workspace, and only when sync is both switched on and
  // live.
  auto* live = workspace && isOn(id) ? actor(id) : nullptr;
  if (!live) return ready<A>(vova::err(Problem{std::string(kHistoryNeedsSync), std::nullopt}));
  std::string path = "Sheets/" + folder + "/sheet.json";
  return inside<A>(live, [path](WorkspaceSync& actor, auto answer) {
    // Three steps, each with its own error: the client writes the request, the actor sends it, and
    // the client reads the reply. The path is needed again for the reading, so the callback keeps
    // it.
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
  // Marked before the request goes: the restored file may reach the disk before the answer.
  restoringHere(version.path);
  return inside<Answer<bool>>(live, [version](WorkspaceSync& actor, auto answer) {
    actor.restoreVersion(version, [answer](Outcome<bool> done) {
      answer(done ? Answer<bool>(true) : Answer<bool>(vova::err(problemFrom(done.error()))));
    });
  });
}

// A second restore of the same path starts its minute anew.
void SyncCenter::restoringHere(const std::string& path) {
  restoring_[path] = std::chrono::steady_clock::now();
}

// Tells whether a file that changed on disk is one restored from here, and uses up the mark, so
// the same file asked about again gives false. Marks older than a minute are removed as the loop
// meets them. The clock is steady, so setting the system time doesn't shorten or stretch the
// minute.
bool SyncCenter::restoredHere(const std::string& file) {
  const auto now = std::chrono::steady_clock::now();
  for (auto at = restoring_.begin(); at != restoring_.end();) {
    if (now - at->second > std::chrono::minutes(1)) {
      at = restoring_.erase(at);
      continue;
    }
    const std::string& path = at->first;
    // Marks are relative and files may be absolute, so the end is compared, and it must start
    // after a slash: "Sheets/A/sheet.json" matches "/w/Sheets/A/sheet.json" but not
    // "/w/MySheets/A/sheet.json".
    if (!path.empty() && file.size() > path.size() &&
        file.compare(file.size() - path.size(), path.size(), path) == 0 &&
        file[file.size() - path.size() - 1] == '/') {
      restoring_.erase(at);
      return true;
    }
    ++at;
  }
  return false;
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

QFuture<SyncCenter::Answer<std::vector<service::SyncLocalFile>>> SyncCenter::largestFiles(
    const std::string& id, uint32_t count) {
  using A = Answer<std::vector<service::SyncLocalFile>>;
  auto* live = actor(id);
  if (!live) return ready<A>(vova::err(connectFirst()));
  return inside<A>(live, [count](WorkspaceSync& actor, auto answer) {
    // Answered by the client directly, without a request through ask.
    auto files = actor.client()->largestFiles(count);
    if (!files) return answer(vova::err(Problem{files.error().message, std::nullopt}));
    answer(std::move(*files));
  });
}

// Empty both without an actor and when the client can't tell, so callers can't tell the two apart.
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
    // Copied before it leaves the actor, so the caller's list doesn't change as the log grows.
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
                        // Saved before anyone is told, so the pause is already stored when
                        // listeners react. The status is then read anew, and unwrap makes that
                        // inner future the one returned.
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
                        // The answer waits for the pump to end, so the status read next reflects
                        // what it did.
                        actor.pump(false, std::nullopt, [answer] { answer(true); });
                      })
      .then(this, [this, id](bool) { return refreshStatus(id); })
      .unwrap();
}

// The first lines come from what the centre has cached, so the status shown may be older than the
// report. The skipped kinds and the log follow one after the other, which fixes the order of the
// lines.
QFuture<std::string> SyncCenter::statusReport(const Workspace& workspace) {
  std::string id = key(workspace.id);
  auto orUnknown = [](std::string text) { return text.empty() ? std::string("?") : text; };
  std::vector<std::string> lines{
      "Vovadavare " + orUnknown(shell::appVersion()) + " (" + orUnknown(shell::appBuild()) + ")",
      "Device: " + deviceName() + " · linux · " + QSysInfo::prettyProductName().toStdString(),
      "Workspace: " + workspace.name + " · " + id,
  };
  auto problemOf = problems.find(id);
  lines.push_back(std::string("Connected: ") + (connected.count(id) ? "true" : "false") +
                  " · on: " + (isOn(id) ? "true" : "false") +
                  " · problem: " + (problemOf == problems.end() ? std::string("none") : problemOf->second));
  if (auto status = statuses.find(id); status != statuses.end()) {
    const auto& s = status->second;
    auto flag = [](bool b) { return std::string(b ? "true" : "false"); };
    lines.push_back("Status: version " + std::to_string(s.version) + " · paused " + flag(s.paused) +
                    " · synced " + flag(s.synced) + " · incoming " + std::to_string(s.incoming) +
                    " · outgoing " + std::to_string(s.outgoing));
    for (const auto& error : s.errors) lines.push_back("Error: " + error.path + ": " + error.error);
  }
  // Shared because the steps below run after this function has returned.
  auto reportLines = std::make_shared<std::vector<std::string>>(std::move(lines));
  return selective(id)
      .then(this,
            [this, id, reportLines](std::optional<service::SyncSelective> chosen) {
              // The line is left out when the choice is unknown; with nothing skipped it stands
              // with an empty list.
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
        // The first hundred entries at most: a log of 250 gives 100 lines, one of 30 gives 30.
        size_t shown = std::min<size_t>(entries.size(), 100);
        for (size_t i = 0; i < shown; ++i)
          reportLines->push_back(entries[i].date.toUTC().toString(Qt::ISODate).toStdString() + " " +
                                 entries[i].text);
        std::string report;
        for (const auto& line : *reportLines) report += (report.empty() ? "" : "\n") + line;
        return report;
      });
}

// Stores the choice with the actor, then reconnects only if it differs from before. The returned
// future ends after the status has been read again, in both cases.
QFuture<void> SyncCenter::setSelective(const service::SyncSelective& chosen, const Workspace& workspace) {
  std::string id = key(workspace.id);
  auto* live = actor(id);
  if (!live) return finished();
  return inside<bool>(live,
                      [chosen](WorkspaceSync& actor, auto answer) {
                        // A failure counts as no change, so the connection is left alone.
                        bool changed = actor.client()->setSelective(chosen).value_or(false);
                        actor.saveState();
                        actor.logNotes();
                        actor.changed()();
                        // The connection starts over, so the service sends what is now wanted.
                        if (changed) actor.closeSocket();
                        answer(changed);
                      })
      .then(this,
            [this, id, workspace](bool changed) {
              if (!changed) return finished();
              // Listeners hear of the lost connection once, and only if the workspace was counted
              // as connected.
              if (connected.erase(id)) notify();
              return connect(workspace);
            })
      .unwrap()
      .then(this, [this, id] { return refreshStatus(id).then([](bool) {}); })
      .unwrap();
}

}  // namespace syncing

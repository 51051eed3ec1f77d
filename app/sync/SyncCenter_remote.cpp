// The sync centre's requests to the service, the listing of remote workspaces, and creating,
// choosing, adding, removing and sharing them.
#include <QDir>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <algorithm>

#include "app/account/ServiceRequest.h"
#include "app/account/WebAddress.h"
#include "app/platform/CoordinatedFiles.h"
#include "app/sync/FutureSteps.h"
#include "app/sync/SyncCenter.h"
#include "service/sheet_files.h"

namespace syncing {
namespace {

// 16 MiB, or 16,777,216 bytes. An answer of exactly that size still passes; exchange aborts the
// reply once more than this has arrived.
constexpr qint64 kAnswerBytes = 16LL << 20;
constexpr std::string_view kUnreadable = "Vovadavare's server didn't answer as it should.";

// Lets ids be compared whatever the case of their letters. The lambda takes an unsigned char
// because std::tolower is undefined for the negative values a plain char can hold.
std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

// The name without spaces and tabs at either end.
std::string trimmedName(const std::string& name) {
  // A name of nothing but blanks comes back empty, which createRemote reads as no new name. For "
  // Plan " first is 2 and the last kept position is 5, so the length is 5 - 2 + 1 = 4.
  size_t first = name.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  return name.substr(first, name.find_last_not_of(" \t") - first + 1);
}

// Whether the folder holds an entry whose name does not start with "."; one that cannot be
// listed holds none.
bool holdsVisible(const std::string& folder) {
  QDir dir(QString::fromStdString(folder));
  // Hidden and System widen the listing, so an entry hidden by an attribute rather than by a
  // leading dot still counts.
  for (const QString& name :
       dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot))
    if (!name.startsWith(QLatin1Char('.'))) return true;
  return false;
}

std::string quoted(const std::string& name) { return "\u201c" + name + "\u201d"; }

}  // namespace

// Requests.

QFuture<Outcome<std::pair<uint16_t, std::string>>> SyncCenter::exchange(const service::SyncHttp& request,
                                                                        const std::string& token) {
  using A = Outcome<std::pair<uint16_t, std::string>>;
  QUrl url = account::serviceAddress(serviceHost(), request.path);
  // No request is made for an address that serviceRequest turns down; the caller gets a refusal
  // through an already finished future, and nothing is sent.
  std::optional<QNetworkRequest> made = account::serviceRequest(url, token);
  if (!made) return ready<A>(vova::err(Trouble::refused(std::string(kNotSecure))));
  // Made on first use and owned by the centre through its Qt parent, so it needs no delete of its
  // own.
  if (!network_) network_ = new QNetworkAccessManager(this);
  QNetworkRequest& http = *made;
  QByteArray body;
  // A request without a body goes out with empty data and no Content-Type header.
  if (request.body) {
    body = QByteArray::fromStdString(*request.body);
    http.setRawHeader("Content-Type", "application/json");
  }
  QNetworkReply* reply = network_->sendCustomRequest(http, QByteArray::fromStdString(request.method), body);
  Promised<A> answer;
  // An abort and a time-out end the same way, so the reply says which it was.
  auto why = std::make_shared<std::optional<std::string>>();
  // After 30 seconds the reason is stored first and the abort follows, because abort can emit
  // finished before it returns and that handler reads the reason.
  hooks.clock->after(30000, reply, [reply, why] {
    why->emplace(kTooSlow);
    reply->abort();
  });
  QObject::connect(reply, &QNetworkReply::downloadProgress, reply, [reply, why](qint64 received, qint64) {
    // Once a reason is stored, later progress reports do nothing, so the first reason is kept and
    // the reply isn't aborted again from here.
    if (received <= kAnswerBytes || *why) return;
    why->emplace(kUnreadable);
    reply->abort();
  });
  // The future is answered here alone: a time-out and an oversized answer get here too, by way of
  // abort. With the centre as context, the handler no longer runs once the centre is gone.
  QObject::connect(reply, &QNetworkReply::finished, this, [reply, why, done = answer.answer()] {
    reply->deleteLater();
    // Checked before the reply's own error, which after an abort would speak merely of a cancelled
    // operation.
    if (*why) return done(A(vova::err(Trouble{Trouble::Kind::Failed, **why, {}})));
    auto status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // An error that comes with an HTTP status is not a failure at this level. Qt reports an error
    // for a 404 as well, yet its code and body are passed on so that the service's own message can
    // be read from them.
    if (!status.isValid() && reply->error() != QNetworkReply::NoError)
      return done(A(vova::err(Trouble{Trouble::Kind::Failed, reply->errorString().toStdString(), {}})));
    // The clamp keeps an odd status from wrapping in 16 bits: 70000 becomes 65535 and not 4464.
    // Code 0 means the reply ended without an error but carried no status.
    uint16_t code = status.isValid() ? static_cast<uint16_t>(std::clamp(status.toInt(), 0, 65535)) : 0;
    done(A(std::pair<uint16_t, std::string>(code, reply->readAll().toStdString())));
  });
  return answer.future();
}

// For requests where nothing but success matters: the body is looked at by checkAnswer and then
// dropped. A failed exchange and a refusal by the service both come out as a Problem.
QFuture<SyncCenter::Answer<bool>> SyncCenter::perform(const service::SyncHttp& request,
                                                      const std::string& token) {
  return exchange(request, token)
      .then(this, [](Outcome<std::pair<uint16_t, std::string>> answer) -> Answer<bool> {
        if (!answer) return vova::err(problemFrom(answer.error()));
        if (auto checked = service::checkAnswer(answer->first, answer->second); !checked)
          return vova::err(problemFrom(checked.error()));
        return true;
      });
}

// Changes no state of the centre; refresh hands the result to takeListing.
QFuture<SyncCenter::Answer<service::SyncListing>> SyncCenter::fetchListing(const std::string& token) {
  using A = Answer<service::SyncListing>;
  return exchange(service::workspacesRequest(), token)
      .then(this, [](Outcome<std::pair<uint16_t, std::string>> answer) -> A {
        if (!answer) return vova::err(problemFrom(answer.error()));
        auto read = service::readListing(answer->first, answer->second);
        if (!read) return vova::err(problemFrom(read.error()));
        return std::move(*read);
      });
}

// The hook decides the host when one is set; otherwise it is what webHost gives without an
// argument.
QUrl SyncCenter::serviceHost() const { return hooks.host ? hooks.host() : account::webHost(std::nullopt); }

// The kind of trouble is dropped here: a Problem carries the message and the code alone.
SyncCenter::Problem SyncCenter::problemFrom(const Trouble& trouble) {
  return {trouble.message, trouble.code};
}

SyncCenter::Problem SyncCenter::problemFrom(const service::SyncProblem& refused) {
  return {refused.message, refused.code};
}

// The listing.

QFuture<void> SyncCenter::refresh() {
  // Without a session nothing is fetched, and the last listing and invitations stay as they are.
  auto token = hooks.session();
  if (!token) return finished();
  return fetchListing(*token)
      .then(this,
            [this, token = *token](Answer<service::SyncListing> listed) {
              // A listing that fails ends the refresh quietly: no problem is set, the old listing
              // stays and the invitations are not asked for.
              if (!listed) return finished();
              // Taken before the invitations are requested, so a failure there doesn't cost the
              // new listing.
              takeListing(*listed);
              return exchange(service::invitesRequest(), token)
                  .then(this, [this](Outcome<std::pair<uint16_t, std::string>> answer) {
                    std::optional<std::string> failure;
                    std::optional<std::vector<service::SyncInvitation>> read;
                    if (!answer) {
                      failure = problemFrom(answer.error()).message;
                    } else if (auto invites = service::readInvites(answer->first, answer->second)) {
                      read = std::move(*invites);
                    } else {
                      failure = problemFrom(invites.error()).message;
                    }
                    // Worked out before the assignments below, which would make both sides equal
                    // and empty read. The same failure twice in a row notifies once.
                    bool change = failure != invitationsProblem || (read && *read != invitations);
                    invitationsProblem = failure;
                    // On a failure the invitations read earlier are kept, next to the message in
                    // invitationsProblem.
                    if (read) invitations = std::move(*read);
                    if (change) notify();
                  });
            })
      .unwrap();
}

void SyncCenter::takeListing(const service::SyncListing& taken) {
  listing = taken;
  // Compared before the fields are overwritten. An unchanged listing is stored again but notifies
  // nobody, so repeated refreshes stay silent.
  bool change = remote != taken.workspaces || bytesUsed != taken.bytes || bytesAllowed != taken.storage;
  remote = taken.workspaces;
  bytesUsed = taken.bytes;
  bytesAllowed = taken.storage;
  if (change) notify();
}

std::optional<service::SyncRemote> SyncCenter::remoteFor(const Workspace& workspace) const {
  std::string id = key(workspace.id);
  // A workspace that isn't on has no remote here, even if the listing holds one with the same id.
  if (!isOn(id)) return std::nullopt;
  for (const auto& r : remote)
    if (lower(r.id) == lower(id)) return r;
  return std::nullopt;
}

// The reverse of remoteFor, but without asking whether the workspace is on, so it also finds a
// local one that is switched off.
std::optional<SyncCenter::Workspace> SyncCenter::workspaceFor(const service::SyncRemote& r) const {
  for (const auto& w : hooks.list())
    if (lower(key(w.id)) == lower(r.id)) return w;
  return std::nullopt;
}

// Creating and choosing.

QFuture<std::optional<core::Uuid>> SyncCenter::createRemote(const Workspace& workspace,
                                                            const std::string& name,
                                                            const std::optional<std::string>& password) {
  // An old problem has to go before the work begins, because the last step takes any problem it
  // finds as the failure of this attempt.
  if (problem) {
    problem.reset();
    notify();
  }
  // Looks the workspace up again by id, since w is a copy and doesn't follow what the hooks
  // change.
  auto listed = [this](const core::Uuid& id) {
    for (const auto& w : hooks.list())
      if (w.id == id) return std::optional(w);
    return std::optional<Workspace>();
  };
  Workspace w = workspace;
  // Judged by the last listing taken, not by a new request.
  bool inUse = std::any_of(remote.begin(), remote.end(),
                           [&](const auto& r) { return lower(r.id) == lower(key(w.id)); });
  if (inUse) {
    // A remote with this id is someone's already: this folder starts a new one under a new id.
    platform::CoordinatedFiles files;
    if (auto folder = hooks.folderOf(w); folder && service::new_workspace_file(*folder, files, w.name)) {
      // The reload must follow the writing of the new file, as it returns the id the workspace has
      // from then on. Everything below uses that id.
      core::Uuid fresh = hooks.reloadWorkspaceFile(w.id);
      w.id = fresh;
      if (auto found = listed(fresh)) w = *found;
    }
  }
  std::string trimmed = trimmedName(name);
  // A blank name or the present one causes no rename.
  if (!trimmed.empty() && trimmed != w.name) {
    hooks.rename(w.id, trimmed);
    if (auto found = listed(w.id)) w = *found;
  }
  // Filed under the id that w ends up with, so it has to come after a possible change of id, and
  // it is in place before turnOn runs.
  if (password) newPasswords[key(w.id)] = *password;
  return turnOn(w)
      .then(this, [this] { return refresh(); })
      .unwrap()
      .then(this, [this, id = w.id]() -> std::optional<core::Uuid> {
        // The workspace is linked now: keep its connection alive as the launch would have.
        if (hooks.session()) startTimer();
        // Failure shows in two places: problem for the centre as a whole and problems under the
        // workspace's key. Either one makes the result empty.
        if (problem || problems.count(key(id))) return std::nullopt;
        return id;
      });
}

QFuture<std::optional<core::Uuid>> SyncCenter::chooseRemote(const Workspace& workspace,
                                                            const service::SyncRemote& chosen) {
  // adoptRemote yields no value, so success is read from problem and problems once it has
  // finished. The id handed back is the remote's, which the folder carries by then, and not the
  // one the workspace came with.
  return adoptRemote(chosen, workspace, false).then(this, [this, chosen]() -> std::optional<core::Uuid> {
    auto id = core::Uuid::parse(chosen.id);
    if (problem || !id || problems.count(key(*id))) return std::nullopt;
    return *id;
  });
}

// Runs in a fixed order: ask whether the remote takes this device, turn the old id off, write the
// remote's id and name into the folder, set the flags, reconnect. If the connection then fails,
// the steps are undone and the old id is written back.
QFuture<void> SyncCenter::adoptRemote(const service::SyncRemote& chosen, const Workspace& workspace,
                                      bool start) {
  if (problem) {
    problem.reset();
    notify();
  }
  auto folder = hooks.folderOf(workspace);
  if (!folder) {
    problem = quoted(workspace.name) + "'s folder can't be found.";
    notify();
    return finished();
  }
  // The folder takes the remote's identity only once the remote is known to take this device: a
  // connect that fails leaves the workspace as it was, and says so.
  auto token = hooks.session();
  // Signed out there is nobody to ask, so the check passes at once; the folder is still adopted,
  // and no connection is tried.
  QFuture<std::optional<std::string>> checked =
      token ? refusalOf(chosen, *token) : ready(std::optional<std::string>());
  auto asItWas = [this, workspace](const std::string& why) {
    // Joins the reason and the assurance with one full stop: "Too slow" and "Too slow." both lead
    // to "Too slow. “Plan” is as it was."
    problem =
        why + (why.empty() || why.back() == '.' ? " " : ". ") + quoted(workspace.name) + " is as it was.";
    notify();
  };
  return checked
      .then(this,
            [this, chosen, workspace, start, folder = *folder, asItWas](std::optional<std::string> refusal) {
              if (refusal) {
                asItWas(*refusal);
                return finished();
              }
              // The old id and its flag are noted before turnOff and the rewrite, because going
              // back needs both.
              const std::string oldId = key(workspace.id);
              const bool wasOn = flag("sync-" + oldId);
              return turnOff(oldId)
                  .then(this,
                        [this, chosen, workspace, start, folder, oldId, wasOn, asItWas] {
                          platform::CoordinatedFiles files;
                          if (!service::set_workspace_file(folder, files, chosen.id, chosen.name)) {
                            problem = quoted(workspace.name) + "'s folder can't be written to.";
                            notify();
                            return finished();
                          }
                          // The workspace is still known by its old id when this is called; the id
                          // returned is the one to use for the flags and for problems.
                          core::Uuid taken = hooks.reloadWorkspaceFile(workspace.id);
                          std::string id = key(taken);
                          setFlag("sync-" + id, true);
                          if (start) setFlag("sync-start-" + id, true);
                          // Without a session the flags stay set and the adoption ends here as a
                          // success.
                          if (!hooks.session()) return finished();
                          refused.clear();
                          return reconnectAll()
                              .then(this,
                                    [this, workspace, folder, oldId, wasOn, asItWas, id, taken] {
                                      // reconnectAll returns no verdict, so an entry under the new
                                      // id is what tells that this workspace failed. Entries of
                                      // other workspaces don't matter here.
                                      auto failure = problems.find(id);
                                      if (failure == problems.end()) {
                                        startTimer();
                                        return finished();
                                      }
                                      // Copied because turnOff may change problems, and the
                                      // iterator might then no longer be valid.
                                      std::string why = failure->second;
                                      return turnOff(id).then(this, [this, workspace, folder, oldId, wasOn,
                                                                     asItWas, id, taken, why] {
                                        // Both flags belong to the remote's id, which the
                                        // workspace is about to give up.
                                        setFlag("sync-" + id, std::nullopt);
                                        setFlag("sync-start-" + id, std::nullopt);
                                        platform::CoordinatedFiles files;
                                        // The old id and name go back into the file first; the
                                        // reload and the old flag make sense only once that has
                                        // worked.
                                        if (!service::set_workspace_file(folder, files, oldId,
                                                                         workspace.name)) {
                                          problem = why + " " + quoted(workspace.name) +
                                                    "'s folder can't be written to, so it keeps the "
                                                    "remote's name.";
                                          notify();
                                          return;
                                        }
                                        // Called with the adopted id, since the workspace has been
                                        // known by that one since the first reload.
                                        hooks.reloadWorkspaceFile(taken);
                                        // Puts back what was noted at the start, so a workspace
                                        // that was off before stays off.
                                        setFlag("sync-" + oldId, wasOn);
                                        asItWas(why);
                                        if (hooks.session()) startTimer();
                                      });
                                    })
                              .unwrap();
                        })
                  .unwrap();
            })
      .unwrap();
}

QFuture<void> SyncCenter::addAsNewWorkspace(const service::SyncRemote& chosen, const std::string& folder) {
  // Returns a finished future, so that a caller can report and leave in one statement.
  auto fail = [this](std::string text) {
    problem = std::move(text);
    notify();
    return finished();
  };
  if (problem) {
    problem.reset();
    notify();
  }
  // Names starting with a dot don't count: a folder holding just ".cache" passes as empty, one
  // holding "Sheets" doesn't.
  if (holdsVisible(folder))
    return fail("Choose an empty folder for " + quoted(chosen.name) +
                ": its files come from your other devices.");
  platform::CoordinatedFiles files;
  // Written before addWorkspace, so the folder already carries the remote's id and name when it is
  // added.
  if (!service::set_workspace_file(folder, files, chosen.id, chosen.name))
    return fail("That folder can't be written to.");
  auto workspace = hooks.addWorkspace(folder);
  if (!workspace) return fail("That folder can't be kept as a workspace.");
  std::string id = key(workspace->id);
  // Set before the session is looked at, so they are kept even when nobody is signed in. Unlike
  // chooseRemote, this path sets the start flag too.
  setFlag("sync-" + id, true);
  setFlag("sync-start-" + id, true);
  // openWorkspace takes precedence when it is set; otherwise the workspace is switched to through
  // the hook.
  if (openWorkspace)
    openWorkspace(workspace->id);
  else
    hooks.switchTo(workspace->id);
  if (!hooks.session()) return finished();
  refused.clear();
  return reconnectAll().then(this, [this] { startTimer(); });
}

// Removing, invitations and members.

QFuture<void> SyncCenter::removeRemote(const service::SyncRemote& gone) {
  if (problem) {
    problem.reset();
    notify();
  }
  auto token = hooks.session();
  if (!token) return finished();
  service::SyncHttp request;
  // A workspace of one's own is deleted at the service. For a shared one the account merely gives
  // up its membership, which needs the account's id.
  if (!gone.shared) {
    request = service::deleteRemoteRequest(gone.id);
  } else if (auto account = hooks.accountId()) {
    request = service::removeMemberRequest(gone.id, *account);
  } else {
    problem = std::string(kSignInFirst);
    notify();
    return finished();
  }
  return perform(request, *token)
      .then(this,
            [this, gone](Answer<bool> done) {
              // A refusal ends it here, before the password, the connection or the state folder
              // has been touched.
              if (!done) {
                problem = done.error().message;
                notify();
                return finished();
              }
              auto local = workspaceFor(gone);
              // The password is dealt with by the remote's id, so this runs even if no local
              // workspace matches. Its result is ignored, and the removal goes on either way.
              return setSyncPassword(std::nullopt, gone.id)
                  .then(this,
                        [this, local](bool) {
                          if (!local) return finished();
                          std::string id = key(local->id);
                          // The state folder goes only after turnOff has finished, so it isn't
                          // removed while the workspace is still being switched off.
                          return turnOff(id).then(this, [this, id] { removeStateFolder(id); });
                        })
                  .unwrap()
                  .then(this, [this] { return refresh(); })
                  .unwrap();
            })
      .unwrap();
}

QFuture<bool> SyncCenter::answerInvitation(const service::SyncInvitation& invitation, bool accept) {
  if (problem) {
    problem.reset();
    notify();
  }
  auto token = hooks.session();
  if (!token) return ready(false);
  return exchange(service::invitationRequest(invitation.workspace, accept), *token)
      .then(this,
            [this, accept](Outcome<std::pair<uint16_t, std::string>> answer) {
              std::optional<Problem> failure;
              if (!answer) {
                failure = problemFrom(answer.error());
              } else if (accept) {
                // The remote in the answer is read just to find out whether accepting worked; its
                // contents are dropped, as the refresh below fetches the listing anew.
                if (auto read = service::readRemote(answer->first, answer->second); !read)
                  failure = problemFrom(read.error());
              } else if (auto checked = service::checkAnswer(answer->first, answer->second); !checked) {
                failure = problemFrom(checked.error());
              }
              if (failure) {
                problem = failure->message;
                notify();
              }
              // Refreshes after a refusal too, so an invitation that no longer stands can leave
              // the list. The result tells whether the answer was accepted, not whether the
              // refresh worked.
              return refresh().then([ok = !failure] { return ok; });
            })
      .unwrap();
}

// Serves any request that is answered with the members. Failures travel in the returned answer,
// and the centre's problem is left alone.
QFuture<SyncCenter::Answer<service::SyncPeople>> SyncCenter::people(const service::SyncHttp& request) {
  using A = Answer<service::SyncPeople>;
  auto token = hooks.session();
  if (!token) return ready<A>(vova::err(Problem{std::string(kSignInFirst), std::nullopt}));
  return exchange(request, *token).then(this, [](Outcome<std::pair<uint16_t, std::string>> answer) -> A {
    if (!answer) return vova::err(problemFrom(answer.error()));
    auto read = service::readMembers(answer->first, answer->second);
    if (!read) return vova::err(problemFrom(read.error()));
    return std::move(*read);
  });
}

bool SyncCenter::hasSheets(const core::Uuid& id) const {
  for (const auto& w : hooks.list()) {
    if (w.id != id) continue;
    auto folder = hooks.folderOf(w);
    // False when the folder can't be found, and also when Sheets is absent or has nothing but dot
    // names in it.
    return folder && holdsVisible(*folder + "/Sheets");
  }
  return false;
}

// Pruning.

QFuture<std::optional<uint64_t>> SyncCenter::prune() {
  if (problem) {
    problem.reset();
    notify();
  }
  auto token = hooks.session();
  if (!token) return ready(std::optional<uint64_t>());
  // Shared because QPromise can't be copied, while the callbacks of every step need to hold it
  // until the last one finishes it.
  auto promise = std::make_shared<QPromise<std::optional<uint64_t>>>();
  promise->start();
  auto future = promise->future();
  pruneFrom(0, 0, *token, promise);
  return future;
}

// Prunes one remote at a time and calls itself with the next index and the sum so far. With two
// remotes that free 100 and 50 bytes the calls are (0, 0), (1, 100) and (2, 150), and the result
// is 150.
void SyncCenter::pruneFrom(size_t next, uint64_t total, std::string token,
                           std::shared_ptr<QPromise<std::optional<uint64_t>>> done) {
  // Also the way out when there are no remotes: the total is then 0. The refresh comes before the
  // result, so the caller hears of the total after the new sizes have been asked for.
  if (next >= remote.size()) {
    refresh().then(this, [done, total] {
      done->addResult(std::optional<uint64_t>(total));
      done->finish();
    });
    return;
  }
  exchange(service::pruneRequest(remote[next].id), token)
      .then(this, [this, next, total, token, done](Outcome<std::pair<uint16_t, std::string>> answer) {
        std::optional<Problem> refusal;
        uint64_t freed = 0;
        if (!answer) {
          refusal = problemFrom(answer.error());
        } else if (auto read = service::readPrune(answer->first, answer->second); !read) {
          refusal = problemFrom(read.error());
        } else {
          freed = *read;
        }
        if (refusal) {
          // The workspaces after a refusal are not pruned.
          problem = refusal->message;
          notify();
          // An empty result means refused, unlike a total of 0. Bytes freed by earlier steps are
          // not reported. The promise must be finished here as well, or the caller would wait on.
          done->addResult(std::optional<uint64_t>());
          done->finish();
          return;
        }
        pruneFrom(next + 1, total + freed, token, done);
      });
}

}  // namespace syncing

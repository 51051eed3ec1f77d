/*
 * Sends the publishing requests and keeps the local records of published sheets in step with the
 * answers. Most operations go through `perform`, which turns an action into a request, has `send`
 * add the token and exchange it, and reads the outcome; publishing a sheet instead runs a chain of
 * such exchanges in `runSteps`. A change to the records is written to the cache before `changed`
 * is emitted. Callbacks that touch the client first check `alive_`, and they look a sheet up
 * again, because records may have come or gone while the answer was on its way.
 */
#include "app/account/WebClient.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <chrono>
#include <cmath>

#include "app/account/PublishedPage.h"
#include "app/account/ServiceRequest.h"
#include "app/account/Session.h"
#include "app/account/WebAddress.h"
#include "app/platform/Desktop.h"
#include "app/storedsettings/Defaults.h"
#include "app/telemetry/Telemetry.h"
#include "core/json/reader.h"
#include "core/json/writer.h"

namespace account {

namespace web_client {

namespace json = core::json;
using Visibility = core::publish::PublishVisibility;
namespace publishing = service::publish_outcomes;

constexpr const char* kCacheKey = "publishedSheets";
// Cached dates count from 2001-01-01 00:00:00 UTC.
constexpr double kReferenceDate = 978307200;

// Seconds since 1970 with their fraction, the unit `published` has in memory; only the cache text
// counts from another date.
double now() {
  using namespace std::chrono;
  return duration<double>(system_clock::now().time_since_epoch()).count();
}

// Only these exact words are known. For any other, `readCache` gives up the whole cache.
std::optional<Visibility> visibilityOf(std::string_view word) {
  if (word == "public") return Visibility::Public;
  if (word == "unlisted") return Visibility::Unlisted;
  if (word == "protected") return Visibility::Protected;
  return std::nullopt;
}

core::publish::PublishSettings serviceSettings(const WebSettings& settings) {
  return {settings.visibility, settings.password, settings.notes, settings.mark};
}

// The record of a page the service answered, with what only this client keeps.
shell::VovadavareWeb::PublishedSheet record(const service::PublishedRecord& from, bool live, double published,
                                            std::optional<bool> pdfs) {
  return {from.slug,  from.url,  from.title, from.visibility, from.has_password,
          from.notes, from.mark, live,       published,       pdfs};
}

// Why `outcome` is not the answer an operation expects: a refused address, the service's problem,
// or anything else read as "offline". None when it is `Expected` (any answer but a problem when
// `Expected` is the problem itself).
template <class Expected>
std::optional<Problem> refusal(const service::PublishOutcome& outcome, bool insecure);

}  // namespace web_client

using namespace web_client;

template <class Expected>
std::optional<Problem> web_client::refusal(const service::PublishOutcome& outcome, bool insecure) {
  // This comes first because nothing was sent: the outcome was read from status 0 and an empty
  // body and doesn't tell the real cause.
  if (insecure) return insecureProblem();
  if (auto* problem = std::get_if<publishing::Problem>(&outcome))
    return Problem{problem->code, problem->message};
  if constexpr (!std::is_same_v<Expected, publishing::Problem>)
    if (!std::holds_alternative<Expected>(outcome)) return offlineProblem();
  return std::nullopt;
}

Problem insecureProblem() { return {"insecure", "Vovadavare's server address isn't secure: use https."}; }
Problem offlineProblem() { return {"offline", std::string(core::publish::kOffline)}; }

WebClient::WebClient(shell::Defaults& defaults, std::shared_ptr<Session> session, platform::Clock& clock,
                     QObject* parent)
    : QObject(parent),
      defaults_(defaults),
      session_(std::move(session)),
      clock_(clock),
      network_(new QNetworkAccessManager(this)) {
  // A cache that doesn't read starts the client with no records; the next successful `refresh`
  // fills them from the service's list.
  if (auto text = defaults_.bytes(kCacheKey)) sheets = readCache(*text).value_or(decltype(sheets){});
  buildPage = [](const SheetToPublish& sheet, const std::string& title, bool pdfs,
                 std::function<void(std::optional<service::PublishMade>)> done) {
    publishedPage(sheet.sheet, sheet.folder, title, pdfs, std::move(done));
  };
  session_->whenLoaded([] {});
  // The session is shared and may outlive this client. `alive_` goes with the client, so a failing
  // `lock` tells a late callback that `this` must not be touched. The other callbacks here use the
  // same check.
  std::weak_ptr<bool> alive = alive_;
  session_->whenChanged([this, alive] {
    if (alive.lock()) Q_EMIT changed();
  });
}

WebClient::~WebClient() {
  // Republishes still waiting are dropped, not sent early.
  for (auto& [sheet, token] : republish_) clock_.cancel(token);
}

QUrl WebClient::host() const { return webHost(defaults_.text("webHost")); }

bool WebClient::signedIn() const { return givenToken || session_->token(); }

void WebClient::whenSessionKnown(std::function<void()> ready) { session_->whenLoaded(std::move(ready)); }

// Each exchange waits for the stored session, picks a token, builds the request and answers once
// with an `Answer`. Without a token it answers 401 and without a usable address it answers
// `insecure`, both before anything goes out. If the client is destroyed before the session is
// read, `done` isn't called.
void WebClient::send(const service::PublishRequest& request, std::optional<std::string> bytes,
                     std::function<void(Answer)> done) {
  if (!reaches) return done({});
  std::weak_ptr<bool> alive = alive_;
  session_->whenLoaded([this, alive, request, bytes = std::move(bytes), done = std::move(done)]() mutable {
    if (!alive.lock()) return;
    // Read only now, when the session has loaded; an earlier look could take a signed-in user for
    // a signed-out one.
    std::optional<std::string> token = givenToken ? givenToken : session_->token();
    if (!token) return done({401, {}, false});
    std::optional<QNetworkRequest> made = serviceRequest(serviceAddress(host(), request.path), token);
    if (!made) return done({0, {}, true});
    QNetworkRequest& out = *made;
    out.setTransferTimeout(60'000);
    // Bytes passed by the caller replace the request's own body. With neither, no content type is
    // set and the body is empty.
    std::optional<std::string> body = bytes ? std::move(bytes) : request.body;
    QByteArray data;
    if (body) {
      out.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray::fromStdString(request.content_type));
      data = QByteArray::fromStdString(*body);
    }
    QNetworkReply* reply = network_->sendCustomRequest(out, QByteArray::fromStdString(request.method), data);
    connect(reply, &QNetworkReply::finished, this, [reply, done = std::move(done)] {
      reply->deleteLater();
      // Judged by the status and not by the reply's error, because Qt reports an HTTP refusal such
      // as 404 as an error as well.
      const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
      // A refusal still answers its status and body; only a failed exchange answers nothing.
      if (!status.isValid()) return done({});
      done({static_cast<uint16_t>(status.toInt()), reply->readAll().toStdString(), false});
    });
  });
}

void WebClient::perform(const service::PublishAction& action,
                        std::function<void(service::PublishOutcome, bool)> done) {
  // The action is kept until the answer comes, since the same status and body are read according
  // to what was asked.
  send(service::publish_request(action), std::nullopt, [action, done = std::move(done)](Answer answer) {
    done(service::publish_outcome(action, answer.status, answer.body), answer.insecure);
  });
}

void WebClient::saveCache() {
  defaults_.setBytes(kCacheKey, cacheText(sheets));
  defaults_.sync();
}

// None removes the text. Setting the text already held, or removing one that isn't there, emits
// nothing. The entry is also what `publish` checks to refuse a second run of the same sheet.
void WebClient::setProgress(const core::Uuid& sheet, std::optional<std::string> text) {
  auto held = progress.find(sheet);
  if (text) {
    if (held != progress.end() && held->second == *text) return;
    progress[sheet] = std::move(*text);
  } else {
    if (held == progress.end()) return;
    progress.erase(held);
  }
  Q_EMIT changed();
}

// `done` is called whether the list came, failed or was never asked for, so a caller can wait on
// it; only a destroyed client stays silent.
void WebClient::refresh(std::function<void()> done) {
  auto finish = [done = std::move(done)] {
    if (done) done();
  };
  if (!reaches) return finish();
  std::weak_ptr<bool> alive = alive_;
  session_->whenLoaded([this, alive, finish] {
    if (!alive.lock()) return;
    if (!signedIn()) {
      // With nobody signed in, the records belong to no one here, so they are dropped along with
      // their waiting republishes.
      forget();
      return finish();
    }
    perform(service::publish_actions::List{}, [this, alive, finish](service::PublishOutcome outcome, bool) {
      if (!alive.lock()) return;
      auto* listed = std::get_if<publishing::Listed>(&outcome);
      // A failed listing leaves the records as they were; only a real list may replace them.
      if (!listed) return finish();
      // The map is built from scratch, so a sheet missing from the service's list loses its
      // record.
      std::map<core::Uuid, PublishedSheet> fresh;
      for (const auto& entry : listed->sheets) {
        auto id = core::Uuid::parse(entry.sheet_id);
        if (!id) continue;
        auto old = sheets.find(*id);
        const bool held = old != sheets.end();
        // `live`, `published` and `pdfs` are carried over from the old record. A sheet new to this
        // client starts as live, with `pdfs` unknown and its date taken from the service's
        // milliseconds: 978307260000 becomes 978307260.
        fresh[*id] =
            record(entry, held ? old->second.live : true, held ? old->second.published : entry.updated / 1000,
                   held ? old->second.pdfs : std::nullopt);
      }
      // An unchanged list neither writes the defaults nor emits, so views that refresh on showing
      // don't redraw for nothing.
      if (fresh != sheets) {
        sheets = std::move(fresh);
        saveCache();
        Q_EMIT changed();
      }
      finish();
    });
  });
}

void WebClient::forget() {
  for (auto& [sheet, token] : republish_) clock_.cancel(token);
  republish_.clear();
  // The run holds the same flag, so it sees the change after its entry here is gone.
  for (auto& [sheet, stop] : republishing_) *stop = true;
  republishing_.clear();
  // Taken before clearing, so that forgetting an already empty state emits nothing.
  const bool had = !sheets.empty() || !notes.empty();
  sheets.clear();
  notes.clear();
  saveCache();
  if (had) Q_EMIT changed();
}

void WebClient::publish(const SheetToPublish& sheet, const std::string& title, const WebSettings& settings,
                        Finished done) {
  publish(sheet, title, settings, std::move(done), nullptr);
}

void WebClient::publish(const SheetToPublish& sheet, const std::string& title, const WebSettings& settings,
                        Finished done, std::shared_ptr<const bool> stop) {
  const core::Uuid id = sheet.sheet.id;
  // One run at a time for a sheet; the entry set on the next line holds the place while the board
  // is still being drawn.
  if (progress.contains(id)) return done(Problem{"busy", "It's still being published."});
  setProgress(id, "Drawing the sheet…");
  std::weak_ptr<bool> alive = alive_;
  buildPage(sheet, title, settings.pdfs,
            [this, alive, id, title, settings, stop,
             done = std::move(done)](std::optional<service::PublishMade> made) {
              if (!alive.lock()) return;
              if (!made) {
                // Cleared before `done`, so that the callback can start another publish without
                // being told it's busy.
                setProgress(id, std::nullopt);
                return done(Problem{"empty", "There's nothing on this sheet to publish yet."});
              }
              // Shared because the steps have to live on from one answer to the next, and each
              // callback in the chain holds them.
              auto steps = std::make_shared<service::PublishSteps>(
                  id.to_string(), title, serviceSettings(settings), std::move(*made));
              runSteps(id, std::move(steps), settings, done, stop);
            });
}

// Works as a loop spread over callbacks: take the next step, send it, feed the answer back into
// `steps`, and call itself again. When `steps` has no further step, or can't give one, the part
// below the `if` settles the result. A run with three exchanges thus enters here four times.
void WebClient::runSteps(const core::Uuid& sheet, std::shared_ptr<service::PublishSteps> steps,
                         WebSettings settings, Finished done, std::shared_ptr<const bool> stop) {
  auto next = steps->next();
  std::optional<service::PublishStep> step = next ? std::move(*next) : std::nullopt;
  if (step) {
    setProgress(sheet, step->progress);
    std::weak_ptr<bool> alive = alive_;
    auto answered = [this, alive, sheet, steps, settings, done, stop](Answer answer) mutable {
      if (!alive.lock()) return;
      // A stopped run's exchanges fail as if cut off, so it ends without putting anything up.
      if (stop && *stop) answer = Answer{};
      // An address that may not carry the token ends the run at once, since each later step would
      // be refused the same way.
      if (answer.insecure) {
        setProgress(sheet, std::nullopt);
        return done(insecureProblem());
      }
      (void)steps->answer(answer.status, answer.body);
      runSteps(sheet, std::move(steps), std::move(settings), std::move(done), std::move(stop));
    };
    // A stop set between two steps sends nothing more. The empty answer still goes through
    // `steps`, so the run ends along the same path as a lost connection.
    if (stop && *stop) return answered(Answer{});
    send(step->request, step->bytes, std::move(answered));
    return;
  }
  auto published = steps->published();
  // A page that `steps` reports as published is recorded even when a failure is returned further
  // down, so the record matches what the service holds.
  if (published && *published) {
    auto old = sheets.find(sheet);
    auto finished = steps->is_done();
    // The date moves on only when the whole run is done or the sheet had no record. A page dated
    // 800000000 whose run breaks off halfway keeps 800000000.
    const double when =
        (finished && *finished) || old == sheets.end() ? web_client::now() : old->second.published;
    sheets[sheet] =
        record(**published, settings.live, when, settings.pdfs ? std::optional<bool>(true) : std::nullopt);
    saveCache();
    Q_EMIT changed();
  }
  // Cleared before any `done` below, as the callback may publish again.
  setProgress(sheet, std::nullopt);
  auto failure = steps->failure();
  if (failure && *failure) return done(Problem{(*failure)->code, (*failure)->message});
  // With no failure reported, success still needs a record, either written above or already there;
  // otherwise the user is told the service wasn't reached.
  if (sheets.contains(sheet)) return done(std::nullopt);
  done(offlineProblem());
}

// Each call drops the republish already waiting and starts the time anew. With a delay of 8, saves
// at 0 and 5 seconds lead to one republish at 13. Pages that aren't live, or have no record, are
// left alone.
void WebClient::keepUp(const SheetToPublish& sheet, const std::string& title, double delay) {
  const core::Uuid id = sheet.sheet.id;
  auto held = sheets.find(id);
  if (held == sheets.end() || !held->second.live) return;
  cancelRepublish(id);
  std::weak_ptr<bool> alive = alive_;
  republish_[id] = clock_.after(delay, [this, alive, id, sheet, title] {
    if (!alive.lock()) return;
    // The timer has fired, so its token goes first; otherwise `republishWaiting` would stay true
    // and a later cancel would use a spent token.
    republish_.erase(id);
    // Looked up again because the page may have been taken down or set not to keep up during the
    // delay.
    auto record = sheets.find(id);
    if (record == sheets.end() || !record->second.live) return;
    // Settings come from the record as it is now. No password is passed, which keeps the page's
    // own, and an unknown `pdfs` counts as false.
    WebSettings settings{record->second.visibility, std::nullopt, record->second.notes,
                         record->second.mark,       true,         record->second.pdfs == true};
    // Every republish gets its own flag, so stopping one doesn't touch a later one.
    auto stop = std::make_shared<bool>(false);
    republishing_[id] = stop;
    publish(
        sheet, title, settings,
        [this, alive, id, stop](std::optional<Problem>) {
          if (!alive.lock()) return;
          // The entry may by now belong to a newer republish, so it is removed only when it still
          // holds this run's flag.
          if (auto running = republishing_.find(id);
              running != republishing_.end() && running->second == stop)
            republishing_.erase(running);
        },
        stop);
  });
}

void WebClient::cancelRepublish(const core::Uuid& sheet) {
  // One under way is stopped too: taking a page down must not see it put up again.
  if (auto running = republishing_.find(sheet); running != republishing_.end()) {
    *running->second = true;
    republishing_.erase(running);
  }
  auto waiting = republish_.find(sheet);
  if (waiting == republish_.end()) return;
  clock_.cancel(waiting->second);
  republish_.erase(waiting);
}

// A sheet without a record was never published from the records' view, so saving it starts
// nothing.
void WebClient::sheetSaved(const sheets::Sheet& sheet, const std::string& folder) {
  auto held = sheets.find(sheet.id);
  if (held != sheets.end()) keepUp({sheet, folder}, held->second.title, 8);
}

bool WebClient::republishWaiting(const core::Uuid& sheet) const { return republish_.contains(sheet); }

// Changes the page's settings without drawing or uploading the sheet. The record is replaced only
// after the service has answered with the shared page, so a failure leaves the old one in place.
void WebClient::saveSettings(const core::Uuid& sheet, const std::string& title, const WebSettings& settings,
                             Finished done) {
  std::weak_ptr<bool> alive = alive_;
  perform(
      service::publish_actions::Share{sheet.to_string(), title, serviceSettings(settings)},
      [this, alive, sheet, settings, done = std::move(done)](service::PublishOutcome outcome, bool insecure) {
        if (!alive.lock()) return;
        if (insecure) return done(insecureProblem());
        if (auto* problem = std::get_if<publishing::Problem>(&outcome))
          return done(Problem{problem->code, problem->message});
        auto* shared = std::get_if<publishing::Shared>(&outcome);
        if (!shared) return done(offlineProblem());
        auto old = sheets.find(sheet);
        // `live` and `pdfs` come from the settings, since they aren't taken from the service's
        // answer. The publishing date stays, because the sheet itself wasn't put up again: only a
        // sheet without a record gets the present time.
        sheets[sheet] = record(shared->sheet, settings.live,
                               old == sheets.end() ? web_client::now() : old->second.published,
                               settings.pdfs ? std::optional<bool>(true) : std::nullopt);
        saveCache();
        Q_EMIT changed();
        done(std::nullopt);
      });
}

void WebClient::unpublish(const core::Uuid& sheet, Finished done) {
  auto held = sheets.find(sheet);
  // A sheet with no record has no slug to ask with, and counts as already down.
  if (held == sheets.end()) return done(std::nullopt);
  // Done before the request goes out, so that no waiting or running republish puts the page up
  // behind it. It stays cancelled even when taking the page down fails; the next save of a live
  // page starts a new one.
  cancelRepublish(sheet);
  std::weak_ptr<bool> alive = alive_;
  perform(service::publish_actions::Unpublish{held->second.slug},
          [this, alive, sheet, done = std::move(done)](service::PublishOutcome outcome, bool insecure) {
            if (!alive.lock()) return;
            if (insecure) return done(insecureProblem());
            auto* problem = std::get_if<publishing::Problem>(&outcome);
            // "gone" means the page is already away, which is what was wanted, so the record is
            // cleared as after a success.
            if (problem && problem->code != "gone") return done(Problem{problem->code, problem->message});
            sheets.erase(sheet);
            notes.erase(sheet);
            saveCache();
            Q_EMIT changed();
            shell::Telemetry::send("sheet_unpublished");
            done(std::nullopt);
          });
}

// Answers with the notes already held when the page takes none or when the fetch fails, so the
// caller gets a list in both cases and no error.
void WebClient::fetchNotes(const core::Uuid& sheet,
                           std::function<void(std::vector<shell::VisitorNote>)> done) {
  auto held = sheets.find(sheet);
  if (held == sheets.end() || !held->second.notes) return done(notesOf(sheet));
  std::weak_ptr<bool> alive = alive_;
  perform(service::publish_actions::Notes{held->second.slug},
          [this, alive, sheet, done = std::move(done)](service::PublishOutcome outcome, bool) {
            if (!alive.lock()) return;
            auto* fetched = std::get_if<publishing::Notes>(&outcome);
            if (!fetched) return done(notesOf(sheet));
            std::vector<shell::VisitorNote> fresh;
            // Notes with an infinite or NaN coordinate are left out, as they have no place on the
            // board. NaN would also never equal itself, and the comparison below would see a
            // change at each fetch.
            for (auto& note : fetched->notes)
              if (std::isfinite(note.x) && std::isfinite(note.y)) fresh.push_back(std::move(note));
            auto kept = notes.find(sheet);
            if (kept == notes.end() || kept->second != fresh) {
              notes[sheet] = fresh;
              Q_EMIT changed();
            }
            done(std::move(fresh));
          });
}

// The held notes change only after the service agrees. With an id, that one note is erased from
// the list; without, the list is emptied but its entry stays.
void WebClient::removeNotes(const std::optional<std::string>& note, const core::Uuid& sheet, Finished done) {
  auto held = sheets.find(sheet);
  if (held == sheets.end()) return done(std::nullopt);
  std::weak_ptr<bool> alive = alive_;
  perform(service::publish_actions::RemoveNotes{held->second.slug, note},
          [this, alive, sheet, note, done = std::move(done)](service::PublishOutcome outcome, bool insecure) {
            if (!alive.lock()) return;
            if (insecure) return done(insecureProblem());
            if (auto* problem = std::get_if<publishing::Problem>(&outcome))
              return done(Problem{problem->code, problem->message});
            if (note) {
              // Looked up after the answer, since the list may have been replaced or forgotten
              // meanwhile.
              auto kept = notes.find(sheet);
              if (kept != notes.end())
                std::erase_if(kept->second, [&](const shell::VisitorNote& n) { return n.id == *note; });
            } else {
              notes[sheet] = {};
            }
            Q_EMIT changed();
            done(std::nullopt);
          });
}

void WebClient::removeNote(const std::string& note, const core::Uuid& sheet, std::function<void(bool)> done) {
  removeNotes(note, sheet, [done = std::move(done)](std::optional<Problem> problem) { done(!problem); });
}

// Nothing is sent: whether a page keeps up is known only to this client. Turning it off also stops
// a republish waiting or under way, while turning it on waits for the next save to publish.
void WebClient::setLive(bool on, const core::Uuid& sheet) {
  auto held = sheets.find(sheet);
  const bool changes = held != sheets.end() && held->second.live != on;
  if (held != sheets.end()) held->second.live = on;
  if (!on) cancelRepublish(sheet);
  saveCache();
  if (changes) Q_EMIT changed();
}

void WebClient::site(SiteAnswer done) {
  perform(service::publish_actions::Site{},
          [done = std::move(done)](service::PublishOutcome outcome, bool insecure) {
            if (auto problem = refusal<publishing::Site>(outcome, insecure))
              return done(problem, std::nullopt, std::nullopt);
            // `refusal` returned none, so the outcome is surely a `Site` and `std::get` can't
            // throw; `saveSite` and `domain` rely on the same.
            auto& answer = std::get<publishing::Site>(outcome);
            done(std::nullopt, std::move(answer.site), std::move(answer.url));
          });
}

void WebClient::saveSite(const service::PublishSite& site, SiteAnswer done) {
  perform(service::publish_actions::SaveSite{site},
          [done = std::move(done)](service::PublishOutcome outcome, bool insecure) {
            if (auto problem = refusal<publishing::Site>(outcome, insecure))
              return done(problem, std::nullopt, std::nullopt);
            shell::Telemetry::send("site_changed");
            auto& answer = std::get<publishing::Site>(outcome);
            done(std::nullopt, std::move(answer.site), std::move(answer.url));
          });
}

void WebClient::removeSite(Finished done) {
  perform(service::publish_actions::RemoveSite{},
          [done = std::move(done)](service::PublishOutcome outcome, bool insecure) {
            // With `Problem` as the expected type, only a problem or a refused address is a
            // failure; no particular answer is required of a removal. `removeDomain` reads its
            // answer the same way.
            if (auto problem = refusal<publishing::Problem>(outcome, insecure)) return done(problem);
            shell::Telemetry::send("site_changed");
            done(std::nullopt);
          });
}

void WebClient::domain(const service::PublishAction& action,
                       std::function<void(std::optional<Problem>, service::PublishDomain)> done) {
  perform(action, [done = std::move(done)](service::PublishOutcome outcome, bool insecure) {
    // On failure the domain passed is a default one, so callers must look at the problem first.
    if (auto problem = refusal<publishing::Domain>(outcome, insecure)) return done(problem, {});
    done(std::nullopt, std::get<publishing::Domain>(outcome).domain);
  });
}

void WebClient::removeDomain(Finished done) {
  perform(service::publish_actions::RemoveDomain{},
          [done = std::move(done)](service::PublishOutcome outcome, bool insecure) {
            done(refusal<publishing::Problem>(outcome, insecure));
          });
}

// Writes one flat array in which ids and records take turns, so two sheets make four items.
// `published` is shifted to the cache's own start, 978307260 becoming 60, and `pdfs` is left out
// while unknown. `readCache` must undo both.
std::string WebClient::cacheText(const std::map<core::Uuid, PublishedSheet>& sheets) {
  json::Array pairs;
  for (const auto& [id, sheet] : sheets) {
    json::Object record{{"slug", sheet.slug},
                        {"url", sheet.url},
                        {"title", sheet.title},
                        {"visibility", core::publish::visibility_word(sheet.visibility)},
                        {"hasPassword", sheet.hasPassword},
                        {"notes", sheet.notes},
                        {"mark", sheet.mark},
                        {"live", sheet.live},
                        {"published", sheet.published - kReferenceDate}};
    if (sheet.pdfs) record.set("pdfs", *sheet.pdfs);
    pairs.emplace_back(id.to_string());
    pairs.emplace_back(std::move(record));
  }
  return json::to_text(json::Value(std::move(pairs)), json::Layout::Compact);
}

// Reads all or nothing: one bad id, missing field or unknown visibility word gives none for the
// whole text, so half a cache is never taken for the full set.
std::optional<std::map<core::Uuid, shell::VovadavareWeb::PublishedSheet>> WebClient::readCache(
    std::string_view text) {
  auto parsed = json::parse(text);
  if (!parsed || !parsed->is_array()) return std::nullopt;
  const json::Array& items = parsed->items();
  // Ids and records come in pairs, so an odd count means a broken text. The check also keeps
  // `items[i + 1]` inside the array.
  if (items.size() % 2 != 0) return std::nullopt;
  std::map<core::Uuid, PublishedSheet> sheets;
  for (size_t i = 0; i < items.size(); i += 2) {
    auto idText = items[i].as_string();
    if (!idText) return std::nullopt;
    auto id = core::Uuid::parse(*idText);
    const json::Value& v = items[i + 1];
    auto slug = v["slug"].as_string(), url = v["url"].as_string(), title = v["title"].as_string();
    auto visibility = v["visibility"].as_string();
    auto hasPassword = v["hasPassword"].as_bool(), notes = v["notes"].as_bool(), mark = v["mark"].as_bool(),
         live = v["live"].as_bool();
    auto published = v["published"].as_f64();
    // May be null, which is how an unknown value reads back, but a text or number here makes the
    // cache unreadable.
    const json::Value& pdfs = v["pdfs"];
    if (!id || !slug || !url || !title || !visibility || !hasPassword || !notes || !mark || !live ||
        !published || !(pdfs.is_null() || pdfs.is_bool()))
      return std::nullopt;
    auto seen = visibilityOf(*visibility);
    if (!seen) return std::nullopt;
    std::optional<bool> hasPdfs = pdfs.as_bool();
    // The date goes back to seconds since 1970, so a stored 60 becomes 978307260 again.
    sheets[*id] = {std::string(*slug),
                   std::string(*url),
                   std::string(*title),
                   *seen,
                   *hasPassword,
                   *notes,
                   *mark,
                   *live,
                   *published + kReferenceDate,
                   hasPdfs};
  }
  return sheets;
}

}  // namespace account

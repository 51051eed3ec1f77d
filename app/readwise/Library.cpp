/*
 * Holds one copy of the library in memory, backed by a file, and brings it up to date from the
 * export. refresh() decides whether to ask, fetch() starts the gathering, page() calls itself
 * until no cursor is left, and the merged result goes through save(). Pages are gathered apart
 * from the current copy, so a failure half way changes nothing. The answers hold only a weak
 * pointer to alive_: once the Library is gone they return without touching it and without calling
 * `done`.
 */
#include "app/readwise/Library.h"

#include <QDir>
#include <QStandardPaths>
#include <chrono>
#include <cmath>
#include <ctime>
#include <filesystem>
#include <set>

namespace readwise {

namespace library {

double systemNow() {
  using namespace std::chrono;
  return duration<double>(system_clock::now().time_since_epoch()).count();
}

}  // namespace library

// Written in UTC with the fraction rounded down, so the time is never later than the one given:
// 1.9 gives "1970-01-01T00:00:01Z", and -0.5 gives "1969-12-31T23:59:59Z".
std::string isoTime(double seconds) {
  std::time_t whole = static_cast<std::time_t>(std::floor(seconds));
  std::tm parts{};
  gmtime_r(&whole, &parts);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
  return text;
}

// An empty `wallClock` falls back to the system's clock; a test can hand in its own to steer the
// window in refresh().
Library::Library(Client& client, std::string folder, std::function<double()> wallClock)
    : client_(client),
      folder_(std::move(folder)),
      wallClock_(wallClock ? std::move(wallClock) : std::function<double()>(library::systemNow)) {}

std::string Library::standardFolder() {
  return (QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + "/Vovadavare/Readwise")
      .toStdString();
}

std::shared_ptr<const service::ReadwiseCopy> Library::current() {
  if (current_) return current_;
  auto loaded = service::ReadwiseCopy::load(file());
  if (loaded) {
    current_ = *loaded;
  } else {
    // Kept for the user to look at; the next refresh fetches the whole library.
    std::error_code ignored;
    // Takes the place of an earlier ".damaged" file. With the error code a failed rename doesn't
    // throw, and the empty copy is used either way.
    std::filesystem::rename(file(), file() + ".damaged", ignored);
    current_ = service::ReadwiseCopy::empty();
  }
  return current_;
}

// The copy in memory changes first, so current() answers the new one even when the file can't be
// written.
void Library::save(std::shared_ptr<const service::ReadwiseCopy> copy) {
  current_ = std::move(copy);
  (void)current_->save(file());
}

void Library::reset() {
  current_ = service::ReadwiseCopy::empty();
  std::error_code ignored;
  std::filesystem::remove(file(), ignored);
}

void Library::fetch(std::optional<double> since, std::function<void(size_t)> progress,
                    std::function<void(long long)> waiting,
                    std::function<void(Result<service::ReadwisePage>)> done) {
  // Each fetch gets its own gathered page and its own set of cursors, shared by the callbacks of
  // its pages.
  page(std::make_shared<service::ReadwisePage>(), std::make_shared<std::set<std::string>>(), since,
       std::nullopt, std::move(progress), std::move(waiting), std::move(done));
}

// Asks for one page, adds it to `gathered` and goes on with the next cursor. `since` is sent again
// with each page, beside the cursor.
void Library::page(std::shared_ptr<service::ReadwisePage> gathered,
                   std::shared_ptr<std::set<std::string>> followed, std::optional<double> since,
                   std::optional<std::string> cursor, std::function<void(size_t)> progress,
                   std::function<void(long long)> waiting,
                   std::function<void(Result<service::ReadwisePage>)> done) {
  Client::Query query{{"includeDeleted", "true"}};
  query.reserve(3);
  if (since) query.emplace_back("updatedAfter", isoTime(*since));
  if (cursor) query.emplace_back("pageCursor", *cursor);
  Client* client = &client_;
  // Holds the client and its own copy of the query, so the same page can be asked for again after
  // a wait.
  std::function<void(std::function<void(Result<Client::Answer>)>)> ask =
      [client, query](std::function<void(Result<Client::Answer>)> answer) {
        client->request("v2/export/", query, "GET", std::nullopt, std::nullopt, std::move(answer));
      };
  retrying<Client::Answer>(client_.clock(), waiting, ask,
                           [this, alive = std::weak_ptr<bool>(alive_), gathered, followed, since, progress,
                            waiting, done](Result<Client::Answer> answer) {
                             if (!alive.lock()) return;
                             if (!answer) return done(vova::err(answer.error()));
                             auto read = service::readwise_page(answer->body.toStdString());
                             // One unreadable page fails the whole fetch: a partial result would
                             // look complete to refresh(), which would then ask only for later
                             // changes.
                             if (!read) return done(vova::err(Problem{Problem::Kind::failed}));
                             auto append = [](auto& into, auto& from) {
                               into.insert(into.end(), from.begin(), from.end());
                             };
                             append(gathered->sources, read->sources);
                             append(gathered->highlights, read->highlights);
                             append(gathered->deleted_sources, read->deleted_sources);
                             append(gathered->deleted_highlights, read->deleted_highlights);
                             if (progress) progress(gathered->highlights.size());
                             if (!read->next) {
                               gathered->next.reset();
                               return done(std::move(*gathered));
                             }
                             // A cursor that comes back would page forever.
                             if (!followed->insert(*read->next).second)
                               return done(vova::err(Problem{Problem::Kind::failed}));
                             page(gathered, followed, since, read->next, progress, waiting, done);
                           });
}

void Library::refresh(double window, std::function<void(size_t)> progress,
                      std::function<void(long long)> waiting,
                      std::function<void(std::optional<Problem>)> done) {
  const double start = wallClock_();
  auto copy = current();
  std::optional<double> asked = copy->asked();
  // With a window of 3600, a copy asked at 1000 is left alone at 1500. None here means no failure,
  // not that something was fetched.
  if (asked && start - *asked < window) return done(std::nullopt);
  std::optional<double> since;
  // A copy asked at 1000 asks for changes since 880, so items near the last ask can come twice and
  // the merge has to take repeats. A copy never asked leaves `since` empty and fetches everything.
  if (asked) since = *asked - 120;
  fetch(since, std::move(progress), std::move(waiting),
        [this, alive = std::weak_ptr<bool>(alive_), start, done](Result<service::ReadwisePage> page) {
          if (!alive.lock()) return;
          if (!page) return done(page.error());
          // `start` was read before the first page was asked for. Passing the time of the answer
          // instead could put changes made during a long fetch before the recorded ask, where the
          // next refresh might miss them.
          save(current()->merge_page(*page, start));
          done(std::nullopt);
        });
}

}  // namespace readwise

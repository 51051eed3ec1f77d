/*
 * Sends requests to Zotero, either to the desktop application's local server or to the web API
 * under the user's key, and turns each reply into a body or a Problem. send() picks the base
 * address from the settings, asks account() for the key when the source is web, and maps faults
 * and statuses. The account is read from the secret store once and then kept in memory. A wait
 * that an answer asks for goes into notBefore_, which later web requests check before they leave.
 * Replies and timers test a weak pointer to alive_, so one that arrives after the Client is gone
 * ends without calling done.
 */
#include "app/zotero/Zotero.h"

#include <QCollator>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QSaveFile>
#include <QStandardPaths>
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>

#include "app/platform/Bookmarks.h"
#include "app/platform/Desktop.h"
#include "app/platform/SecretStore.h"
#include "app/sheets/Cards.h"
#include "app/storedsettings/Defaults.h"
#include "app/web/Exchange.h"
#include "core/cite/record_json.h"
#include "core/json/reader.h"
#include "core/json/writer.h"
#include "core/store/files.h"
#include "service/account.h"

namespace zotero {

namespace client {

namespace json = core::json;
namespace fs = std::filesystem;

constexpr const char* kWebDefault = "https://api.zotero.org";
constexpr const char* kLocalDefault = "http://127.0.0.1:23119";
constexpr const char* kSite = "zotero.org";
// Waits from headers are held within this, so a huge number cannot overflow the clock.
constexpr double kLongestHeld = 1e12;

// A setting without a host counts as unusable: "api.zotero.org" with no scheme parses as a bare
// path, so the fallback is taken instead of an address that leads nowhere.
QUrl addressSetting(const shell::Defaults& defaults, const char* key, const char* fallback) {
  QUrl url(QString::fromStdString(defaults.text(key).value_or(fallback)));
  return url.isValid() && !url.host().isEmpty() ? url : QUrl(fallback);
}

QUrl below(QUrl base, const std::string& path) {
  QString at = base.path();
  if (!at.endsWith('/')) at += '/';
  base.setPath(at + QString::fromStdString(path));
  return base;
}

std::string trimmed(std::string_view text, const char* space = " \t\n\r\f\v") {
  size_t start = text.find_first_not_of(space);
  // Text made of nothing but space ends here; past this point find_last_not_of is sure to find a
  // character. For "  ab " the start is 2 and the last is 3, so two characters are kept.
  if (start == std::string::npos) return {};
  return std::string(text.substr(start, text.find_last_not_of(space) - start + 1));
}

double held(double seconds) { return std::clamp(seconds, -kLongestHeld, kLongestHeld); }

// Rounds up, so that a caller told to wait never comes back early: 12.3 becomes 13. The bound is
// applied before the cast, because casting a double too large for long long is undefined.
long long wholeSecondsUp(double seconds) {
  return static_cast<long long>(std::ceil(std::min(seconds, kLongestHeld)));
}

std::string lower(std::string text) {
  // tolower takes values of unsigned char; a negative char, as bytes of UTF-8 text can be, would
  // be undefined behaviour without the cast.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

}  // namespace client

using namespace client;

bool isOn(const shell::Defaults& defaults) { return defaults.boolean("zoteroOn").value_or(true); }

// Only the exact word "web" chooses the web API. An unset or unknown value means the desktop
// application.
Source source(const shell::Defaults& defaults) {
  return defaults.text("zoteroSource") == "web" ? Source::web : Source::app;
}

QUrl webAddress(const shell::Defaults& defaults) {
  return addressSetting(defaults, "zoteroWebAddress", kWebDefault);
}
QUrl localAddress(const shell::Defaults& defaults) {
  return addressSetting(defaults, "zoteroLocalAddress", kLocalDefault);
}

std::string message(const Problem& problem, Source from) {
  const bool web = from == Source::web;
  const std::string site = kSite;
  switch (problem.kind) {
    case Problem::Kind::busy:
      // A wait of zero or less is shown as 1, so the text never says to try again in 0 seconds.
      return (web ? site : std::string("Zotero")) + " is busy · try again in " +
             std::to_string(std::max(problem.seconds, 1LL)) + " seconds";
    case Problem::Kind::notRunning:
      return web ? site + " can't be reached · check the connection" : "Open Zotero, then try again";
    case Problem::Kind::notAllowed:
      return web ? site +
                       " didn't take the key · make a new one, with access to your library, and add it in "
                       "Settings"
                 : "In Zotero: Settings → Advanced → turn on “Allow other applications on this computer to "
                   "communicate with Zotero”";
    case Problem::Kind::gone:
      return "It's not in your Zotero library any more";
    case Problem::Kind::noKey:
      return web ? "Add your Zotero key in Settings › Zotero" : "Add your Zotero key in Settings";
    case Problem::Kind::readOnly:
      return "That Zotero library can't be added to · choose another collection";
    // Leaves the switch for the general sentence below. With no default label, the compiler can
    // point out a Kind added later and not handled here.
    case Problem::Kind::failed:
      break;
  }
  return web ? site + " didn't answer · try again" : "Zotero didn't answer · try again";
}

// One fixed word for each kind. The seconds of a busy problem are left out, so the set of values
// stays small.
std::string telemetryValue(const Problem& problem) {
  switch (problem.kind) {
    case Problem::Kind::busy:
      return "busy";
    case Problem::Kind::notRunning:
      return "not_running";
    case Problem::Kind::notAllowed:
      return "not_allowed";
    case Problem::Kind::gone:
      return "gone";
    case Problem::Kind::noKey:
      return "no_key";
    case Problem::Kind::readOnly:
      return "read_only";
    case Problem::Kind::failed:
      break;
  }
  return "failed";
}

// Compares ASCII ranges by hand, since isalnum depends on the locale. Slashes, dots and "%" are
// refused, which is what lets a key be put into a path or link without escaping. An empty key is
// refused too, as all_of alone would accept it.
bool isKey(std::string_view key) {
  return !key.empty() && std::all_of(key.begin(), key.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
  });
}

std::optional<std::string> selectLink(std::string_view key) {
  if (!isKey(key)) return std::nullopt;
  return "zotero://select/library/items/" + std::string(key);
}

// Asks the desktop which application handles the zotero scheme. This blocks the calling thread for
// up to 3 seconds; a missing xdg-mime, a timeout or a failed run all count as not installed, as
// does a run that prints nothing.
bool appInstalled() {
  QProcess query;
  query.start("xdg-mime", {"query", "default", "x-scheme-handler/zotero"});
  if (!query.waitForFinished(3000) || query.exitStatus() != QProcess::NormalExit || query.exitCode() != 0)
    return false;
  return !query.readAllStandardOutput().trimmed().isEmpty();
}

std::string dataFolder(const std::string& file) {
  fs::path folder = fs::path(file).parent_path();
  // Climbs from the file towards the root, so the nearest "storage" wins:
  // "/home/a/Zotero/storage/ABCD2345/x.pdf" gives "/home/a/Zotero". The root test ends the loop,
  // because the parent of the root is the root itself; a relative path ends by becoming empty.
  for (fs::path at = folder; !at.empty() && at != at.root_path(); at = at.parent_path())
    if (at.filename() == "storage") return at.parent_path().string();
  // A PDF kept outside "storage" most often sits one folder down from where Zotero's data is.
  return folder.has_relative_path() ? folder.parent_path().string() : folder.string();
}

std::optional<std::string> folderAccess(const shell::Defaults& defaults, const std::string& file) {
  auto data = defaults.text("zoteroFolder");
  if (!data) return std::nullopt;
  auto folder = platform::resolveBookmark(*data);
  if (!folder) return std::nullopt;
  std::error_code error;
  // canonical() resolves links and fails for a path that doesn't exist, so a deleted folder or
  // file gives no access. Both sides have to be resolved, or a link inside the folder could lead
  // to a file outside it and still match.
  fs::path canonicalFolder = fs::canonical(folder->path, error);
  if (error) return std::nullopt;
  fs::path canonicalFile = fs::canonical(file, error);
  if (error) return std::nullopt;
  // The closing slash makes the prefix end at a folder boundary: "/data/Zotero" must not match
  // "/data/Zotero2/x.pdf". The root already ends in one and gets no second.
  const std::string inside = canonicalFolder.string() + (canonicalFolder.string().ends_with('/') ? "" : "/");
  if (!canonicalFile.string().starts_with(inside)) return std::nullopt;
  return canonicalFolder.string();
}

// When no bookmark can be made, the folder kept earlier stays in the settings.
void keepFolder(shell::Defaults& defaults, const std::string& folder) {
  if (auto bookmark = platform::makeBookmark(folder)) defaults.setText("zoteroFolder", *bookmark);
}

std::string Account::json() const {
  json::Object object{{"key", key}, {"userID", static_cast<int64_t>(userID)}, {"username", username}};
  return json::to_text(json::Value(object), json::Layout::Compact);
}

// Reads what json() writes. All three fields must be there with the right type; otherwise the
// stored text counts as no account, and web requests answer noKey.
std::optional<Account> Account::read(std::string_view text) {
  auto value = json::parse(text);
  if (!value || !value->is_object()) return std::nullopt;
  auto key = (*value)["key"].as_string();
  auto id = (*value)["userID"].as_i64();
  auto name = (*value)["username"].as_string();
  if (!key || !id || !name) return std::nullopt;
  return Account{std::string(*key), *id, std::string(*name)};
}

// The first entry is the default that currentStyle() falls back on, so the order matters and the
// table must not be empty. It is built once and lives until the program ends, so the reference
// stays valid.
const std::vector<Style>& styles() {
  static const std::vector<Style> table{
      {"apa", "APA 7th"},
      {"chicago-author-date", "Chicago (author-date)"},
      {"chicago-note-bibliography", "Chicago (notes)"},
      {"harvard-cite-them-right", "Harvard (Cite Them Right)"},
      {"ieee", "IEEE"},
      {"modern-language-association", "MLA 9th"},
      {"nature", "Nature"},
      {"oscola", "OSCOLA"},
      {"vancouver", "Vancouver"},
  };
  return table;
}

Style currentStyle(const shell::Defaults& defaults) {
  auto chosen = defaults.text("zoteroStyle");
  for (const Style& style : styles())
    if (chosen == style.id) return style;
  return styles().front();
}

std::vector<Item> readItems(const QByteArray& answer) {
  auto items = service::zotero_items(answer.toStdString());
  return items ? std::move(*items) : std::vector<Item>{};
}

// Prefers the core's card and falls back if any of its three steps fails: making it, parsing it or
// reading it as a card. The plain card still carries the item's key, so it stays tied to its
// Zotero item, and its record when that parses.
sheets::Card itemCard(const Item& item) {
  if (auto made = service::zotero_item_card(item)) {
    if (auto value = json::parse(*made)) {
      if (auto read = cards::fromValue(*value)) return *read;
    }
  }
  sheets::Card plain;
  plain.kind = sheets::Card::Kind::paper;
  plain.size = sheets::Card::Size::card;
  plain.title = item.title;
  plain.zotero = item.key;
  if (item.record) {
    if (auto value = json::parse(*item.record)) plain.record = *value;
  }
  return plain;
}

Client::Client(shell::Defaults& defaults, std::shared_ptr<platform::SecretStore> secrets,
               platform::Clock& clock, QObject* parent)
    : QObject(parent),
      defaults_(defaults),
      secrets_(std::move(secrets)),
      clock_(clock),
      exchange_(new services::Exchange(this)) {
  cacheFolder =
      (QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + "/Vovadavare").toStdString();
}

Client::~Client() = default;

// The namespace has to be written out: inside the class, plain source() would name this method and
// not the free function.
Source Client::source() const { return zotero::source(defaults_); }

std::string Client::message(const Problem& problem) const { return zotero::message(problem, source()); }

// account_ is an optional in an optional: the outer one tells whether the answer is known, the
// inner one whether there is an account. With a known answer, done runs at once, before this call
// returns. Otherwise callers queue up, and only the first starts a read of the store; those that
// come while it runs share its answer.
void Client::account(std::function<void(std::optional<Account>)> done) {
  if (account_) return done(*account_);
  waitingForAccount_.push_back(std::move(done));
  if (waitingForAccount_.size() > 1) return;
  auto finish = [this, alive = std::weak_ptr<bool>(alive_)](std::optional<std::string> read) {
    if (!alive.lock()) return;
    // A saveAccount() or forgetAccount() made while the read was under way has already set
    // account_, and the older stored value must not replace it.
    if (!account_) account_ = read ? Account::read(*read) : std::nullopt;
    auto waiting = std::move(waitingForAccount_);
    waitingForAccount_.clear();
    for (auto& each : waiting) each(*account_);
  };
  if (!secrets_) return finish(std::nullopt);
  secrets_->read(kAccountService, kAccountKey, finish);
}

void Client::saveAccount(const Account& account, std::function<void()> done) {
  // Set before the store is written, so that requests made in the meantime already use the new
  // account. `done` waits for the write to end.
  account_ = account;
  auto finish = [done = std::move(done)](bool) {
    if (done) done();
  };
  if (!secrets_) return finish(false);
  // Writing replaces the one item the store keeps under the service and key.
  secrets_->write(kAccountService, kAccountKey, account.json(), finish);
}

void Client::forgetAccount(std::function<void()> done) {
  // Stores a known "no account". Assigning std::nullopt would empty the outer optional instead,
  // and the next account() would read the store again.
  account_ = std::optional<Account>();
  auto finish = [done = std::move(done)](bool) {
    if (done) done();
  };
  if (!secrets_) return finish(false);
  secrets_->remove(kAccountService, kAccountKey, finish);
}

void Client::connect(const std::string& key, std::function<void(Result<Account>)> done) {
  const std::string given = trimmed(key);
  // A key is letters and digits: anything else could climb out of its one path segment.
  if (!isKey(given)) return done(vova::err(Problem{Problem::Kind::notAllowed}));
  QUrl url = below(webAddress(defaults_), "keys/" + given);
  // The key is part of this address, so the address has to pass the same check as one that is sent
  // a key in a header.
  if (!service::may_send_token(url.toString(QUrl::FullyEncoded).toStdString()))
    return done(vova::err(Problem{Problem::Kind::failed}));
  services::Outgoing out{.url = url, .timeoutMs = 15'000};
  out.headers.emplace_back("Zotero-API-Version", "3");
  exchange_->send(std::move(out), [this, given, alive = std::weak_ptr<bool>(alive_),
                                   done = std::move(done)](services::Reply reply) {
    if (!alive.lock()) return;
    if (reply.fault != services::Reply::Fault::none || reply.status == 0)
      return done(vova::err(Problem{Problem::Kind::notRunning}));
    if (reply.status != 200) return done(vova::err(Problem{Problem::Kind::notAllowed}));
    auto value = json::parse(reply.body.toStdString());
    std::optional<int64_t> id;
    if (value && value->is_object()) id = (*value)["userID"].as_i64();
    if (!id) return done(vova::err(Problem{Problem::Kind::failed}));
    auto name = (*value)["username"].as_string();
    // Account::read() refuses a stored account without a username, so a missing name is filled in
    // here before the account is saved.
    Account made{given, *id, name ? std::string(*name) : std::string("your library")};
    saveAccount(made, [made, done] { done(made); });
  });
}

double Client::waitLeft() const { return notBefore_ ? std::max(0.0, *notBefore_ - clock_.now()) : 0; }

// Keeps the body in memory, up to 64 MiB (67,108,864 bytes); with no file named, send() opens
// none.
void Client::get(const std::string& path, const Query& query, bool retry, double timeout,
                 std::function<void(Result<QByteArray>)> done) {
  send(path, query, retry, timeout, std::nullopt, 64LL << 20, std::move(done));
}

// `go` makes the actual request once base and key are known. The app source calls it directly; the
// web source first gets the account and sits out any wait. `done` is copied into the callbacks, as
// several paths may need it.
void Client::send(const std::string& path, const Query& query, bool retry, double timeout,
                  std::optional<std::string> into, qint64 limit,
                  std::function<void(Result<QByteArray>)> done) {
  auto go = [this, path, query, retry, timeout, into, limit, done](QUrl base,
                                                                   std::optional<std::string> key) {
    QUrl url = below(std::move(base), path);
    services::setQuery(url, query);
    if (key && !service::may_send_token(url.toString(QUrl::FullyEncoded).toStdString()))
      return done(vova::err(Problem{Problem::Kind::failed}));
    services::Outgoing out{.url = url, .timeoutMs = static_cast<int>(timeout * 1000), .limit = limit};
    out.headers.emplace_back("Zotero-API-Version", "3");
    if (key) out.headers.emplace_back("Zotero-API-Key", QByteArray::fromStdString(*key));
    // A file that can't be kept here answers an empty body, which a kept one never does: it is
    // no PDF, while a problem of the request is the caller's to show.
    auto file = into ? std::make_shared<QSaveFile>(QString::fromStdString(*into)) : nullptr;
    if (file) {
      if (!file->open(QIODevice::WriteOnly)) return done(QByteArray());
      // The sink is a bare pointer. The reply callback below captures `file`, which keeps it open
      // until the answer has come.
      out.sink = file.get();
    }
    exchange_->send(std::move(out), [this, alive = std::weak_ptr<bool>(alive_), path, query, timeout, into,
                                     limit, retry, file, done](services::Reply reply) {
      if (!alive.lock()) return;
      if (reply.fault == services::Reply::Fault::unreachable)
        return done(vova::err(Problem{Problem::Kind::notRunning}));
      if (file && reply.fault == services::Reply::Fault::tooLong) return done(QByteArray());
      if (reply.fault != services::Reply::Fault::none || reply.status == 0)
        return done(vova::err(Problem{Problem::Kind::failed}));
      // Looked at before the status, because a successful answer can ask for a pause too. On 429
      // and 503 the wait set further down replaces this one.
      if (auto backoff = reply.header("Backoff")) {
        if (auto b = services::wholeNumber(backoff->toStdString(), true))
          notBefore_ = clock_.now() + held(*b);
      }
      switch (reply.status) {
        case 200:
          // QSaveFile writes beside its target and puts the file in place only on commit. On every
          // other way out it is destroyed uncommitted, so a failed download leaves an earlier file
          // at that path as it was.
          if (file) return done(file->commit() ? QByteArray("kept") : QByteArray());
          return done(std::move(reply.body));
        case 403:
          return done(vova::err(Problem{Problem::Kind::notAllowed}));
        case 404:
          return done(vova::err(Problem{Problem::Kind::gone}));
        case 429:
        case 503: {
          long long s = 5;
          if (auto after = reply.header("Retry-After"))
            s = services::wholeNumber(after->toStdString(), true).value_or(5);
          notBefore_ = clock_.now() + held(static_cast<double>(s));
          // With Retry-After 7 and `retry` set, the request goes again after 7 seconds, this time
          // with `retry` off, so a second refusal is reported and can't loop. With 30 the caller
          // gets busy(30) at once. A missing or unreadable header counts as 5.
          if (!retry || s > 10) return done(vova::err(Problem::busy(s)));
          clock_.after(static_cast<double>(std::max(s, 0LL)),
                       [this, alive, path, query, timeout, into, limit, done] {
                         if (alive.lock()) send(path, query, false, timeout, into, limit, done);
                       });
          return;
        }
        default:
          return done(vova::err(Problem{Problem::Kind::failed}));
      }
    });
  };
  // The local server is sent no key, and its requests don't look at notBefore_.
  if (source() == Source::app) return go(below(localAddress(defaults_), "api/users/0/"), std::nullopt);
  account([this, go, done, alive = std::weak_ptr<bool>(alive_)](std::optional<Account> stored) {
    if (!alive.lock()) return;
    if (!stored) return done(vova::err(Problem{Problem::Kind::noKey}));
    QUrl base = below(webAddress(defaults_), "users/" + std::to_string(stored->userID) + "/");
    const double left = notBefore_ ? *notBefore_ - clock_.now() : 0;
    if (left <= 0) return go(base, stored->key);
    // Short waits are sat out, longer ones reported. After a 30-second wait was set, a request 12
    // seconds later has 18 left and answers busy(18); one made 25 seconds later waits the
    // remaining 5 and then goes.
    if (left > 10) return done(vova::err(Problem::busy(wholeSecondsUp(left))));
    clock_.after(left, [go, base, key = stored->key, alive] {
      if (alive.lock()) go(base, key);
    });
  });
}

}  // namespace zotero

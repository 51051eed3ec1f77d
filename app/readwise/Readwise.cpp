/*
 * Sends requests to the Readwise API and turns what goes wrong into a Problem, which is then
 * worded for the user or for telemetry. connect(), send() and saveLink() all go through request(),
 * which finds the key, builds the address and checks it before anything leaves. The key is read
 * from the secret store once and then kept in memory. Callbacks that need the Client hold a weak
 * pointer to alive_ and end silently, without calling `done`, once it is gone.
 */
#include "app/readwise/Readwise.h"

#include <QString>
#include <algorithm>

#include "app/platform/Desktop.h"
#include "app/platform/SecretStore.h"
#include "app/storedsettings/Defaults.h"
#include "app/web/Exchange.h"
#include "core/json/writer.h"
#include "service/account.h"
#include "service/readwise.h"

namespace readwise {

namespace client {

constexpr const char* kDefaultAddress = "https://readwise.io";

// Every Unicode space and line end, not only ASCII's: a key copied from a web page may end in a
// no-break space.
std::string trimmed(const std::string& text) { return QString::fromStdString(text).trimmed().toStdString(); }

// The fault is looked at before the status, which means something only when a reply came. So a 429
// with "Retry-After: 12" is busy for 12 seconds, while a 500 is a plain failure.
Problem problemOf(const services::Reply& reply) {
  if (reply.fault == services::Reply::Fault::unreachable) return {Problem::Kind::offline};
  if (reply.fault != services::Reply::Fault::none || reply.status == 0) return {Problem::Kind::failed};
  if (reply.status == 401 || reply.status == 403) return {Problem::Kind::badKey};
  if (reply.status == 429) return Problem::busy(retryAfter(reply.header("Retry-After")));
  return {Problem::Kind::failed};
}

}  // namespace client

using namespace client;

QUrl address(const shell::Defaults& defaults) {
  // A stored address without a scheme, such as "readwise.io", parses as a path with no host, so
  // the default is used in its place.
  QUrl url(QString::fromStdString(defaults.text("readwiseAddress").value_or(kDefaultAddress)));
  return url.isValid() && !url.host().isEmpty() ? url : QUrl(kDefaultAddress);
}

std::string host(const shell::Defaults& defaults) {
  QUrl url = address(defaults);
  std::string out = url.host().toStdString();
  if (url.port() > 0) out.append(":").append(std::to_string(url.port()));
  return out;
}

std::string message(const Problem& problem, const shell::Defaults& defaults) {
  switch (problem.kind) {
    case Problem::Kind::busy:
      // At least 1, as in waitFor(), so the words match the shortest wait.
      return "Readwise is busy · try again in " + std::to_string(std::max(problem.seconds, 1LL)) + " seconds";
    case Problem::Kind::noKey:
      return "Add your Readwise key in Settings";
    case Problem::Kind::badKey:
      return "Readwise didn't take the key · copy it again from " + host(defaults) + "/access_token";
    case Problem::Kind::offline:
      return host(defaults) + " can't be reached · check the connection";
    case Problem::Kind::failed:
      break;
  }
  return "Readwise didn't answer · try again";
}

// Depends on the kind alone: neither the host nor the seconds that message() shows go into it.
std::string telemetryValue(const Problem& problem) {
  switch (problem.kind) {
    case Problem::Kind::busy:
      return "busy";
    case Problem::Kind::noKey:
      return "no_key";
    case Problem::Kind::badKey:
      return "bad_key";
    case Problem::Kind::offline:
      return "offline";
    case Problem::Kind::failed:
      break;
  }
  return "failed";
}

// 30 seconds stand in for a missing header and for one that wholeNumber() doesn't take.
long long retryAfter(const std::optional<QByteArray>& header) {
  if (!header) return 30;
  return services::wholeNumber(header->toStdString(), false).value_or(30);
}

void waitFor(platform::Clock& clock, long long seconds, std::function<void()> then) {
  // Zero or a negative number still waits a second, so a repeat never follows at once.
  clock.after(static_cast<double>(std::max(seconds, 1LL)), std::move(then));
}

Client::Client(shell::Defaults& defaults, std::shared_ptr<platform::SecretStore> secrets,
               platform::Clock& clock, QObject* parent)
    : QObject(parent),
      defaults_(defaults),
      secrets_(std::move(secrets)),
      clock_(clock),
      exchange_(new services::Exchange(this)) {}

Client::~Client() = default;

bool Client::isOn() const { return defaults_.boolean("readwiseOn") == true; }

// token_ has two layers: the outer tells whether the key is known yet, the inner whether there is
// one. A missing key is therefore remembered too, and the store isn't asked again.
void Client::token(std::function<void(std::optional<std::string>)> done) {
  if (token_) return done(*token_);
  waitingForToken_.push_back(std::move(done));
  // Only the first caller starts a read; those who come while it runs wait in the list for the
  // same answer.
  if (waitingForToken_.size() > 1) return;
  auto finish = [this, alive = std::weak_ptr<bool>(alive_)](std::optional<std::string> read) {
    if (!alive.lock()) return;
    // setToken() may have run during the read, and its newer key must not be overwritten by the
    // older one.
    if (!token_) token_ = std::move(read);
    // The list is emptied before the callers run, so each is answered once and none can change the
    // list being walked.
    auto waiting = std::move(waitingForToken_);
    waitingForToken_.clear();
    for (auto& each : waiting) each(*token_);
  };
  if (!secrets_) return finish(std::nullopt);
  secrets_->read(kTokenService, kTokenKey, finish);
}

void Client::setToken(std::optional<std::string> token, std::function<void()> done) {
  // Set before the store answers, so a request made straight after uses the new key. `done` runs
  // whatever the store reports.
  token_ = token;
  auto finish = [done = std::move(done)](bool) {
    if (done) done();
  };
  if (!secrets_) return finish(false);
  if (token)
    secrets_->write(kTokenService, kTokenKey, *token, finish);
  else
    secrets_->remove(kTokenService, kTokenKey, finish);
}

// Tries the key before keeping it: it is handed to request() directly, and only a successful
// answer leads to setToken(). A refused key leaves the earlier one in place.
void Client::connect(const std::string& key, std::function<void(std::optional<Problem>)> done) {
  std::string given = trimmed(key);
  if (given.empty()) return done(Problem{Problem::Kind::badKey});
  request("v2/auth/", {}, "GET", std::nullopt, given,
          [this, given, alive = std::weak_ptr<bool>(alive_), done = std::move(done)](Result<Answer> answer) {
            if (!alive.lock()) return;
            if (!answer) return done(answer.error());
            setToken(given, [done] { done(std::nullopt); });
          });
}

void Client::request(const std::string& path, const Query& query, const QByteArray& method,
                     std::optional<QByteArray> body, std::optional<std::string> key,
                     std::function<void(Result<Answer>)> done) {
  // Keeps its own copies because the key may arrive after request() has returned. The body is
  // moved out when sent, so this runs once only.
  auto go = [this, path, query, method, body = std::move(body),
             done](std::optional<std::string> token) mutable {
    if (!token) return done(vova::err(Problem{Problem::Kind::noKey}));
    QUrl url = address(defaults_);
    QString base = url.path();
    // Keeps a path in the configured address: "/x" with "v2/auth/" becomes "/x/api/v2/auth/", and
    // an empty path gives "/api/v2/auth/".
    if (!base.endsWith('/')) base += '/';
    url.setPath(base + "api/" + QString::fromStdString(path));
    services::setQuery(url, query);
    // The token goes only over an encrypted connection or to this machine.
    if (!service::may_send_token(url.toString(QUrl::FullyEncoded).toStdString()))
      return done(vova::err(Problem{Problem::Kind::failed}));
    services::Outgoing out{.url = url, .method = method, .timeoutMs = 30'000};
    out.headers.emplace_back("Authorization", QByteArray::fromStdString("Token " + *token));
    if (body) {
      out.headers.emplace_back("Content-Type", "application/json");
      out.body = std::move(*body);
    }
    exchange_->send(std::move(out), [done](services::Reply reply) {
      if (reply.fault == services::Reply::Fault::none && reply.status >= 200 && reply.status <= 299)
        return done(Answer{std::move(reply.body), reply.status});
      done(vova::err(problemOf(reply)));
    });
  };
  // A key given by the caller skips the stored one, which is neither read nor changed.
  if (key) return go(std::move(key));
  token([go = std::move(go), alive = std::weak_ptr<bool>(alive_)](std::optional<std::string> stored) mutable {
    if (alive.lock()) go(std::move(stored));
  });
}

void Client::send(const core::json::Object& payload,
                  std::function<void(Result<std::optional<long long>>)> done) {
  core::json::Object body{{"highlights", core::json::Value(core::json::Array{core::json::Value(payload)})}};
  request(
      "v2/highlights/", {}, "POST",
      QByteArray::fromStdString(core::json::to_text(core::json::Value(body), core::json::Layout::Compact)),
      std::nullopt, [done = std::move(done)](Result<Answer> answer) {
        if (!answer) return done(vova::err(answer.error()));
        auto id = service::readwise_added(answer->body.toStdString());
        // The highlight was accepted even if no id can be read from the answer, so that case is a
        // success holding none, not a Problem. Callers must not take it as a reason to send again.
        done(id ? std::optional<long long>(*id) : std::nullopt);
      });
}

void Client::saveLink(const std::string& url, const std::optional<std::string>& title,
                      std::function<void(Result<bool>)> done) {
  core::json::Object body{{"url", url}, {"saved_using", "Vovadavare"}};
  // An empty title is left out like a missing one.
  if (title && !title->empty()) body.set("title", *title);
  request(
      "v3/save/", {}, "POST",
      QByteArray::fromStdString(core::json::to_text(core::json::Value(body), core::json::Layout::Compact)),
      std::nullopt, [done = std::move(done)](Result<Answer> answer) {
        if (!answer) return done(vova::err(answer.error()));
        // True only for 201, Created; another success, such as 200, answers false and is no
        // failure.
        done(answer->status == 201);
      });
}

}  // namespace readwise

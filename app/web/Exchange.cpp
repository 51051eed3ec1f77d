/*
 * Sends one HTTP request and turns its outcome into a single `Reply`, either an answer with a
 * status or a fault. While the body comes, `take` counts it, restarts the timer and stores it in
 * memory or passes it to the sink. The time-out and the size limit both work by setting a flag and
 * aborting, and the `finished` handler reads those flags before anything else. The helpers look up
 * headers, parse numbers and build query strings.
 */
#include "app/web/Exchange.h"

#include <QIODevice>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>
#include <charconv>
#include <memory>

namespace services {

std::optional<QByteArray> Reply::header(std::string_view name) const {
  const QByteArray wanted = QByteArray(name.data(), static_cast<qsizetype>(name.size())).toLower();
  // When a header is repeated, the first one wins.
  for (const auto& [key, value] : headers)
    if (key.toLower() == wanted) return value;
  return std::nullopt;
}

std::optional<long long> wholeNumber(std::string_view text, bool trim) {
  if (trim) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  }
  const bool plus = !text.empty() && text.front() == '+';
  // `from_chars` takes a "-" but no "+", so the plus is removed by hand.
  if (plus) text.remove_prefix(1);
  // One sign at most: "+-5" is no number.
  if (text.empty() || text.front() == '+' || (plus && text.front() == '-')) return std::nullopt;
  const bool negative = text.front() == '-';
  std::string_view digits = negative ? text.substr(1) : text;
  if (digits.empty()) return std::nullopt;
  for (char c : digits)
    if (c < '0' || c > '9') return std::nullopt;
  long long value = 0;
  // The minus is parsed along with the digits, so -9223372036854775808 still fits, while
  // 9223372036854775808 is out of range and gives none.
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

void setQuery(QUrl& url, const std::vector<std::pair<std::string, std::string>>& items) {
  if (items.empty()) return url.setQuery(QString());
  QByteArray text;
  for (const auto& [name, value] : items) {
    if (!text.isEmpty()) text += '&';
    // The characters listed stay readable, while those that would split the query are encoded: `q`
    // with "a b&c" becomes "q=a%20b%26c".
    text += QUrl::toPercentEncoding(QString::fromStdString(name), "/:@?,") + '=' +
            QUrl::toPercentEncoding(QString::fromStdString(value), "/:@?,");
  }
  url.setQuery(QString::fromLatin1(text), QUrl::StrictMode);
}

Exchange::Exchange(QObject* parent) : QObject(parent), network_(new QNetworkAccessManager(this)) {}

namespace exchange {

bool unreachable(QNetworkReply::NetworkError error) {
  switch (error) {
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::TimeoutError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::TemporaryNetworkFailureError:
      return true;
    default:
      return false;
  }
}

}  // namespace exchange

void Exchange::send(Outgoing request, std::function<void(Reply)> done) {
  QNetworkRequest out(request.url);
  // Redirects are not followed; a 3xx comes back to the caller with its status and headers.
  out.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
  for (const auto& [name, value] : request.headers) out.setRawHeader(name, value);
  QNetworkReply* reply = request.body ? network_->sendCustomRequest(out, request.method, *request.body)
                                      : network_->sendCustomRequest(out, request.method);
  struct State {
    bool timedOut = false;
    bool tooLong = false;
    qint64 taken = 0;
    QByteArray body;
  };
  auto state = std::make_shared<State>();
  QPointer<QIODevice> sink = request.sink;
  const qint64 limit = request.limit;
  // A child of the reply, so it goes when the reply does.
  auto* timer = new QTimer(reply);
  timer->setSingleShot(true);
  connect(timer, &QTimer::timeout, reply, [reply, state] {
    // `abort` ends the reply as a cancel, which `unreachable` would sort under `other`; the flag
    // records that it was a time-out.
    state->timedOut = true;
    reply->abort();
  });
  timer->start(request.timeoutMs);
  auto take = [reply, state, sink, limit, timer] {
    if (state->tooLong) return;
    QByteArray chunk = reply->readAll();
    state->taken += chunk.size();
    // Checked before the chunk is stored, so the chunk that passes the limit is dropped whole. A
    // sink may already hold the earlier ones.
    if (state->taken > limit) {
      state->tooLong = true;
      reply->abort();
      return;
    }
    timer->start();  // a body that keeps coming is not a silent host
    if (sink)
      sink->write(chunk);
    else
      state->body += chunk;
  };
  connect(reply, &QNetworkReply::readyRead, reply, take);
  connect(reply, &QNetworkReply::finished, this, [reply, state, take, done = std::move(done)] {
    reply->deleteLater();
    if (reply->bytesAvailable() > 0) take();
    Reply answer;
    // Both flags come before the status, which may already be valid from the headers although the
    // body was cut short.
    if (state->tooLong) {
      answer.fault = Reply::Fault::tooLong;
      return done(std::move(answer));
    }
    if (state->timedOut) {
      answer.fault = Reply::Fault::unreachable;
      return done(std::move(answer));
    }
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid()) {
      answer.fault = exchange::unreachable(reply->error()) ? Reply::Fault::unreachable : Reply::Fault::other;
      return done(std::move(answer));
    }
    // Any HTTP status counts as an answer: a 404 arrives with its body and `Fault::none`.
    answer.status = status.toInt();
    answer.body = std::move(state->body);
    for (const auto& pair : reply->rawHeaderPairs()) answer.headers.emplace_back(pair.first, pair.second);
    done(std::move(answer));
  });
}

}  // namespace services

#include "app/web/Web.h"

#include <QMetaObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <algorithm>

#include "app/threads/Handoff.h"
#include "app/web/Inflater.h"

namespace web {

namespace {

constexpr qint64 kProgressStep = 65'536;
// What Qt may hold for us between reads; the limits are counted on what we take out.
constexpr qint64 kReadBuffer = 256 * 1024;

bool isRedirect(int status) { return status >= 300 && status < 400; }

}  // namespace

void Call::cancel() {
  if (auto stop = std::move(stop_)) stop();
  stop_ = nullptr;
}

bool fetchable(const QUrl& url) {
  return url.isValid() && !url.host().isEmpty() &&
         (url.scheme() == QLatin1String("https") || url.scheme() == QLatin1String("http"));
}

std::string mimeType(const QByteArray& contentType) {
  QByteArray type = contentType;
  if (int semicolon = type.indexOf(';'); semicolon >= 0) type.truncate(semicolon);
  return type.trimmed().toLower().toStdString();
}

Web::Web(std::map<std::string, std::string> hosts, QObject* parent)
    : QObject(parent), hosts_(std::move(hosts)), network_(new QNetworkAccessManager(this)) {}

Web::~Web() = default;

QUrl Web::sent(const QUrl& url) const { return throughHosts(hosts_, url); }

QUrl throughHosts(const std::map<std::string, std::string>& hosts, const QUrl& url) {
  auto found = hosts.find(url.host().toLower().toStdString());
  if (found == hosts.end()) return url;
  QUrl base(QString::fromStdString(found->second), QUrl::StrictMode);
  if (!fetchable(base)) return url;
  QUrl out = url;
  out.setScheme(base.scheme());
  out.setHost(base.host());
  out.setPort(base.port());
  return out;
}

QNetworkReply* Web::get(const QUrl& url, const std::vector<std::pair<QByteArray, QByteArray>>& headers,
                        int timeoutMs) {
  QNetworkRequest request(url);
  // Qt would follow a redirect to file:, qrc: or data: unless told otherwise; this policy takes
  // http and https only, and never from https down to http.
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
  request.setMaximumRedirectsAllowed(kMostRedirects);
  request.setTransferTimeout(timeoutMs);
  request.setRawHeader("User-Agent", kUserAgent);
  // Named by us, so Qt hands the body over as sent and we decode it within the limit.
  request.setRawHeader("Accept-Encoding", "gzip, deflate");
  for (const auto& [name, value] : headers) request.setRawHeader(name, value);
  QNetworkReply* reply = network_->get(request);
  reply->setReadBufferSize(kReadBuffer);
  return reply;
}

std::shared_ptr<Call> Web::fetch(Request request, Answer done) {
  auto call = std::make_shared<Call>();
  QUrl url = sent(request.url);
  if (!fetchable(request.url) || !fetchable(url)) {
    threads::post(this, [done = std::move(done)] { done(std::nullopt); });
    return call;
  }
  QNetworkReply* reply = get(url, request.headers, fetchTimeoutMs);

  struct State {
    Request request;
    Answer done;
    QUrl asked;
    QByteArray body;
    std::string type;
    qint64 announced = -1;
    std::unique_ptr<Inflater> inflater;
    bool headed = false;  // the final answer's headers were taken
    bool over = false;
  };
  auto state = std::make_shared<State>();
  state->request = std::move(request);
  state->done = std::move(done);
  state->asked = state->request.url;

  // Ends the call once: the transfer stops and the answer goes to the caller.
  QPointer<QNetworkReply> guard(reply);
  auto finish = [state, guard, self = this](std::optional<Response> answer, bool tell) {
    if (state->over || !guard) return;
    state->over = true;
    QObject::disconnect(guard, nullptr, self, nullptr);  // ours only: Qt's own lines stay
    if (guard->isRunning()) guard->abort();
    guard->deleteLater();
    Answer done = std::move(state->done);
    if (tell) done(std::move(answer));
  };
  auto whole = [state, reply] {
    QUrl own = reply->url();
    return Response{state->body, state->type, own.isEmpty() ? state->asked : own};
  };
  // The status, type and announced length, as soon as the final answer's headers are there.
  auto takeHeaders = [state, reply, finish]() -> bool {
    if (state->headed) return true;
    QVariant code = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!code.isValid()) return false;
    int status = code.toInt();
    // A redirect (Qt asks us before following it) or an interim answer: the final one comes later.
    if ((status < 200 || isRedirect(status)) && reply->isRunning()) return false;
    const Request& r = state->request;
    if (status != 200) {
      finish(std::nullopt, true);
      return false;
    }
    state->type = mimeType(reply->rawHeader("Content-Type"));
    if (!r.accept.empty() && std::none_of(r.accept.begin(), r.accept.end(),
                                          [&](const std::string& p) { return state->type.starts_with(p); })) {
      finish(std::nullopt, true);
      return false;
    }
    QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
    if (length.isValid()) state->announced = length.toLongLong();
    if (r.wholeOnly && state->announced > r.limit) {
      finish(std::nullopt, true);
      return false;
    }
    state->body.reserve(static_cast<qsizetype>(state->announced > 0
                                                   ? std::min(r.limit, state->announced)
                                                   : std::min<qint64>(r.limit, kProgressStep)));
    state->inflater = std::make_unique<Inflater>(reply->rawHeader("Content-Encoding"));
    state->headed = true;
    if (r.progress) r.progress(state->announced > 0 ? std::optional<double>(0.0) : std::nullopt);
    return true;
  };
  // Takes what has arrived; false once the call is over.
  auto take = [state, reply, finish, whole, takeHeaders]() -> bool {
    if (state->over || !takeHeaders()) return false;
    const Request& r = state->request;
    while (reply->bytesAvailable() > 0) {
      qint64 before = state->body.size();
      QByteArray chunk = reply->read(std::min(reply->bytesAvailable(), kReadBuffer));
      if (chunk.isEmpty()) break;
      if (!state->inflater->feed(chunk, state->body, r.limit)) {
        if (!r.wholeOnly && !state->body.isEmpty())
          finish(whole(), true);
        else
          finish(std::nullopt, true);
        return false;
      }
      qint64 count = state->body.size();
      // Once for each step passed, as if the bytes had come one by one.
      for (qint64 step = before / kProgressStep + 1; r.progress && step <= count / kProgressStep; ++step)
        r.progress(state->announced > 0
                       ? std::optional<double>(std::min(1.0, static_cast<double>(step * kProgressStep) /
                                                                 static_cast<double>(state->announced)))
                       : std::nullopt);
      if (count >= r.limit) {
        if (r.wholeOnly)
          finish(std::nullopt, true);
        else
          finish(whole(), true);
        return false;
      }
    }
    return true;
  };
  connect(reply, &QNetworkReply::metaDataChanged, this, [takeHeaders] { takeHeaders(); });
  connect(reply, &QNetworkReply::readyRead, this, [take] { take(); });
  connect(reply, &QNetworkReply::finished, this, [state, reply, take, finish, whole] {
    bool failed = reply->error() != QNetworkReply::NoError;
    if (!failed) {
      if (!take()) {
        finish(std::nullopt, true);  // no-op when the answer was already given
        return;
      }
      finish(whole(), true);
      return;
    }
    if (!state->request.wholeOnly && state->headed && !state->body.isEmpty())
      finish(whole(), true);
    else
      finish(std::nullopt, true);
  });
  call->stop_ = [state, finish] {
    if (!state->over) finish(std::nullopt, false);
  };
  return call;
}

void Web::data(const QUrl& url, std::function<void(std::optional<QByteArray>)> done) {
  fetch({.url = url}, [done = std::move(done)](std::optional<Response> answer) {
    done(answer ? std::optional<QByteArray>(std::move(answer->data)) : std::nullopt);
  });
}

}  // namespace web

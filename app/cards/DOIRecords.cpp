#include "app/cards/DOIRecords.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QUrl>
#include <memory>

#include "service/citations.h"

namespace cards::LinkCards {

namespace {
constexpr qint64 kMostBytes = 2'000'000;
}

NetworkDOIRecords::NetworkDOIRecords(std::string resolver, QObject* parent)
    : QObject(parent), resolver_(std::move(resolver)), network_(new QNetworkAccessManager(this)) {}

std::optional<std::string> recordOfBibTeX(const std::string& text) {
  auto read = service::read_references(text);
  if (!read || read->format != "BibTeX" || read->references.empty()) return std::nullopt;
  return read->references.front().record;
}

void NetworkDOIRecords::recordForDOI(const std::string& doi,
                                     std::function<void(std::optional<std::string>)> done) {
  // The DOI is one path of the resolver's address, its own slashes kept, never a new host.
  QUrl url(QString::fromStdString(resolver_) +
           QString::fromUtf8(QUrl::toPercentEncoding(QString::fromStdString(doi), "/")));
  if (!url.isValid() || (url.scheme() != QLatin1String("https") && url.scheme() != QLatin1String("http"))) {
    done(std::nullopt);
    return;
  }
  QNetworkRequest request(url);
  request.setRawHeader("Accept", "application/x-bibtex");
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
  request.setTransferTimeout(20000);
  QNetworkReply* reply = network_->get(request);
  auto body = std::make_shared<QByteArray>();
  auto tooLong = std::make_shared<bool>(false);
  connect(reply, &QNetworkReply::readyRead, reply, [reply, body, tooLong] {
    body->append(reply->read(kMostBytes + 1 - body->size()));
    if (body->size() > kMostBytes) {
      *tooLong = true;
      reply->abort();
    }
  });
  connect(reply, &QNetworkReply::finished, this, [reply, body, tooLong, done = std::move(done)] {
    reply->deleteLater();
    if (!*tooLong && reply->error() == QNetworkReply::NoError)
      body->append(reply->read(kMostBytes + 1 - body->size()));
    int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (*tooLong || body->size() > kMostBytes || reply->error() != QNetworkReply::NoError || status < 200 ||
        status > 299) {
      done(std::nullopt);
      return;
    }
    done(recordOfBibTeX(body->toStdString()));
  });
}

}  // namespace cards::LinkCards

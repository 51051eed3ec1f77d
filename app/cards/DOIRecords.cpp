#include "app/cards/DOIRecords.h"

#include <QUrl>

#include "app/web/Web.h"
#include "app/zotero/BibTeXReader.h"
#include "core/json/reader.h"

namespace cards::LinkCards {

namespace {
constexpr qint64 kMostBytes = 2'000'000;
}

NetworkDOIRecords::NetworkDOIRecords(std::string resolver, QObject* parent)
    : QObject(parent), resolver_(std::move(resolver)), web_(new web::Web({}, this)) {}

void NetworkDOIRecords::recordForDOI(const std::string& doi,
                                     std::function<void(std::optional<std::string>)> done) {
  // The DOI is one path of the resolver's address, what a path allows kept as it is (its slashes
  // among them), never a new host or a query.
  QUrl url(QString::fromStdString(resolver_) +
               QString::fromUtf8(QUrl::toPercentEncoding(QString::fromStdString(doi), "/!$&'()*+,;=:@")),
           QUrl::StrictMode);
  // A longer answer is read up to the limit and kept: its first entry is all that is used.
  web::Request request{
      .url = url, .limit = kMostBytes, .wholeOnly = false, .headers = {{"Accept", "application/x-bibtex"}}};
  web_->fetch(std::move(request), [done = std::move(done)](std::optional<web::Response> answer) {
    std::string text = answer ? answer->data.toStdString() : std::string();
    done(answer && core::json::valid_utf8(text) ? citations::BibTeXReader::firstRecord(text) : std::nullopt);
  });
}

}  // namespace cards::LinkCards

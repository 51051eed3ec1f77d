#include "app/cards/DOIRecords.h"

#include <QUrl>

#include "app/web/Web.h"
#include "service/citations.h"

namespace cards::LinkCards {

namespace {
constexpr qint64 kMostBytes = 2'000'000;
}

NetworkDOIRecords::NetworkDOIRecords(std::string resolver, QObject* parent)
    : QObject(parent), resolver_(std::move(resolver)), web_(new web::Web({}, this)) {}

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
  web::Request request{.url = url, .limit = kMostBytes, .headers = {{"Accept", "application/x-bibtex"}}};
  web_->fetch(std::move(request), [done = std::move(done)](std::optional<web::Response> answer) {
    done(answer ? recordOfBibTeX(answer->data.toStdString()) : std::nullopt);
  });
}

}  // namespace cards::LinkCards

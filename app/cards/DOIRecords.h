// A paper's citation record by its DOI, from the DOI resolver's BibTeX, and the Zotero library's
// item for a paper. Both answer on the main thread; none on any failure.
#pragma once

#include <QObject>
#include <functional>
#include <optional>
#include <string>

#include "service/zotero.h"

namespace web {
class Web;
}

namespace cards::LinkCards {

class DOIRecords {
 public:
  virtual ~DOIRecords() = default;
  // The record JSON of the DOI's citation, or none.
  virtual void recordForDOI(const std::string& doi, std::function<void(std::optional<std::string>)> done) = 0;
};

// Asks the resolver (https://doi.org/ unless a test server is set) for "application/x-bibtex",
// reads at most 2,000,000 bytes of its answer and reads them with the core's BibTeX reader.
class NetworkDOIRecords : public QObject, public DOIRecords {
 public:
  explicit NetworkDOIRecords(std::string resolver = "https://doi.org/", QObject* parent = nullptr);
  void recordForDOI(const std::string& doi, std::function<void(std::optional<std::string>)> done) override;

 private:
  std::string resolver_;
  web::Web* web_;
};

}  // namespace cards::LinkCards

namespace cards::Zotero {

using Item = service::ZoteroItem;

// The user's Zotero library; this base finds nothing, the Zotero client finds its items.
class Library {
 public:
  virtual ~Library() = default;
  virtual void findItems(const std::optional<std::string>& /*doi*/,
                         const std::optional<std::string>& /*arxiv*/,
                         std::function<void(std::optional<Item>)> done) {
    done(std::nullopt);
  }
};

}  // namespace cards::Zotero

// The application's clients of Zotero and Readwise, made once by the controller and lent to the
// canvas, the export panel and the card actions.
#pragma once

#include <memory>

#include "app/cards/DOIRecords.h"
#include "app/readwise/Library.h"
#include "app/readwise/Readwise.h"
#include "app/zotero/Connector.h"
#include "app/zotero/Zotero.h"

namespace services {

struct Outside {
  Outside(shell::Defaults& defaults, std::shared_ptr<platform::SecretStore> secrets, platform::Clock& clock)
      : zotero(defaults, secrets, clock),
        connector(zotero),
        readwise(defaults, secrets, clock),
        library(readwise, readwise::Library::standardFolder()) {}
  zotero::Client zotero;
  zotero::Connector connector;
  readwise::Client readwise;
  readwise::Library library;
};

// The canvas's view of the user's Zotero library, through the client.
class ZoteroLibrary : public cards::Zotero::Library {
 public:
  explicit ZoteroLibrary(std::shared_ptr<Outside> outside) : outside_(std::move(outside)) {}
  void findItems(const std::optional<std::string>& doi, const std::optional<std::string>& arxiv,
                 std::function<void(std::optional<cards::Zotero::Item>)> done) override {
    if (!zotero::isOn(outside_->zotero.defaults())) return done(std::nullopt);
    outside_->zotero.findItems(doi, arxiv, std::move(done));
  }

 private:
  std::shared_ptr<Outside> outside_;
};

}  // namespace services

#include "app/export/ClientServices.h"

#include "app/readwise/Highlights.h"

namespace exporting {

ClientServices::ClientServices(std::shared_ptr<services::Outside> outside) : outside_(std::move(outside)) {
  outside_->readwise.token([](std::optional<std::string>) {});
}

void ClientServices::zoteroTargets(std::function<void(vova::Result<ZoteroTargets, ZoteroProblem>)> done) {
  outside_->connector.selectedCollection([done = std::move(done)](zotero::Result<zotero::Targets> answer) {
    if (!answer) {
      const bool notRunning = answer.error().kind == zotero::Problem::Kind::notRunning;
      return done(vova::err(ZoteroProblem{notRunning, zotero::message(answer.error(), zotero::Source::app)}));
    }
    ZoteroTargets out;
    for (const auto& t : answer->list) out.list.push_back({t.id, t.name, t.level});
    out.selected = answer->selected;
    done(std::move(out));
  });
}

void ClientServices::findZoteroItem(const std::optional<std::string>& doi,
                                    const std::optional<std::string>& arxiv,
                                    std::function<void(std::optional<service::ZoteroItem>)> done) {
  outside_->zotero.findItems(doi, arxiv, std::move(done));
}

bool ClientServices::readwiseToken() const {
  auto known = outside_->readwise.knownToken();
  return known && *known;
}

bool ClientServices::readwiseTakes(const sheets::SheetImage& thing) const {
  return readwise::highlightPayload(thing, std::nullopt).has_value() && !(thing.card && thing.card->readwise);
}

}  // namespace exporting

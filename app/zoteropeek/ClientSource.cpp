/*
 * Lets the details page ask the shared Zotero client without keeping it alive. Each call locks the
 * weak pointer to Outside and passes on to its client; once Outside is gone, the call answers at
 * once with an empty or failed result, so a caller still gets its callback.
 */
#include "app/services/Outside.h"
#include "app/storedsettings/Defaults.h"
#include "app/zoteropeek/Details.h"

namespace zoteropeek {

namespace {

class ClientSource final : public Source {
 public:
  explicit ClientSource(std::weak_ptr<services::Outside> outside) : outside_(std::move(outside)) {}
  void item(const std::string& key,
            std::function<void(zotero::Result<std::optional<zotero::Item>>)> done) override {
    // `done` is moved only on the branch that returns, so it is still whole for the fallback
    // below.
    if (auto o = outside_.lock()) return o->zotero.item(key, std::move(done));
    // A default Problem is of kind failed, which is worded as Zotero not answering.
    done(vova::err(zotero::Problem{}));
  }
  void children(const std::string& key,
                std::function<void(zotero::Result<std::vector<zotero::Child>>)> done) override {
    if (auto o = outside_.lock()) return o->zotero.children(key, std::move(done));
    done(vova::err(zotero::Problem{}));
  }
  void around(const std::optional<core::cite::Record>& record,
              std::function<void(zotero::Around)> done) override {
    if (auto o = outside_.lock()) return o->zotero.around(record, std::move(done));
    done({});
  }
  void citation(const std::string& key, const std::string& style,
                std::function<void(std::optional<service::ZoteroCited>)> done) override {
    if (auto o = outside_.lock()) return o->zotero.citation(key, style, std::move(done));
    done(std::nullopt);
  }
  std::string message(const zotero::Problem& problem) const override {
    auto o = outside_.lock();
    // With no client there are no settings to ask, so the desktop application's wording is used.
    return o ? o->zotero.message(problem) : zotero::message(problem, zotero::Source::app);
  }
  zotero::Style style() const override {
    auto o = outside_.lock();
    return o ? zotero::currentStyle(o->zotero.defaults()) : zotero::styles().front();
  }

 private:
  std::weak_ptr<services::Outside> outside_;
};

}  // namespace

std::shared_ptr<Source> clientSource(std::weak_ptr<services::Outside> outside) {
  return std::make_shared<ClientSource>(std::move(outside));
}

}  // namespace zoteropeek

// The export model's services through the Zotero and Readwise clients.
#pragma once

#include <memory>

#include "app/export/ExportModel.h"
#include "app/services/Outside.h"

namespace exporting {

class ClientServices : public AbsentServices {
 public:
  explicit ClientServices(std::shared_ptr<services::Outside> outside);
  void zoteroTargets(std::function<void(vova::Result<ZoteroTargets, ZoteroProblem>)> done) override;
  void findZoteroItem(const std::optional<std::string>& doi, const std::optional<std::string>& arxiv,
                      std::function<void(std::optional<service::ZoteroItem>)> done) override;
  // Known once the keychain has answered; asked as the clients and these services are made.
  bool readwiseToken() const override;
  bool readwiseTakes(const sheets::SheetImage& thing) const override;
  void publishSheet(const sheets::Sheet& whole, const std::string& title) override {
    if (onPublish) onPublish(whole, title);
  }
  // The Publish tab's model taking the sheet; none while there is no publishing client.
  std::function<void(const sheets::Sheet&, const std::string&)> onPublish;

 private:
  std::shared_ptr<services::Outside> outside_;
};

}  // namespace exporting

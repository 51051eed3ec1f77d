// The sheet folders of the zazez as the controller uses them: loading, saving with preview.png,
// listing and removing sheets, over the service's ZazezStore. Only what the shell needs so far.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/doc/sheet_model.h"

namespace service {
class ZazezStore;
}
namespace platform {
class Trash;
}

namespace sheets {

struct SheetSummary {
  core::Uuid id;
  std::optional<std::string> name;
  double created = 0;
  double modified = 0;
};

class SheetStore {
 public:
  // The sheets below `sheetsFolder`; removed folders go to `trash` when asked.
  SheetStore(std::string sheetsFolder, platform::Trash& trash);
  ~SheetStore();
  SheetStore(const SheetStore&) = delete;
  SheetStore& operator=(const SheetStore&) = delete;

  std::optional<core::doc::CoreSheet> load(const core::Uuid& id);
  // Writes sheet.json and preview.png; false when sheet.json could not be written.
  bool save(const core::doc::CoreSheet& sheet);
  // Removes the sheet's folder, to the Trash when `toTrash`, else outright.
  void remove(const core::Uuid& id, bool toTrash);
  // The sheet's folder when it exists.
  std::optional<std::string> folder(const core::Uuid& id);
  // Every sheet, newest first.
  std::vector<SheetSummary> summaries();

 private:
  std::unique_ptr<service::ZazezStore> store_;
  platform::Trash& trash_;
};

}  // namespace sheets

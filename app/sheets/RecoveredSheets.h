// RecoveredSheets: copies of open sheets that their folders could not take when the application had
// to quit at once (the session ending), kept in the application's data folder until the user puts
// them back or discards them. One folder per copy, named by the sheet's id, holding its sheet.json
// and recovered.json: the sheet's id, its workspace and the sheet folder it could not be saved in.
// Main thread only.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/sheets/Sheet.h"
#include "common/result.h"

namespace platform {
class Trash;
}

namespace sheets {

class RecoveredSheets {
 public:
  struct Copy {
    Sheet sheet;
    std::optional<Uuid> workspace;  // none when no workspace was current
    std::string folder;             // the sheet folder it could not be saved in
    std::string path;               // the copy's own folder
  };

  // Copies under `folder` (made when the first is kept); discarded ones go to `trash`.
  RecoveredSheets(std::string folder, platform::Trash& trash);

  const std::string& folder() const { return folder_; }
  // Keeps `sheet` beside any earlier copy of it (once: the same sheet again is kept already); the
  // error names what could not be written.
  vova::Result<void, std::string> keep(const Sheet& sheet, const std::optional<Uuid>& workspace,
                                       const std::string& sheetFolder);
  // The copies kept, by id; a folder that doesn't read as one is passed over and left as it is.
  std::vector<Copy> list() const;
  // The copy is gone: put back (removed) or discarded (to the Trash). False when it stays.
  bool remove(const Copy& copy, bool discarded);

 private:
  std::string folder_;
  platform::Trash& trash_;
};

}  // namespace sheets

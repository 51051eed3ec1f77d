// Where the export's file dialogs start: the folder the user last saved into while it is still
// there, else the desktop's Documents folder, else home; never the folder the application was
// started from. The folder is kept in the user defaults under "exportFolder".
#pragma once

#include <optional>
#include <string>

namespace shell {
class Defaults;
}

namespace exporting {

class SaveFolder {
 public:
  explicit SaveFolder(shell::Defaults& defaults) : defaults_(defaults) {}
  SaveFolder(const SaveFolder&) = delete;
  SaveFolder& operator=(const SaveFolder&) = delete;

  // The folder a dialog starts in now.
  std::string start() const;
  // Remembers the folder of `path`, a file just saved.
  void remember(const std::string& path);

  // The first of `last`, `documents` that is a folder, else `home`.
  static std::string choose(const std::optional<std::string>& last, const std::string& documents,
                            const std::string& home);

 private:
  shell::Defaults& defaults_;  // the application's settings, where the last folder is kept
};

}  // namespace exporting

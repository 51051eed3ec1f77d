// SheetWatcher: tells its owner, on the main thread and at most once per 0.4 s, that the open
// sheet's sheet.json changed, whoever changed it. It watches the sheet's folder (or, until that
// exists, the nearest folder above it that does) and the file itself, and arms the watch again
// after each change, since an atomic replace puts a new file in the old one's place.
#pragma once

#include <QObject>
#include <functional>
#include <memory>
#include <string>

class QFileSystemWatcher;
namespace platform {
class Clock;
}

namespace sheets {

class SheetWatcher : public QObject {
  Q_OBJECT
 public:
  // Watches `sheetJson`; `changed` runs 0.4 s after the first change of a burst. A wait that is
  // running when the watcher goes still ends in one call of `changed`.
  SheetWatcher(std::string sheetJson, platform::Clock& clock, std::function<void()> changed);
  ~SheetWatcher() override;

  const std::string& presentedItem() const { return path_; }
  // A change was seen: starts the wait unless one is running. The file system events end here.
  void presentedItemDidChange();

 private:
  void arm();
  void look();

  struct Wait;
  std::string path_;
  platform::Clock& clock_;
  std::shared_ptr<Wait> wait_;  // shared with a running wait, which may outlive the watcher
  std::unique_ptr<QFileSystemWatcher> watcher_;
  std::string seen_;  // what sheet.json looked like last time: gone, or its inode, size and time
};

}  // namespace sheets

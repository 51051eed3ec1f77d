// Attaching: the paper clip's file chooser, files and web pages handed to the application, drops
// on the zazez, and telling when a source just added is already on this or another sheet. The
// controller owns it and calls in; it holds the chooser while it is up, what a drop landed while
// the panel was still coming out, and the search through the other sheets under way.
//
// What it needs from the controller: the canvas and its model, the panels and the archive panel
// (which takes its own drops), the panel's open state, screen and tool (put away while the chooser
// is up, taken back after), bringing the panel out, closing the sheets list, the hint line, the
// workspace's sheets and opening one.
#pragma once

#include <QObject>
#include <QtContainerFwd>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "app/storedsettings/StoredSettings.h"

class QFileDialog;
class QMimeData;
namespace platform {
class Clock;
}
namespace sheets {
struct SheetImage;
}
namespace core {
class Uuid;
}

namespace shell {

class ZazezController;

class Attaching : public QObject {
 public:
  Attaching(ZazezController& zazez, platform::Clock& clock);

  // Wires the canvas's adding callbacks, the paper clip's key and the drop targets; run by start.
  void start();
  // The zazez, the archive's edge tab and its drawer take drops; the archive's are its own work.
  void installDropTargets();

  // The paper clip: one non-modal chooser, kept above the panel.
  void attach();
  void chosen(bool accepted, const QStringList& files, std::optional<DrawingTool> toolBefore);
  // The chooser while it is up.
  QFileDialog* chooser() const { return chooser_; }
  // A chooser (ours or another part's) closed now: the key watcher hears the Escape that closed
  // it after the fact.
  void chooserClosed();
  bool chooserJustClosed() const;

  // Files handed to the application (the bus's Open, the command line): the panel comes out and
  // they go on the open sheet as the paper clip's do.
  void addHandedFiles(const std::vector<std::string>& paths);
  // Web pages handed over, added as their paste adds them; the panel opens when shut.
  void addHandedPages(const std::vector<std::string>& links);
  void autoGrouped(const std::string& name);

  // A drop on the panel: what the canvas can add lands at the view's centre and is picked with
  // the lasso, once the panel is out; false when nothing could be added.
  bool dropOnZazez(const QMimeData& data, bool ownDrag);
  // Run as the panel is out: what a drop landed meanwhile is picked.
  void selectLanded();
  bool landedPending() const { return landedSince_.has_value(); }

  // Tells when a source just added is already on the open sheet, else looks for it elsewhere.
  void checkAddedSources(const std::vector<sheets::SheetImage>& added);
  // Looks through the workspace's sheet folders, eight at a time, for a thing of any of
  // `sources`; the first found is told in the hint line with the way there. A newer search, or
  // this part gone, ends it.
  void findSourceElsewhere(std::vector<std::string> folders, std::set<std::string> sources);
  // How often searches let other work run.
  int scanPauses() const { return scanPauses_; }
  // A sheet as a hint names it: its own name, else the day it was made; "another sheet" when it
  // is not among the workspace's sheets.
  std::string placeName(const core::Uuid& sheet) const;
  // Opens the sheet when another one is open, and picks the thing with the tweezers.
  void goToThing(const core::Uuid& sheet, const core::Uuid& thing);

 private:
  struct SourceScan;
  void scanFrom(const std::shared_ptr<const SourceScan>& scan, size_t from);

  ZazezController& zazez_;
  platform::Clock& clock_;
  QFileDialog* chooser_ = nullptr;
  // Where the chooser starts next: the folder files were last attached from.
  QString lastFolder_;
  double chooserClosedAt_ = -1;
  std::optional<std::pair<size_t, size_t>> landedSince_;  // strokes and pictures before a drop
  int duplicateTask_ = 0;                                 // the latest search; each new one counts on
  int scanPauses_ = 0;
};

}  // namespace shell

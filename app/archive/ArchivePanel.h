// The archive as the panel runs it: the one archive, the drawer's panel with its tiles,
// drags out, menu and Put Back, the tab at the edge that opens it, the drops both take and the
// peek of the drawer after a drop while the panel is shut.
#pragma once

#include <QObject>
#include <QPointF>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/archive/Archive.h"
#include "app/archive/ArchiveTab.h"
#include "app/geometry/Geometry.h"
#include "app/panels/PanelNeeds.h"
#include "app/search/SearchTab.h"

class QMimeData;
namespace platform {
class Clock;
class Trash;
}  // namespace platform
namespace shell {
class DropTarget;
}  // namespace shell

namespace archive {

class ArchivePanel : public QObject {
 public:
  // The archive lives in the first workspace's folder, else in `zazezFolder` (none when empty);
  // what it lets go goes to `trash`.
  ArchivePanel(shell::PanelNeeds needs, std::string zazezFolder, platform::Trash& trash);
  ~ArchivePanel() override;

  // Draws and hears the drawer and the tab; run once the controller's panels exist.
  void start();
  // Makes `target` (the tab's, or the drawer's when `onShelf`) hand its drops to the archive.
  void takeDrops(shell::DropTarget& target, bool onShelf);

  Archive& archive() { return *archive_; }
  bool showing() const { return showing_; }
  std::optional<DropSpot> dropSpot;
  void setDropSpot(std::optional<DropSpot> spot);
  int gulps = 0;                         // drops the tab took
  std::optional<std::string> highlight;  // the tile singled out
  bool hovering = false;                 // the pointer is on the tab
  double scroll = 0;                     // of the drawer's list

  void toggle();
  void close();
  // The drawer at the entry of that name (a search result).
  void showItem(const std::string& name);
  bool drop(const QMimeData& data, bool onShelf);
  void peek();
  // The drawer's frame beside the tab, kept 8 points inside the visible frame.
  shell::Rect drawerFrame(const shell::Rect& tab, double w, double h) const;

  // The tab as drawn now, its springs included.
  ArchiveTabLook tabLook() const;
  double targetDepth() const;
  // Opens an entry; the desktop's opener (a .webloc's web address in the browser) when unset.
  std::function<void(const std::string& path)> open;
  // Shows an entry in the file manager; look::revealInFolder when unset.
  std::function<void(const std::string& path)> reveal;
  // Run as the drawer opens: what it would cover (the sheets list) goes.
  std::function<void()> onOpening;
  // The pointer's place on the desktop, y up; the cursor's when unset or none.
  std::function<std::optional<shell::Point>()> pointerAt;
  // Aims the tab's springs at the present state; run as the panel's state changes.
  void moveTab();
  // The drawer's clicks, drags and menu as its window hears them (y down, drawer points).
  void clickDrawer(QPointF at);
  void copyItem(const std::string& name);
  void openItem(const std::string& name);
  void scrollBy(double points);

 private:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void redisplay();
  void gulp();
  // Every 3 s while peeking: the drawer goes once the pointer is over neither it nor the tab.
  void peekTick();
  void drawerMenu(QPointF at, QPoint global);
  void dragItem(size_t index);
  void centreHighlight();

  shell::PanelNeeds needs_;
  platform::Clock& clock_;
  bool showing_ = false;
  std::unique_ptr<Archive> archive_;
  search::Sprung depth_;
  search::Sprung swell_;
  int tabTimer_ = 0, swellTimer_ = 0, peekTimer_ = 0;
  std::optional<QPointF> press_;
  bool started_ = false;
};

}  // namespace archive

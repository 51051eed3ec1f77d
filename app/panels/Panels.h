// The panel windows at the screen edge: twenty frameless tool windows that float above others on
// every desktop, never take focus on a click and let the mouse through where asked. Each draws
// through a plain function, and their levels become the order they are raised in.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include <QPointer>

#include "app/geometry/Geometry.h"

class QWidget;
class QPainter;

namespace platform {
class Windows;
}

namespace shell {

enum class Panel {
  zazez,
  keychain,
  stack,
  viewControls,
  archiveEdge,
  searchEdge,
  search,
  import,
  exporting,
  archive,
  overlay,
  key,
  layers,
  sheets,
  pads,
  stencil,
  sticker,
  hint,
  cheat,
  reaction,
};
inline constexpr int kPanelCount = 20;

class Panels {
 public:
  // Makes every panel hidden, with `overlay` as the overlay panel's content.
  Panels(platform::Windows& windows, ScreenSpace space, std::unique_ptr<QWidget> overlay);
  ~Panels();
  Panels(const Panels&) = delete;
  Panels& operator=(const Panels&) = delete;

  // What a panel draws, in its own coordinates.
  void setPainter(Panel panel, std::function<void(QPainter&)> paint);
  // Places the panel at a y-up frame.
  void setFrame(Panel panel, const Rect& frame);
  Rect frame(Panel panel) const;
  // Shows the panel and raises it to its level's front.
  void orderFront(Panel panel);
  // Orders each front in turn, the last frontmost; the windows are raised only when that changes
  // how ours stand, so a panel moved every frame costs no restacking.
  void orderFront(std::span<const Panel> panels);
  void orderOut(Panel panel);
  bool isVisible(Panel panel) const;
  void setIgnoresMouse(Panel panel, bool ignores);
  bool ignoresMouse(Panel panel) const;
  // Whether both are shown and `panel` stands in front of `other`.
  bool inFront(Panel panel, Panel other) const;
  void setAlpha(Panel panel, double alpha);
  void setLevel(Panel panel, int level);
  void redisplay(Panel panel);
  // Gives the key panel the keyboard.
  void makeKey(Panel panel);
  QWidget* widget(Panel panel);
  // Keys typed while the key panel has the keyboard go to `target`; none once it is gone.
  void setKeyTarget(QWidget* target);
  // Pointer reports of a panel, in y-up screen points.
  enum class Pull { drag, release, tap };
  void onHover(Panel panel, std::function<void(bool inside)> report);
  void onPull(Panel panel, std::function<void(Pull, Point)> report);
  void onMenu(Panel panel, std::function<void(Point)> report);
  void setSpace(ScreenSpace space) { space_ = space; }
  // Whether a compositing manager shows the panels' see-through pixels; without one each panel is
  // shaped to what it draws. `report` hears of each change.
  bool composited() const { return composited_; }
  void onCompositing(std::function<void(bool)> report) { onCompositing_ = std::move(report); }
  // A window of our own beside the panels (a card, a panel of its own), or a panel whose drawing is
  // its widgets', that stays see-through where it draws nothing: shaped to what it and its widgets
  // draw whenever the panels are shaped.
  void keepSeeThrough(QWidget& window);
  // Whether the window is one of the panels or is kept see-through with them.
  bool holds(const QWidget& window) const;
  // Takes every window of ours out of the screen's picture for a moment, or brings them back;
  // each stays where it is, and the panels shown meanwhile stay out of sight too.
  void setOutOfSight(bool out);
  bool outOfSight() const { return outOfSight_; }

 private:
  void restack();
  void setComposited(bool on);
  // The raised panels, back to front, as `restack` would raise them.
  std::vector<int> stacking() const;
  bool showForFront(Panel panel);

  platform::Windows& windows_;
  ScreenSpace space_;
  std::array<QWidget*, kPanelCount> windows_by_panel_{};  // owned, deleted in the destructor
  std::array<int, kPanelCount> levels_{};
  std::array<bool, kPanelCount> ignores_{};  // lets the mouse through
  // Given the mouse back after letting it through: on X its input shape is then its size as it
  // was, and follows each new size.
  std::array<bool, kPanelCount> takesWhole_{};
  std::array<long, kPanelCount> fronted_{};  // when each was last ordered front
  long frontings_ = 0;
  bool composited_ = true;
  bool outOfSight_ = false;
  std::function<void(bool)> onCompositing_;
  std::vector<QPointer<QWidget>> seeThrough_;  // not owned
};

}  // namespace shell

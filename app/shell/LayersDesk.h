// LayersDesk: the layers panel beside the zazez, its rows kept current while it shows, and the row
// actions (pick, enter a group, move). The controller owns it and calls in.
//
// What it needs from the controller: the panels, the sheet on the canvas, whether the panel is
// open, the tool in hand (the tweezers are taken up to pick), the pads panel (it gives way), the
// side panels' frame, the stored defaults and the clock.
#pragma once

#include <cstddef>
#include <optional>
#include <set>
#include <vector>

#include "app/geometry/Geometry.h"
#include "app/sheets/LayerRow.h"

namespace shell {

class ZazezController;

class LayersDesk {
 public:
  explicit LayersDesk(ZazezController& zazez);
  ~LayersDesk();

  bool showing() const { return showing_; }
  const std::vector<sheets::LayerRow>& rows() const { return rows_; }
  const std::set<core::Uuid>& openGroups() const { return openGroups_; }
  void setOpenGroups(std::set<core::Uuid> groups) { openGroups_ = std::move(groups); }

  void toggle();
  void show();
  void hide(bool remember);
  void refreshRows();
  void toggleGroup(const core::Uuid& group);
  void pickRow(const sheets::LayerRow& row);
  void pickGroup(const core::Uuid& group);
  void moveRow(const sheets::LayerRow& row, size_t offset);
  // How far the rows are scrolled up, in points, and scrolling them on by `points` (a turn of the
  // wheel), held within the rows there are.
  double scroll() const { return scroll_; }
  void scrollBy(double points);
  Rect frame() const;
  // Draws the panel and takes its taps, double taps and drags; run once the panels exist.
  void start();

 private:
  void tick();

  ZazezController& zazez_;
  bool showing_ = false;
  std::vector<sheets::LayerRow> rows_;
  std::set<core::Uuid> openGroups_;
  int timer_ = 0;  // the next refresh while the panel shows
  struct RowPress {
    size_t row;
    double at;
  };
  std::optional<RowPress> lastRowTap_;
  std::optional<size_t> draggedRow_;
  double scroll_ = 0;
};

}  // namespace shell

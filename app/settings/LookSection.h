// The settings' Look section: a card per theme with a live preview, then for After School the
// charm grid and the fabric rows. It keeps nothing: it reads the zazez's theme, charm and fabric
// and hands every choice to the zazez.
#pragma once

#include <QWidget>
#include <optional>
#include <vector>

#include "app/lookvalues/Look.h"
#include "app/settings/SettingsNeeds.h"
#include "app/settings/ShopDrawing.h"
#include "app/storedsettings/StoredSettings.h"

namespace settings {

// The charms offered, in order: every kind but the coin.
const std::vector<look::CharmKind>& offeredCharms();
const std::vector<look::Fabric>& offeredFabrics();
// "After School", "Pixel Quest".
QString themeName(shell::ZazezTheme theme);

// What the section lays out, top to bottom, in the column's points.
struct LookItem {
  enum class Kind { header, themeCard, use, inUse, subtitle, charm, fabric } kind;
  QRectF rect;
  shell::ZazezTheme theme = shell::ZazezTheme::afterSchool;
  look::CharmKind charm = look::CharmKind::star;
  look::Fabric fabric = look::Fabric::navy;
  bool chosen = false;  // the theme in use, the charm worn, the fabric current
  Titled titled;
};
struct LookLayout {
  std::vector<LookItem> items;
  double height = 0;
};
LookLayout layoutLook(const shell::StoredSettings& now, double width, const QPaintDevice* device);
// Draws the layout; previews are made from `now` with each card's theme and the current fabric.
void drawLook(QPainter& p, const LookLayout& layout, const shell::StoredSettings& now);
// The item that takes a click at `at`: "Use", a charm card or a fabric row.
std::optional<LookItem> lookItemAt(const LookLayout& layout, QPointF at);
// Runs the item's choice on the zazez.
void chooseLook(const SettingsNeeds& zazez, const LookItem& item);

class LookSection : public QWidget {
 public:
  LookSection(SettingsNeeds zazez, double width, QWidget* parent = nullptr);
  const LookLayout& layout() const { return layout_; }

 protected:
  void paintEvent(QPaintEvent*) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  void relayout();
  SettingsNeeds zazez_;
  double width_;
  LookLayout layout_;
};

}  // namespace settings

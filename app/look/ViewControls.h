// The view controls: the capsule bar of grip, name, zoom, layers, pad and lock below the sheet,
// as a plain drawing of its state with the hit areas of its controls.
#pragma once

#include <QPointF>
#include <QRectF>
#include <optional>
#include <string>
#include <vector>

#include "app/lookvalues/Look.h"

class QPainter;

namespace look {

struct ViewControlsState {
  ZazezTheme theme = ZazezTheme::afterSchool;
  bool locked = false;
  int zoomPercent = 100;
  std::optional<std::string> name;
  bool naming = false;
  std::string typed;  // the rename field's text while naming
  bool showingLayers = false, showingPads = false;
  Colour padColor;
  double padOpacity = 0.1;
  bool dotGrid = false;
};

// The bar's panel width: 459.5 while naming, else the name's width (at most 150) + 309.5.
double controlsWidth(const std::optional<std::string>& name, bool naming);
inline constexpr double kControlsHeight = 48;

enum class Control { none, grip, name, zoomOut, percent, zoomIn, layers, pad, lock };
struct ControlBox {
  Control control;
  QRectF box;  // in the panel, y down
};
// The controls from left to right in a panel of `width`.
std::vector<ControlBox> controlBoxes(const ViewControlsState& s, double width);
Control controlAt(const ViewControlsState& s, double width, const QPointF& at);
std::string controlHelp(Control c, const ViewControlsState& s);

// The bar's colours by theme.
Colour controlsInk(ZazezTheme theme);
Colour controlsHighlight(ZazezTheme theme);

void drawViewControls(QPainter& p, const ViewControlsState& s, double width);

}  // namespace look

// The pad behind the clear sheet: the colour table's use, the opacity levels the menus offer,
// the one definition of the colours a pad paints and of the dots drawn on it, the pad's painting
// and its clipboard clip, and the pads panel drawn as a plain function with its hit areas.
#pragma once

#include <QColor>
#include <QRectF>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "app/lookvalues/Look.h"

class QPainter;

namespace look {

// The pad as export and publishing see it.
struct PadStyle {
  std::optional<Colour> colour;
  double opacity = 0;
  bool dotGrid = false;
  // Kept by the controller's layout; read when a sheet is drawn on its paper elsewhere.
  static PadStyle current;
  // Washi blended toward the pad's colour by its opacity.
  Colour padFillColour() const;
};

// The default paper, which is also the "Washi" pad.
inline constexpr Colour washi{0.96, 0.93, 0.85};
inline constexpr Colour inkColour{0.12, 0.106, 0.094};
inline constexpr Colour creamColour{0.984, 0.973, 0.941};
inline constexpr Colour mustardColour{0.914, 0.663, 0.11};

// Grey 0.2 on a light paper, white on a dark one, both at alpha 0.32.
Colour gridDotColour(const Colour& paper);

struct PadLevel {
  std::string_view name;
  double value;
};
std::span<const PadLevel> padOpacityLevels();
// A menu's level is checked within half a percent of the pad's opacity.
bool levelChecked(double padOpacity, double level);
// The opacity as a whole percentage, halves away from zero.
std::string percentText(double opacity);
// The pads' accent in each theme.
Colour padAccent(ZazezTheme theme);

// Paints the pad over `rect`, then the paper's grain over it.
void fillPad(QPainter& p, const QColor& colour, const QRectF& rect);
// The big clipboard clip with its body's top middle at (x, y), in y-up coordinates.
void drawPadClip(QPainter& p, double x, double y, double width);
// The small clip on a swatch, in `size` with y down.
void drawPadClipArt(QPainter& p, const QRectF& box, const QColor& line);

// The pads panel (268 × 208, y down) as it stands.
struct PadsPanelState {
  ZazezTheme theme = ZazezTheme::afterSchool;
  Colour padColor;
  double padOpacity = 0.1;
  bool dotGrid = false;
  std::optional<double> dragged;  // the slider's value while it is dragged
  double shownOpacity() const { return dragged.value_or(padOpacity); }
};
void drawPadsPanel(QPainter& p, const PadsPanelState& state);

// What lies under a point of the pads panel (y down).
struct PadsHit {
  enum class Kind { none, swatch, slider, dotGrid };
  Kind kind = Kind::none;
  size_t swatch = 0;  // which colour, for a swatch
  double value = 0;   // the slider's value under the point, for the slider
};
PadsHit padsHit(const QPointF& at);
// The help of the pads panel at a point (y down): a colour's name, the opacity row's or the dot
// grid switch's; none elsewhere.
std::string padsHelp(const QPointF& at);
// The slider's value at x, clamped to 0 … 1.
double sliderValue(double x);
// Where each piece sits in the panel.
QRectF swatchRect(size_t index);
QRectF sliderTrack();
QRectF dotGridSwitch();

}  // namespace look

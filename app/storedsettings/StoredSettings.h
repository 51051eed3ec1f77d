// The panel's settings as the user defaults hold them, read once when the controller is made.
// Every key that is missing, of another type or names no case gives its fixed default.
#pragma once

#include <optional>
#include <span>
#include <string>

#include "app/keys/OpenKey.h"
#include "app/lookvalues/Look.h"

namespace shell {

class Defaults;

enum class InkSize { fine, regular, bold };
enum class DrawingTool { pencil, eraser, gelPen, highlighter, lasso, stencil, sticker, pin };
enum class StencilShape { square, diamond, circle, arrow, line, triangle, star, bubble, area };
enum class ShapeFill { hatch, wash };

std::string_view rawValue(InkSize v);
std::string_view rawValue(DrawingTool v);
std::string_view rawValue(StencilShape v);
std::string_view rawValue(ShapeFill v);
std::string_view rawValue(ZazezEdge v);
std::optional<DrawingTool> toolFromRaw(std::string_view raw);
bool isPen(DrawingTool tool);

// The named palettes whose positions are stored.
struct NamedColour {
  std::string_view name;
  look::Colour colour;
};
std::span<const NamedColour> notePapers();
std::span<const NamedColour> padColours();

struct StoredSettings {
  StencilShape stencilShape = StencilShape::circle;
  std::optional<ShapeFill> stencilFill;
  std::optional<std::string> stickerGroupID;
  std::optional<std::string> stickerID;
  look::Colour highlighterColor;
  double padOpacity = 0.1;
  bool dotGrid = false;
  look::Colour padColor;
  bool sheetsExpanded = false;
  bool restingLabelOn = true;
  bool wordOutline = true;
  bool pinchInFront = true;
  OpenKey openKey = OpenKey::option;
  OpenOn openOn = OpenOn::mouse;
  std::optional<Shortcut> openShortcut;
  double along = 0.5;
  bool locked = false;
  look::Colour noteColor;
  std::optional<Point> controlsPlace;
  bool controlsMoved = false;
  ZazezTheme theme = ZazezTheme::afterSchool;
  look::Fabric fabric = look::Fabric::navy;
  look::CharmKind charm = look::CharmKind::star;
  ZazezSize zazezSize = ZazezSize::medium;
  InkSize inkSize = InkSize::regular;
  DrawingTool lastPen = DrawingTool::gelPen;
  look::Colour color;
  std::optional<look::Colour> stencilColor;
  ZazezEdge edge = ZazezEdge::right;

  // Reads every setting; `workspaceFabric` is the current workspace's own "fabric" setting when
  // it holds text.
  static StoredSettings read(const Defaults& defaults, const std::optional<std::string>& workspaceFabric);
};

// The palette colour at the stored position, or none when the key holds no position in range.
std::optional<look::Colour> storedColor(const Defaults& defaults, std::string_view key,
                                        std::span<const look::Colour> palette);
// Stores the colour's position in the palette, or removes the key when it has none.
void storeColor(Defaults& defaults, std::string_view key, const std::optional<look::Colour>& colour,
                std::span<const look::Colour> palette);

}  // namespace shell

/*
 * Sends drawing, slot layout and help to the pixel wall or the school case by the current theme,
 * and turns pointer positions into slots and actions. The pointer functions work in the theme
 * view's points and rebuild the slots through themeSlots, so their answers follow the look and
 * view state passed in. Until the panel is fully open no slot is found, and a click falls through
 * to zipTapped.
 */
#include "app/look/ThemeViews.h"

#include <QPainter>

#include "app/keys/OpenKey.h"
#include "app/look/PixelWall.h"

namespace look {
namespace {

bool pixel(const PanelLook& zazez) { return zazez.settings.theme == shell::ZazezTheme::pixel; }

QPointF rowOrigin(const PanelLook& zazez) {
  return pixel(zazez) ? QPointF(kPixelRowX, kPixelRowY) : QPointF(kSchoolRowX, 0);
}

// Maps openness 0.3 to 0, 0.65 to 0.5 and 1 to 1; anything below 0.3 is held at 0.
double openingProgress(const LookNeeds& zazez) { return std::max(0.0, (zazez.openness() - 0.3) / 0.7); }

}  // namespace

double edgeTurn(shell::ZazezEdge edge) {
  switch (edge) {
    case shell::ZazezEdge::top:
      return 0;
    case shell::ZazezEdge::right:
      return 90;
    case shell::ZazezEdge::bottom:
      return 180;
    case shell::ZazezEdge::left:
      return -90;
  }
  return 0;
}

// QTransform calls act on a point in reverse order: the inset Y comes first, still in unscaled
// points, then the scale, the shift by half the body, the turn and the move to the area's centre.
// So the point (W / 2, B / 2 - Y) lands on the area's centre whatever the edge.
QTransform bodyTransform(const LookState& look, const QRectF& area) {
  auto place = look.zazez().place();
  auto m = shell::metrics(place.theme);
  double s = shell::sizeFactor(place.size);
  double W = m.length, B = shell::panelDepth(place), Y = shell::bodyInset(place);
  QTransform t;
  // Turn about the centre, then lay the unturned body (W·s × B·s) centred on it.
  t.translate(area.left() + area.width() / 2, area.top() + area.height() / 2);
  t.rotate(edgeTurn(place.edge));
  t.translate(-W * s / 2, -B * s / 2);
  t.scale(s, s);
  t.translate(0, Y);
  return t;
}

void drawTheme(QPainter& p, const PanelLook& zazez, const ThemeViewState& view) {
  if (pixel(zazez))
    drawPixelWall(p, zazez, view);
  else
    drawSchoolCase(p, zazez, view);
}

std::vector<ToolSlot> themeSlots(const PanelLook& zazez, const ThemeViewState& view) {
  auto slots = pixel(zazez) ? pixelSlots(zazez, view) : schoolSlots(zazez, view);
  // The builders' frames are relative to the row; adding the row's origin puts them in the same
  // points as the pointer positions they are tested against.
  for (auto& s : slots) s.frame.translate(rowOrigin(zazez));
  return slots;
}

QString themeHelp(const LookState& look) { return pixel(look) ? pixelWallHelp(look) : schoolCaseHelp(look); }

bool toolsTakeClicks(const LookState& look) { return openingProgress(look.zazez()) >= 1; }

namespace {
// Whether `at` lies on the strip behind the row: the slots' span, 4 points wider each side, and
// the row's height.
bool onStrip(const PanelLook& zazez, const std::vector<ToolSlot>& slots, QPointF at) {
  auto span = stripSpan(slots);
  double rowTop = rowOrigin(zazez).y();
  double rowHeight = pixel(zazez) ? std::max(0.0, PixelLayout::at(zazez.settings.theme, 0).H - 20)
                                  : SchoolLayout::at(0).zipY;
  return at.x() >= span.lo && at.x() <= span.hi && at.y() >= rowTop && at.y() <= rowTop + rowHeight;
}
}  // namespace

std::optional<std::string> nearSlotAt(const LookState& look, const ThemeViewState& view, QPointF at) {
  if (!toolsTakeClicks(look)) return std::nullopt;
  const PanelLook zazez = look;
  auto slots = themeSlots(zazez, view);
  return onStrip(zazez, slots, at) ? nearestSlot(slots, at.x()) : std::nullopt;
}

// Tests the plain frames in list order, so the first of two overlapping slots wins and a gap
// between slots gives nothing.
std::optional<std::string> slotUnder(const LookState& look, const ThemeViewState& view, QPointF at) {
  if (!toolsTakeClicks(look)) return std::nullopt;
  for (const auto& s : themeSlots(look, view))
    if (s.frame.contains(at)) return s.name;
  return std::nullopt;
}

std::optional<std::string> slotAt(const LookState& look, const ThemeViewState& view, QPointF at) {
  if (!toolsTakeClicks(look)) return std::nullopt;
  const PanelLook zazez = look;
  auto slots = themeSlots(zazez, view);
  if (!onStrip(zazez, slots, at)) {
    // A tool in hand hangs below the row and still takes its own clicks.
    for (const auto& s : slots) {
      // Off the strip a selected slot is tested only at its lowered place, 20 points down in the
      // pixel theme and 24 otherwise. On the strip the nearest slot wins, selected or not.
      double drop = s.selected ? (pixel(zazez) ? 20 : 24) : 0;
      if (s.frame.translated(0, drop).contains(at)) return s.name;
    }
    return std::nullopt;
  }
  return nearestSlot(slots, at.x());
}

QString helpAt(const LookState& look, const ThemeViewState& view, QPointF at) {
  // The help texts name keys as the case draws them; this keyboard's names are shown.
  auto shown = [](const QString& help) {
    return QString::fromStdString(shell::keyGlyphs(help.toStdString()));
  };
  // Help needs the pointer inside a frame, while a click does not: in a gap on the strip slotAt
  // still picks the nearest tool, yet the body's help is shown.
  if (toolsTakeClicks(look))
    for (const auto& s : themeSlots(look, view))
      if (s.frame.contains(at)) return shown(s.help);
  return shown(themeHelp(look));
}

void clickBody(const LookState& look, const ThemeViewState& view, QPointF at, const ToolPicks& picks) {
  if (auto name = slotAt(look, view, at)) {
    pickSlot(picks, inks(pixel(look) ? shell::ZazezTheme::pixel : shell::ZazezTheme::afterSchool), *name);
    return;
  }
  look.zazez().zipTapped();
}

}  // namespace look

#include "app/look/ThemeViews.h"

#include <QPainter>

#include "app/look/PixelWall.h"
#include "app/shell/OpenKey.h"
#include "app/shell/ZazezController.h"

namespace look {
namespace {

bool pixel(const PanelLook& zazez) { return zazez.settings.theme == shell::ZazezTheme::pixel; }

QPointF rowOrigin(const PanelLook& zazez) {
  return pixel(zazez) ? QPointF(kPixelRowX, kPixelRowY) : QPointF(kSchoolRowX, 0);
}

double openingProgress(const shell::ZazezController& zazez) {
  return std::max(0.0, (zazez.slider().openness() - 0.3) / 0.7);
}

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

QTransform bodyTransform(const shell::ZazezController& zazez, const QRectF& area) {
  auto place = zazez.place();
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
  for (auto& s : slots) s.frame.translate(rowOrigin(zazez));
  return slots;
}

QString themeHelp(const shell::ZazezController& zazez) {
  return pixel(zazez) ? pixelWallHelp(zazez) : schoolCaseHelp(zazez);
}

bool toolsTakeClicks(const shell::ZazezController& zazez) { return openingProgress(zazez) >= 1; }

std::optional<std::string> slotAt(const shell::ZazezController& zazez, const ThemeViewState& view,
                                  QPointF at) {
  if (!toolsTakeClicks(zazez)) return std::nullopt;
  auto slots = themeSlots(zazez, view);
  auto span = stripSpan(slots);
  double rowTop = rowOrigin(zazez).y();
  double rowHeight = pixel(zazez) ? std::max(0.0, PixelLayout::at(zazez.settings.theme, 0).H - 20)
                                  : SchoolLayout::at(0).zipY;
  if (at.x() < span.lo || at.x() > span.hi || at.y() < rowTop || at.y() > rowTop + rowHeight) {
    // A tool in hand hangs below the row and still takes its own clicks.
    for (const auto& s : slots) {
      double drop = s.selected ? (pixel(zazez) ? 20 : 24) : 0;
      if (s.frame.translated(0, drop).contains(at)) return s.name;
    }
    return std::nullopt;
  }
  return nearestSlot(slots, at.x());
}

QString helpAt(const shell::ZazezController& zazez, const ThemeViewState& view, QPointF at) {
  // The help texts name keys as the case draws them; this keyboard's names are shown.
  auto shown = [](const QString& help) {
    return QString::fromStdString(shell::keyGlyphs(help.toStdString()));
  };
  if (toolsTakeClicks(zazez))
    for (const auto& s : themeSlots(zazez, view))
      if (s.frame.contains(at)) return shown(s.help);
  return shown(themeHelp(zazez));
}

void clickBody(shell::ZazezController& zazez, const ThemeViewState& view, QPointF at,
               const ToolPicks& picks) {
  if (auto name = slotAt(zazez, view, at)) {
    pickSlot(picks, inks(pixel(zazez) ? shell::ZazezTheme::pixel : shell::ZazezTheme::afterSchool), *name);
    return;
  }
  zazez.zipTapped();
}

}  // namespace look

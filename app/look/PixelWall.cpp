/*
 * Builds the pixel theme's tools, lays them out in a row and paints the wall that slides open over
 * them. One list of grouped tools feeds both the slot query and the drawing through the same
 * layout routine, so the reported frames match where the sprites hang before their drop. Openness
 * becomes one progress value that sets the block's place and the window's width. The view state
 * refers to tools by slot name, so a renamed tool must be renamed there too.
 */
#include "app/look/PixelWall.h"

#include <QPainter>
#include <algorithm>

#include "app/look/LookState.h"
#include "app/look/PixelArt.h"
#include "app/look/Springs.h"
#include "app/look/ToolArt.h"

namespace look {
namespace {

// Taken up it springs, near the pointer it eases out.
const SlotMotion::Feel kPixelSlotFeel{Spring::response(0.25, 0.55), 0.12};

struct PixelTool {
  std::string name;
  PixelSprite sprite;
  bool selected;
  QString help;
};

// The order and number of groups matter: layoutRow picks its inner spacing by group index, so a
// group added or moved here needs the same change in its gaps table.
std::vector<std::vector<PixelTool>> pixelGroups(const PanelLook& zazez) {
  using T = shell::DrawingTool;
  auto holds = [&](T tool) { return zazez.tool == tool; };
  std::vector<PixelTool> pens;
  pens.push_back({"pencil", PixelSprite::pencil(QColor::fromRgbF(0.33f, 0.35f, 0.4f)), holds(T::pencil),
                  toolLabel(T::pencil)});
  auto palette = inks(zazez.settings.theme);
  // A pen counts as held only while the gel pen is the tool and the current colour equals its
  // palette entry; with a colour outside the palette no pen is selected.
  for (size_t i = 0; i < palette.size(); ++i)
    pens.push_back({"pen" + std::to_string(i), PixelSprite::gelPen(qcolour(palette[i])),
                    holds(T::gelPen) && zazez.settings.color == palette[i],
                    QStringLiteral("Gel pen · P · Tab for the next colour")});
  pens.push_back({"highlighter", PixelSprite::highlighter(qcolour(zazez.settings.highlighterColor)),
                  holds(T::highlighter), toolLabel(T::highlighter)});
  return {
      {{"lasso", PixelSprite::tweezers(), holds(T::lasso), toolLabel(T::lasso)}},
      pens,
      {{"eraser", PixelSprite::eraser(), holds(T::eraser), toolLabel(T::eraser)}},
      {{"stencil", PixelSprite::stencil(), holds(T::stencil), toolLabel(T::stencil)},
       {"sticker", PixelSprite::stickers(), holds(T::sticker), toolLabel(T::sticker)},
       {"note", PixelSprite::stickyPad(qcolour(zazez.settings.noteColor)), false,
        QStringLiteral("Sticky notes · N · click for one · right-click for the colour")},
       {"pin", PixelSprite::pin(), holds(T::pin), toolLabel(T::pin)},
       {"clip", PixelSprite::paperClip(), zazez.attaching,
        QStringLiteral("Paper clip · ⌘O · attach pictures or files from the file manager")}},
  };
}

// Lays the groups out: 4-point insets, flexible space between groups, `gaps` inside each.
template <class F>
void layoutRow(const std::vector<std::vector<PixelTool>>& groups, double rowWidth, F&& place) {
  const double gaps[] = {0, 3, 0, 4};
  // Starts from the two insets. If tools and gaps bring it to 208 in a 238-point row, four groups
  // share 30 points over three spaces, 10 each. At least two groups are needed, as the divisor is
  // their count less one.
  double fixed = 8;
  for (size_t g = 0; g < groups.size(); ++g)
    for (size_t i = 0; i < groups[g].size(); ++i)
      fixed += groups[g][i].sprite.width() * 2 + (i ? gaps[g] : 0);
  // When the tools are wider than the row the spaces close and the row runs past its right end.
  double flex = std::max(0.0, (rowWidth - fixed) / static_cast<double>(groups.size() - 1));
  double x = 4;
  for (size_t g = 0; g < groups.size(); ++g) {
    for (size_t i = 0; i < groups[g].size(); ++i) {
      if (i) x += gaps[g];
      const auto& tool = groups[g][i];
      place(tool, QRectF(x, 0, tool.sprite.width() * 2, tool.sprite.height() * 2));
      x += tool.sprite.width() * 2;
    }
    x += flex;
  }
}

}  // namespace

PixelLayout PixelLayout::at(shell::ZazezTheme theme, double openness) {
  PixelLayout l;
  // Stays 0 up to an openness of 0.3, then runs to 1: 0.65 gives 0.5, which in the pixel theme
  // puts the block at 8 + 240 × 0.5 = 128.
  double t = std::max(0.0, (openness - 0.3) / 0.7);
  if (theme == shell::ZazezTheme::pixel)
    l = {272, 72, 104, t, 8 + (272 - 32) * t, 238};
  else
    l = {258, 70, 100, t, 10 + (258 - 38) * t, 224};
  return l;
}

std::vector<ToolSlot> pixelSlots(const PanelLook& zazez, const ThemeViewState& view) {
  auto l = PixelLayout::at(zazez.settings.theme, zazez.openness);
  std::vector<ToolSlot> slots;
  layoutRow(pixelGroups(zazez), l.rowWidth, [&](const PixelTool& tool, QRectF frame) {
    // Near and hovered stay separate flags here, while drawPixelWall merges them into one before
    // asking for the drop.
    slots.push_back({tool.name, frame, tool.selected, view.nearTool == tool.name, tool.help,
                     view.hoveredSlot == tool.name});
  });
  return slots;
}

double blockHop(double s, bool hovering) {
  // The spring starts from the opposite rest height, so the earlier hop is taken as finished:
  // hovering goes from 0 to 3, leaving from 3 to 0.
  const double to = hovering ? 3 : 0;
  return Spring::response(0.18, 0.4).after({3 - to, 0}, to, s).position;
}

void drawPixelWall(QPainter& p, const PanelLook& zazez, const ThemeViewState& view) {
  auto l = PixelLayout::at(zazez.settings.theme, zazez.openness);
  const QColor line = qcolour(colours::pixelLine);
  QPen outline(line, 2, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
  outline.setMiterLimit(10);
  p.save();
  // The wall, W × H in a box 2 taller pulled up by 2: its top sits 1 above the view's.
  p.save();
  p.translate(0, -1);
  brickWall(p, l.W, l.H, 2);
  p.setPen(outline);
  p.setBrush(Qt::NoBrush);
  p.drawRect(QRectF(0, 0, l.W, l.H));
  p.restore();

  if (l.t > 0) {
    p.save();
    // The window reaches 4 points past the block's left side. Until fully open it is cut at the
    // wall's height; at t = 1 it extends down to D, so that dropped tools can hang below the wall.
    p.setClipRect(QRectF(0, 0, l.blockX + 4, l.t >= 1 ? l.D : l.H), Qt::IntersectClip);
    double skyH = std::max(0.0, l.H - 20);
    p.save();
    p.translate(4, 16);
    pixelSky(p, l.W - 8, skyH, 2);
    p.setPen(outline);
    p.drawRect(QRectF(0, 0, l.W - 8, skyH));
    p.restore();
    p.save();
    p.translate(kPixelRowX, kPixelRowY);
    layoutRow(pixelGroups(zazez), l.rowWidth, [&](const PixelTool& tool, QRectF frame) {
      bool lifted = view.nearTool == tool.name || view.hoveredSlot == tool.name;
      // The shift is added to y and so moves the tool down. Being held wins over being near or
      // hovered: 20 points against 4.
      double drop = view.slotShift({tool.name, frame, tool.selected, lifted, {}},
                                   tool.selected ? 20 : (lifted ? 4 : 0), kPixelSlotFeel);
      tool.sprite.draw(p, frame.x(), frame.y() + drop, 2);
    });
    p.restore();
    p.save();
    p.translate(2, 0);
    // Painted after the tools so that their tops pass behind the bricks: the row starts at 10 and
    // this strip ends at 14, hiding 4 points of a tool at rest and none of one dropped by 4.
    brickWall(p, l.W - 4, 14, 2);
    p.restore();
    p.restore();
  }

  // Drawn outside the window's clip, so the block shows whole at any openness. The hop is
  // subtracted to go up: in the pixel theme the top moves from 60 to 57.
  PixelSprite::questionBlock().draw(p, l.blockX, l.H - 12 - blockHop(view.sinceHoverChange, view.hovering),
                                    2);
  p.restore();
}

QString pixelWallHelp(const LookState& look) {
  const LookNeeds& zazez = look.zazez();
  // The progress is clamped at 0, so an openness of 0.3 or less still reads as closed.
  if (PixelLayout::at(zazez.settings().theme, zazez.openness()).t != 0)
    return QStringLiteral("Close · drag to move");
  QString help = QStringLiteral("Open");
  if (auto phrase = zazez.openKeyHint()) help += QStringLiteral(" · ") + QString::fromStdString(*phrase);
  return help + QStringLiteral(" · drag to move along the edge · or drag the coin along the bricks");
}

}  // namespace look

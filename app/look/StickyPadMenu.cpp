/*
 * Builds the sticky pad's paper menu from the look's settings and applies the choice.
 * showStickyPadMenu fills a menu through fillStickyPadMenu, whose actions call chooseNotePaper.
 * The chosen mark is worked out when the items are made, so a menu that is kept must be filled
 * afresh to show a new choice.
 */
#include "app/look/StickyPadMenu.h"

#include <QIcon>
#include <QMenu>
#include <QPainter>
#include <QPixmap>

#include "app/look/LookState.h"
#include "app/look/Swatch.h"
#include "app/look/ToolArt.h"
#include "app/sounds/Sounds.h"
#include "app/storedsettings/StoredSettings.h"

namespace look {

std::vector<NotePaperItem> notePaperItems(const LookState& look) {
  // Exactly the same components: a colour a hair away from a paper (one kept from elsewhere) is
  // none of them, though it would draw the same.
  const Colour& now = look.zazez().settings().noteColor;
  std::vector<NotePaperItem> out;
  for (const auto& paper : shell::notePapers()) {
    // Compared with alpha 1, so a note colour that is partly transparent matches no paper.
    const Colour opaque{paper.colour.r, paper.colour.g, paper.colour.b, 1};
    out.push_back(
        {QString::fromUtf8(paper.name.data(), qsizetype(paper.name.size())), paper.colour, opaque == now});
  }
  return out;
}

QImage notePaperIcon(const NotePaperItem& item, double scale) {
  // At scale 2 the image has 28 × 28 pixels, and the device pixel ratio lets the drawing below
  // stay in points.
  QImage icon(QSize(14, 14) * scale, QImage::Format_ARGB32_Premultiplied);
  icon.setDevicePixelRatio(scale);
  icon.fill(Qt::transparent);
  QPainter p(&icon);
  drawMenuSwatch(p, QRectF(0, 0, 14, 14), item.colour, item.chosen);
  return icon;
}

void chooseNotePaper(const LookState& look, const Colour& colour) {
  look.zazez().takeNoteColour(colour);
  shell::Sounds::play("tick", 0, 1);
  look.zazez().changed();
}

void fillStickyPadMenu(QMenu& menu, const LookState& look) {
  for (const auto& item : notePaperItems(look)) {
    // The colour is copied because the item list is gone when the action fires; look is held by
    // reference.
    QAction* action = menu.addAction(QIcon(QPixmap::fromImage(notePaperIcon(item, 2))), item.name,
                                     [&look, colour = item.colour] { chooseNotePaper(look, colour); });
    action->setObjectName(item.name);
  }
}

void showStickyPadMenu(const LookState& look, const QPoint& global) {
  QMenu menu;
  fillStickyPadMenu(menu, look);
  menu.exec(global);
}

}  // namespace look

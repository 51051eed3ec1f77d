// The sticky pad's menu: the papers new sticky notes take, each with its swatch, the one in use
// ringed heavier. Choosing one keeps it for the next notes.
#pragma once

#include <QImage>
#include <QString>
#include <vector>

#include "app/lookvalues/Look.h"

class QMenu;
class QPoint;
namespace look {

class LookState;

struct NotePaperItem {
  QString name;
  Colour colour;
  bool chosen = false;
};
// The note papers in their order; chosen when the note colour is exactly that paper's.
std::vector<NotePaperItem> notePaperItems(const LookState& look);
// The item's icon: a 14 × 14 point swatch at `scale`.
QImage notePaperIcon(const NotePaperItem& item, double scale);
// Adds the paper items to `menu`; `look` must outlive it.
void fillStickyPadMenu(QMenu& menu, const LookState& look);
void chooseNotePaper(const LookState& look, const Colour& colour);
void showStickyPadMenu(const LookState& look, const QPoint& global);

}  // namespace look

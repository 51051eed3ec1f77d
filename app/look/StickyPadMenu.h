// The sticky pad's menu: the papers new sticky notes take, each with its swatch, the one in use
// ringed heavier. Choosing one keeps it for the next notes.
#pragma once

#include <QImage>
#include <QString>
#include <vector>

#include "app/look/Look.h"

class QMenu;
class QPoint;
namespace shell {
class ZazezController;
}

namespace look {

struct NotePaperItem {
  QString name;
  Colour colour;
  bool chosen = false;
};
// The note papers in their order; chosen when the note colour is exactly that paper's.
std::vector<NotePaperItem> notePaperItems(const shell::ZazezController& zazez);
// The item's icon: a 14 × 14 point swatch at `scale`.
QImage notePaperIcon(const NotePaperItem& item, double scale);
// Adds the paper items to `menu`; `zazez` must outlive it.
void fillStickyPadMenu(QMenu& menu, shell::ZazezController& zazez);
void chooseNotePaper(shell::ZazezController& zazez, const Colour& colour);
void showStickyPadMenu(shell::ZazezController& zazez, const QPoint& global);

}  // namespace look

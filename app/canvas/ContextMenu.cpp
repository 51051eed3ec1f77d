/*
 * Turns a menu description into a QMenu with its shortcuts, check marks and colour swatches.
 * buildMenu makes the top menu and `fill` adds the items, calling itself for each submenu. A click
 * hands the item's own description back through `chosen`, so the caller need not read the action's
 * data.
 */
#include "app/canvas/ContextMenu.h"

#include <QAction>
#include <QIcon>
#include <QKeySequence>
#include <QMenu>
#include <QPainter>
#include <QPixmap>

namespace canvas {

QKeySequence keySequence(const MenuItem& item) {
  // Mods default to command, so without this an item with no key would still get a shortcut made
  // of Ctrl alone.
  if (item.key.empty()) return {};
  int key = 0;
  // These two are control characters, not key names, so they are mapped by hand. Other keys are
  // read as text: "c" becomes "C" and, with command, Ctrl+C.
  if (item.key == "\b")
    key = Qt::Key_Backspace;
  else if (item.key == "\r")
    key = Qt::Key_Return;
  else
    key = QKeySequence(QString::fromStdString(item.key).toUpper())[0].key();
  int mods = 0;
  switch (item.mods) {
    case MenuItem::Mods::none:
      break;
    case MenuItem::Mods::command:
      mods = Qt::CTRL;
      break;
    case MenuItem::Mods::shiftCommand:
      mods = Qt::CTRL | Qt::SHIFT;
      break;
    case MenuItem::Mods::optionCommand:
      mods = Qt::CTRL | Qt::ALT;
      break;
  }
  // "]" with shift is what the key gives, as the mac shows it; Qt matches the key and its shift.
  return QKeySequence(key | mods);
}

namespace {

QVariant dataOf(const MenuItem::Data& data) {
  if (auto* id = std::get_if<core::Uuid>(&data)) return QString::fromStdString(id->to_string());
  if (auto* text = std::get_if<std::string>(&data)) return QString::fromStdString(*text);
  if (auto* colour = std::get_if<QColor>(&data)) return *colour;
  return {};
}

void fill(QMenu& qmenu, const Menu& menu, const std::function<void(const MenuItem&)>& chosen,
          const SwatchDrawer& swatch) {
  for (const MenuItem& item : menu) {
    if (item.separator) {
      qmenu.addSeparator();
      continue;
    }
    QString title = QString::fromStdString(item.title);
    // An item with both an action and a submenu becomes a plain action, and its submenu is not
    // built.
    if (!item.action.empty() || item.submenu.empty()) {
      QAction* action = qmenu.addAction(title);
      action->setData(dataOf(item.data));
      action->setShortcut(keySequence(item));
      if (item.on) {
        action->setCheckable(true);
        action->setChecked(*item.on);
      }
      if (item.swatchChosen && swatch) {
        // 28 pixels at a ratio of 2 make the 14 × 14 points the drawer paints in.
        QPixmap picture(28, 28);
        picture.setDevicePixelRatio(2);
        picture.fill(Qt::transparent);
        QPainter painter(&picture);
        painter.setRenderHint(QPainter::Antialiasing);
        if (auto* colour = std::get_if<QColor>(&item.data))
          swatch(painter, QRectF(0, 0, 14, 14), *colour, *item.swatchChosen);
        painter.end();
        action->setIcon(QIcon(picture));
      }
      // The item and the callback are copied, as the click comes after the description may be
      // gone.
      QObject::connect(action, &QAction::triggered, action, [chosen, item] { chosen(item); });
      continue;
    }
    QMenu* sub = qmenu.addMenu(title);
    fill(*sub, item.submenu, chosen, swatch);
  }
}

}  // namespace

QMenu* buildMenu(const Menu& menu, QWidget* parent, const std::function<void(const MenuItem&)>& chosen,
                 const SwatchDrawer& swatch) {
  // A parent deletes the menu with itself; with a null parent the caller must delete it.
  auto* qmenu = new QMenu(parent);
  fill(*qmenu, menu, chosen, swatch);
  return qmenu;
}

}  // namespace canvas

/*
 * Builds the panel's menu from Qt actions and submenus. Labels and ticks are read from LookNeeds
 * while the menu is filled, and the handlers call the same LookNeeds when an item is clicked.
 * fillZazezMenu sets the order and hands the larger groups to helpers, while fillWorkspaceMenu can
 * also fill a menu of its own. Nothing here updates a label or tick afterwards, so a menu shows
 * the state at the time it was filled. The handlers hold LookNeeds by reference, not a copy.
 */
#include "app/look/ZazezMenu.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <string>

#include "app/keys/OpenKey.h"
#include "app/look/LookState.h"
#include "app/lookvalues/Look.h"
#include "app/sections/ImportSources.h"
#include "app/sections/Sections.h"
#include "app/sheets/ZazezFolder.h"
#include "app/sounds/Sounds.h"
#include "app/vaults/VaultSync.h"
#include "app/zotero/Zotero.h"

namespace look {

namespace {

// A title and, in the shortcut column, the key as this keyboard names it.
QString titled(const std::string& title, std::string_view key = {}) {
  // Without a key the tab is left out too. QMenu draws what follows a tab in the shortcut column,
  // as text alone: it binds no key, so the shortcut itself has to be handled elsewhere.
  if (key.empty()) return menuText(title);
  return menuText(title) + "\t" + QString::fromStdString(shell::keyGlyphs(key));
}

// The tick is set once from `on`. The handler doesn't receive the new checked state, so `run` has
// to carry out the change by itself.
QAction* toggle(QMenu& menu, const QString& title, bool on, std::function<void()> run) {
  auto* a = menu.addAction(title, std::move(run));
  a->setCheckable(true);
  a->setChecked(on);
  return a;
}

// A closed panel is slid open before the tool is picked, so choosing a tool from the menu also
// brings up the panel; an open one is left where it is.
void takeUp(const LookNeeds& zazez, shell::DrawingTool tool) {
  if (!zazez.isOpen()) zazez.slideFromMenu(1);
  zazez.pickTool(tool);
}

void addTools(QMenu& into, const LookNeeds& zazez) {
  using T = shell::DrawingTool;
  struct Item {
    const char* title;
    T tool;
    std::string_view key;
  };
  // An empty key means the tool is listed without a shortcut. The table is static and the handlers
  // copy the tool out of it.
  static const Item items[] = {{"Tweezers", T::lasso, "V"},  {"Pencil", T::pencil, "P"},
                               {"Gel pen", T::gelPen, {}},   {"Highlighter", T::highlighter, {}},
                               {"Eraser", T::eraser, "E"},   {"Stencil", T::stencil, "S"},
                               {"Stickers", T::sticker, "K"}};
  auto* tools = into.addMenu("Tools");
  for (const auto& item : items)
    toggle(*tools, titled(item.title, item.key), zazez.tool() == item.tool,
           [&zazez, t = item.tool] { takeUp(zazez, t); });
}

// ⌘I belongs to exactly one of them: Zotero when it is on, else Obsidian, else other sheets.
void addImports(QMenu& into, const LookNeeds& zazez) {
  bool zotero = zotero::isOn(zazez.defaults), obsidian = vaults::obsidianOn(zazez.defaults);
  // Makes the click handler for one source. `source` is captured by value because this call's
  // parameter is gone by the time the item is clicked.
  auto show = [&zazez](importing::Source source) { return [&zazez, source] { zazez.showImport(source); }; };
  if (zotero) into.addAction(titled("Add from Zotero…", "⌘I"), show(importing::Source::zotero));
  if (obsidian)
    into.addAction(titled("Add from Obsidian…", zotero ? "" : "⌘I"), show(importing::Source::obsidian));
  // The sheet import is a fallback: with either service on it isn't listed. With both on there are
  // two items, and Obsidian's has no key.
  if (!zotero && !obsidian)
    into.addAction(titled("Add a Sheet as a Card…", "⌘I"), show(importing::Source::sheets));
}

void addSheet(QMenu& into, const LookNeeds& zazez) {
  auto* sheet = into.addMenu("Sheet");
  sheet->addAction(titled("New Sheet", "⌘N"), [&zazez] { zazez.newSheet(); });
  sheet->addAction("Browse Sheets…", [&zazez] {
    shell::Sounds::play("swish", 0, 1);
    // Whether the browser is showing is asked at the click, so the same item opens and closes it
    // however long ago the menu was filled.
    if (zazez.showingSheets())
      zazez.closeSheets(true);
    else
      zazez.openSheets();
  });
  sheet->addAction("Clear Sheet", [&zazez] { zazez.clearSheet(); });
  toggle(*sheet, "Lock Sheet", zazez.settings().locked, [&zazez] { zazez.toggleLock(); });
  zazez.addPadMenu(*sheet);
  sheet->addSeparator();
  // The sheet is looked up at the click, so the one on screen then goes to the bin, not the one
  // that was there when the menu was filled.
  sheet->addAction("Move Sheet to Bin", [&zazez] { zazez.deleteSheet(zazez.sheetOnScreen()); });
}

}  // namespace

void fillWorkspaceMenu(QMenu& into, const LookNeeds& zazez) {
  auto* menu = &into;
  // With no shared folder the list is left out, and just the separator and the two fixed items are
  // added.
  if (auto* folder = sheets::ZazezFolder::shared()) {
    // With no current workspace this stays empty, which equals no id, so no workspace is ticked.
    auto current = folder->current() ? std::optional(folder->current()->id) : std::nullopt;
    int place = 0;
    for (const auto& w : folder->list()) {
      ++place;
      // Places count from 1 and the keys stop at nine: the third workspace gets ⌃3, the tenth is
      // listed without a key.
      std::string key = place <= 9 ? "⌃" + std::to_string(place) : std::string();
      // The id is copied into the handler, so a click doesn't depend on the list entry `w` still
      // being there.
      toggle(*menu, titled(w.name, key), current == w.id, [&zazez, id = w.id] { zazez.openWorkspace(id); });
    }
  }
  menu->addSeparator();
  menu->addAction("Add Workspace…", [&zazez] { zazez.addWorkspace(); });
  menu->addAction("Workspaces in Settings…", [&zazez] { zazez.openSettings(settings::Section::folder); });
}

namespace {

void addWorkspaces(QMenu& into, const LookNeeds& zazez) {
  fillWorkspaceMenu(*into.addMenu("Workspace"), zazez);
}

void addLook(QMenu& into, const LookNeeds& zazez) {
  auto* menu = into.addMenu("Look");
  using shell::ZazezTheme;
  toggle(*menu, "After School", zazez.settings().theme == ZazezTheme::afterSchool,
         [&zazez] { zazez.changeTheme(ZazezTheme::afterSchool); });
  toggle(*menu, "Pixel Quest", zazez.settings().theme == ZazezTheme::pixel,
         [&zazez] { zazez.changeTheme(ZazezTheme::pixel); });
  // Fabric and charm are offered with the After School theme alone; under Pixel Quest the submenu
  // ends after the two themes.
  if (zazez.settings().theme != ZazezTheme::afterSchool) return;
  menu->addSeparator();
  auto* fabrics = menu->addMenu("Fabric");
  for (auto f : {Fabric::navy, Fabric::cream, Fabric::sakura, Fabric::black})
    toggle(*fabrics, menuText(shownName(f)), zazez.settings().fabric == f,
           [&zazez, f] { zazez.changeFabric(f); });
  auto* charms = menu->addMenu("Charm");
  using C = CharmKind;
  // CharmKind::coin isn't among the choices, so when it is the current charm none of these is
  // ticked.
  for (auto c : {C::star, C::cat, C::cloud, C::riceBall, C::sakura, C::windChime, C::maple, C::snowflake})
    toggle(*charms, menuText(shownName(c)), zazez.settings().charm == c,
           [&zazez, c] { zazez.changeCharm(c); });
}

}  // namespace

// "Pens & Ink" becomes "Pens && Ink", which Qt shows with one "&". The size is passed along
// because a string_view needn't end in a null.
QString menuText(std::string_view words) {
  return QString::fromUtf8(words.data(), qsizetype(words.size()))
      .replace(QLatin1Char('&'), QLatin1String("&&"));
}

void fillZazezMenu(QMenu& menu, const LookState& look) {
  const LookNeeds& zazez = look.zazez();
  // The label is fixed when the menu is filled, but the direction is decided at the click from how
  // far the panel is open: 0.7 slides it to 0, while 0.5 or less slides it to 1.
  menu.addAction(zazez.isOpen() ? "Close Zazez" : "Open Zazez",
                 [&zazez] { zazez.slideFromMenu(zazez.openness() > 0.5 ? 0 : 1); });
  menu.addSeparator();
  addTools(menu, zazez);
  menu.addAction(titled("Attach Pictures or Files…", "⌘O"), [&zazez] { zazez.attach(); });
  addImports(menu, zazez);
  menu.addAction(titled("New Sticky Note", "N"), [&zazez] { zazez.addNote(); });
  menu.addSeparator();
  addSheet(menu, zazez);
  addWorkspaces(menu, zazez);
  addLook(menu, zazez);
  menu.addSeparator();
  menu.addAction(titled("Shop & Settings…", "⌘,"), [&zazez] { zazez.openSettings(std::nullopt); });
  // The application's quit saves the sheet itself, and asks when its folder can't take it.
  menu.addAction("Quit Vovadavare", [&zazez] {
    // When onQuit is set it takes over entirely and the lines below don't run. Without it the
    // sheet is saved first, since quit() ends the event loop.
    if (zazez.onQuit) return zazez.onQuit();
    zazez.saveSheet();
    QApplication::quit();
  });
}

}  // namespace look

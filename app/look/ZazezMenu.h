// The panel menu: every command of the panel by name (open or close, the tools, attaching and
// adding, a sticky note, the sheet, the workspaces, the look, the settings and quitting). Each
// item calls an operation of the zazez; the menu keeps no state of its own.
#pragma once

#include <string_view>

class QMenu;
class QString;

namespace look {

class LookState;
struct LookNeeds;

// Adds the panel menu's items to `menu`, as the zazez's state stands now. The items refer to
// `look`, which must outlive the menu.
void fillZazezMenu(QMenu& menu, const LookState& look);

// The workspaces, each a toggle with ⌃1…⌃9, then adding one and the settings' workspaces. The
// panel menu's Workspace submenu and the sheet browser's workspace label both show it.
void fillWorkspaceMenu(QMenu& menu, const LookNeeds& zazez);

// A menu item's words as they read: Qt takes a lone "&" for a mnemonic mark, so each is doubled.
QString menuText(std::string_view words);

}  // namespace look

// The icon theme's icons for the symbol names the application's texts and records use.
#pragma once

#include <QIcon>
#include <QString>

namespace look {

// The icon for a symbol name ("book.closed", a Zotero item type's symbol, "exclamationmark.triangle");
// a null icon for a name it has none for.
QIcon symbolIcon(const QString& symbol);

}  // namespace look

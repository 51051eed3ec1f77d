// The application's own symbols for the symbol names its texts and records use ("book.closed", a
// Zotero item type's symbol, "exclamationmark.triangle" …): line drawings in the style of the signs,
// so every desktop shows them, with or without an icon theme.
#pragma once

#include <QIcon>
#include <QString>
#include <string_view>

#include "app/symbols/Signs.h"

class QMimeType;

namespace look {

// Whether `symbol` has a drawing.
bool hasSymbol(std::string_view symbol);
// Draws the symbol centred in its box, keeping its proportions; nothing for a name without one.
void drawSymbol(QPainter& p, const Sign& sign);
// The drawing in ink, fainter when disabled, as an icon of any size; a null icon for a name
// without one.
QIcon symbolIcon(const QString& symbol);
// The desktop's icon for a file of `type`, else the application's page.
QIcon fileTypeIcon(const QMimeType& type);

}  // namespace look

// The sheet browser's values: which tiles show, the panel's two sizes, the header's count, the
// tiles' tilt and date, their context menu's items, and one tile drawn as a plain function.
#pragma once

#include <QImage>
#include <QRectF>
#include <optional>
#include <string>
#include <vector>

#include "app/sheetstore/SheetStore.h"

class QPainter;

namespace look {

// The workspace's sheets, with the sheet on screen first when it is not among them yet.
std::vector<sheets::SheetSummary> shownSheets(const std::vector<sheets::SheetSummary>& listed,
                                              const sheets::Uuid& current,
                                              const std::optional<std::string>& currentName,
                                              sheets::Date now);

struct BrowserSize {
  double width, height;
  int columns;
};
BrowserSize browserSize(bool expanded);
// "3 sheets"; none while small or with no saved sheet.
std::optional<std::string> sheetCountText(size_t saved, bool expanded);
// Degrees, clockwise: even tiles lean left, odd ones right.
double tileTilt(size_t index);
// Weekday, day, month, hour and minute, as the user's locale writes them.
std::string tileDate(sheets::Date when);

enum class TileAction { open, rename, duplicate, exportSheet, copyLink, showFolder, history, bin };
struct TileItem {
  std::string title;  // empty for the divider
  TileAction action;
};
std::vector<TileItem> tileMenu(bool vaultLinkOn, bool historyOn);

inline constexpr char kEmptyBrowserText[] = "Draw on this one, then pull it off the stack to save it.";

// One tile in `cell` (y down): the tilted preview (the cream placeholder when `preview` is null),
// the name line, and the badge or the date. `nameLine` false leaves the name's row empty (the
// rename field stands there).
void drawTile(QPainter& p, const QRectF& cell, const sheets::SheetSummary& sheet, size_t index, bool onScreen,
              const QImage* preview, bool nameLine);
// The tile's height for a cell of `width`, given the preview's aspect (width ÷ height).
double tileHeight(double width, double aspect, bool hasName);
// Where the name line sits in a tile.
QRectF tileNameRect(const QRectF& cell, double aspect);

// The panel's card behind everything.
void drawBrowserCard(QPainter& p, double width, double height);

}  // namespace look

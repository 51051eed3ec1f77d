// The archive drawer: the archive's entries as tiles, newest first, in a paper panel beside the
// archive tab, with a count in the header, the hint of an empty or unreadable archive, a border
// that turns dashed while a drag is over it, and the bar that puts the last removal back. Drawn
// as a function of its state (y down); only the tiles in sight are built.
#pragma once

#include <QImage>
#include <QPainterPath>
#include <QRectF>
#include <QString>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/archive/Archive.h"

class QPainter;
class QPaintDevice;

namespace archive {

struct DrawerLook {
  std::vector<Item> items;
  std::function<QImage(const Item&)> thumbnail;
  std::optional<std::string> highlight;    // the tile singled out
  std::optional<std::string> removedName;  // the Removed bar's
  bool dropping = false;                   // a drag is over the drawer
  bool unreadable = false;                 // the folder couldn't be read: the tiles are the last ones
  double scroll = 0;                       // points scrolled down the list
};

namespace drawer {
inline constexpr double kWidth = 340, kHeight = 440;
// The list's frame in the drawer.
QRectF listFrame();
// The height of all tiles with their margins.
double contentHeight(size_t count);
double maxScroll(size_t count);
// The frame of tile `index` in the drawer, scrolled.
QRectF tileFrame(size_t index, double scroll);
std::optional<size_t> tileAt(QPointF at, size_t count, double scroll);
// The scroll that centres tile `index` in the list.
double scrollToCentre(size_t index, size_t count);
// The Put Back button's frame while the bar shows.
QRectF putBackFrame(const QPaintDevice* device);
// The tile's title: a card's name without its extension, any other name whole.
QString tileTitle(const std::string& name);
}  // namespace drawer

void drawDrawer(QPainter& p, const DrawerLook& look);

}  // namespace archive

// The archive's tab at the screen edge: a pocket hanging out of the edge, with a sheet of paper
// in it while the archive holds anything and the count once it hangs out far enough. It hangs
// further out while hovered, while the drawer shows and while a drag is over it, and swells a
// moment after each drop it took.
#pragma once

#include <QSizeF>
#include <QString>

#include "app/geometry/Geometry.h"

class QPainter;

namespace archive {

// Where a drag under way would land.
enum class DropSpot { zazez, archive, shelf };

// How far the pocket hangs out, in points before scaling.
double tabDepth(bool dragOver, bool hovering, bool drawerShown, double openness);

struct ArchiveTabLook {
  shell::ZazezEdge edge = shell::ZazezEdge::right;
  shell::ZazezSize size = shell::ZazezSize::medium;
  shell::ZazezTheme theme = shell::ZazezTheme::afterSchool;
  double depth = 9;
  double swell = 1;  // 1.12 while it gulps
  size_t count = 0;  // entries in the archive
};

// The tab's frame size: 58 × 60 points times the size's scale (60 × 58 at the side edges).
QSizeF tabFrame(shell::ZazezEdge edge, shell::ZazezSize size);
// Draws the tab into a window of its frame size.
void drawArchiveTab(QPainter& p, const ArchiveTabLook& tab);

inline const QString kTabHelp =
    QStringLiteral("Archive · drop anything in · click to open · drag things back out anywhere");

}  // namespace archive

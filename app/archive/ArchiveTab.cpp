/*
 * Draws the archive's tab as a folder hanging from a screen edge, and gives its depth and outer
 * size. The drawing is laid out once, for the top edge at scale 1, and then scaled and turned to
 * fit the others. Depth and swell come in as finished numbers, so nothing here keeps time or
 * state.
 */
#include "app/archive/ArchiveTab.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>

#include "app/look/Fonts.h"
#include "app/look/ThemeViews.h"
#include "app/look/ToolArt.h"
#include "app/search/SearchTab.h"

namespace archive {
namespace {

// Square top corners, rounded bottom ones.
QPainterPath pocket(double x, double width, double height, double radius) {
  QPainterPath path;
  // Keeps the two curves from overlapping on a short shape: at depth 9 the front is 7 high, so its
  // radius of 4 becomes 3.5.
  radius = std::min({radius, width / 2, height / 2});
  path.moveTo(x, 0);
  path.lineTo(x + width, 0);
  path.lineTo(x + width, height - radius);
  path.quadTo(x + width, height, x + width - radius, height);
  path.lineTo(x + radius, height);
  path.quadTo(x, height, x, height - radius);
  path.closeSubpath();
  return path;
}

}  // namespace

double tabDepth(bool dragOver, bool hovering, bool drawerShown, double openness) {
  if (dragOver) return 40;
  if (hovering || drawerShown) return 30;
  // Runs from 9 when shut to 24 when fully open, which stays below the 30 of hovering.
  return 9 + 15 * openness;
}

QSizeF tabFrame(shell::ZazezEdge edge, shell::ZazezSize size) {
  double s = search::tabScale(size);
  bool side = edge == shell::ZazezEdge::left || edge == shell::ZazezEdge::right;
  return side ? QSizeF(60 * s, 58 * s) : QSizeF(58 * s, 60 * s);
}

void drawArchiveTab(QPainter& p, const ArchiveTabLook& tab) {
  double s = search::tabScale(tab.size), d = tab.depth;
  QSizeF outer = tabFrame(tab.edge, tab.size);
  double angle = look::edgeTurn(tab.edge);
  QColor line = look::qcolour(look::lineColour(tab.theme));
  QColor body = QColor::fromRgbF(0.86f, 0.71f, 0.5f), bodySoft = body;
  bodySoft.setAlphaF(0.85f);
  auto pen = [&](double width, double opacity = 1) {
    QColor c = line;
    c.setAlphaF(float(opacity));
    QPen out(c, width, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    out.setMiterLimit(10);
    return out;
  };
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  // Laid out hanging from the top edge, then turned so its top faces the edge it hangs from.
  p.translate(outer.width() / 2, outer.height() / 2);
  p.rotate(angle);
  // The layout is 58 by 60, so this puts its middle on the turning point; the turned drawing then
  // fills tabFrame() on each edge.
  p.translate(-29 * s, -30 * s);
  p.scale(s, s);
  // Set before the shift up by 10, so the shapes' tops are cut off at the edge. At swell 1 the
  // longest one, d + 16 high, ends exactly at d + 6.
  p.setClipRect(QRectF(0, 0, 58, d + 6));
  p.translate(6, -10);
  p.translate(23, 0);
  // Swells about the middle of the 46 wide folder, so it grows evenly to both sides.
  p.scale(tab.swell, tab.swell);
  p.translate(-23, 0);

  p.setPen(pen(1.3));
  p.setBrush(bodySoft);
  p.drawPath(pocket(0, 46, d + 10, 4));
  p.drawPath(pocket(14 + 9, 18, d + 16, 3));
  if (tab.count > 0) {
    p.save();
    p.translate(23 - 3, 0);
    p.rotate(-4);
    p.setPen(pen(1, 0.7));
    p.setBrush(Qt::white);
    p.drawRect(QRectF(-15, 0, 30, d + 4));
    p.restore();
  }
  p.setPen(pen(1.4));
  p.setBrush(body);
  p.drawPath(pocket(0, 46, std::max(6.0, d - 2), 4));
  // A shallow tab has no room for the number: at depth 9 its box would start at -5.
  if (tab.count > 0 && d > 20) {
    p.setFont(look::fontFor(look::Face::rounded, 9, QFont::Black, p.device()));
    p.setPen(line);
    p.drawText(QRectF(0, d - 14, 46, 12), Qt::AlignHCenter | Qt::AlignTop, QString::number(tab.count));
  }
  p.restore();
}

}  // namespace archive

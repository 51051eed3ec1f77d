/*
 * Measures, lays out, hit-tests and draws the capsule of view controls. controlsWidth gives the
 * width the whole needs, and controlBoxes centres the row in whatever width it is passed;
 * controlAt and drawViewControls both build on those boxes, so they agree only when given the same
 * state and width. The name makes the row's length vary, and it is measured with a font kept for
 * the whole run.
 */
#include "app/look/ViewControls.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

#include "app/look/Fonts.h"
#include "app/look/Swatch.h"
#include "app/look/ToolArt.h"

namespace look {
namespace {

const QFont& nameFont() {
  // Made once: measuring runs at every layout.
  static const QFont font = fontFor(Face::rounded, 12, QFont::Black, measuringDevice());
  return font;
}

// A sheet without a name is measured as "Untitled", the word drawViewControls shows for it; change
// both together or the box no longer fits its text.
double nameWidth(const std::optional<std::string>& name) {
  QFontMetricsF m(nameFont(), measuringDevice());
  return m.horizontalAdvance(QString::fromStdString(name.value_or("Untitled")));
}

constexpr double kControlGap = 2, kControlDivider = 9.5;

}  // namespace

Colour controlsInk(ZazezTheme theme) {
  return theme == ZazezTheme::pixel ? colours::pixelLine : colours::schoolLine;
}
Colour controlsHighlight(ZazezTheme theme) {
  return theme == ZazezTheme::pixel ? colours::gold : Colour{1.0, 0.86, 0.4};
}

// Must follow the pieces in controlBoxes. A text of 80.3 points rounds up to 81 and gives 390.5;
// the row itself is then 350, leaving 20.25 each side for the capsule's ends and its shadow. While
// naming, the width is that of the longest text: 150 + 268 + 41.5 = 459.5.
double controlsWidth(const std::optional<std::string>& name, bool naming) {
  if (naming) return 459.5;
  return std::min(std::ceil(nameWidth(name)), 150.0) + 268 + 41.5;
}

std::vector<ControlBox> controlBoxes(const ViewControlsState& s, double width) {
  // The 12 is the name's padding, 6 a side, which drawing takes off again. While naming, the box
  // is held at 150 + 12, so typing doesn't move the other controls.
  double nameW = s.naming ? 162 : std::min(std::ceil(nameWidth(s.name)), 150.0) + 12;
  struct Piece {
    Control c;
    double w;
  };
  const Piece row[] = {{Control::grip, 14},
                       {Control::name, nameW},
                       {Control::none, kControlDivider},
                       {Control::zoomOut, 32},
                       {Control::percent, 46},
                       {Control::zoomIn, 32},
                       {Control::none, kControlDivider},
                       {Control::layers, 32},
                       {Control::pad, 32},
                       {Control::lock, 32}};
  double total = 0;
  for (auto& p : row) total += p.w;
  total += kControlGap * (std::size(row) - 1);
  double x = (width - total) / 2;
  std::vector<ControlBox> boxes;
  for (auto& p : row) {
    // Dividers take up room but get no box, so they can't be hit. The boxes stay in order from
    // left to right, and drawing takes the capsule's ends from the first and the last.
    if (p.c != Control::none) boxes.push_back({p.c, QRectF(x, 9, p.w, 30)});
    x += p.w + kControlGap;
  }
  return boxes;
}

Control controlAt(const ViewControlsState& s, double width, const QPointF& at) {
  // Growing each box by 1 closes the 2-point gaps between neighbours; on a shared edge the left
  // one wins. Across a divider 11.5 points still answer none.
  for (auto& b : controlBoxes(s, width))
    if (b.box.adjusted(-1, -1, 1, 1).contains(at)) return b.control;
  return Control::none;
}

std::string controlHelp(Control c, const ViewControlsState& s) {
  switch (c) {
    case Control::grip:
      return "Drag to move these anywhere · right-click to put them back";
    case Control::name:
      return s.name.value_or("This sheet") + " · click to rename";
    case Control::zoomOut:
      return "Zoom out · ⌘−";
    case Control::percent:
      return "Back to 100%, lined up with the screen · ⌘0";
    case Control::zoomIn:
      return "Zoom in · ⌘+";
    case Control::layers:
      return "Layers · ⌘L · what's on the sheet, top first";
    case Control::pad:
      return "Pad · its colour and how solid, so the sheet reads clearly · dot grid";
    case Control::lock:
      return s.locked ? "Locked: scrolling and pinching go to the app behind · click to unlock"
                      : "Lock the sheet, so scrolling goes to the app behind";
    case Control::none:
      break;
  }
  return {};
}

void drawViewControls(QPainter& p, const ViewControlsState& s, double width) {
  auto boxes = controlBoxes(s, width);
  QColor ink = qcolour(controlsInk(s.theme));
  // Measured at a point a unit, the name is drawn at that size on whatever device this is.
  const QFont font = fontFor(Face::rounded, 12, QFont::Black, p.device());
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  // Set before anything is drawn, so it applies to each stroke and fill on its own; where they
  // overlap, what is beneath shows faintly unless locked.
  p.setOpacity(s.locked ? 1.0 : 0.92);
  double left = boxes.front().box.left() - 8, right = boxes.back().box.right() + 8;
  QRectF capsule(left, 4, right - left, 40);
  QPainterPath shape;
  shape.addRoundedRect(capsule, 20, 20);
  p.fillPath(shape.translated(2, 2), qcolour(controlsInk(s.theme), 0.2));
  p.fillPath(shape, qcolour(s.theme == ZazezTheme::pixel ? colours::paper : Colour{0.98, 0.97, 0.94}));
  QPen outline(ink, 1.6);
  outline.setMiterLimit(10);
  p.strokePath(shape, outline);

  // `x` is the left edge of the divider's 9.5-point place. The calls after the name and after zoom
  // in match the two empty pieces in controlBoxes; a divider moved there has to move here too.
  auto divider = [&](double x) {
    p.fillRect(QRectF(x + 4, 13, 1.5, 22), qcolour(controlsInk(s.theme), 0.3));
  };
  // Leaves no pen and a highlight brush when `on`, so cases that draw after it set their own pen
  // and brush first.
  auto circle = [&](const QRectF& b, bool on) {
    if (!on) return;
    p.setPen(Qt::NoPen);
    p.setBrush(qcolour(controlsHighlight(s.theme)));
    p.drawEllipse(QRectF(b.center().x() - 16, b.center().y() - 16, 32, 32));
  };
  QPen glyph(ink, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  for (auto& [c, b] : boxes) {
    QPointF m = b.center();
    switch (c) {
      case Control::grip:
        p.setPen(Qt::NoPen);
        p.setBrush(qcolour(controlsInk(s.theme), 0.5));
        for (int col = 0; col < 2; ++col)
          for (int row = 0; row < 3; ++row)
            p.drawEllipse(QRectF(m.x() - 4.5 + 6 * col, m.y() - 7.5 + 6 * row, 3, 3));
        break;
      case Control::name: {
        p.setFont(font);
        QRectF text = b.adjusted(6, 0, -6, 0);
        if (s.naming) {
          p.setPen(QPen(qcolour(controlsInk(s.theme), 0.4), 1));
          p.setBrush(Qt::white);
          p.drawRoundedRect(text.adjusted(-2, 4, 2, -4), 4, 4);
          p.setPen(qcolour(controlsInk(s.theme), s.typed.empty() ? 0.4 : 1));
          p.drawText(text, Qt::AlignLeft | Qt::AlignVCenter,
                     QString::fromStdString(s.typed.empty() ? "Untitled" : s.typed));
        } else {
          p.setPen(qcolour(controlsInk(s.theme), s.name ? 1 : 0.45));
          // Cut at 150, the cap used in the layout, so a long name ends in an ellipsis inside its
          // box.
          QString shown =
              QFontMetricsF(font, p.device())
                  .elidedText(QString::fromStdString(s.name.value_or("Untitled")), Qt::ElideRight, 150);
          p.drawText(text, Qt::AlignLeft | Qt::AlignVCenter, shown);
        }
        divider(b.right() + kControlGap);
        break;
      }
      case Control::zoomOut:
      case Control::zoomIn:
        p.setPen(glyph);
        p.drawLine(QPointF(m.x() - 5, m.y()), QPointF(m.x() + 5, m.y()));
        if (c == Control::zoomIn) p.drawLine(QPointF(m.x(), m.y() - 5), QPointF(m.x(), m.y() + 5));
        if (c == Control::zoomIn) divider(b.right() + kControlGap);
        break;
      case Control::percent:
        p.setPen(ink);
        p.setFont(font);
        p.drawText(b, Qt::AlignCenter, QString::number(s.zoomPercent) + "%");
        break;
      case Control::layers: {
        circle(b, s.showingLayers);
        p.setPen(QPen(ink, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        // Without a brush the three overlapping diamonds, 4 points apart, show each other's lines.
        p.setBrush(Qt::NoBrush);
        for (int i = 0; i < 3; ++i) {
          double y = m.y() - 4 + 4 * i;
          QPolygonF diamond({QPointF(m.x() - 7, y), QPointF(m.x(), y - 3.5), QPointF(m.x() + 7, y),
                             QPointF(m.x(), y + 3.5)});
          p.drawPolygon(diamond);
        }
        break;
      }
      case Control::pad:
        circle(b, s.showingPads);
        drawSwatch(p, QRectF(m.x() - 8, m.y() - 9, 16, 18), s.padColor, s.padOpacity, s.dotGrid,
                   controlsInk(s.theme));
        break;
      case Control::lock: {
        circle(b, s.locked);
        p.setPen(QPen(ink, 1.8, Qt::SolidLine, Qt::RoundCap));
        p.setBrush(Qt::NoBrush);
        // Qt's arc angles are sixteenths of a degree, so 180 * 16 draws the upper half of this
        // rectangle, ending just above the body. Unlocked, the shackle moves 4 right and 1 up to
        // stand open.
        QRectF shackle(m.x() - 4, m.y() - 8, 8, 9);
        if (s.locked)
          p.drawArc(shackle, 0, 180 * 16);
        else
          p.drawArc(shackle.translated(4, -1), 0, 180 * 16);
        p.setPen(Qt::NoPen);
        // Locked, the body is solid ink without an outline; unlocked, it is only an outline, so
        // the pen is set again after being cleared.
        p.setBrush(s.locked ? ink : Qt::transparent);
        if (!s.locked) p.setPen(QPen(ink, 1.6));
        p.drawRoundedRect(QRectF(m.x() - 6, m.y() - 3, 12, 9), 2, 2);
        break;
      }
      case Control::none:
        break;
    }
  }
  p.restore();
}

}  // namespace look

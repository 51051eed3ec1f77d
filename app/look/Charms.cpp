/*
 * Paints small pictures from fixed coordinates around the origin, with y growing downwards.
 * drawCharm moves the origin to the middle of the box and hands over to drawAtCentre, which picks
 * the shapes by kind. The pictures aren't scaled or clipped to the box; its size matters only
 * through its centre. Within a picture the later calls cover the earlier ones, so their order is
 * part of the drawing.
 */
#include "app/look/Charms.h"

#include <QPainter>
#include <QPainterPath>
#include <numbers>

#include "app/look/PixelArt.h"
#include "app/look/ToolArt.h"

namespace look {
namespace {

QPen pen(const QColor& c, double width, Qt::PenCapStyle cap, Qt::PenJoinStyle join) {
  QPen result(c, width, Qt::SolidLine, cap, join);
  // Qt's default miter limit is 2, which would cut sharp mitered corners short; 10 lets them run
  // to a point. It has no effect on round joins.
  result.setMiterLimit(10);
  return result;
}

QPainterPath closedPolygon(std::initializer_list<QPointF> pts) {
  QPainterPath path;
  path.addPolygon(QPolygonF(QList<QPointF>(pts)));
  // addPolygon leaves the outline open. Closing it strokes the last side and gives the first
  // corner a proper join.
  path.closeSubpath();
  return path;
}

// x and y are the top left corner, not the centre: the cat's left eye at (-5.4, -2.4), 2.8 wide,
// is centred on (-4, -1).
QPainterPath ellipse(double x, double y, double w, double h) {
  QPainterPath path;
  path.addEllipse(QRectF(x, y, w, h));
  return path;
}

// Expects the origin at the charm's centre. Some cases leave their own pen set, so the caller has
// to save and restore the painter.
void drawAtCentre(QPainter& p, CharmKind kind) {
  const QColor ink = qcolour(colours::schoolLine);
  const QPen outline = pen(ink, 1.4, Qt::RoundCap, Qt::RoundJoin);
  const QPen thin = pen(ink, 1.1, Qt::RoundCap, Qt::MiterJoin);
  // Filling first keeps the outline at full width; a later fill would cover the inner 0.7 of its
  // 1.4.
  auto filledOutlined = [&](const QPainterPath& path, const QColor& fill) {
    p.fillPath(path, fill);
    p.strokePath(path, outline);
  };
  switch (kind) {
    case CharmKind::star: {
      // Tips and notches take turns, mirrored about x = 0, so moving a point on one side means
      // moving its twin.
      filledOutlined(closedPolygon({{0, -12},
                                    {3.6, -4},
                                    {12, -3.4},
                                    {5.6, 2.4},
                                    {7.4, 11},
                                    {0, 6.6},
                                    {-7.4, 11},
                                    {-5.6, 2.4},
                                    {-12, -3.4},
                                    {-3.6, -4}}),
                     rgb(1.0, 0.84, 0.36));
      p.setPen(pen(Qt::white, 1.6, Qt::RoundCap, Qt::MiterJoin));
      p.drawLine(QPointF(-3, -2), QPointF(-1, -6));
      break;
    }
    case CharmKind::cat: {
      QPainterPath head({-10, -2});
      for (QPointF q : {QPointF(-9, -12), QPointF(-3, -7), QPointF(3, -7), QPointF(9, -12), QPointF(10, -2)})
        head.lineTo(q);
      // The jaw runs back to the starting point, which closes the head. A cubic doesn't reach its
      // control points: with these at y 9 the chin comes down to 6.25.
      head.cubicTo(10, 9, -10, 9, -10, -2);
      filledOutlined(head, Qt::white);
      p.fillPath(ellipse(-5.4, -2.4, 2.8, 2.8), ink);
      p.fillPath(ellipse(2.6, -2.4, 2.8, 2.8), ink);
      p.fillPath(ellipse(-8.5, 1.3, 4, 2.4), rgb(0.96, 0.61, 0.73));
      p.fillPath(ellipse(4.5, 1.3, 4, 2.4), rgb(0.96, 0.61, 0.73));
      QPainterPath mouth({-2, 3});
      mouth.quadTo(-1, 4.6, 0, 3);
      mouth.quadTo(1, 4.6, 2, 3);
      p.strokePath(mouth, thin);
      break;
    }
    case CharmKind::cloud: {
      QPainterPath body({-10, 6});
      body.cubicTo(-14, 6, -14, -1, -9, -1);
      body.cubicTo(-9, -7, -1, -9, 1, -4);
      body.cubicTo(4, -8, 11, -6, 10, 0);
      body.cubicTo(14, 1, 13, 6, 9, 6);
      // The closing line from (9, 6) to (-10, 6) is the cloud's flat underside.
      body.closeSubpath();
      filledOutlined(body, Qt::white);
      QPainterPath eyes({-6, 1});
      eyes.quadTo(-4, 3, -2, 1);
      // moveTo starts a second arc in the same path, so both eyes are stroked at once with no line
      // between them.
      eyes.moveTo(2, 1);
      eyes.quadTo(4, 3, 6, 1);
      p.strokePath(eyes, thin);
      break;
    }
    case CharmKind::riceBall: {
      QPainterPath ball({0, -12});
      ball.cubicTo(5, -12, 12, 4, 10, 8);
      ball.cubicTo(8, 11, -8, 11, -10, 8);
      ball.cubicTo(-12, 4, -5, -12, 0, -12);
      filledOutlined(ball, Qt::white);
      QPainterPath wrap;
      wrap.addRoundedRect(QRectF(-5, 2, 10, 8.5), 1.5, 1.5);
      p.fillPath(wrap, rgb(0.18, 0.23, 0.31));
      p.fillPath(ellipse(-4.6, -3.1, 2.2, 2.2), ink);
      p.fillPath(ellipse(2.4, -3.1, 2.2, 2.2), ink);
      break;
    }
    case CharmKind::sakura: {
      QPainterPath petal({0, 0});
      petal.cubicTo(-5, -4, -4, -11, 0, -12);
      petal.lineTo(1, -10);
      petal.lineTo(2, -12);
      petal.cubicTo(5, -11, 5, -4, 0, 0);
      const QPen edge = pen(ink, 1.2, Qt::FlatCap, Qt::RoundJoin);
      for (int k = 0; k < 5; ++k) {
        QTransform turn;
        // Turns are about the origin, where the petal begins and ends, so the five copies share
        // that foot at steps of 72°. Each petal is filled and edged before the next, which lets a
        // later one overlap its neighbour.
        turn.rotateRadians(2 * std::numbers::pi * k / 5);
        QPainterPath turned = turn.map(petal);
        p.fillPath(turned, rgb(1.0, 0.76, 0.83));
        p.strokePath(turned, edge);
      }
      // Drawn last to hide the point where the petals' edges meet.
      p.fillPath(ellipse(-2.4, -2.4, 4.8, 4.8), rgb(1.0, 0.56, 0.69));
      break;
    }
    case CharmKind::windChime: {
      QPainterPath bell({-8, 2});
      bell.cubicTo(-8, -11, 8, -11, 8, 2);
      bell.closeSubpath();
      p.fillPath(bell, rgb(0.75, 0.9, 1.0, 0.9));
      QPainterPath band({-4, -3});
      band.quadTo(0, -6, 4, -3);
      p.strokePath(band, pen(rgb(1.0, 0.48, 0.54), 1.6, Qt::FlatCap, Qt::MiterJoin));
      p.strokePath(bell, outline);
      p.setPen(pen(ink, 1.1, Qt::FlatCap, Qt::MiterJoin));
      // The cord spans from the bell's rim at y 2 to the top of the strip at y 7; move either and
      // this line has to follow.
      p.drawLine(QPointF(0, 2), QPointF(0, 7));
      QPainterPath strip;
      strip.addRoundedRect(QRectF(-3, 7, 6, 7), 1, 1);
      p.fillPath(strip, rgb(1.0, 0.96, 0.72));
      p.strokePath(strip, pen(ink, 1.1, Qt::FlatCap, Qt::MiterJoin));
      break;
    }
    case CharmKind::maple: {
      auto leaf = closedPolygon({{0, -12},
                                 {2.5, -5},
                                 {8, -8},
                                 {6.5, -2},
                                 {12, -1},
                                 {6, 3},
                                 {8, 7},
                                 {2, 5},
                                 {1, 11},
                                 {0, 9},
                                 {-1, 11},
                                 {-2, 5},
                                 {-8, 7},
                                 {-6, 3},
                                 {-12, -1},
                                 {-6.5, -2},
                                 {-8, -8},
                                 {-2.5, -5}});
      p.fillPath(leaf, rgb(1.0, 0.54, 0.3));
      p.strokePath(leaf, pen(ink, 1.2, Qt::FlatCap, Qt::RoundJoin));
      p.setPen(pen(rgb(0.77, 0.31, 0.16), 1, Qt::FlatCap, Qt::MiterJoin));
      // The vein ends at y 10, one past the notch at (0, 9) in the leaf's foot.
      p.drawLine(QPointF(0, -6), QPointF(0, 10));
      break;
    }
    case CharmKind::snowflake: {
      // Three lines through the centre, 60° apart, each reaching 11 from it: 11 × cos 30° = 9.526
      // and 11 × sin 30° = 5.5.
      QPainterPath arms({0, 11});
      arms.lineTo(0, -11);
      arms.moveTo(-9.526, 5.5);
      arms.lineTo(9.526, -5.5);
      arms.moveTo(-9.526, -5.5);
      arms.lineTo(9.526, 5.5);
      // The same path twice: 3.6 of ink, then 1.8 of pale blue on top, leaves a 0.9 rim on each
      // side. Stroking all arms in ink first keeps dark lines from crossing the middle.
      p.strokePath(arms, pen(ink, 3.6, Qt::RoundCap, Qt::MiterJoin));
      p.strokePath(arms, pen(rgb(0.91, 0.96, 1.0), 1.8, Qt::RoundCap, Qt::MiterJoin));
      break;
    }
    case CharmKind::coin:
      PixelSprite::coin().draw(p, -10, -12, 2.5);
      break;
  }
}

}  // namespace

void drawCharm(QPainter& p, CharmKind kind, const QRectF& box) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  p.translate(box.center());
  drawAtCentre(p, kind);
  p.restore();
}

}  // namespace look

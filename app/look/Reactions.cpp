/*
 * Raises a reaction and paints it as a function of elapsed time. raiseReaction picks the content
 * by theme, places the window beside the panel and hands the look a newly numbered event;
 * drawReaction takes an event with the seconds since it arrived and poses the matching drawing by
 * popAt's four tracks. Between frames nothing of the animation is kept here, only the event
 * counter lasts.
 */
#include "app/look/Reactions.h"

#include <QPainter>
#include <QPainterPath>
#include <atomic>
#include <cmath>
#include <numbers>

#include "app/look/Fonts.h"
#include "app/look/LookState.h"
#include "app/look/Springs.h"
#include "app/look/ToolArt.h"
#include "app/panels/Panels.h"

namespace look {

ReactionEvent ReactionEvent::make(Reaction reaction) {
  // Counting starts at 1, so a made event never shares the default id 0; the atomic keeps ids
  // distinct when events are made on several threads.
  static std::atomic<uint64_t> next{1};
  return {next++, std::move(reaction)};
}

Pop popAt(double t) {
  using K = Keyframe::Kind;
  const Spring s = Spring::duration(0.5, 0);
  static const Keyframe scale[] = {
      {K::spring, 1.15, 0.2, s}, {K::spring, 1.0, 0.25, s}, {K::linear, 1.0, 0.7, {}}};
  // The three steps add up to 0.08 + 0.8 + 0.35 = 1.23 seconds, which is kPopDuration; change them
  // together, or the fade is cut short or runs on empty.
  static const Keyframe opacity[] = {
      {K::linear, 1, 0.08, {}}, {K::linear, 1, 0.8, {}}, {K::linear, 0, 0.35, {}}};
  // Holds still for 0.6 seconds, then rises 10 points over the next 0.6: at 0.9 seconds the lift
  // is 5.
  static const Keyframe lift[] = {{K::linear, 0, 0.6, {}}, {K::linear, 10, 0.6, {}}};
  static const Keyframe spin[] = {{K::linear, 18, 1.2, {}}};
  return {trackValue(0.4, scale, t), trackValue(0, opacity, t), trackValue(0, lift, t),
          trackValue(0, spin, t)};
}

// Puts the window on the panel's inner side. With y up, a right-edge panel with minX 1000 and maxY
// 500 gives x 800 and y 420, so the window's top is at 490, 10 below the panel's.
shell::Rect reactionFrame(const shell::Rect& P, shell::ZazezEdge edge) {
  switch (edge) {
    case shell::ZazezEdge::left:
      return {P.maxX(), P.minY() + 10, 200, 70};
    case shell::ZazezEdge::right:
      return {P.minX() - 200, P.maxY() - 80, 200, 70};
    case shell::ZazezEdge::top:
      return {P.minX(), P.minY() - 70, 200, 70};
    case shell::ZazezEdge::bottom:
      return {P.maxX() - 200, P.maxY(), 200, 70};
  }
  return {};
}

QPainterPath sweatDrop(const QRectF& r) {
  double w = r.width(), h = r.height();
  // The controls' y is a share of the height alone, as the drop is always asked for at the origin.
  QPainterPath path({r.center().x(), r.top()});
  path.cubicTo(r.left() - 0.1 * w, 0.55 * h, r.left(), r.bottom(), r.center().x(), r.bottom());
  path.cubicTo(r.right(), r.bottom(), r.right() + 0.1 * w, 0.55 * h, r.center().x(), r.top());
  path.closeSubpath();
  return path;
}

namespace {

void drawWord(QPainter& p, const QString& word, QPointF centre) {
  QFont font = fontFor(Face::monospaced, 24, QFont::Black, p.device());
  p.setFont(font);
  QFontMetricsF m(font, p.device());
  // drawText takes the baseline, not the middle: with an ascent of 22 and a descent of 6 it lies 8
  // below the centre, leaving 14 points on either side.
  QPointF base(centre.x() - m.horizontalAdvance(word) / 2, centre.y() + (m.ascent() - m.descent()) / 2);
  p.setPen(qcolour(colours::pixelLine));
  // The outline is the word stamped in eight directions. Rounding keeps the offsets whole: 2.5
  // becomes 3 along the axes and 1.77 becomes 2 on the diagonals. The gold copy must come last to
  // stay on top.
  for (int i = 0; i < 8; ++i) {
    double th = i * 0.125 * 2 * std::numbers::pi;
    p.drawText(base + QPointF(std::round(2.5 * std::cos(th)), std::round(2.5 * std::sin(th))), word);
  }
  p.drawText(base + QPointF(3, 3), word);
  p.setPen(qcolour(colours::gold));
  p.drawText(base, word);
}

void drawStars(QPainter& p, QPointF centre) {
  struct Star {
    QColor fill;
    double size, dx, dy;
  };
  const Star stars[] = {{QColor::fromRgbF(1.0f, 0.84f, 0.36f), 26, -6, -8},
                        {Qt::white, 16, 26, 12},
                        {QColor::fromRgbF(1.0f, 0.7f, 0.36f), 13, -30, 14},
                        {QColor::fromRgbF(1.0f, 0.84f, 0.36f), 10, 20, -22}};
  QPen edge(qcolour(colours::schoolLine), 0.9);
  for (const auto& s : stars) {
    auto path =
        art::star4(QRectF(centre.x() - s.size / 2 + s.dx, centre.y() - s.size / 2 + s.dy, s.size, s.size));
    p.fillPath(path, s.fill);
    p.strokePath(path, edge);
  }
}

void drawSweat(QPainter& p, QPointF centre) {
  p.save();
  // Moves by half of 22 × 30, so the drop can be built at the origin, as sweatDrop requires, and
  // still be centred.
  p.translate(centre.x() - 11, centre.y() - 15);
  auto drop = sweatDrop(QRectF(0, 0, 22, 30));
  p.fillPath(drop, QColor::fromRgbF(0.66f, 0.86f, 1.0f));
  p.strokePath(drop, QPen(qcolour(colours::schoolLine), 1.6));
  QPainterPath shine({6, 18});
  shine.quadTo(6, 23, 10, 24);
  p.strokePath(shine, QPen(Qt::white, 1.6, Qt::SolidLine, Qt::RoundCap));
  p.restore();
}

}  // namespace

void drawReaction(QPainter& p, const std::optional<ReactionEvent>& event, double t) {
  if (!event) return;
  Pop pop = popAt(t);
  if (pop.opacity <= 0) return;
  const QPointF centre(100, 35);
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  p.setOpacity(p.opacity() * pop.opacity);
  // The lift comes before the turn and the scaling, so it stays straight up and in full points
  // while the art spins and grows about its own centre.
  p.translate(0, -pop.lift);
  p.translate(centre);
  p.rotate(pop.spin);
  p.scale(pop.scale, pop.scale);
  p.translate(-centre);
  switch (event->reaction.kind) {
    case Reaction::Kind::word:
      drawWord(p, QString::fromStdString(event->reaction.text), centre);
      break;
    case Reaction::Kind::twinkle:
      drawStars(p, centre);
      break;
    case Reaction::Kind::sweat:
      drawSweat(p, centre);
      break;
  }
  p.restore();
}

void raiseReaction(LookState& look, const std::string& word, std::optional<Reaction::Kind> school) {
  const auto& zazez = look.zazez();
  bool pixel = zazez.settings().theme == shell::ZazezTheme::pixel;
  // This return also guards the dereference of `school` below: past it, a theme other than pixel
  // surely has one.
  if (!pixel && !school) return;
  Reaction r = pixel ? Reaction{Reaction::Kind::word, word} : Reaction{*school, {}};
  if (auto* panels = zazez.panels()) {
    // The window is placed before it is brought to the front, so it does not come up at its former
    // place. Without panels the event is still shown on the look.
    panels->setFrame(shell::Panel::reaction,
                     reactionFrame(panels->frame(shell::Panel::zazez), zazez.settings().edge));
    panels->orderFront(shell::Panel::reaction);
  }
  look.showReaction(ReactionEvent::make(std::move(r)));
}

void showWord(LookState& look, const std::string& word) { raiseReaction(look, word, std::nullopt); }

void celebrate(LookState& look, const std::string& word) {
  raiseReaction(look, word, Reaction::Kind::twinkle);
}

}  // namespace look

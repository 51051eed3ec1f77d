/*
 * Works out, from a PanelPlace and with no state of its own, where the panel, its zip pull, its
 * edge tabs and the hint lie on the screen. A theme's measures are multiplied by the size's
 * factor, while openness and rest decide how much of the depth shows. zazezFrame is the base that
 * keychainPoint and the edge tabs are placed from, so a change to it moves them too. panelDepth
 * and bodyInset return unscaled values, which their callers here scale.
 */
#include "app/geometry/Geometry.h"

#include <algorithm>
#include <cmath>

namespace shell {

Metrics metrics(ZazezTheme theme) {
  return theme == ZazezTheme::pixel ? Metrics{272, 104, 72, 36} : Metrics{258, 100, 70, 26};
}

double sizeFactor(ZazezSize size) {
  switch (size) {
    case ZazezSize::small:
      return 0.8;
    case ZazezSize::medium:
      return 1.0;
    case ZazezSize::large:
      return 1.25;
  }
  return 1.0;
}

// Openness takes effect over its first 0.3 along a smooth curve: 0.15 gives a = 0.5 and shown =
// 0.5, and from 0.3 on shown is 1. Full rest leaves lifted at 0.06 of shown.
Shown shownAmount(double openness, double rest) {
  double a = std::min(openness / 0.3, 1.0);
  double shown = a * a * (3 - 2 * a);
  return {shown * (1 - 0.94 * rest), shown};
}

double panelDepth(const PanelPlace& p) {
  auto m = metrics(p.theme);
  return m.closedDepth + (m.body - m.closedDepth) * shownAmount(p.openness, p.rest).lifted;
}

// Zero when fully lifted. When closed it is -(10 + 72 - 36) = -46 for pixel and -(70 - 26) = -44
// for the other theme.
double bodyInset(const PanelPlace& p) {
  auto m = metrics(p.theme);
  double k = p.theme == ZazezTheme::pixel ? 10 : 0;
  return -(k + m.window - m.closedDepth) * (1 - shownAmount(p.openness, p.rest).lifted);
}

Rect hintFrame(const Rect& visible, double lineWidth) {
  // Even, so the panel stays centred on whole pixels.
  double w = std::max(520.0, std::min(2 * std::ceil(lineWidth / 2), visible.w - 40));
  return {visible.midX() - w / 2, visible.maxY() - 56, w, 48};
}

Rect zazezFrame(const PanelPlace& p) {
  double s = sizeFactor(p.size);
  double L = metrics(p.theme).length * s;
  double d = s * panelDepth(p);
  const Rect& V = p.visible;
  bool side = p.edge == ZazezEdge::left || p.edge == ZazezEdge::right;
  double lo = side ? V.minY() : V.minX();
  double hi = side ? V.maxY() : V.maxX();
  double at = lo + (hi - lo - L) * p.along;
  // The order matters when the panel is longer than its edge: the second clamp wins and keeps the
  // high end flush.
  at = std::max(at, lo);
  at = std::min(at, hi - L);
  switch (p.edge) {
    case ZazezEdge::left:
      return {V.minX(), at, d, L};
    case ZazezEdge::right:
      return {V.maxX() - d, at, d, L};
    case ZazezEdge::top:
      return {at, V.maxY() - d, L, d};
    case ZazezEdge::bottom:
      return {at, V.minY(), L, d};
  }
  return {};
}

Point keychainPoint(const PanelPlace& p) {
  double s = sizeFactor(p.size);
  auto m = metrics(p.theme);
  // The pull starts to travel only after openness 0.3: 0.65 gives half the way, 1 all of it.
  double ramp = std::max(0.0, (p.openness - 0.3) / 0.7);
  bool pixel = p.theme == ZazezTheme::pixel;
  double a = pixel ? ((m.length - 32) * ramp + 18) * s : ((m.length - 38) * ramp + 16) * s;
  double b = pixel ? (bodyInset(p) + m.window + 6) * s : (bodyInset(p) + m.window - 5) * s;
  Rect F = zazezFrame(p);
  // Right counts down from maxY and bottom back from maxX, the mirror of left and top; flush
  // mirrors its spans the same way.
  switch (p.edge) {
    case ZazezEdge::left:
      return {F.minX() + b, F.minY() + a};
    case ZazezEdge::right:
      return {F.maxX() - b, F.maxY() - a};
    case ZazezEdge::top:
      return {F.minX() + a, F.maxY() - b};
    case ZazezEdge::bottom:
      return {F.maxX() - a, F.minY() + b};
  }
  return {};
}

namespace {

struct PieceSize {
  double along, depth;
};
PieceSize pieceSize(EdgePiece piece) {
  switch (piece) {
    case EdgePiece::stack:
      return {64, 70};
    case EdgePiece::archive:
      return {58, 60};
    case EdgePiece::search:
      return {52, 62};
  }
  return {};
}

// A span u…v along the edge, D deep, flush with the screen edge beside the frame F.
Rect flush(ZazezEdge edge, const Rect& F, double u, double v, double D) {
  switch (edge) {
    case ZazezEdge::left:
      return {F.minX(), F.minY() + u, D, v - u};
    case ZazezEdge::right:
      return {F.maxX() - D, F.maxY() - v, D, v - u};
    case ZazezEdge::top:
      return {F.minX() + u, F.maxY() - D, v - u, D};
    case ZazezEdge::bottom:
      return {F.maxX() - v, F.minY(), v - u, D};
  }
  return {};
}

std::map<EdgePiece, Rect> layEdgePieces(const PanelPlace& p, const std::vector<EdgePiece>& after,
                                        const std::vector<EdgePiece>& before) {
  double s = sizeFactor(p.size);
  double g = 6 * s;
  double L = metrics(p.theme).length * s;
  Rect F = zazezFrame(p);
  std::map<EdgePiece, Rect> frames;
  // For afterSchool at medium size, stack spans 264 to 328 and archive 334 to 392, while search
  // before the panel spans -58 to -6.
  double t = L + g;
  for (auto piece : after) {
    auto ps = pieceSize(piece);
    frames[piece] = flush(p.edge, F, t, t + ps.along * s, ps.depth * s);
    t += ps.along * s + g;
  }
  t = -g;
  for (auto piece : before) {
    auto ps = pieceSize(piece);
    frames[piece] = flush(p.edge, F, t - ps.along * s, t, ps.depth * s);
    t -= ps.along * s + g;
  }
  return frames;
}

}  // namespace

std::map<EdgePiece, Rect> edgePieceFrames(const PanelPlace& p) {
  std::vector<EdgePiece> after{EdgePiece::stack, EdgePiece::archive};
  std::vector<EdgePiece> before{EdgePiece::search};
  auto frames = layEdgePieces(p, after, before);
  if (!p.visible.contains(frames[EdgePiece::search])) {
    after.push_back(EdgePiece::search);
    before.clear();
    frames = layEdgePieces(p, after, before);
  }
  // Moves the outermost piece to the other side until the last one fits. The loop ends because
  // after shrinks each time; pieces in before aren't checked.
  while (!after.empty() && !p.visible.contains(frames[after.back()])) {
    before.push_back(after.back());
    after.pop_back();
    frames = layEdgePieces(p, after, before);
  }
  return frames;
}

// Moves a fifth of the way, but at least 0.02, which takes over when less than 0.1 remains. From 0
// to 1 the first steps give 0.2 and 0.36.
double slideStep(double openness, double target) {
  double d = target - openness;
  double step = 0.2 * d;
  if (std::abs(step) < 0.02) {
    if (std::abs(d) <= 0.02) return target;  // the remainder, landing exactly
    step = std::copysign(0.02, d);
  }
  return openness + step;
}

}  // namespace shell

/*
 * Simulates a hanging chain by keeping each point's current and previous position, so that
 * velocity is their difference, and draws it with a charm at its end. Dragging and shifting only
 * move points or the pin and wake the chain; the motion itself happens in step(), which a host
 * calls while onRunning has last said true. After enough quiet steps the chain reports that it has
 * stopped. Drawing reads the points alone, through image layers kept per thread.
 */
#include "app/look/Keychain.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#include "app/look/Charms.h"
#include "app/look/LookState.h"
#include "app/look/ToolArt.h"

namespace look {
namespace {

double length(QPointF d) { return std::hypot(d.x(), d.y()); }

}  // namespace

// The chain starts straight down, from y = 130 to y = 172. Equal previous positions mean no
// velocity, and nothing runs until a drag or a shift wakes it.
Keychain::Keychain() {
  for (int j = 0; j < kPoints; ++j) points_[j] = {kAnchor.x(), kAnchor.y() + kLink * j};
  previous_ = points_;
}

Keychain::~Keychain() = default;

// Safe to call on every pointer move: the quiet count starts over each time, but onRunning is told
// only when the chain was not running.
void Keychain::wake() {
  restFrames_ = 0;
  resting_ = false;
  if (!running_) {
    running_ = true;
    if (onRunning) onRunning(true);
  }
}

void Keychain::rest() {
  bool was = running_;
  running_ = false;
  resting_ = true;
  if (was && onRunning) onRunning(false);
}

// Brings two neighbours back to kLink apart. At a distance of 9, f is 2/9 and each end moves 1
// point inwards; if one end is the anchor or the pinned charm end, the other takes the full 2. The
// 0.001 floor avoids dividing by zero when the points coincide.
void Keychain::constrain(int a, int b) {
  QPointF d = points_[b] - points_[a];
  double dist = std::max(0.001, length(d));
  double f = (dist - kLink) / dist;
  bool aFixed = a == 0, bFixed = b == kPoints - 1 && target_;
  if (aFixed && bFixed) return;
  if (bFixed)
    points_[a] += f * d;
  else if (aFixed)
    points_[b] -= f * d;
  else {
    points_[a] += f * d / 2;
    points_[b] -= f * d / 2;
  }
}

void Keychain::step() {
  for (int i = 1; i < kPoints; ++i) {
    QPointF v = points_[i] - previous_[i];
    previous_[i] = points_[i];
    // Velocity loses 1.5 % a step and gravity adds 0.45 points a step downwards, y being down
    // here.
    points_[i] += 0.985 * v + QPointF(0, 0.45);
  }
  // Correcting one link disturbs its neighbours, so the whole chain is gone over repeatedly. The
  // ends are put back before each pass. A pin further than 6 * 7 = 42 points from the anchor
  // leaves the links stretched.
  for (int k = 0; k < 12; ++k) {
    points_[0] = kAnchor;
    if (target_) points_[kPoints - 1] = *target_;
    for (int a = 0; a + 1 < kPoints; ++a) constrain(a, a + 1);
  }
  // The anchor's previous position is set too, so that it never counts as motion in the test
  // below.
  points_[0] = previous_[0] = kAnchor;
  if (target_) points_[kPoints - 1] = *target_;
  double most = 0;
  for (int i = 0; i < kPoints; ++i) most = std::max(most, length(points_[i] - previous_[i]));
  // Only an unbroken run of 31 quiet steps, about half a second, brings rest; a swing's turning
  // point is too short for that. A charm held still can come to rest as well, and the next drag
  // wakes it.
  if (most < 0.02) {
    if (++restFrames_ >= 31) rest();
  } else {
    restFrames_ = 0;
  }
}

// The first call of a press records where it began, and later calls move only the pin. The clamp
// keeps the pin 14 points inside the 260-point window.
void Keychain::drag(QPointF p) {
  if (!start_) start_ = p;
  target_ = QPointF(std::clamp(p.x(), 14.0, 246.0), std::clamp(p.y(), 14.0, 246.0));
  wake();
  if (onDrag) onDrag();
}

// A tap is judged by the distance between start and final pin, not by the path between them. The
// callbacks run before the pin is cleared, so dragTarget() still answers inside them.
void Keychain::endDrag() {
  if (start_ && target_ && length(*target_ - *start_) < 3) {
    if (onTap) onTap();
  } else if (onDragEnd) {
    onDragEnd();
  }
  target_.reset();
  start_.reset();
  wake();
}

void Keychain::dropPress() {
  if (!target_ && !start_) return;
  target_.reset();
  start_.reset();
  wake();
}

// If the panel goes up by 5, dy is 5 and the points move 5 down in the window, which keeps them in
// place on screen. Moving the previous positions alike adds no velocity; the swing comes from
// step() putting the anchor back. Start and pin move together, so the tap distance is unchanged.
void Keychain::shift(double dx, double dy) {
  if (std::abs(dx) < 0.5 && std::abs(dy) < 0.5) return;
  // The window is y down; the screen is y up.
  QPointF by(-dx, dy);
  for (int i = 0; i < kPoints; ++i) {
    points_[i] += by;
    previous_[i] += by;
  }
  if (target_) *target_ += by;
  if (start_) *start_ += by;
  wake();
}

// The charm's centre lies 13 points past the last bead along the last link. Hanging straight down
// gives angle 0; a link pointing right gives -π/2, which turns the charm's lower side to the
// right.
CharmPlacement charmPlacement(const std::array<QPointF, Keychain::kPoints>& points) {
  QPointF e = points.back(), d = e - points[points.size() - 2];
  return {e + 13 * d / std::max(0.001, length(d)), -std::atan2(d.x(), d.y())};
}

namespace {

// The chain is drawn 60 times a second while it swings: its layers are kept from frame to frame
// instead of being made, and their pages faulted in, each time.
struct ChainLayers {
  QImage layer, shape, halo;
};

ChainLayers& keptLayers() {
  thread_local ChainLayers kept;
  return kept;
}

ChainLayers& chainLayers() {
  ChainLayers& kept = keptLayers();
  if (kept.layer.isNull()) {
    for (QImage* image : {&kept.layer, &kept.shape, &kept.halo}) {
      *image =
          QImage(int(Keychain::kSide * 2), int(Keychain::kSide * 2), QImage::Format_ARGB32_Premultiplied);
      image->setDevicePixelRatio(2);
    }
  }
  return kept;
}

// Both images must have the same size and format. Assigning the QImage would share its pixels and
// force a fresh allocation at the next painting, which the kept layers are there to avoid.
void copyPixels(const QImage& from, QImage& to) {
  std::memcpy(to.bits(), from.constBits(), size_t(from.sizeInBytes()));
}

}  // namespace

void dropKeychainLayers() { keptLayers() = {}; }

void drawKeychain(QPainter& p, const Keychain& chain, const LookState& look, int hour) {
  const LookNeeds& zazez = look.zazez();
  const auto& pts = chain.points();
  bool pixel = zazez.settings().theme == shell::ZazezTheme::pixel;
  auto tod = timeOfDay(hour);
  // Drawn apart, then tinted and given its glow as one layer.
  ChainLayers& kept = chainLayers();
  QImage& layer = kept.layer;
  layer.fill(Qt::transparent);
  {
    QPainter q(&layer);
    q.setRenderHint(QPainter::Antialiasing);
    auto stroke = [](const QColor& c, double w) {
      QPen pen(c, w, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
      pen.setMiterLimit(10);
      return pen;
    };
    if (!pixel) {
      const QColor line = qcolour(colours::schoolLine);
      QPainterPath chainLine(pts[0]);
      for (size_t i = 1; i < pts.size(); ++i) chainLine.lineTo(pts[i]);
      q.strokePath(chainLine, stroke(line, 0.8));
      QPainterPath beads;
      for (size_t i = 1; i < pts.size(); ++i) beads.addEllipse(pts[i], 2, 2);
      q.strokePath(beads, stroke(line, 0.7));
      QPainterPath ring;
      ring.addEllipse(QPointF(pts.back().x(), pts.back().y() + 2.2), 3.2, 3.2);
      q.strokePath(ring, stroke(line, 1.4));
      q.strokePath(ring, stroke(QColor::fromRgbF(0.86f, 0.88f, 0.92f), 0.7));
    } else {
      // Beads sit on a 2-point grid: 131.2 becomes 2 * round(65.6) = 132.
      auto snap = [](double c) { return 2 * std::round(c / 2); };
      QPainterPath beads;
      for (size_t i = 1; i < pts.size(); ++i) beads.addRect(snap(pts[i].x()) - 2, snap(pts[i].y()) - 2, 4, 4);
      q.fillPath(beads, QColor::fromRgbF(0.8f, 0.83f, 0.9f));
      q.strokePath(beads, stroke(qcolour(colours::pixelLine), 1));
    }
    auto placed = charmPlacement(pts);
    q.translate(placed.position);
    q.rotate(placed.angle * 180 / std::numbers::pi);
    drawCharm(q, pixel ? CharmKind::coin : zazez.settings().charm,
              QRectF(-kCharmSide / 2, -kCharmSide / 2, kCharmSide, kCharmSide));
  }
  if (tod != TimeOfDay::day) {
    // The untinted copy keeps the chain's alpha, which the multiply below overwrites in the layer.
    copyPixels(layer, kept.shape);
    QPainter q(&layer);
    q.setCompositionMode(QPainter::CompositionMode_Multiply);
    q.fillRect(QRectF(0, 0, Keychain::kSide, Keychain::kSide), tod == TimeOfDay::evening
                                                                   ? QColor::fromRgbF(1.0f, 0.93f, 0.82f)
                                                                   : QColor::fromRgbF(0.76f, 0.81f, 0.98f));
    // Multiply paints the clear parts too; keep only what the chain covered.
    q.setCompositionMode(QPainter::CompositionMode_DestinationIn);
    q.drawImage(QPointF(0, 0), kept.shape);
  }
  p.save();
  if (tod != TimeOfDay::day) {
    // The glow: the layer's shape in the glow colour, spread 4 points about it.
    QColor glow = tod == TimeOfDay::evening ? QColor::fromRgbF(1.0f, 0.7f, 0.36f, 0.65f)
                                            : QColor::fromRgbF(0.62f, 0.72f, 1.0f, 0.5f);
    QImage& halo = kept.halo;
    copyPixels(layer, halo);
    {
      QPainter q(&halo);
      q.setCompositionMode(QPainter::CompositionMode_SourceIn);
      q.fillRect(QRectF(0, 0, Keychain::kSide, Keychain::kSide), glow);
    }
    // Eight copies, 45° apart and 2 points out, share the glow's strength. Where all overlap at
    // evening, on a painter at full opacity, 1 - (1 - 0.65 / 8)^8 gives about 0.49.
    p.setOpacity(p.opacity() / 8);
    for (int i = 0; i < 8; ++i) {
      double th = i * std::numbers::pi / 4;
      p.drawImage(QPointF(2 * std::cos(th), 2 * std::sin(th)), halo);
    }
    p.setOpacity(p.opacity() * 8);
  }
  p.drawImage(QPointF(0, 0), layer);
  p.restore();
}

QString keychainHelp(const LookState& look) {
  const LookNeeds& zazez = look.zazez();
  QString help = zazez.settings().theme == shell::ZazezTheme::pixel
                     ? QStringLiteral("Drag along the bricks to open")
                     : QStringLiteral("Drag along the zip to open");
  if (auto phrase = zazez.openKeyHint()) help += QStringLiteral(" · or ") + QString::fromStdString(*phrase);
  return help;
}

}  // namespace look

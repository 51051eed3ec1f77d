// The bead chain hanging from the zip pull: seven points joined by six 7-point links under
// gravity and damping, anchored at the centre of its 260-point window and pinned to the pointer
// while the charm is held. It steps only while something moves and sleeps by itself.
#pragma once

#include <QPointF>
#include <array>
#include <functional>
#include <optional>

class QTimer;
class QPainter;

namespace look {

class LookState;

class Keychain {
 public:
  static constexpr int kPoints = 7;
  static constexpr double kLink = 7, kSide = 260;
  static constexpr QPointF kAnchor{130, 130};

  Keychain();
  ~Keychain();
  Keychain(const Keychain&) = delete;
  Keychain& operator=(const Keychain&) = delete;

  // The host panel moved by (dx, dy) on a y-up screen; the chain stays put on screen and swings.
  void shift(double dx, double dy);
  // The pointer holding the charm is at `p` of the keychain window (y down).
  void drag(QPointF p);
  void endDrag();
  // A press that ended without an end event.
  void dropPress();
  // One 1/60 s step of the simulation.
  void step();

  bool isResting() const { return resting_; }
  bool running() const { return running_; }
  const std::array<QPointF, kPoints>& points() const { return points_; }
  std::optional<QPointF> dragTarget() const { return target_; }

  std::function<void()> onDrag, onDragEnd, onTap;
  // Told when the chain wakes and when it comes to rest, so a host can run its step timer.
  std::function<void(bool running)> onRunning;

 private:
  void wake();
  void rest();
  void constrain(int a, int b);

  bool resting_ = false;
  bool running_ = false;  // a step timer is wanted
  std::array<QPointF, kPoints> points_, previous_;
  std::optional<QPointF> target_;  // where the end is pinned, clamped
  std::optional<QPointF> start_;   // where the drag began, unclamped
  int restFrames_ = 0;             // consecutive quiet steps
};

struct CharmPlacement {
  QPointF position;
  double angle;  // radians, clockwise on screen
};
CharmPlacement charmPlacement(const std::array<QPointF, Keychain::kPoints>& points);

// The chain and its charm in the 260-point window; `hour` picks the tint and glow.
void drawKeychain(QPainter& p, const Keychain& chain, const LookState& look, int hour);
// Lets go of the layers the calling thread draws the chain through; its next drawing makes them
// again, the same, as each drawing fills them anew.
void dropKeychainLayers();
// The charm's help text.
QString keychainHelp(const LookState& look);

}  // namespace look

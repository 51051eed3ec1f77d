// The panel's look: what it is given of the zazez (LookNeeds) and its passing view state, the bead
// chain, the reaction showing and their timers. The controller makes one, on first use, as its
// child; the look's views and menus are handed it.
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <optional>
#include <string>

#include "app/geometry/Geometry.h"
#include "app/look/CheatSheet.h"
#include "app/look/Keychain.h"
#include "app/look/LookNeeds.h"
#include "app/look/Reactions.h"
#include "app/look/SchoolCase.h"
#include "app/look/Springs.h"
#include "app/look/ToolStrip.h"

class QTimer;

namespace look {

class LookState : public QObject {
 public:
  // A child of the needs' owner.
  explicit LookState(LookNeeds needs);
  const LookNeeds& zazez() const { return zazez_; }

  // Hooks the look into the zazez's panels: the reaction and keychain windows and their input.
  void install();

  Keychain keychain;
  std::optional<ReactionEvent> reaction;
  // Seconds since the reaction showing arrived.
  double reactionTime() const;
  void showReaction(ReactionEvent event);
  // The theme view's hover, nearest tool and wiggle clock; what its clicks pick.
  ThemeViewState themeView;
  ToolPicks picks;

  // What the cheat sheet is written for now: the tool, what is picked up, an open viewer, the keys.
  CheatState cheatState() const;
  CheatCard cheatCard;

  // Where the keychain's pointer disc now is, in its window (y down).
  QPointF charmCentre() const;

  // The body swells while a drag over it would drop onto it, and springs back when it leaves.
  void setDropOver(bool over);
  double bodySwell() const { return swellAfter(swellClock_.isValid() ? swellClock_.elapsed() / 1000.0 : 0); }
  double swellAfter(double seconds) const;

 private:
  bool eventFilter(QObject* watched, QEvent* event) override;
  bool chainEvent(QEvent* event);
  bool bodyEvent(QWidget* window, QEvent* event);
  void setHovering(bool hovering);
  void chainStepped();

  LookNeeds zazez_;
  QTimer* chainTimer_;
  QTimer* reactionTimer_;
  QElapsedTimer reactionClock_;
  QElapsedTimer cheatClock_;  // the cheat card's comings and goings
  QTimer* wiggleTimer_;
  QTimer* swellTimer_;
  QTimer* motionTimer_;  // draws the row again while a tool moves between places
  // The light of the hour changes with no event: the body and chain are drawn again now and then.
  QTimer* hourTimer_;
  Spring::State swellFrom_{1, 0};
  double swellTarget_ = 1;
  QElapsedTimer swellClock_;
  QElapsedTimer hoverClock_;
  std::optional<QPointF> bodyPress_;  // where a press on the body began, screen points
  bool pressing_ = false;
  shell::Point pointer_;  // the pointer on the y-up screen while the charm is held
};

}  // namespace look

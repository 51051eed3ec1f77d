// How far each tool of a row has moved from its place while it goes where its state puts it: a
// tool taken up or put down springs, one the pointer comes near or leaves eases out. Kept by the
// theme view between frames; a slot first seen stands where its state puts it.
#pragma once

#include <functional>
#include <map>
#include <string>

#include "app/look/Springs.h"

namespace look {

class SlotMotion {
 public:
  // How a theme's tools move: the spring of being taken up, the ease-out's seconds of a hover.
  struct Feel {
    Spring taken;
    double hoverSeconds;
  };

  // Seconds on a steady clock; tests hand their own.
  std::function<double()> clock;
  // Called when a slot starts moving, so its owner draws the row again until it stops.
  std::function<void()> onMoving;

  // The shift of slot `name` now, heading for `target`; `selected` is the slot's in-hand state,
  // whose change springs where any other change eases.
  double shift(const std::string& name, double target, bool selected, const Feel& feel);
  // Whether any slot is still on its way.
  bool moving() const;

 private:
  struct Track {
    double target;
    bool selected;
    Spring::State from;  // where and how fast it was when it last turned
    double since;        // clock seconds at that turn
    bool springs;
    Feel feel;
  };
  double now() const;
  static Spring::State at(const Track& track, double t);
  static bool settled(const Track& track, double t);
  std::map<std::string, Track> tracks_;  // by slot name
};

}  // namespace look

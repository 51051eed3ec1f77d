/*
 * Remembers, by slot name, where each tool's movement began, and computes its present shift from
 * the clock. Calling shift both reads the position and starts a new movement when the target
 * differs. No timer runs here: onMoving and moving let the owner decide when to draw again.
 */
#include "app/look/SlotMotion.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace look {

double SlotMotion::now() const {
  if (clock) return clock();
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

Spring::State SlotMotion::at(const Track& track, double t) {
  double dt = t - track.since;
  if (track.springs) return track.feel.taken.after(track.from, track.target, dt);
  double u = track.feel.hoverSeconds > 0 ? std::clamp(dt / track.feel.hoverSeconds, 0.0, 1.0) : 1;
  // A quadratic ease-out: halfway through the time, a move from 0 to 6 stands at 4.5. The velocity
  // is given as 0, so a spring that interrupts it starts from rest.
  double eased = 1 - (1 - u) * (1 - u);
  return {track.from.position + (track.target - track.from.position) * eased, 0};
}

bool SlotMotion::settled(const Track& track, double t) {
  if (track.from.position == track.target && track.from.velocity == 0) return true;
  auto s = at(track, t);
  return std::abs(s.position - track.target) < 0.01 && std::abs(s.velocity) < 0.1 &&
         (track.springs || t - track.since >= track.feel.hoverSeconds);
}

double SlotMotion::shift(const std::string& name, double target, bool selected, const Feel& feel) {
  double t = now();
  auto found = tracks_.find(name);
  if (found == tracks_.end()) {
    tracks_.emplace(name, Track{target, selected, {target, 0}, t, false, feel});
    return target;
  }
  Track& track = found->second;
  if (track.target != target) {
    // Read from the old track before it is overwritten, so a tool that turns midway goes on from
    // where it is without a jump.
    auto from = at(track, t);
    bool springs = selected != track.selected;
    track = {target, selected, from, t, springs, feel};
    if (onMoving) onMoving();
  }
  track.selected = selected;
  return settled(track, t) ? target : at(track, t).position;
}

bool SlotMotion::moving() const {
  double t = now();
  return std::any_of(tracks_.begin(), tracks_.end(), [&](const auto& kv) { return !settled(kv.second, t); });
}

}  // namespace look

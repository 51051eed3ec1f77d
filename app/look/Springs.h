// The panel's own animation integrator: damped springs in closed form and keyframe tracks that
// are pure functions of elapsed time.
#pragma once

#include <span>

namespace look {

struct Spring {
  double omega = 0;  // angular frequency, 2π / response
  double zeta = 1;   // damping ratio
  static Spring response(double r, double damping);
  // A spring of `duration` and `bounce` has response `duration` and damping 1 − bounce.
  static Spring duration(double d, double bounce);
  struct State {
    double position, velocity;
  };
  // Where a spring released at `from` heading for `target` stands after `t` seconds.
  State after(State from, double target, double t) const;
};

struct Keyframe {
  enum class Kind { linear, spring };
  Kind kind = Kind::linear;
  double target = 0;
  double duration = 0;
  Spring spring{};
};

// The track's value `t` seconds after it starts from `initial` at rest; each keyframe starts from
// the position and velocity the one before left; past the end the last value holds.
double trackValue(double initial, std::span<const Keyframe> keys, double t);
double trackDuration(std::span<const Keyframe> keys);

}  // namespace look

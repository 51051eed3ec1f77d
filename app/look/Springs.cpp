/*
 * Evaluates springs and keyframe tracks directly from elapsed time, so frames may be skipped or
 * asked for in any order. Spring::after solves the motion, and trackValue chains it by handing
 * each keyframe's end state to the next.
 */
#include "app/look/Springs.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace look {

Spring Spring::response(double r, double damping) {
  // The floor on the response avoids dividing by zero; a response of 0 becomes an almost instant
  // spring.
  return {2 * std::numbers::pi / std::max(r, 1e-6), damping};
}

Spring Spring::duration(double d, double bounce) { return response(d, 1 - bounce); }

Spring::State Spring::after(State from, double target, double t) const {
  const double w = omega, z = zeta, x0 = from.position - target, v0 = from.velocity;
  if (t <= 0) return from;
  // Critical damping needs its own form: the other two would divide by a frequency or root
  // difference that is zero here.
  if (std::abs(z - 1) < 1e-9) {
    double c2 = v0 + w * x0, e = std::exp(-w * t);
    return {target + (x0 + c2 * t) * e, (c2 - w * (x0 + c2 * t)) * e};
  }
  if (z < 1) {
    double wd = w * std::sqrt(1 - z * z), e = std::exp(-z * w * t);
    double b = (v0 + z * w * x0) / wd, c = std::cos(wd * t), s = std::sin(wd * t);
    double x = e * (x0 * c + b * s);
    double v = e * ((b * wd - z * w * x0) * c - (x0 * wd + z * w * b) * s);
    return {target + x, v};
  }
  double root = w * std::sqrt(z * z - 1), r1 = -z * w + root, r2 = -z * w - root;
  double c2 = (v0 - r1 * x0) / (r2 - r1), c1 = x0 - c2;
  double e1 = std::exp(r1 * t), e2 = std::exp(r2 * t);
  return {target + c1 * e1 + c2 * e2, c1 * r1 * e1 + c2 * r2 * e2};
}

double trackValue(double initial, std::span<const Keyframe> keys, double t) {
  Spring::State state{initial, 0};
  for (const auto& k : keys) {
    double dt = std::min(std::max(t, 0.0), k.duration);
    if (k.kind == Keyframe::Kind::linear) {
      double speed = k.duration > 0 ? (k.target - state.position) / k.duration : 0;
      double at = k.duration > 0 ? state.position + speed * dt : k.target;
      if (t < k.duration) return at;
      // The speed carries over: a linear move from 0 to 10 in 0.5 s starts a following spring at
      // 20 per second.
      state = {k.target, speed};
    } else {
      auto reached = k.spring.after(state, k.target, dt);
      if (t < k.duration) return reached.position;
      // A spring cut off by its duration passes on what it reached, which may not be its target.
      state = reached;
    }
    t -= k.duration;
  }
  return state.position;
}

double trackDuration(std::span<const Keyframe> keys) {
  double total = 0;
  for (const auto& k : keys) total += k.duration;
  return total;
}

}  // namespace look

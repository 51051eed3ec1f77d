/*
 * Synthesises the clips of a sound pack as float samples at 44100 Hz. build_pack goes through
 * every effect and variant, lets musical or chiptune mix the parts into a zeroed buffer, and has
 * finish trim, fade and scale the result. The parts are added to the buffer and stop at its end,
 * so they may overlap. Random numbers come from a stream seeded by effect and variant, so each
 * build yields the same clips, and the order of draws is part of the sound.
 */
#include "sound/synth.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace sound::synth {

namespace {

constexpr float kRate = 44100.0f;
constexpr float kPi = std::numbers::pi_v<float>;
constexpr int64_t kTail = 1323;  // 30 ms

// A time in seconds as a sample position, in float as the recipes are tuned in.
int64_t samples(float seconds) { return static_cast<int64_t>(std::floor(seconds * kRate)); }

int64_t size_of(const Buffer& b) { return static_cast<int64_t>(b.size()); }

// The mallet's modes: a fundamental and two quickly dying overtones, lower notes ringing longer.
Modes mallet(float f) {
  // 350 Hz rings with a decay of 0.42 s; below about 204 Hz the cap of 0.55 s takes over, as for
  // pitch(0) at 174.61 Hz.
  const float w = std::min(0.42f * std::sqrt(350.0f / f), 0.55f);
  return {{{f, 1, w}, {3.93f * f, 0.22f, 0.12f * w}, {9.2f * f, 0.04f, 0.04f * w}}};
}

Modes bell(float f, float d1, float d2, float d3) {
  return {{{f, 1, d1}, {2.01f * f, 0.06f, d2}, {5.4f * f, 0.1f, d3}}};
}

struct Stream {
  XorShift x;
  float u() { return x.signed_unit(); }
};

Stream stream_for(SoundEffect effect, int variant) {
  // Depends on the ordinal, so reordering the effects would change their sounds. Both packs use
  // the same seed for the same effect and variant.
  uint32_t seed = static_cast<uint32_t>(effect) * 7919u + static_cast<uint32_t>(variant) * 104729u + 17u;
  if (seed == 0) seed = 0x9E3779B9u;
  return {{seed}};
}

constexpr std::array<float, kEffectCount> kPeak = {0.38f, 0.38f, 0.40f, 0.26f, 0.38f,
                                                   0.20f, 0.34f, 0.45f, 0.36f};

// A run of struck notes a little uneven in time and loudness; answers when the next would start.
float struck_run(Buffer& b, Stream& s, std::initializer_list<int> keys, float start) {
  float t = start;
  int l = 0;
  const int last = static_cast<int>(keys.size()) - 1;
  for (int k : keys) {
    const float gain = (1 + 0.1f * s.u()) * (l == last ? 0.9f : 0.6f);
    strike(b, mallet(pitch(k)), t, 0.003f, gain);
    // Nominal gaps shrink by 5 ms a note, 70, 65, 60 ms and so on, so six notes take about 345 ms
    // up to the returned time.
    t = t + (1 + 0.08f * s.u()) * (0.07f - 0.005f * static_cast<float>(l));
    ++l;
  }
  return t;
}

// `v` indexes tables of six entries unchecked, so it must be 0 to 5. The assigned size is an upper
// limit that finish trims: 57329 samples are just under 1.3 s.
Buffer musical(SoundEffect effect, int v) {
  Stream s = stream_for(effect, v);
  const auto P = [](int k) { return pitch(k); };
  Buffer b;
  switch (effect) {
    case SoundEffect::open:
      b.assign(57329, 0);
      // Draws one random number a sample from the stream the notes use, so moving it after them,
      // or changing its duration, would alter their timing and loudness.
      noise_sweep(b, s.x, 0.15f, 300, 800, 0.3f);
      struck_run(b, s, {5, 6, 7, 8, 9, 10}, 0.06f);
      break;
    case SoundEffect::close: {
      b.assign(57329, 0);
      const float t6 = struck_run(b, s, {10, 9, 8, 7, 6, 5}, 0);
      strike(b, mallet(P(0)), t6 + 0.04f, 0.006f, 0.9f);
      break;
    }
    case SoundEffect::tap: {
      b.assign(30870, 0);
      const float f = std::array{P(5), P(7), P(8), P(6), P(7), P(8)}[v];
      strike(b, mallet(f), 0, (1 + 0.2f * s.u()) * 0.0036f, 1);
      break;
    }
    case SoundEffect::tick: {
      b.assign(17640, 0);
      const float f = std::array{P(10), P(11), P(12), P(13), P(14), 2 * P(10)}[v];
      strike(b, {{{f, 1, 0.16f}, {2.01f * f, 0.06f, 0.048f}, {5.4f * f, 0.1f, 0.03f}}}, 0, 0.0025f, 1);
      break;
    }
    case SoundEffect::tear: {
      b.assign(39690, 0);
      const int k = std::array{9, 8, 10, 7, 9, 8}[v];
      const float st = v < 4 ? 0.003f : 0.0048f;
      s.u();  // drawn and unused, which keeps the later draws where they were tuned
      strike(b, mallet(P(k)), 0, st, 1);
      strike(b, mallet(P(k - 2)), (1 + 0.1f * s.u()) * 0.06f, st, 0.8f);
      strike(b, mallet(P(k - 4)), (1 + 0.1f * s.u()) * 0.12f, st, 0.6f);
      noise_sweep(b, s.x, 0.2f, 400, 1100, 0.25f);
      break;
    }
    case SoundEffect::swish: {
      const float d = (1 + 0.1f * s.u()) * 0.32f;
      b.assign(static_cast<size_t>(samples(d)), 0);
      const float high = (1 + 0.15f * s.u()) * 1000;
      noise_sweep(b, s.x, d, 350, high, 1);
      break;
    }
    case SoundEffect::thunk: {
      b.assign(35280, 0);
      // Pairs of pitch and strike-time factor: 2.8 stretches the 3 ms contact to 8.4 ms, which
      // dulls the overtones.
      const std::array<std::pair<float, float>, 6> table = {
          {{P(0), 2}, {P(3), 2}, {P(1), 2.3f}, {P(0), 2.8f}, {P(2), 2}, {P(3), 2.8f}}};
      const auto [f, x] = table[v];
      strike(b, mallet(f), 0, 0.003f * x, 1);
      break;
    }
    case SoundEffect::saved: {
      b.assign(44100, 0);
      const float f = std::array{P(8), P(9), P(7), P(8), P(6), P(9)}[v];
      const Modes bright = {{{f, 1, 0.16f}, {2.02f * f, 0.25f, 0.07f}, {3.05f * f, 0.08f, 0.03f}}};
      strike(b, bright, 0, v < 3 ? 0.002f : 0.0028f, 1);
      strike(b, bright, (1 + 0.06f * s.u()) * 0.17f, 0.003f, v < 3 ? 0.35f : 0.25f);
      break;
    }
    case SoundEffect::peel: {
      b.assign(30870, 0);
      const float f = std::array{P(8), P(7), P(6), P(9), P(4), P(3)}[v];
      strike(b, bell(f, 0.2f, 0.06f, 0.03f), 0, 0.0025f, 0.7f);
      // Five semitones, a perfect fourth, above `f`: P(8) at about 523 Hz is answered at about 698
      // Hz.
      const float g = f * std::pow(2.0f, 5.0f / 12.0f);
      strike(b, bell(g, 0.3f, 0.09f, 0.03f), (1 + 0.1f * s.u()) * 0.075f, 0.0025f, 1);
      break;
    }
  }
  return b;
}

// A clocked 15-bit noise register, its clock rising to `top` Hz mid-way, under the sweep's
// envelope.
void chip_noise(Buffer& b, float top) {
  uint32_t reg = 1;
  float level = 1;
  float phase = 0;
  Biquad lp;
  lp.low_pass(2200, kRate, 1.414f);
  const int64_t n = size_of(b);
  for (int64_t i = 0; i < n; ++i) {
    const float p = static_cast<float>(i) / static_cast<float>(n);
    const float clock = 2000 + (top - 2000) * std::sin(kPi * p);
    phase += clock / kRate;
    bool clocked = false;
    while (phase >= 1) {
      phase -= 1;
      // The exclusive-or of the two lowest bits enters at bit 14, so 1 becomes 16384. A register
      // that starts non-zero never reaches 0, where it would stick.
      reg = (((reg ^ (reg >> 1)) & 1u) << 14) | (reg >> 1);
      clocked = true;
    }
    if (clocked) level = (reg & 1u) ? -1.0f : 1.0f;
    const float h = std::sin(kPi * std::pow(p, 0.6f));
    b[static_cast<size_t>(i)] += lp.run(level) * (h * h);
  }
}

// Seven rising or falling notes a little uneven in step; answers the step.
float chip_run(Buffer& b, Stream& s, int from, int by) {
  // Drawn once for the whole run, nominally 42 ms. Notes of 70 ms overlap the next one, and the
  // last rings for 250 ms; close uses the returned step to place its low note after the run.
  const float step = (1 + 0.12f * s.u()) * 0.042f;
  for (int l = 0; l < 7; ++l) {
    const bool last = l == 6;
    const float gain = last ? 1.0f : (1 + 0.15f * s.u()) * 0.7f;
    chip_note(b, static_cast<float>(l) * step, pitch(from + by * l), last ? 0.25f : 0.07f, 0.25f, 0.45f, 1,
              gain);
  }
  return step;
}

Buffer chiptune(SoundEffect effect, int v) {
  Stream s = stream_for(effect, v);
  const auto P = [](int k) { return pitch(k); };
  Buffer b;
  switch (effect) {
    case SoundEffect::open:
      b.assign(30870, 0);
      chip_run(b, s, 5, 1);
      break;
    case SoundEffect::close: {
      b.assign(30870, 0);
      const float step = chip_run(b, s, 11, -1);
      chip_note(b, 7 * step + 0.05f, P(0), 0.16f, 0.25f, 0, 0.6f, 1);
      break;
    }
    case SoundEffect::tap: {
      b.assign(8820, 0);
      const int k = std::array{5, 7, 8, 6, 9, 4}[v];
      chip_note(b, 0, P(k), 0.05f, 0.25f, 0.45f, 1, 1);
      chip_note(b, 0.045f, P(k + 2), 0.1f, 0.25f, 0.45f, 1, 1);
      break;
    }
    case SoundEffect::tick: {
      b.assign(5292, 0);
      const float f = std::array{P(10), P(11), P(12), P(13), P(14), 2 * P(10)}[v];
      chip_note(b, 0, f, 0.08f, 0.125f, 0.35f, 1, 1);
      break;
    }
    case SoundEffect::tear: {
      b.assign(17640, 0);
      const int k = std::array{9, 8, 10, 7, 9, 8}[v];
      const float mix = v < 4 ? 0.45f : 0.25f;
      chip_note(b, 0, P(k), 0.12f, 0.25f, mix, 1, 1);
      chip_note(b, 0.06f, P(k - 2), 0.12f, 0.25f, mix, 1, 0.85f);
      chip_note(b, 0.12f, P(k - 4), 0.12f, 0.25f, mix, 1, 0.7f);
      break;
    }
    case SoundEffect::swish: {
      const float d = (1 + 0.1f * s.u()) * 0.22f;
      b.assign(static_cast<size_t>(samples(d)), 0);
      chip_noise(b, (1 + 0.15f * s.u()) * 9000);
      break;
    }
    case SoundEffect::thunk: {
      b.assign(8820, 0);
      const std::array<std::pair<float, float>, 6> table = {
          {{P(3), 0.6f}, {P(4), 0.6f}, {P(2), 0.65f}, {P(3), 0.5f}, {P(5), 0.55f}, {P(4), 0.5f}}};
      const auto [f, glide] = table[v];
      chip_note(b, 0, f, 0.14f, 0.25f, 0, glide, 1);
      break;
    }
    case SoundEffect::saved: {
      b.assign(24255, 0);
      const float f = std::array{P(13), P(12), P(11), P(14), P(13), P(12)}[v];
      const float duty = v < 4 ? 0.5f : 0.25f;
      chip_note(b, 0, f, 0.07f, duty, 0.45f, 1, 0.8f);
      chip_note(b, 0.065f, f * std::pow(2.0f, 5.0f / 12.0f), 0.45f, duty, 0.45f, 1, 1);
      break;
    }
    case SoundEffect::peel: {
      b.assign(11025, 0);
      const std::array<std::pair<float, float>, 6> table = {
          {{P(7), 2.2f}, {P(6), 2.2f}, {P(8), 2.0f}, {P(5), 2.4f}, {P(7), 1.9f}, {P(4), 2.4f}}};
      const auto [f, glide] = table[v];
      chip_note(b, 0, f, 0.17f, 0.25f, 0.55f, glide, 1);
      break;
    }
  }
  return b;
}

}  // namespace

void finish(Buffer& b, float level) {
  float peak = 0;
  for (float x : b) peak = std::max(peak, std::fabs(x));  // a NaN compares false and is passed over
  // Leaves an empty or silent buffer as it is, which also avoids dividing by a zero peak.
  if (!(peak > 0)) return;
  int64_t last = -1;
  for (int64_t i = size_of(b) - 1; i >= 0; --i) {
    if (std::fabs(b[static_cast<size_t>(i)]) > 0.001f * peak) {
      last = i;
      break;
    }
  }
  // If the last sample above a thousandth of the peak is at 10000, 11323 samples remain and the
  // fade begins right at that sample. When the buffer ends sooner, the fade reaches back over
  // louder samples, so that the clip still ends on 0.
  const int64_t length = std::min(size_of(b), last + kTail);
  b.resize(static_cast<size_t>(length));
  const float scale = level / peak;
  const int64_t fade = std::min(length, kTail);
  for (int64_t i = 0; i < length; ++i) {
    const int64_t d = length - 1 - i;
    const float ramp = d < fade ? static_cast<float>(d) / static_cast<float>(fade) : 1.0f;
    b[static_cast<size_t>(i)] = b[static_cast<size_t>(i)] * (scale * ramp);
  }
}

// `k` counts steps of a five-note scale and must not be negative. For 7, 7 % 5 picks 4 semitones
// and 7 / 5 adds an octave: 174.61 × 2^(4/12 + 1), about 440 Hz.
float pitch(int k) {
  static constexpr int kScale[5] = {0, 2, 4, 7, 9};
  return 174.61f * std::pow(2.0f, static_cast<float>(kScale[k % 5]) / 12.0f + static_cast<float>(k / 5));
}

FloatPack build_pack(SoundPack pack) {
  FloatPack out;
  for (size_t e = 0; e < kEffectCount; ++e) {
    const auto effect = static_cast<SoundEffect>(e);
    const float level = kPeak[e] * (pack == SoundPack::chiptune ? 0.52f : 1.0f);
    for (int v = 0; v < kVariants; ++v) {
      Buffer b = pack == SoundPack::musical ? musical(effect, v) : chiptune(effect, v);
      finish(b, level);
      out[e].push_back(std::move(b));
    }
  }
  return out;
}

void chip_note(Buffer& buffer, float start, float frequency, float duration, float duty, float mix,
               float glide, float gain) {
  const int64_t s0 = samples(start);
  const int64_t n = samples(duration);
  // Clips the note to the room left after `start`, and to nothing when it starts past the end.
  // `start` must not be negative, since s0 indexes the buffer directly.
  const int64_t count = std::min(std::max<int64_t>(size_of(buffer) - s0, 0), n);
  float phase = 0;
  Biquad first, second;
  first.low_pass(3200, kRate, 1.414f);
  second.low_pass(3200, kRate, 1.414f);
  const float nf = static_cast<float>(n);
  for (int64_t i = 0; i < count; ++i) {
    const float fi = static_cast<float>(i);
    const float t = fi / kRate;
    // The glide is the factor reached at the end of the note: 0.5 falls an octave, passing 0.71
    // half-way.
    const float f = frequency * std::pow(glide, fi / nf);
    phase = phase + f / kRate;
    phase = phase - std::floor(phase);
    // Triangle and pulse, weighted by `mix`: at phase 0.1 with duty 0.25 and mix 0.45 the triangle
    // is 0.6, so the wave is 0.6 × 0.55 + 0.45 = 0.78.
    const float wave = (std::fabs(phase - 0.5f) * 4 - 1) * (1 - mix) + (phase < duty ? mix : -mix);
    const float y = second.run(first.run(wave));
    // A 4 ms rise, a decay to about 0.08 by the end, and a straight fall to zero over the last 15%
    // of the note.
    const float envelope =
        std::min(t / 0.004f, 1.0f) * std::exp(-t / (0.4f * duration)) * std::min((1 - fi / nf) / 0.15f, 1.0f);
    buffer[static_cast<size_t>(s0 + i)] += y * envelope * gain;
  }
}

void strike(Buffer& buffer, const Modes& modes, float start, float strike_time, float gain) {
  const int64_t s0 = samples(start);
  if (s0 < 0 || s0 >= size_of(buffer)) return;
  // A pulse of one sample would be sin(0) alone and so silent; two give it one sample at full
  // height.
  const int64_t m = std::max<int64_t>(samples(strike_time), 2);
  const float mf = static_cast<float>(m);
  struct Resonator {
    float c, feedback, damping;
    int64_t count;
    float y1 = 0, y2 = 0;
  };
  std::array<Resonator, 3> r;
  int64_t longest = 0;
  for (size_t i = 0; i < 3; ++i) {
    const Mode& mode = modes[i];
    const float w = 2 * kPi * mode.frequency / kRate;
    // The level falls to 1/e in `decay` seconds; after seven of them about 0.0009 is left, and the
    // mode stops.
    const float decay = std::exp(-1 / (mode.decay * kRate));
    // sin(w) offsets the resonator's own gain of 1 / sin(w), and dividing by mf offsets the larger
    // sum of a longer pulse, which keeps low notes and long strikes from being louder for that
    // alone.
    r[i] = {mode.amplitude * gain * 2 * std::sin(w) / mf, 2 * decay * std::cos(w), decay * decay,
            std::min(m + samples(7 * mode.decay), size_of(buffer) - s0)};
    longest = std::max(longest, r[i].count);
  }
  // The three modes run side by side, each adding to a sample in mode order as if they ran one
  // after the other.
  for (int64_t j = 0; j < longest; ++j) {
    const float e = j < m ? std::sin(kPi * static_cast<float>(j) / mf) : 0.0f;
    float& out = buffer[static_cast<size_t>(s0 + j)];
    for (Resonator& q : r) {
      if (j >= q.count) continue;
      const float y = q.c * e + q.feedback * q.y1 - q.damping * q.y2;
      out += y;
      q.y2 = q.y1;
      q.y1 = y;
    }
  }
}

void noise_sweep(Buffer& buffer, XorShift& random, float duration, float low, float high, float gain) {
  const int64_t n = samples(duration);
  const int64_t count = std::min(size_of(buffer), n);
  Biquad lp, bp;
  lp.low_pass(std::min(1.4f * high, 19845.0f), kRate, 1.414f);
  const float nf = static_cast<float>(n);
  for (int64_t i = 0; i < count; ++i) {
    const float p = static_cast<float>(i) / nf;
    // The power moves the top of the arch forward: h reaches 1 about 31% of the way in, and the
    // band's centre and the loudness peak together there.
    const float h = std::sin(kPi * std::pow(p, 0.6f));
    if (i % 32 == 0) bp.band_pass(std::min(low + (high - low) * h, 19845.0f), kRate, 1.2f);
    const float x = random.signed_unit();
    const float y = lp.run(bp.run(x));
    buffer[static_cast<size_t>(i)] += y * (h * h) * gain;
  }
}

}  // namespace sound::synth

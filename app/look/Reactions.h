// Reactions: the one-shot flourish beside the panel (a game word, a star burst or a sweat drop)
// with its pop animation, where its window stands, and the raising of one on the zazez.
#pragma once

#include <QPainterPath>
#include <cstdint>
#include <optional>
#include <string>

#include "app/geometry/Geometry.h"

class QPainter;

namespace look {

class LookState;

struct Reaction {
  enum class Kind { word, twinkle, sweat };
  Kind kind = Kind::twinkle;
  std::string text;  // the word's, else empty
  bool operator==(const Reaction&) const = default;
};

// One showing of a reaction; every event made differs from the last, even for the same reaction.
struct ReactionEvent {
  uint64_t id = 0;
  Reaction reaction;
  static ReactionEvent make(Reaction reaction);
  bool operator==(const ReactionEvent&) const = default;
};

// The flourish's values at `t` seconds after the event arrived.
struct Pop {
  double scale = 0.4, opacity = 0, lift = 0, spin = 0;
};
Pop popAt(double t);
inline constexpr double kPopDuration = 1.23;

// The window's y-up frame beside a panel frame on `edge`.
shell::Rect reactionFrame(const shell::Rect& panel, shell::ZazezEdge edge);

QPainterPath sweatDrop(const QRectF& r);
// The reaction window's content (200 × 70 points at the painter's origin), `t` seconds into its
// flourish; no event or a time before any trigger draws nothing.
void drawReaction(QPainter& p, const std::optional<ReactionEvent>& event, double t);

// Raising reactions on the zazez's look: the word in the pixel theme, `school` (if any) in the other.
void raiseReaction(LookState& look, const std::string& word, std::optional<Reaction::Kind> school);
void showWord(LookState& look, const std::string& word);
void celebrate(LookState& look, const std::string& word);

}  // namespace look

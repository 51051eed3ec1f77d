// Strokes, the marks on a sheet that are not placed pictures, and the records nested in them.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/boxed.h"
#include "core/types.h"
#include "core/uuid.h"

namespace core {

// A colour: sRGB components and opacity, no range enforced.
struct Rgba {
  double r = 0;
  double g = 0;
  double b = 0;
  double a = 0;
  bool operator==(const Rgba&) const = default;
};

// A hand-drawn connector whose ends follow the things they are attached to.
struct TieV1 {
  Uuid id;
  std::optional<Uuid> from;  // the thing the first end is attached to; absent when loose
  std::optional<Uuid> to;    // the thing the second end is attached to; absent when loose
  Spot a;                    // the first end
  Spot b;                    // the second end
  double seed = 0;           // seed of the hand-drawn wobble
  std::optional<bool> head;  // ends in an arrow head
  bool operator==(const TieV1&) const = default;
};

struct StickyNoteV1 {
  Rgba paper;
  Extent size;  // the note stands at its stroke's first point
  std::optional<bool> titled;
  bool operator==(const StickyNoteV1&) const = default;
};

struct AreaV1 {
  Extent size;  // grows from the stroke's first point
  bool operator==(const AreaV1&) const = default;
};

// One mark. `tool` and `fill` are free text here; the payload keys (`tie`, `note`, `area`,
// `sticker`, `text`) with the tool tell what kind of mark it is.
struct StrokeV1 {
  std::string tool;
  Rgba color;
  std::vector<Spot> points;  // in sheet coordinates; a placed mark stands at the first
  std::optional<double> size;
  std::optional<std::string> sticker;
  std::optional<double> angle;
  std::optional<std::string> text;
  std::optional<double> font_size;
  std::optional<double> wrap;
  std::optional<std::string> fill;
  Boxed<TieV1> tie;  // boxed: most strokes have neither a tie nor a note
  std::optional<Uuid> group;
  Boxed<StickyNoteV1> note;
  std::optional<double> z;
  std::optional<Uuid> key;  // the mark's stable id
  std::optional<std::vector<double>> pressures;
  std::optional<AreaV1> area;
  bool operator==(const StrokeV1&) const = default;
};

}  // namespace core

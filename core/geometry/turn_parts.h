// Turning and scaling the things of a clip as a whole, for things the user turns or resizes
// together.
#pragma once

#include <map>
#include <vector>

#include "core/doc/sheet_model.h"
#include "core/types.h"
#include "core/uuid.h"

namespace core::geometry {

// Scales every part by `scale` and turns it by `angle` (radians, counter-clockwise) about `about`.
// Words, notes and areas turn about the middle of their frame in `boxes` (by id), or about their
// position when it has none; they keep their upright shape and only their place turns.
void turn_parts(std::vector<doc::CoreNode>& parts, const std::map<Uuid, Frame>& boxes, double scale,
                double angle, Spot about);

}  // namespace core::geometry

// Copying things out of a sheet as a clip and pasting a clip's things into a sheet under new ids.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "core/convert.h"
#include "core/doc/sheet_model.h"
#include "core/edit/selection.h"
#include "core/error.h"
#include "core/types.h"

namespace core::edit {

// The chosen things with their pins and the threads between those pins. A group travels only when
// every thing in it is chosen; a thing keeps the innermost group that does.
convert::CoreClip copy(const doc::CoreSheet& sheet, const IdSet& ids);

// Appends the clip's things on top of the sheet, moved by (dx, dy), each under the id `ids` maps
// its old id to or a fresh one; groups, ties, pins and threads get fresh ids within the pasted
// set. Answers the new thing ids in clip order.
std::vector<Uuid> paste(doc::CoreSheet& sheet, const convert::CoreClip& clip, const IdMap& ids, double dx,
                        double dy);

// A clip's JSON text and back.
vova::Result<convert::CoreClip, DocError> read_clip(std::string_view json);
std::string clip_json(const convert::CoreClip& clip);

// The clip scaled by `scale` and turned by `angle` radians about `about`; `boxes` gives the frames
// of things by id, for those that turn about their middle.
vova::Result<std::string, DocError> turn_clip(std::string_view json, double scale, double angle, Spot about,
                                              const std::map<std::string, Frame>& boxes);

}  // namespace core::edit

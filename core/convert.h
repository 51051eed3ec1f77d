// The conversion of sheets and clips between their file form (sheet.json and the pasteboard's
// records) and the core's form. The file keeps strokes and pictures in two lists, each item with
// an optional z, strokes possibly without a key; the core keeps one list in drawing order, every
// stroke keyed, its points relative to its first point.
#pragma once

#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "common/result.h"
#include "core/doc/sheet_model.h"
#include "core/error.h"
#include "core/records/clip.h"
#include "core/records/sheet.h"

namespace core::convert {

// The things of a sheet or a clip without the sheet's own details.
struct SheetParts {
  std::vector<doc::CoreNode> nodes;  // drawing order
  std::vector<doc::CorePin> pins;
  std::vector<doc::CoreThread> threads;
  std::map<Uuid, Uuid> group_parents;  // child group to parent group
  bool operator==(const SheetParts&) const = default;
};
using CoreClip = SheetParts;

// The core form of a sheet file; fails only when its created or modified date does not read.
vova::Result<doc::CoreSheet, DocError> sheet_from_file(const SheetV1& file);

// The file form of a core sheet: every item with its key and z = its place in the drawing order,
// dates in whole seconds. Without `points`, every stroke's points are left out, for a caller that
// takes them from the core sheet itself.
SheetV1 sheet_for_file(const doc::CoreSheet& sheet, bool points = true);

// The places of the things of `now` whose file form may differ from that of the thing of `was`
// at the same place: every picture, every stroke not the same bit for bit, and every thing past
// the end of `was`. None when `now` does not keep the things of `was` at their places (ids and
// kinds), adding any more on top.
std::optional<std::vector<size_t>> changed_for_file(const doc::CoreSheet& was, const doc::CoreSheet& now);

// Brings `file`, which is sheet_for_file(was), to sheet_for_file(now), given the places
// changed_for_file(was, now) gave: only the strokes there are converted again. `unchanged` gets,
// per stroke of `file`, whether it was left as it was.
void follow_for_file(SheetV1& file, const doc::CoreSheet& now, const std::vector<size_t>& places,
                     std::vector<bool>& unchanged);

// What items_from_file orders a thing's z by first: IEEE 754 total order, so that NaNs sort too
// and a missing z (infinity) lies above every finite z.
int64_t depth_key(const std::optional<double>& z);

// Strokes and pictures of a file in one list, ordered by z (none above all), pictures before
// strokes at equal z, then by place in their own list. A stroke without a key gets the
// name-based id of "stroke N" (N its place among the strokes) in the namespace `key_space`. A
// thing whose id an earlier thing in the drawing order already has gets the name-based id of
// "stroke N" or "image N" instead (a number appended while that is taken too), so no thing is
// lost where things are kept by id; `renamed` tells whether that happened.
std::vector<doc::CoreNode> items_from_file(const Uuid& key_space, const std::vector<StrokeV1>& strokes,
                                           const std::vector<ImageV1>& images, bool* renamed = nullptr);

// The ids items_from_file gives a file's things, told by their depths and keys (a picture's id,
// a stroke's key or none) alone: the strokes' in their order, then the pictures'. So a reader of
// the file that is not the store names a stroke without a key as every read of it does.
struct FileThing {
  std::optional<double> z;
  std::optional<Uuid> id;
};
std::vector<Uuid> ids_from_file(const Uuid& key_space, const std::vector<FileThing>& strokes,
                                const std::vector<FileThing>& images);

// Gives each pin and thread whose id a thing or an earlier pin or thread already has the
// name-based id of "pin N" or "thread N" in `key_space`, as things get theirs.
void settle_ids(const Uuid& key_space, const std::vector<doc::CoreNode>& nodes,
                std::vector<doc::CorePin>& pins, std::vector<doc::CoreThread>& threads);

// The single list split back into strokes and pictures, each with z = its index in the list;
// without `points`, the strokes' points are left out.
std::pair<std::vector<StrokeV1>, std::vector<ImageV1>> items_for_file(const std::vector<doc::CoreNode>& nodes,
                                                                      bool points = true);

// A flat list read as (child, parent) pairs, a last unpaired id ignored, a later pair for the same
// child winning.
std::map<Uuid, Uuid> group_parents_from_file(const std::vector<Uuid>& flat);

// The pairs flattened again, ascending by child.
std::vector<Uuid> group_parents_for_file(const std::map<Uuid, Uuid>& parents);

// The core form of a clip. Strokes without a key get ids in a fresh random namespace, so two
// pastes of the same clip give different ids.
SheetParts sheet(const ClipV1& clip);

// The file form of a clip: every list present.
ClipV1 sheet_parts(const SheetParts& parts);

}  // namespace core::convert

// The interface's functions on sheet JSON and on a workspace folder's own file, which need no
// store: whole sheets as JSON in both directions, the head of a folder's sheet.json, the workspace
// file kept through the application's Platform, a three-way merge of sheets, the count of a
// sheet's ink strokes and a free file name.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "core/doc/sheet_model.h"
#include "core/store/platform.h"
#include "service/frame.h"

namespace service {

// Sheet JSON read into the core's sheet; its failures cross with their own texts.
Answer<core::doc::CoreSheet> sheet_from_json(std::string_view json);
// A clip's strokes and pictures (clip JSON) scaled by `scale` and turned by `angle` radians
// counter-clockwise about `about`, in y-up sheet points, in their order. Words, notes and areas
// turn about the middle of their frame in `boxes` (by key, upper-case), else about their position.
// A clip that does not read fails.
Answer<std::string> turn_clip(std::string_view clip, double scale, double angle, core::Spot about,
                              const std::map<std::string, core::Frame>& boxes);
// The core's sheet as sheet JSON.
std::string sheet_to_json(const core::doc::CoreSheet& sheet);
// A path as text: each sequence that is not valid UTF-8 becomes U+FFFD.
std::string path_text(std::string_view path);

struct SheetInfo {
  std::string id;  // upper-case UUID text
  double modified = 0;
};

struct WorkspaceInfo {
  std::string id;  // upper-case UUID text
  std::string name;
};

// The id and modified time of the sheet in `folder`, read from the head of its sheet.json alone.
std::optional<SheetInfo> read_sheet_via(std::string_view folder, core::store::Platform& platform);
// Writes the workspace file with `id` and the trimmed `name`, over any file there.
std::optional<WorkspaceInfo> set_workspace_file(std::string_view folder, core::store::Platform& platform,
                                                std::string_view id, std::string_view name);
// The workspace file as it reads, or a new one when there is no file at all (a random id when
// `id` is absent or no id). A file that is there but does not read is left alone: none.
std::optional<WorkspaceInfo> ensure_workspace_file(std::string_view folder, core::store::Platform& platform,
                                                   std::optional<std::string_view> id, std::string_view name);
// Writes the workspace file with a new random id and the trimmed `name`, over any file there.
std::optional<WorkspaceInfo> new_workspace_file(std::string_view folder, core::store::Platform& platform,
                                                std::string_view name);
// Writes the workspace file again under the trimmed `name`; false when it does not read, the name
// is blank or the write fails.
bool rename_workspace_file(std::string_view folder, core::store::Platform& platform, std::string_view name);

// `local` and the changes from `base` to `remote` together; a field both changed takes
// `remote`'s value. All three must be one sheet.
Answer<std::string> merge_sheets(std::string_view base, std::string_view local, std::string_view remote);
// The number of the sheet's ink strokes.
Answer<uint32_t> sheet_json_number(std::string_view json);
// The path in `folder` for `name` at which nothing exists yet ("name 2.ext", "name 3.ext", ...).
std::string free_file_path(std::string_view name, std::string_view folder);

}  // namespace service

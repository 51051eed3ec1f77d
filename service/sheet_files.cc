/*
 * Takes text and plain arguments, turns them into the core's types, calls the core and turns the
 * result back into text or a small struct. Sheet JSON is read through sheet_from_json, so
 * merge_sheets and sheet_json_number report an unreadable sheet just as a plain read does. The
 * workspace functions have no error text: failure is an empty optional, or false for a rename.
 * Nothing is kept between calls, since folder and Platform come in with each one.
 */
#include "service/sheet_files.h"

#include <variant>

#include "core/convert.h"
#include "core/doc/dates.h"
#include "core/doc/merge_versions.h"
#include "core/edit/copy.h"
#include "core/records/sheet.h"
#include "core/store/folder_names.h"
#include "core/store/paths.h"
#include "core/store/sheet_store.h"
#include "core/store/workspace.h"
#include "core/text/sheet_markdown.h"

namespace service {

namespace {

namespace doc = core::doc;
namespace workspace = core::workspace;

// Keeps an absent file absent, so the functions that answer a WorkspaceInfo can pass the core's
// result straight through without testing it.
std::optional<WorkspaceInfo> info(const std::optional<workspace::Workspace>& file) {
  if (!file) return std::nullopt;
  return WorkspaceInfo{file->id.to_string(), file->name};
}

// Changes the error side only: a DocError goes through failed, while the value is moved out of the
// by-value result, which spares a copy of a whole sheet.
template <class T>
Answer<T> crossed(vova::Result<T, core::DocError> result) {
  if (!result) return vova::err(failed(result.error()));
  return std::move(*result);
}

}  // namespace

Answer<std::string> turn_clip(std::string_view clip, double scale, double angle, core::Spot about,
                              const std::map<std::string, core::Frame>& boxes) {
  // The lambda already returns an Answer and enter adds a layer around it, so flatten is needed to
  // hand the caller a single Answer.
  return flatten(enter([&] { return crossed(core::edit::turn_clip(clip, scale, angle, about, boxes)); }));
}

// Can fail at two stages: the text may not read as the file's record, or the record may not
// convert to the core's sheet. Both errors pass through failed, the second by way of crossed.
Answer<doc::CoreSheet> sheet_from_json(std::string_view json) {
  auto file = core::SheetV1::from_json(json);
  if (!file) return vova::err(failed(file.error()));
  return crossed(core::convert::sheet_from_file(*file));
}

std::string sheet_to_json(const doc::CoreSheet& sheet) {
  return core::convert::sheet_for_file(sheet).to_json();
}

// The replacement cannot be undone, so the answer equals the path byte for byte only when the path
// is valid UTF-8.
std::string path_text(std::string_view path) { return core::store::lossy_text(path); }

std::optional<SheetInfo> read_sheet_via(std::string_view folder, core::store::Platform& platform) {
  auto bytes = platform.read(core::store::sheet_file(std::string(folder)));
  if (!bytes) return std::nullopt;
  // Neither SheetV1 nor the conversion in sheet_from_json runs here, so an answer does not prove
  // that the whole sheet reads. A missing file, an unreadable head and an unreadable date all give
  // the same empty result.
  auto header = core::Header::from_json(*bytes);
  if (!header) return std::nullopt;
  auto modified = doc::parse_date(header->modified);
  if (!modified) return std::nullopt;
  return SheetInfo{header->id.to_string(), *modified};
}

std::optional<WorkspaceInfo> set_workspace_file(std::string_view folder, core::store::Platform& platform,
                                                std::string_view id, std::string_view name) {
  // Parsed before join is called, so text that is no id leaves the folder's file untouched.
  auto uuid = core::Uuid::parse(id);
  if (!uuid) return std::nullopt;
  return info(workspace::join(folder, platform, *uuid, name));
}

std::optional<WorkspaceInfo> ensure_workspace_file(std::string_view folder, core::store::Platform& platform,
                                                   std::optional<std::string_view> id,
                                                   std::string_view name) {
  std::optional<core::Uuid> given;
  if (id) {
    // Text that is no id leaves `given` empty, just like an absent id, whereas set_workspace_file
    // refuses the same text.
    if (auto uuid = core::Uuid::parse(*id)) given = *uuid;
  }
  return info(workspace::open(folder, platform, given, name));
}

std::optional<WorkspaceInfo> new_workspace_file(std::string_view folder, core::store::Platform& platform,
                                                std::string_view name) {
  return info(workspace::renew(folder, platform, name));
}

bool rename_workspace_file(std::string_view folder, core::store::Platform& platform, std::string_view name) {
  return workspace::rename(folder, platform, name);
}

Answer<std::string> merge_sheets(std::string_view base, std::string_view local, std::string_view remote) {
  // The first text that does not read ends the call, so if both local and remote are unreadable,
  // only the error of local is reported.
  VOVA_TRY(from, sheet_from_json(base));
  VOVA_TRY(ours, sheet_from_json(local));
  VOVA_TRY(theirs, sheet_from_json(remote));
  // The argument order decides conflicts: a field that is 1 in base, 2 in local and 3 in remote
  // comes out as 3, and swapping the last two arguments would give 2.
  VOVA_TRY(sheet, crossed(doc::merge_versions(from, ours, theirs)));
  return sheet_to_json(sheet);
}

Answer<uint32_t> sheet_json_number(std::string_view json) {
  VOVA_TRY(sheet, sheet_from_json(json));
  return core::text::pen_strokes(sheet);
}

std::string free_file_path(std::string_view name, std::string_view folder) {
  return path_text(core::store::unique_path(name, folder));
}

}  // namespace service

/*
 * Measures a sheet's things and passes their frames to the core service, which gives back flat
 * items or Markdown. The sheetItems overloads form a chain: the first writes the JSON, the second
 * measures the frames, the third calls the service and converts its records. The two sheetMarkdown
 * functions stand apart, one working from JSON with frames under text ids, the other from the
 * stored sheet with frames under Uuids. A failure on the way gives an empty result, not an error.
 */
#include "app/sheetstore/SheetItems.h"

#include <QDateTime>
#include <QTimeZone>
#include <array>
#include <map>

#include "app/sheetdrawing/StrokeGeometry.h"
#include "app/sheets/SheetPictures.h"
#include "service/sheet_text.h"

namespace sheets {
namespace {

// Indexed by the value of Kind, so the order must match the enum: sticker is 3, and kKinds[3] is
// "sticker". A new kind needs its name at the same place and a larger count.
constexpr std::array<std::string_view, 10> kKinds{"note",  "words", "area", "sticker", "link",
                                                  "quote", "card",  "pdf",  "file",    "picture"};

}  // namespace

std::string_view rawValue(SheetItem::Kind kind) { return kKinds[static_cast<size_t>(kind)]; }

std::optional<SheetItem::Kind> itemKindFromRaw(std::string_view raw) {
  for (size_t i = 0; i < kKinds.size(); ++i)
    if (kKinds[i] == raw) return static_cast<SheetItem::Kind>(i);
  return std::nullopt;
}

namespace {

// The things' measured rectangles as the core takes them.
std::map<std::string, core::Frame> boxesOf(const Sheet& sheet) {
  std::map<std::string, core::Frame> boxes;
  for (const auto& [id, r] : canvas::thingFrames(sheet)) boxes[id] = core::Frame{r.x, r.y, r.w, r.h};
  return boxes;
}

// The frames of what sheet.md lists: every picture, and every stroke but plain ink, which it only
// counts.
std::map<core::Uuid, core::Frame> listedFrames(const Sheet& sheet) {
  std::map<core::Uuid, core::Frame> boxes;
  for (const auto& stroke : sheet.strokes) {
    // A stroke without a key has no id to be listed under, and one with none of these four is
    // plain ink.
    if (!stroke.key || !(stroke.text || stroke.note || stroke.sticker || stroke.area)) continue;
    if (auto b = canvas::bounds(stroke))
      boxes.insert_or_assign(*stroke.key, core::Frame{b->x(), b->y(), b->width(), b->height()});
  }
  for (const auto& image : sheet.images) {
    const Rect& r = image.frame;
    // A picture's stored frame is used as it is; should an id occur twice, the later entry wins.
    boxes.insert_or_assign(image.id, core::Frame{r.x, r.y, r.w, r.h});
  }
  return boxes;
}

std::string itemsFolder(const std::optional<std::string>& folder) {
  return folder ? *folder : Pictures::workingFolder();
}

// Seconds east of UTC here at `moment`: a sheet's dates read in the local time of its making.
int32_t creationOffset(Date moment) {
  // The offset is that of the given moment, not of now: in Berlin a January date gives 3600 and a
  // July date 7200, whenever this runs.
  return QTimeZone::systemTimeZone().offsetFromUtc(
      QDateTime::fromSecsSinceEpoch(moment.time_since_epoch().count(), Qt::UTC));
}

}  // namespace

std::vector<SheetItem> sheetItems(const Sheet& sheet, const std::optional<std::string>& folder) {
  auto json = sheet.jsonData();
  if (!json) return {};
  return sheetItems(sheet, *json, folder);
}

std::vector<SheetItem> sheetItems(const Sheet& sheet, std::string_view json,
                                  const std::optional<std::string>& folder) {
  return sheetItems(json, boxesOf(sheet), folder);
}

std::vector<SheetItem> sheetItems(std::string_view json, const std::map<std::string, core::Frame>& frames,
                                  const std::optional<std::string>& folder) {
  auto things = service::sheet_things(json, frames, itemsFolder(folder));
  if (!things) return {};
  std::vector<SheetItem> items;
  items.reserve(things->size());
  for (auto& t : *things) {
    auto id = Uuid::parse(t.id);
    auto kind = itemKindFromRaw(t.kind);
    // A thing with an unreadable id or an unknown kind is left out alone, so the result can be
    // shorter than the core's list.
    if (!id || !kind) continue;
    SheetItem item;
    item.id = *id;
    item.kind = *kind;
    item.frame = Rect{t.frame.x, t.frame.y, t.frame.w, t.frame.h};
    item.text = std::move(t.text);
    item.title = std::move(t.title);
    item.link = std::move(t.link);
    item.path = std::move(t.path);
    // An unreadable group id costs the item only its group; the item itself stays.
    if (t.group)
      if (auto group = Uuid::parse(*t.group)) item.group = *group;
    item.label = std::move(t.label);
    items.push_back(std::move(item));
  }
  return items;
}

std::string sheetMarkdown(const Sheet& sheet, const std::optional<std::string>& folder) {
  auto json = sheet.jsonData();
  if (!json) return {};
  auto text =
      service::sheet_markdown(*json, boxesOf(sheet), itemsFolder(folder), creationOffset(sheet.created));
  return text ? *text : std::string();
}

std::string sheetMarkdown(const Sheet& sheet, const core::doc::CoreSheet& written,
                          const std::optional<std::string>& folder) {
  // Frames are matched by id, so `sheet` and `written` must hold the same things.
  auto text = service::sheet_markdown(written, listedFrames(sheet), itemsFolder(folder),
                                      creationOffset(sheet.created));
  return text ? *text : std::string();
}

}  // namespace sheets

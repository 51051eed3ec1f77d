// A sheet's flat things as the agent tools see them, and its Markdown text for sheet.md. Both come
// from the core, which measures nothing itself: the app hands it the frames of the sheet's things.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/sheets/Sheet.h"
#include "core/types.h"

namespace core::doc {
struct CoreSheet;
}

namespace sheets {

struct SheetItem {
  enum class Kind { note, words, area, sticker, link, quote, card, pdf, file, picture };
  Uuid id;  // a stroke's key or a picture's id
  Kind kind = Kind::note;
  Rect frame;
  std::optional<std::string> text, title, link, path;
  std::optional<Uuid> group;
  std::string label;
};

std::string_view rawValue(SheetItem::Kind kind);
std::optional<SheetItem::Kind> itemKindFromRaw(std::string_view raw);

// The sheet's things in the core's order, with pictures' paths below `folder` (the pictures'
// working folder when none); empty when the sheet can't be read.
std::vector<SheetItem> sheetItems(const Sheet& sheet, const std::optional<std::string>& folder);
// The same, given the sheet's JSON already written (by a `SheetEncoder`, say).
std::vector<SheetItem> sheetItems(const Sheet& sheet, std::string_view json,
                                  const std::optional<std::string>& folder);
// The same with the things' frames already measured (by id, as canvas::thingFrames gives them).
std::vector<SheetItem> sheetItems(std::string_view json, const std::map<std::string, core::Frame>& frames,
                                  const std::optional<std::string>& folder);
// The sheet as Markdown, the text of sheet.md; empty when it can't be written.
std::string sheetMarkdown(const Sheet& sheet, const std::optional<std::string>& folder);
// The same for a sheet just saved: `written` is the sheet as the store wrote it, `sheet` the
// frames come from, so the sheet is neither written as text nor read again.
std::string sheetMarkdown(const Sheet& sheet, const core::doc::CoreSheet& written,
                          const std::optional<std::string>& folder);

}  // namespace sheets

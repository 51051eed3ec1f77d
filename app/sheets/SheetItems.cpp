#include "app/sheets/SheetItems.h"

#include <array>

namespace sheets {
namespace {

constexpr std::array<std::string_view, 10> kKinds{"note",  "words", "area", "sticker", "link",
                                                  "quote", "card",  "pdf",  "file",    "picture"};

}  // namespace

std::string_view rawValue(SheetItem::Kind kind) { return kKinds[static_cast<size_t>(kind)]; }

std::optional<SheetItem::Kind> itemKindFromRaw(std::string_view raw) {
  for (size_t i = 0; i < kKinds.size(); ++i)
    if (kKinds[i] == raw) return static_cast<SheetItem::Kind>(i);
  return std::nullopt;
}

// The core's reading of a sheet's things and its Markdown writer are not offered yet; until they
// are, a sheet has no flat things and no Markdown, and sheet.md is left as it is.
std::vector<SheetItem> sheetItems(const Sheet&, const std::optional<std::string>&) { return {}; }

std::string sheetMarkdown(const Sheet&, const std::optional<std::string>&) { return {}; }

}  // namespace sheets

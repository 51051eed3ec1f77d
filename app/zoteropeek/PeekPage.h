// The Zotero peek's page: one self-contained HTML text built from the card and what Zotero answered,
// every outside text escaped and Zotero's note HTML stripped of scripts, frames and forms. Pure
// apart from the locale of its dates; no web view needed.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/sheets/Sheet.h"
#include "app/zotero/Zotero.h"

namespace zoteropeek {

// Where the page's details come from.
struct Status {
  enum class Kind { away, saved, fresh };
  Kind kind = Kind::saved;
  std::string text;  // away only
  bool operator==(const Status&) const = default;
  static Status away(std::string why) { return {Kind::away, std::move(why)}; }
};
inline constexpr const char* kAsking = "Saved with the card · asking Zotero…";
// The peek's own scheme: its one link reads the card's PDF on the sheet.
inline constexpr const char* kPdfScheme = "vunkozotero";

struct PageInput {
  const sheets::Card& card;
  const std::vector<zotero::Child>& children;
  const zotero::Around& around;
  Status status;
  bool hasPDF = false;
  std::string doiResolver = "https://doi.org/";
  // The display title of the sheet an open link names; none when it is not found.
  std::function<std::optional<std::string>(const std::string& link)> sheetTitle;
};

std::string page(const PageInput& in);
// "&", "<", ">" and the double quote as entities; the single quote stays.
std::string escape(const std::string& text);
// A note's HTML without script, style, frame, object, form and template elements, the tags of
// link, meta, base, input and button, event attributes and script addresses.
std::string sanitize(const std::string& html);
// An ISO 8601 date and time with its zone as the user's locale writes it; anything else unchanged.
std::string displayDate(const std::string& text);
// The sheet's title and workspace for an open link, from the installed workspaces.
std::optional<std::string> installedSheetTitle(const std::string& link);

}  // namespace zoteropeek

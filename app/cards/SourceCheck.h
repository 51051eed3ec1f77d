// What checking cards' sources finds out, one finding per card (named by its picture's id). The
// check that makes them comes with its own work; the canvas applies them.
#pragma once

#include <optional>
#include <string>
#include <variant>

#include "app/cards/SheetCards.h"
#include "app/sheets/Sheet.h"
#include "service/zotero.h"

namespace cards::SourceCheck {

struct Missing {
  sheets::Uuid id;
  std::optional<std::string> text;  // why the source is gone; none when it is back
};
struct Moved {
  sheets::Uuid id;
  std::string link;
  std::optional<std::string> title;
};
struct Zotero {
  sheets::Uuid id;
  service::ZoteroItem item;
};
struct Highlight {
  sheets::Uuid id;
  std::string words;
  std::optional<std::string> note;
};
struct Sheet {
  sheets::Uuid id;
  SheetCards::Ref ref;
};
struct Refetch {
  sheets::Uuid id;
};

struct Finding {
  std::variant<Missing, Moved, Zotero, Highlight, Sheet, Refetch> news;
};

}  // namespace cards::SourceCheck

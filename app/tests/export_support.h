// Things with link cards, as the export tests put them on sheets.
#pragma once

#include <string>

#include "app/sheets/Sheet.h"

namespace exporttest {

inline sheets::SheetImage cardFor(sheets::Card::Kind kind, std::string link, std::string title = "Title") {
  sheets::SheetImage thing;
  thing.id = sheets::Uuid::random();
  thing.frame = {0, 0, 200, 120};
  thing.link = std::move(link);
  sheets::Card card;
  card.kind = kind;
  card.title = std::move(title);
  card.site = "example.org";
  thing.card = std::move(card);
  return thing;
}

}  // namespace exporttest

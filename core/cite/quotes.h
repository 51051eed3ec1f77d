// The things of a sheet seen as sources, and the sentences that name them: the source line under
// a quote, a thing's source sentence, and the sorted list of a sheet's sources.
#pragma once

#include <compare>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/cite/record.h"
#include "core/doc/sheet_model.h"
#include "core/records/card.h"
#include "core/uuid.h"

namespace core::cite {

// One picture, link, card or file of a sheet; borrows from the sheet.
struct CitedThing {
  std::optional<Record> record;  // the card's record, when it reads as one
  const doc::CoreNode* node = nullptr;
  Uuid id;
  const Card* card = nullptr;
  const std::string* link = nullptr;
  const std::string* title = nullptr;
  const std::string* file = nullptr;
};

// The sheet's things that are not strokes, in drawing order; with `ids`, only those (an empty
// list keeps nothing).
std::vector<CitedThing> cited_things(const doc::CoreSheet& sheet,
                                     const std::optional<std::vector<Uuid>>& ids);
// The line naming a card's source: byline, title, site and detail as sentences, then the link
// (never a Readwise link); a quote card's words come first in curly quotes and a dash.
std::string quote_line(const Card& card, std::optional<std::string_view> link);
// The card's source line, else the title or file name as a sentence, then the link.
std::string source_sentence(const CitedThing& thing);
// The source sentences of the things that name a source other than a sheet or a vault note, in
// drawing order; empty sentences left out.
std::vector<std::string> quote_sentences(const doc::CoreSheet& sheet,
                                         const std::optional<std::vector<Uuid>>& ids);
// The same sentences sorted by `entry_order`, each once.
std::vector<std::string> source_list(const doc::CoreSheet& sheet,
                                     const std::optional<std::vector<Uuid>>& ids);
// The source sentence of every thing with a card, link or file, by id; no empty sentences.
std::map<Uuid, std::string> sentences_by_thing(const doc::CoreSheet& sheet);
// Natural order of source texts: by their search forms, digit runs as numbers, then by bytes.
std::strong_ordering entry_order(std::string_view a, std::string_view b);

}  // namespace core::cite

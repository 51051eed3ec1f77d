/*
 * Turns the things into records held by identity, then gives each record its citation key. The
 * first loop keeps three pieces of state in step: the records, the identities in order of first
 * occurrence, and the identities whose record still stems from a quote. Keys are worked out from
 * that order, and only afterwards is the list sorted by key.
 */
#include "core/cite/chosen.h"

#include <algorithm>
#include <map>
#include <set>

#include "core/cite/guess.h"
#include "core/cite/identities.h"
#include "core/cite/links.h"
#include "core/cite/quotes.h"
#include "core/cite/views.h"

namespace core::cite {

std::vector<std::pair<Record, std::string>> chosen_sources(const std::vector<CitedThing>& things,
                                                           std::string_view today) {
  const links::ReadOnce once;
  const Aliases aliases = Identities::of_things(things);
  std::map<std::string, Record> records;
  std::set<std::string> from_quote;
  std::vector<std::string> order;
  for (const CitedThing& thing : things) {
    if (!thing.card && !thing.link && !thing.file) continue;
    if (thing.card && (thing.card->kind == "sheet" || thing.card->kind == "obsidian")) continue;
    if (thing.link && links::is_obsidian_note(*thing.link)) continue;
    auto record = guess::record(thing, std::nullopt, today);
    if (!record) continue;
    std::optional<std::string_view> link;
    if (thing.link) link = *thing.link;
    // Worked out while `record` is still whole: its title goes into the identity, and the record
    // is moved away below.
    std::string id = Identities::of(aliases, thing, link, display_title(*record));
    const bool quote = thing.card && thing.card->kind == "quote";
    auto known = records.find(id);
    if (known == records.end()) {
      order.push_back(id);
      if (quote) from_quote.insert(id);
      records.emplace(std::move(id), std::move(*record));
    } else if (from_quote.contains(id) && !quote) {
      // Erasing the id makes this record final, so a third thing of the same source changes
      // nothing. The place in `order` stays the quote's.
      known->second = std::move(*record);
      from_quote.erase(id);
    }
  }
  std::set<std::string> used;
  auto keyed = unique_keys(order, records, used);
  std::sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<std::pair<Record, std::string>> out;
  out.reserve(keyed.size());
  for (auto& [key, record] : keyed) out.emplace_back(std::move(record), std::move(key));
  return out;
}

}  // namespace core::cite

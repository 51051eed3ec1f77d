/*
 * Builds library items from JSON answers, presents them as cards, lines and links, and matches
 * them against queries or reference texts. An answer goes through item_from_json, which reads the
 * record, derives the row with Item::make and then lets the answer's own metadata override parts
 * of it. Matching works on the keys that plain makes, so case folding and punctuation are settled
 * before any comparison. find tests items one at a time and prunes with drop_contained_titles;
 * items_in applies a similar pruning with counts taken from the text, using Needles to look for
 * all titles, authors and years together.
 */
#include "core/cite/zotero_items.h"

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <unordered_map>
#include <unordered_set>

#include "core/cite/author_line.h"
#include "core/cite/bibtex_read.h"
#include "core/cite/hosts.h"
#include "core/cite/item_types.h"
#include "core/cite/links.h"
#include "core/cite/sources.h"
#include "core/cite/views.h"
#include "core/cite/zotero_drops.h"
#include "core/cite/zotero_item_json.h"
#include "core/json/reader.h"
#include "core/json/value.h"
#include "core/records/card.h"
#include "core/search/text.h"
#include "core/web/chars.h"

namespace core::cite::zotero {

namespace {

std::optional<std::string> copied(const Record& record, std::string_view name) {
  if (auto value = record.field(name)) return std::string(*value);
  return std::nullopt;
}

// The first arXiv id after an "arxiv:" (any ASCII case) in `text`, its version dropped.
std::optional<std::string> tagged_arxiv(std::string_view text) {
  // Positions found in the lowered copy are used to index the original, so lowering must keep
  // every byte in its place.
  const std::string lower = web::ascii_lower(text);
  // A tag with no id behind it does not end the search; the next "arxiv:" is tried.
  for (size_t at = lower.find("arxiv:"); at != std::string::npos; at = lower.find("arxiv:", at + 1)) {
    size_t i = at + 6;
    while (i < text.size()) {
      size_t next = i;
      if (!web::is_white_space(web::next_code_point(text, &next))) break;
      i = next;
    }
    const std::u32string rest = search::code_points(text.substr(i));
    if (auto id = bibtex_read::arxiv_id_prefix(rest)) return sources::without_version(*id);
  }
  return std::nullopt;
}

std::optional<std::string> arxiv_of(const Record& record) {
  // A tagged id in these fields wins over the URL, which is consulted only when neither gives one.
  for (const std::string_view name : {"archiveID", "extra"}) {
    if (auto value = record.field(name)) {
      if (auto id = tagged_arxiv(*value)) return id;
    }
  }
  if (auto url = record.field("url")) return links::arxiv_id(*url);
  return std::nullopt;
}

std::vector<std::string> shown_names(const std::vector<const Person*>& people) {
  std::vector<std::string> out;
  out.reserve(people.size());
  for (const Person* p : people) out.push_back(p->shown());
  return out;
}

// Empty parts are not skipped here and would leave a bare separator; Item::line filters them out
// before joining.
std::string join(const std::vector<std::string>& parts) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i) out += " \u00B7 ";
    out += parts[i];
  }
  return out;
}

// Counts code points by leaving out UTF-8 continuation bytes, so the two bytes of "é" count once.
size_t item_char_count(std::string_view text) {
  size_t n = 0;
  for (const char c : text) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

bool is_child_type(std::string_view type) {
  return type == "note" || type == "attachment" || type == "annotation";
}

// An element needs a string key and a data member, and must not be a child type. The metadata is
// applied after Item::make because it takes precedence: a year found in parsedDate and a non-empty
// creatorSummary replace what the record gave, and otherwise the record's values stay.
std::optional<Item> item_from_json(const json::Value& element) {
  auto key = element.get("key").as_string();
  const json::Value* data = element.if_object() ? element.if_object()->find("data") : nullptr;
  if (!key || !data) return std::nullopt;
  Record record = read_item_json(*data);
  if (is_child_type(record.type)) return std::nullopt;
  Item item = Item::make(std::string(*key), std::move(record));
  if (const json::Value& meta = element.get("meta"); meta.is_object()) {
    if (auto date = meta.get("parsedDate").as_string()) {
      if (auto year = first_year(*date)) item.year = std::move(year);
    }
    if (auto summary = meta.get("creatorSummary").as_string(); summary && !summary->empty()) {
      item.creators = std::string(*summary);
    }
    const json::Value& children = meta.get("numChildren");
    item.has_children = children.is_integer() && children.as_u64().value_or(0) > 0;
  }
  const json::Value& deleted = data->get("deleted");
  item.trashed = deleted.as_bool() == true || (deleted.is_integer() && deleted.as_i64() == 1);
  return item;
}

// The pointer refers into the list being pruned, so that list must not move or change while these
// are in use.
struct Keyed {
  const Item* item;
  std::string key;  // match key of its title
  size_t chars;
};

// Every place where one of a set of texts ends in another text, found in one pass: a byte trie of
// the texts with failure links, so a long answer whose titles contain one another is read once
// rather than once for every pair of titles.
class Needles {
 public:
  explicit Needles(const std::vector<std::string_view>& needles) {
    nodes_.push_back(Node{});
    for (size_t k = 0; k < needles.size(); ++k) {
      uint32_t at = 0;
      for (const char c : needles[k]) {
        const auto byte = static_cast<unsigned char>(c);
        const uint32_t next = child(at, byte);
        if (next != kNone) {
          at = next;
          continue;
        }
        nodes_.push_back(Node{at, byte, nodes_[at].depth + 1});
        edges_.emplace(edge_key(at, byte), static_cast<uint32_t>(nodes_.size() - 1));
        at = static_cast<uint32_t>(nodes_.size() - 1);
      }
      // When the same text is given twice the first index stays, and scan reports that one alone.
      if (nodes_[at].needle == kNone) nodes_[at].needle = static_cast<uint32_t>(k);
    }
    // Failure links in order of depth, so a node's parent and everything shallower are done.
    std::vector<uint32_t> order(nodes_.size());
    for (uint32_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(),
                     [&](uint32_t a, uint32_t b) { return nodes_[a].depth < nodes_[b].depth; });
    for (const uint32_t v : order) {
      Node& node = nodes_[v];
      // Taking the step below for a node of depth one would start at the root and lead back to the
      // node itself, and a failure link to itself would make step loop forever.
      if (node.depth <= 1) {
        node.fail = 0;
      } else {
        // With the needles "she" and "he", the node for "sh" fails to "h", and a step from there
        // on 'e' makes "she" fail to "he".
        node.fail = step(nodes_[node.parent].fail, node.byte);
      }
      const Node& fail = nodes_[node.fail];
      // Jumps over nodes where no needle ends, so scan visits just those with something to report.
      // The root gets none, since it fails to itself and an empty needle would otherwise make the
      // chain endless.
      node.ending = v == 0 ? kNone : fail.needle != kNone ? node.fail : fail.ending;
    }
  }

  // Calls `each(needle, end)` for every needle that ends in `text` just before byte `end`.
  template <class Each>
  void scan(std::string_view text, Each each) const {
    uint32_t at = 0;
    for (size_t i = 0; i < text.size(); ++i) {
      at = step(at, static_cast<unsigned char>(text[i]));
      // Reports the longest needle ending here first, then shorter ones: "she" reports itself and
      // then "he", both with end 3.
      for (uint32_t u = nodes_[at].needle != kNone ? at : nodes_[at].ending; u != kNone; u = nodes_[u].ending)
        each(nodes_[u].needle, i + 1);
    }
  }

 private:
  static constexpr uint32_t kNone = UINT32_MAX;
  struct Node {
    uint32_t parent = 0;
    unsigned char byte = 0;
    uint32_t depth = 0;
    uint32_t fail = 0;
    uint32_t needle = kNone;  // the first needle that ends here
    uint32_t ending = kNone;  // the nearest node down the failure links where a needle ends
  };

  // A byte fits in the low eight bits, so no two edges share a key: node 3 with byte 97 gives 3 *
  // 256 + 97 = 865.
  static uint64_t edge_key(uint32_t node, unsigned char byte) { return uint64_t{node} << 8 | byte; }
  uint32_t child(uint32_t node, unsigned char byte) const {
    const auto it = edges_.find(edge_key(node, byte));
    return it == edges_.end() ? kNone : it->second;
  }
  // Follows failure links until some node has an edge for the byte. Each link leads to a shallower
  // node, so the walk ends at the root at the latest.
  uint32_t step(uint32_t at, unsigned char byte) const {
    for (;;) {
      if (const uint32_t next = child(at, byte); next != kNone) return next;
      if (at == 0) return 0;
      at = nodes_[at].fail;
    }
  }

  std::vector<Node> nodes_;
  std::unordered_map<uint64_t, uint32_t> edges_;
};

}  // namespace

Item Item::make(std::string key, Record record) {
  Item item;
  item.key = std::move(key);
  item.kind = record.type;
  item.title = display_title(record);
  item.authors = shown_names(named_people(record));
  item.creators = short_authors(record);
  item.year = record_year(record);
  item.venue = container_title(record);
  item.doi = copied(record, "DOI");
  item.url = copied(record, "url");
  item.abstract_note = copied(record, "abstractNote");
  // Every derived value has to be read before the next line moves the record away.
  item.arxiv = arxiv_of(record);
  item.record = std::move(record);
  return item;
}

Card Item::card() const {
  Card card;
  card.kind = "paper";
  card.size = "card";
  card.title = title;
  if (venue) {
    card.site = *venue;
  } else if (arxiv) {
    card.site = "arXiv";
  } else if (record) {
    card.site = item_type_label(record->type);
  }
  card.summary = abstract_note;
  // The record's people are preferred over the stored author names, which serve an item without a
  // record or without named people.
  std::vector<std::string> names = record ? shown_names(named_people(*record)) : std::vector<std::string>();
  if (names.empty()) names = authors;
  // The byline has to be built before the names are moved into the card.
  card.byline = author_line(names);
  if (!names.empty()) card.authors = std::move(names);
  std::vector<std::string> parts = record ? type_details(*record) : std::vector<std::string>();
  if (year) parts.push_back(*year);
  if (doi) {
    parts.push_back("doi:" + *doi);
  } else if (arxiv) {
    parts.push_back("arXiv:" + *arxiv);
  }
  card.detail = join(parts);
  card.zotero = key;
  if (record) card.record = record->serialize();
  return card;
}

std::string Item::line() const {
  std::vector<std::string> parts;
  auto add = [&](const std::optional<std::string>& part) {
    if (part && !part->empty()) parts.push_back(*part);
  };
  add(creators);
  if (record) add(item_type_label(record->type));
  add(venue);
  if (record) {
    const std::vector<std::string> details = type_details(*record);
    if (!details.empty()) add(details.front());
  }
  add(year);
  return join(parts);
}

std::optional<std::string> Item::link() const {
  if (doi) return "https://" + std::string(hosts::kDoi) + "/" + *doi;
  if (url) return url;
  if (arxiv) return "https://" + std::string(hosts::kArxiv) + "/abs/" + *arxiv;
  return std::nullopt;
}

std::vector<Person> creator_people(const json::Value& creators) {
  std::vector<Person> out;
  for (const json::Value& creator : creators.items()) {
    if (auto person = read_creator(creator)) out.push_back(std::move(*person));
  }
  return out;
}

std::vector<Item> answer_items(const json::Value& answer) {
  std::vector<Item> out;
  auto take = [&](const json::Value& element) {
    if (auto item = item_from_json(element)) out.push_back(std::move(*item));
  };
  if (answer.is_object()) {
    take(answer);
  } else {
    for (const json::Value& element : answer.items()) take(element);
  }
  return out;
}

std::vector<Item> items(std::string_view answer) {
  auto value = json::parse(answer);
  if (!value) return {};
  return answer_items(*value);
}

std::string title_key(const Item& item) {
  if (!item.record) return "";
  if (auto title = field(*item.record, "title")) return plain(*title);
  return "";
}

// For the query "deep", "Deep nets" is dropped beside "Deep nets survey": "deepnets" lies inside
// "deepnetssurvey", which is longer and holds the query once as well. Equal titles never drop each
// other, because the other must be strictly longer.
std::vector<Item> drop_contained_titles(std::vector<Item> found, std::string_view query) {
  const std::string query_key = plain(query);
  std::vector<Keyed> keyed;
  keyed.reserve(found.size());
  for (const Item& item : found) {
    std::string key = title_key(item);
    const size_t chars = item_char_count(key);
    keyed.push_back(Keyed{&item, std::move(key), chars});
  }
  std::vector<bool> dropped(found.size(), false);
  for (size_t p = 0; p < keyed.size(); ++p) {
    const size_t p_hits = occurrences(keyed[p].key, query_key);
    for (size_t q = 0; q < keyed.size() && !dropped[p]; ++q) {
      // Two kinds of key meet here: item->key is the library key that tells items apart, while the
      // key beside it is the match key of the title.
      dropped[p] = keyed[q].item->key != keyed[p].item->key && keyed[q].chars > keyed[p].chars &&
                   keyed[q].key.find(keyed[p].key) != std::string::npos &&
                   p_hits <= occurrences(keyed[q].key, query_key);
    }
  }
  std::vector<Item> out;
  for (size_t i = 0; i < found.size(); ++i) {
    if (!dropped[i]) out.push_back(std::move(found[i]));
  }
  return out;
}

std::vector<Item> find(std::string_view query, const std::vector<Item>& items) {
  // A query without letters or digits has an empty key, which every title contains, so all items
  // pass this test and only the pruning removes some.
  const std::string query_key = plain(query);
  std::vector<Item> kept;
  for (const Item& item : items) {
    bool hit = title_key(item).find(query_key) != std::string::npos;
    if (!hit && item.record) {
      hit = std::any_of(item.record->people.begin(), item.record->people.end(), [&](const Person& p) {
        return plain(p.shown()).find(query_key) != std::string::npos;
      });
    }
    if (hit) kept.push_back(item);
  }
  return drop_contained_titles(std::move(kept), query);
}

std::vector<Item> items_in(std::string_view text, std::vector<Item> candidates) {
  const std::string text_key = plain(text);
  // Every title, first author and year looked for is a needle, all found in one pass over the
  // text; needles that are the same text are one.
  // At most two needles per candidate, reserved so that the map's views stay put.
  std::vector<std::string> needle_texts;
  needle_texts.reserve(2 * candidates.size());
  std::unordered_map<std::string_view, uint32_t> needle_of;
  needle_of.reserve(2 * candidates.size());
  const auto needle = [&](std::string text) {
    if (const auto it = needle_of.find(text); it != needle_of.end()) return it->second;
    const auto t = static_cast<uint32_t>(needle_texts.size());
    // The map's view must point at the stored string, not at the argument, which is gone after the
    // call. Short strings keep their characters inside the object, so a reallocation of
    // needle_texts would leave such views dangling.
    needle_of.emplace(needle_texts.emplace_back(std::move(text)), t);
    return t;
  };
  struct Titled {
    const Item* item;
    uint32_t title;
    size_t chars;
  };
  struct Loose {
    const Item* item;
    uint32_t author;
    std::optional<uint32_t> year;  // none for an empty year, which every text holds
  };
  std::vector<Titled> titled;
  std::vector<Loose> loose_ones;
  std::unordered_set<std::string_view> seen;
  seen.reserve(candidates.size());
  titled.reserve(candidates.size());
  for (const Item& item : candidates) {
    if (!seen.insert(item.key).second) continue;
    std::string key = title_key(item);
    const size_t chars = item_char_count(key);
    // Keys have no word boundaries, so a short title would turn up inside unrelated words. "Dune"
    // has 4 characters and is therefore looked for by author and year. An item with a longer title
    // is not tried that way, even when its title is missing from the text.
    if (chars > 5) {
      titled.push_back(Titled{&item, needle(std::move(key)), chars});
      continue;
    }
    // An item without a year is passed over, whereas one with an empty year is matched by its
    // author alone.
    if (!item.record || !item.year) continue;
    const auto named = named_people(*item.record);
    if (named.empty()) continue;
    const Person& first = *named.front();
    std::string author = plain(first.family && !first.family->empty() ? *first.family : first.shown());
    if (item_char_count(author) < 3) continue;
    const uint32_t author_needle = needle(std::move(author));
    loose_ones.push_back(
        Loose{&item, author_needle, item.year->empty() ? std::nullopt : std::optional(needle(*item.year))});
  }
  const std::vector<std::string_view> needles_in(needle_texts.begin(), needle_texts.end());
  const Needles needles(needles_in);
  // Where each needle first ends, and how often it stands in the text as `occurrences` counts:
  // each next place starts after the last one counted.
  constexpr size_t kNowhere = SIZE_MAX;
  std::vector<size_t> first_end(needle_texts.size(), kNowhere), count(needle_texts.size(), 0),
      counted_to(needle_texts.size(), 0);
  needles.scan(text_key, [&](uint32_t t, size_t end) {
    if (first_end[t] == kNowhere) first_end[t] = end;
    // For "aa" in "aaaa" the ends are 2, 3 and 4. The one at 3 starts at 1, before counted_to = 2,
    // and is skipped; the one at 4 starts at 2 and counts, which makes 2.
    if (end - needle_texts[t].size() < counted_to[t]) return;
    ++count[t];
    counted_to[t] = end;
  });
  const auto found = [&](uint32_t t) { return first_end[t] != kNowhere; };

  // A hit is left out when a longer title holds its title and stands in the text at least as often
  // (each item is a hit once, so a longer title is another item's). Each title is read once.
  std::vector<size_t> title_chars(needle_texts.size(), 0);  // 0: no title found in the text
  std::vector<uint32_t> hit_titles;
  for (const Titled& t : titled) {
    if (!found(t.title) || title_chars[t.title] != 0) continue;
    title_chars[t.title] = t.chars;
    hit_titles.push_back(t.title);
  }
  std::vector<bool> inside(needle_texts.size(), false);
  for (const uint32_t o : hit_titles) {
    needles.scan(needle_texts[o], [&](uint32_t t, size_t) {
      // If the text has "Deep nets" twice, once within "Deep nets survey", the counts are 2 and 1
      // and both titles stay, since the shorter one also stands alone. With 1 and 1 it is left
      // out. The longest title found is never left out, so kept is empty only when no title was
      // found.
      if (title_chars[t] != 0 && title_chars[o] > title_chars[t] && count[o] >= count[t]) inside[t] = true;
    });
  }
  std::vector<const Titled*> kept;
  for (const Titled& t : titled) {
    if (found(t.title) && !inside[t.title]) kept.push_back(&t);
  }
  // Works on addresses, so it gives the candidate's original position even after the swaps below
  // have put another item there.
  const auto index = [&](const Item* item) { return static_cast<size_t>(item - candidates.data()); };
  std::vector<Item> out;
  if (!kept.empty()) {
    const auto at = [&](const Titled* t) { return first_end[t->title] - needle_texts[t->title].size(); };
    // Titles that start at the same place, such as the same title on two items, keep the
    // candidates' order.
    std::stable_sort(kept.begin(), kept.end(),
                     [&](const Titled* a, const Titled* b) { return at(a) < at(b); });
    // The kept items are swapped into place in the candidates' own storage: a long answer keeps
    // nearly all of them, and a fresh copy of each was most of the time.
    std::vector<size_t> place(candidates.size()), held(candidates.size());
    // place tells where an original candidate now stands and held which candidate a slot now
    // holds; each is the inverse of the other. For A, B, C with C and A kept, the first swap gives
    // C, B, A and the second finds A in slot 2 and gives C, A, B, of which the first two remain.
    std::iota(place.begin(), place.end(), size_t{0});
    std::iota(held.begin(), held.end(), size_t{0});
    for (size_t i = 0; i < kept.size(); ++i) {
      const size_t wanted = index(kept[i]->item), from = place[wanted], displaced = held[i];
      // The kept items are distinct, so the slots before i hold others already placed and are not
      // disturbed again.
      if (from == i) continue;
      std::swap(candidates[i], candidates[from]);
      held[from] = displaced;
      place[displaced] = from;
      held[i] = wanted;
      place[wanted] = i;
    }
    candidates.erase(candidates.begin() + static_cast<std::ptrdiff_t>(kept.size()), candidates.end());
    return candidates;
  }
  const Loose* only = nullptr;
  for (const Loose& l : loose_ones) {
    if (!found(l.author) || (l.year && !found(*l.year))) continue;
    // Two matches by author and year leave it open which one is meant, so the answer is empty.
    if (only) return out;
    only = &l;
  }
  if (only) out.push_back(std::move(candidates[index(only->item)]));
  return out;
}

}  // namespace core::cite::zotero

/*
 * Collects the pictures of a sheet as cited things, words each as a source sentence, and sorts
 * those sentences into a source list. `cited_things` feeds both `quote_sentences` and
 * `sentences_by_thing`; `source_sentence` hands things with a card to `quote_line` and words the
 * rest from title, file name and link. `source_list` relies on `entry_order` to bring equal
 * sentences together. Cited things hold pointers into the sheet, so the sheet must outlive them
 * and stay unchanged.
 */
#include "core/cite/quotes.h"

#include <algorithm>

#include "core/cite/bibtex_read.h"
#include "core/cite/links.h"
#include "core/search/text.h"
#include "core/text/unicode.h"

namespace core::cite {

namespace {

bool ends_sentence(std::string_view s) { return s.ends_with('.') || s.ends_with('!') || s.ends_with('?'); }

const std::string* optional_ptr(const std::optional<std::string>& v) { return v ? &*v : nullptr; }

// Sheet cards and vault notes name no outside source.
bool names_a_source(const CitedThing& t) {
  // A title alone does not make a source. The link is looked at as well as the card kind, so a
  // plain link to a vault note is left out too.
  if (!t.card && !t.link && !t.file) return false;
  if (t.card && (t.card->kind == "sheet" || t.card->kind == "obsidian")) return false;
  return !(t.link && links::is_obsidian_note(*t.link));
}

}  // namespace

std::vector<CitedThing> cited_things(const doc::CoreSheet& sheet,
                                     const std::optional<std::vector<Uuid>>& ids) {
  std::vector<CitedThing> out;
  for (const doc::CoreNode& node : sheet.nodes) {
    const doc::Picture* picture = node.picture();
    if (!picture) continue;
    if (ids && std::find(ids->begin(), ids->end(), node.id) == ids->end()) continue;
    CitedThing t;
    t.node = &node;
    t.id = node.id;
    // These point into the node's picture; null stands for a value that is not set.
    t.card = picture->card ? &*picture->card : nullptr;
    t.link = optional_ptr(picture->link);
    t.title = optional_ptr(picture->title);
    t.file = optional_ptr(picture->file);
    // A card whose value does not read as a record is still listed, only with `record` left empty.
    if (t.card && t.card->record) {
      if (auto record = Record::from_value(*t.card->record); record.ok()) t.record = std::move(*record);
    }
    out.push_back(std::move(t));
  }
  return out;
}

std::string quote_line(const Card& card, std::optional<std::string_view> link) {
  // Dropped before anything else looks at `link`, so the site check below also sees no link.
  if (link && links::is_readwise(*link)) link.reset();
  std::string line;
  if (card.kind == "sheet" || card.kind == "obsidian") {
    line = card.title;
    if (link) line.append(" ").append(*link);
    return line;
  }
  std::optional<std::string_view> site;
  // The site is left out where it would add nothing or repeat the address: for PDFs, cards with a
  // page, a site equal to the link, or a site that is itself an address.
  if (card.kind != "pdf" && !card.page && !(link && card.site == *link) && !card.site.starts_with("http")) {
    site = card.site;
  }
  std::optional<std::string_view> detail;
  if (card.kind == "paper" && card.detail) detail = *card.detail;
  std::optional<std::string_view> byline;
  if (card.byline) byline = *card.byline;
  // Byline "A. Smith", title "Why?" and site "Nature" give "A. Smith. Why? Nature."; a piece that
  // already ends a sentence gets no second mark.
  for (const auto& piece : {byline, std::optional<std::string_view>(card.title), site, detail}) {
    if (!piece) continue;
    const std::string_view t = text::trim_white(*piece);
    if (t.empty()) continue;
    if (!line.empty()) line += ' ';
    line.append(t);
    if (!ends_sentence(t)) line += '.';
  }
  if (link) {
    if (!line.empty()) line += ' ';
    line.append(*link);
  }
  if (card.kind == "quote" && card.summary && !card.summary->empty()) {
    return "\u201C" + *card.summary + "\u201D \u2014 " + line;
  }
  return line;
}

std::string source_sentence(const CitedThing& thing) {
  const std::optional<std::string_view> link =
      thing.link ? std::optional<std::string_view>(*thing.link) : std::nullopt;
  if (thing.card) return quote_line(*thing.card, link);
  std::optional<std::string> name;
  if (thing.title) {
    name = *thing.title;
  } else if (thing.file) {
    std::string_view piece = *thing.file;
    if (const size_t slash = piece.rfind('/'); slash != std::string_view::npos)
      piece.remove_prefix(slash + 1);
    // Only the last extension goes, and a leading dot is kept: "a/paper.v2.pdf" gives "paper.v2",
    // ".notes" stays whole.
    if (const size_t dot = piece.rfind('.'); dot != std::string_view::npos && dot > 0)
      piece = piece.substr(0, dot);
    name = std::string(piece);
  }
  std::string out;
  if (name) {
    out = *name;
    if (!out.empty() && !ends_sentence(out)) out += '.';
  }
  if (link) {
    if (name) out += ' ';
    out.append(*link);
  }
  return out;
}

std::vector<std::string> quote_sentences(const doc::CoreSheet& sheet,
                                         const std::optional<std::vector<Uuid>>& ids) {
  std::vector<std::string> out;
  for (const CitedThing& t : cited_things(sheet, ids)) {
    if (!names_a_source(t)) continue;
    std::string sentence = source_sentence(t);
    if (!sentence.empty()) out.push_back(std::move(sentence));
  }
  return out;
}

std::vector<std::string> source_list(const doc::CoreSheet& sheet,
                                     const std::optional<std::vector<Uuid>>& ids) {
  std::vector<std::string> out = quote_sentences(sheet, ids);
  // `entry_order` calls two texts equal only when their bytes are, so duplicates end up side by
  // side, as `std::unique` needs.
  std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return entry_order(a, b) < 0; });
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

std::map<Uuid, std::string> sentences_by_thing(const doc::CoreSheet& sheet) {
  std::map<Uuid, std::string> out;
  for (const CitedThing& t : cited_things(sheet, std::nullopt)) {
    // Wider than `names_a_source`: sheet cards and vault notes get their sentence here as well.
    if (!t.card && !t.link && !t.file) continue;
    std::string sentence = source_sentence(t);
    if (!sentence.empty()) out.insert_or_assign(t.id, std::move(sentence));
  }
  return out;
}

// Walks both folded texts in step, taking a digit run on both sides as one number, so "Part 9"
// sorts before "Part 10".
std::strong_ordering entry_order(std::string_view a, std::string_view b) {
  const std::u32string x = bibtex_read::decode(search::fold(a));
  const std::u32string y = bibtex_read::decode(search::fold(b));
  const auto digit = [](char32_t c) { return c >= '0' && c <= '9'; };
  size_t i = 0, j = 0;
  while (i < x.size() && j < y.size()) {
    if (digit(x[i]) && digit(y[j])) {
      size_t ie = i, je = j;
      while (ie < x.size() && digit(x[ie])) ++ie;
      while (je < y.size() && digit(y[je])) ++je;
      while (i < ie - 1 && x[i] == '0') ++i;
      while (j < je - 1 && y[j] == '0') ++j;
      // Leading zeros dropped: an all-zero run keeps one zero, which compares as the number 0.
      const std::u32string_view rx(x.data() + i, ie - i), ry(y.data() + j, je - j);
      // With leading zeros gone, the longer run is the larger number, and runs of equal length
      // compare digit by digit. Nothing is converted to an integer, so long runs cannot overflow.
      if (rx.size() != ry.size()) return rx.size() <=> ry.size();
      if (const auto c = rx.compare(ry); c != 0) return c <=> 0;
      i = ie;
      j = je;
      continue;
    }
    if (x[i] != y[j]) return x[i] <=> y[j];
    ++i;
    ++j;
  }
  // One text is a prefix of the other in this reading; the one with nothing left comes first.
  if (i < x.size() || j < y.size()) return (x.size() - i) <=> (y.size() - j);
  // Reached when the folded texts tie, as "Part 01" and "Part 1" do; comparing the original bytes
  // keeps the order strict.
  return a.compare(b) <=> 0;
}

}  // namespace core::cite

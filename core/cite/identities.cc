/*
 * Builds the strings by which two things are recognised as the same source. A base comes from
 * `identity` (DOI, then arXiv id, then tidied link) or, failing that, from the title;
 * `zotero_identity` may replace it. `of_things` runs first over the sheet, so that `of` can give a
 * thing without Zotero data the identity of another with the same base. This works only if the
 * link and title passed to `of` lead to the base that `of_things` computed.
 */
#include "core/cite/identities.h"

#include "core/cite/links.h"
#include "core/cite/quotes.h"
#include "core/cite/record.h"
#include "core/cite/sources.h"
#include "core/cite/views.h"
#include "core/records/card.h"
#include "core/web/chars.h"

namespace core::cite {

namespace links {

namespace {

// Only "utm_" is a prefix test; the others must equal the whole key, so "ref=x" is dropped and
// "reference=x" stays.
bool tracking(std::string_view piece) {
  const std::string_view key = piece.substr(0, piece.find('='));
  return key.starts_with("utm_") || key == "gclid" || key == "fbclid" || key == "si" || key == "ref";
}

}  // namespace

std::optional<std::string> tidy(std::string_view link) {
  std::optional<Parsed> room;
  const auto& parsed = links::parsed(link, room);
  if (!parsed) return std::nullopt;
  std::string key = parsed->host;
  if (key.starts_with("www.")) key.erase(0, 4);
  std::string_view path = parsed->url.path();
  while (path.ends_with('/')) path.remove_suffix(1);
  key += path;
  const auto& written = parsed->url.query();
  std::string_view query = written ? std::string_view(*written) : std::string_view();
  // The first kept piece gets "?", later ones "&": "utm_source=x&id=3&p=2" adds "?id=3&p=2".
  // Pieces keep their order, so the same pairs in another order give another key.
  char joint = '?';
  while (!query.empty()) {
    const size_t amp = query.find('&');
    const std::string_view piece = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    if (piece.empty() || tracking(piece)) continue;
    key += joint;
    key += piece;
    joint = '&';
  }
  return key;
}

}  // namespace links

namespace sources {

std::optional<std::string> tagged(std::string_view tag, std::optional<std::string_view> text) {
  if (!text) return std::nullopt;
  const size_t at = text->find(tag);
  if (at == std::string_view::npos) return std::nullopt;
  const std::string_view rest = text->substr(at + tag.size());
  size_t end = rest.size();
  size_t i = 0;
  // Read by code points, as "·" takes more than one byte. With tag "doi:", the text "doi:10.1000/x
  // · 2020" gives "10.1000/x"; a space right after the tag gives none.
  while (i < rest.size()) {
    const size_t start = i;
    const char32_t c = web::next_code_point(rest, &i);
    if (web::is_white_space(c) || c == U'\u00B7') {
      end = start;
      break;
    }
  }
  if (end == 0) return std::nullopt;
  return std::string(rest.substr(0, end));
}

std::optional<std::string> identity(std::optional<std::string_view> link,
                                    std::optional<std::string_view> detail) {
  auto doi = tagged("doi:", detail);
  if (!doi && link) doi = links::doi(*link);
  if (doi) return "doi:" + web::unicode_lower(*doi);
  auto arxiv = tagged("arXiv:", detail);
  if (!arxiv && link) arxiv = links::arxiv_id(*link);
  // Dropping the version lets links to different versions of a paper share one identifier.
  if (arxiv) return "arxiv:" + web::unicode_lower(without_version(*arxiv));
  if (link) {
    if (auto key = links::tidy(*link)) return "link:" + *key;
  }
  return std::nullopt;
}

std::optional<std::string> zotero_identity(const CitedThing& thing, std::string_view base) {
  // This comes before the quote test, so a quote card with a Zotero key still gets an identity.
  if (thing.card && thing.card->zotero) return "zotero:" + *thing.card->zotero;
  if (thing.card && thing.card->kind == "quote") return std::nullopt;
  if (thing.record) {
    if (auto key = citation_key(*thing.record)) return "key:" + *key + " " + std::string(base);
  }
  return std::nullopt;
}

}  // namespace sources

namespace {

std::optional<std::string_view> detail_of(const CitedThing& thing) {
  if (!thing.card || !thing.card->detail) return std::nullopt;
  return std::string_view(*thing.card->detail);
}

std::string base_of(const CitedThing& thing, std::optional<std::string_view> link, std::string_view title) {
  if (auto id = sources::identity(link, detail_of(thing))) return std::move(*id);
  return "title:" + web::unicode_lower(title);
}

}  // namespace

Aliases Identities::of_things(const std::vector<CitedThing>& things) {
  Aliases aliases;
  for (const CitedThing& thing : things) {
    if (thing.card && thing.card->kind == "quote") continue;
    const std::string_view title = thing.card    ? std::string_view(thing.card->title)
                                   : thing.title ? std::string_view(*thing.title)
                                                 : std::string_view();
    const auto link = thing.link ? std::optional<std::string_view>(*thing.link) : std::nullopt;
    std::string base = base_of(thing, link, title);
    // A base enters the table only with an identity, so a thing without one leaves it open for a
    // later thing.
    if (aliases.contains(base)) continue;
    if (auto identity = sources::zotero_identity(thing, base))
      aliases.emplace(std::move(base), std::move(*identity));
  }
  return aliases;
}

std::string Identities::of(const Aliases& aliases, const CitedThing& thing,
                           std::optional<std::string_view> link, std::string_view title) {
  std::string base = base_of(thing, link, title);
  // The thing's own Zotero data beats the table, even where another thing of the same base was
  // entered first.
  if (auto identity = sources::zotero_identity(thing, base)) return std::move(*identity);
  if (auto it = aliases.find(base); it != aliases.end()) return it->second;
  return base;
}

}  // namespace core::cite

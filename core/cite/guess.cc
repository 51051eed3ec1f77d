/*
 * Fills a bibliographic record from whatever is known of a cited thing: its card, link, title or
 * file. `record` returns a stored record as it is or retyped; otherwise it needs a title from
 * `source_name`, takes the type from `chosen_type` and ids from `ids_of`, and writes mostly
 * through `set_type_field`, which skips fields the type lacks. `types` makes the same choice and
 * widens it with `near`, so its first entry is the type `record` takes when none is given. Apart
 * from the fixed group table, nothing is kept between calls.
 */
#include "core/cite/guess.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <array>

#include "core/cite/hosts.h"
#include "core/cite/identities.h"
#include "core/cite/item_types.h"
#include "core/cite/links.h"
#include "core/cite/quotes.h"
#include "core/cite/sources.h"
#include "core/cite/views.h"
#include "core/text/unicode.h"
#include "core/web/chars.h"

namespace core::cite::guess {

namespace {

// Asks ICU for the numeric type of each code point, so a fraction such as "½" or a digit of
// another script counts as well as "7".
bool numeric(std::string_view text) {
  for (size_t at = 0; at < text.size();) {
    size_t length = 0;
    const char32_t c = text::decode_at(text, at, length);
    if (u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_NUMERIC_TYPE) != U_NT_NONE) return true;
    at += length;
  }
  return false;
}

}  // namespace

bool mentions_conference(std::string_view text) {
  return text::lower(text).find("conference") != std::string::npos;
}

// The base name is translated to the type's own: "title" on a "case" is stored as "caseName",
// "publisher" on a "thesis" as "university".
void set_type_field(Record& record, std::string_view base, std::optional<std::string_view> value) {
  if (!value || value->empty()) return;
  if (auto name = own_field(record.type, base)) record.fields.insert_or_assign(*name, std::string(*value));
}

// For "★ 120 · Python · 2021" the first part fails on the star and "Python" is returned. The
// result is a view, so the text behind `detail` must outlive it.
std::optional<std::string_view> byline_name(std::string_view detail) {
  for (std::string_view part : text::split_on(detail, " \u00B7 ")) {
    part = text::trim_white(part);
    if (part.empty() || part.find("\u2605") != std::string_view::npos || numeric(part)) continue;
    return part;
  }
  return std::nullopt;
}

std::vector<std::string> author_names(std::string_view text, std::string_view separator) {
  std::vector<std::string> out;
  for (std::string_view piece : text::split_on(text, separator)) {
    for (std::string_view name : text::split_on(piece, " and ")) {
      name = text::trim_white(name);
      if (!name.empty()) out.emplace_back(name);
    }
  }
  return out;
}

}  // namespace core::cite::guess

namespace core::cite {

std::optional<std::string> source_name(const CitedThing& thing) {
  auto usable = [](std::string_view text) -> std::optional<std::string> {
    text = text::trim_white(text);
    if (text.empty()) return std::nullopt;
    return std::string(text);
  };
  if (thing.card)
    if (auto title = usable(thing.card->title)) return title;
  if (thing.title)
    if (auto title = usable(*thing.title)) return title;
  if (!thing.file) return std::nullopt;
  std::string_view last = *thing.file;
  if (const size_t slash = last.rfind('/'); slash != std::string_view::npos) last.remove_prefix(slash + 1);
  // Only the last extension goes: "notes/draft.v2.pdf" becomes "draft.v2". The test dot > 0 keeps
  // a name like ".notes" whole, which would otherwise be cut to nothing.
  if (const size_t dot = last.rfind('.'); dot != std::string_view::npos && dot > 0)
    last = last.substr(0, dot);
  return usable(last);
}

std::optional<std::string> source_site(const CitedThing& thing) {
  const Card* card = thing.card;
  if (!card || card->kind == "pdf" || card->page || card->site.empty() || card->site.starts_with("http") ||
      card->site == hosts::kDoi)
    return std::nullopt;
  if (thing.link && *thing.link == card->site && !links::is_readwise(*thing.link)) return std::nullopt;
  return card->site;
}

}  // namespace core::cite

namespace core::cite::guess {

namespace {

// The character before the suffix must be a dot: "b.org" covers "a.b.org" but not "ab.org".
// Checking first that the host is longer keeps the index from running below zero.
bool ends_with_domain(std::string_view host, std::string_view domain) {
  return host == domain || (host.size() > domain.size() && host.ends_with(domain) &&
                            host[host.size() - domain.size() - 1] == '.');
}

bool contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

template <size_t N>
bool one_of(std::string_view type, const std::array<std::string_view, N>& list) {
  return std::find(list.begin(), list.end(), type) != list.end();
}

constexpr std::array<std::string_view, 7> kPaperKeeps = {"preprint", "dataset",  "thesis",         "report",
                                                         "book",     "standard", "computerProgram"};
constexpr std::array<std::string_view, 4> kVideoKeeps = {"film", "tvBroadcast", "presentation", "podcast"};
constexpr std::array<std::string_view, 9> kNoSite = {
    "case", "bill", "email", "patent", "letter", "statute", "hearing", "interview", "instantMessage"};

// A type may stand in several groups, as "report" does. The order of groups and of members
// matters, because `near` adds them in turn and cuts the list at seven.
const std::vector<std::vector<std::string_view>>& candidate_groups() {
  static const std::vector<std::vector<std::string_view>> groups = {
      {"webpage", "blogPost", "newspaperArticle", "magazineArticle", "report", "encyclopediaArticle",
       "forumPost"},
      {"journalArticle", "preprint", "conferencePaper", "bookSection", "book", "report", "thesis"},
      {"videoRecording", "film", "tvBroadcast", "presentation", "podcast"},
      {"podcast", "radioBroadcast", "audioRecording", "interview"},
      {"computerProgram", "dataset", "standard", "webpage"},
      {"case", "statute", "bill", "hearing", "report"},
      {"document", "report", "manuscript", "thesis", "book", "journalArticle"},
      {"artwork", "map", "webpage"},
      {"letter", "email", "instantMessage", "interview"},
  };
  return groups;
}

std::optional<std::string_view> detail_of(const CitedThing& thing) {
  if (!thing.card || !thing.card->detail) return std::nullopt;
  return std::string_view(*thing.card->detail);
}

// The thing's link for guessing: none when absent, empty or into Readwise.
std::optional<std::string_view> usable_link(const CitedThing& thing) {
  if (!thing.link || thing.link->empty() || links::is_readwise(*thing.link)) return std::nullopt;
  return std::string_view(*thing.link);
}

struct Ids {
  std::optional<std::string> doi, arxiv;
};

Ids ids_of(const CitedThing& thing, std::optional<std::string_view> link) {
  Ids ids;
  ids.doi = sources::tagged("doi:", detail_of(thing));
  if (!ids.doi && link) ids.doi = links::doi(*link);
  ids.arxiv = sources::tagged("arXiv:", detail_of(thing));
  if (!ids.arxiv && link) ids.arxiv = links::arxiv_id(*link);
  return ids;
}

// The card's kind decides first, and the guess from the link's site counts only where that kind
// allows it. Without a card, or with a kind not named here, the order is site guess, DOI, file
// without a link, web page.
std::string chosen_type(const CitedThing& thing, std::optional<std::string_view> link) {
  std::optional<std::string> guessed;
  if (link) guessed = type_for_link(*link);
  const Ids ids = ids_of(thing, link);
  const std::string title = thing.card ? text::lower(thing.card->title) : std::string();
  const std::string kind = thing.card ? thing.card->kind : std::string();
  auto kept = [&](const auto& list) { return guessed && one_of(*guessed, list); };
  if (kind == "paper") {
    // 10.48550 is arXiv's DOI prefix, so such a DOI marks a preprint even where no arXiv id was
    // found. This test precedes the site guess and overrules it.
    if (ids.arxiv || (ids.doi && ids.doi->starts_with("10.48550"))) return "preprint";
    if (kept(kPaperKeeps)) return *guessed;
    if (ids.doi)
      return contains(title, "proceedings") || mentions_conference(thing.card->site) ? "conferencePaper"
                                                                                     : "journalArticle";
    return "document";
  }
  if (kind == "video") return kept(kVideoKeeps) ? *guessed : "videoRecording";
  if (kind == "image") return guessed == "map" ? "map" : "artwork";
  if (kind == "repo") return guessed == "dataset" ? "dataset" : "computerProgram";
  if (kind == "post") return guessed == "blogPost" ? "blogPost" : "forumPost";
  if (kind == "pdf") {
    // For a PDF the DOI outranks the title, and "thesis" or "dissertation" in the title outranks
    // the site; "report" in the title counts only when the site gave no guess.
    if (ids.doi) return "journalArticle";
    if (contains(title, "thesis") || contains(title, "dissertation")) return "thesis";
    if (guessed) return *guessed;
    if (contains(title, "report")) return "report";
    return "document";
  }
  if (guessed) return *guessed;
  if (ids.doi) return "journalArticle";
  // A file kept on the sheet with no address is a document, not a page of the web.
  if (thing.file && (!link || link->empty())) return "document";
  return "webpage";
}

// The card's people as the record's makers: every listed author, else the byline (split at
// commas and "and" for papers, one name otherwise).
std::vector<Person> people_of(const Card& card, const std::string& role) {
  std::vector<std::string> names;
  if (card.authors) {
    names = *card.authors;
  } else if (card.byline) {
    if (card.kind == "pdf" || card.kind == "paper") {
      std::string byline = *card.byline;
      for (size_t at; (at = byline.find(" et al.")) != std::string::npos;) byline.erase(at, 7);
      names = author_names(byline, ", ");
    } else {
      names = {*card.byline};
    }
  }
  std::vector<Person> people;
  for (const auto& name : names) {
    std::vector<std::string_view> words;
    for (std::string_view word : text::split_on(name, " "))
      if (!word.empty()) words.push_back(word);
    // A handle or a single word cannot be parted into given and family name and stays whole. The
    // test also catches a blank name, for which words.back() below would be undefined.
    if (words.size() < 2 || name.starts_with("@")) {
      people.push_back(Person::named(role, name));
      continue;
    }
    Person person;
    person.role = role;
    std::string given;
    // Every word but the last is the given name: "Mary Ann Smith" becomes "Mary Ann" and "Smith".
    for (size_t i = 0; i + 1 < words.size(); ++i) given.append(i ? " " : "").append(words[i]);
    person.given = std::move(given);
    person.family = std::string(words.back());
    people.push_back(std::move(person));
  }
  return people;
}

}  // namespace

std::optional<std::string> type_for_link(std::string_view link) {
  std::optional<links::Parsed> room;
  const auto& parsed = links::parsed(link, room);
  if (!parsed || parsed->host.empty()) return std::nullopt;
  std::string_view host = parsed->host;
  if (host.starts_with("www.")) host.remove_prefix(4);
  // The path is decoded and lower-cased before any comparison, so path prefixes in the site table
  // match only if they are written in lower case.
  const std::string path = text::lower(web::percent_decode(parsed->url.path()));
  const bool gov = host.ends_with(".gov") || contains(host, ".gov.");
  if (gov && path.ends_with(".pdf")) return "report";
  // The first match wins, not the longest: a row with a path prefix must stand before a row that
  // names the same domain alone.
  for (const auto& row : site_table()) {
    for (std::string_view site : row.sites) {
      const size_t slash = site.find('/');
      std::string_view domain = site.substr(0, slash);
      if (!ends_with_domain(host, domain)) continue;
      if (slash != std::string_view::npos) {
        std::string_view prefix = site.substr(slash + 1);
        // Prefixes are written without the leading slash. For "b.org/wiki" the path "/wiki/cats"
        // matches, and so does "/wikis", since this compares text and not whole path segments;
        // another path moves on to the next site.
        if (!(path.size() > prefix.size() && path[0] == '/' &&
              std::string_view(path).substr(1).starts_with(prefix)))
          continue;
      }
      return std::string(row.type);
    }
  }
  if (contains(path, "/blog/") || host.starts_with("blog.")) return "blogPost";
  if (contains(path, "/thesis/") || contains(path, "/theses/") || contains(path, "/dissertation"))
    return "thesis";
  if (gov || host.ends_with(".int")) return "report";
  return std::nullopt;
}

std::vector<std::string> near(std::string_view type) {
  std::vector<std::string> list{std::string(type)};
  auto add = [&](std::string_view t) {
    if (std::find(list.begin(), list.end(), t) == list.end()) list.emplace_back(t);
  };
  for (const auto& group : candidate_groups())
    if (std::find(group.begin(), group.end(), type) != group.end())
      for (std::string_view member : group) add(member);
  add("webpage");
  // near("report") fills up from its first group alone: report, webpage, blogPost,
  // newspaperArticle, magazineArticle, encyclopediaArticle, forumPost; members of its later groups
  // fall past the cut.
  if (list.size() > 7) list.resize(7);
  return list;
}

std::vector<std::string> types(const CitedThing& thing) {
  if (thing.record) return near(thing.record->type);
  std::optional<std::string_view> link;
  if (thing.link) link = *thing.link;
  return near(chosen_type(thing, link));
}

std::optional<Record> record(const CitedThing& thing, std::optional<std::string_view> type,
                             std::string_view accessed) {
  const auto link = usable_link(thing);
  if (thing.record) {
    Record record = type ? retype(*thing.record, *type) : *thing.record;
    if (link && !record.fields.contains("url")) record.fields.emplace("url", std::string(*link));
    return record;
  }
  const auto title = source_name(thing);
  if (!title) return std::nullopt;
  // The type is chosen from the link as the thing has it, as `types` does, while the fields
  // further down use `link`, which leaves out Readwise and empty links.
  std::optional<std::string_view> own_link;
  if (thing.link) own_link = *thing.link;
  // The first of `types`, without the list of the types near it.
  const std::string chosen = type ? std::string(*type) : chosen_type(thing, own_link);
  if (!item_type(chosen)) return std::nullopt;

  Ids ids = ids_of(thing, link);
  if (ids.arxiv) ids.arxiv = sources::without_version(*ids.arxiv);
  std::optional<std::string> year;
  if (auto detail = detail_of(thing)) year = first_year(*detail);
  const auto site = source_site(thing);

  Record record;
  record.type = chosen;
  set_type_field(record, "title", *title);
  set_type_field(record, "date", year);
  set_type_field(record, "url", link);
  set_type_field(record, "DOI", ids.doi);
  const Card* card = thing.card;
  // The three branches exclude one another: a record with an arXiv id gets neither the site nor
  // the repository host as its publisher. `repository` and `archiveID` are written directly
  // because they are the preprint's own names for publisher and number.
  if (ids.arxiv) {
    if (chosen == "preprint") {
      record.fields.insert_or_assign("repository", "arXiv");
      record.fields.insert_or_assign("archiveID", "arXiv:" + *ids.arxiv);
    } else {
      record.fields.insert_or_assign("extra", "arXiv: " + *ids.arxiv);
    }
  } else if (card && card->kind == "repo" && chosen == "computerProgram" &&
             (!link || !links::parse(*link) || contains(links::parse(*link)->host, "github"))) {
    // Reached with no link, an unreadable one or a host containing "github". A program hosted
    // elsewhere falls to the site branch, which stores the site in the same `company` field, the
    // program's own name for publisher.
    record.fields.insert_or_assign("company", "GitHub");
    if (card->detail)
      if (auto language = byline_name(*card->detail))
        set_type_field(record, "programmingLanguage", *language);
  } else if (site && !one_of(chosen, kNoSite)) {
    // A "webpage" takes the site as websiteTitle, while "report" has no field for publicationTitle
    // and takes it as institution.
    if (own_field(chosen, "publicationTitle"))
      set_type_field(record, "publicationTitle", *site);
    else
      set_type_field(record, "publisher", *site);
  }
  if (link && chosen != "journalArticle" && chosen != "preprint")
    set_type_field(record, "accessDate", accessed);
  if (card && card->kind != "quote" && card->summary && !card->summary->empty())
    set_type_field(record, "abstractNote", *card->summary);
  // The people's role depends on the chosen type, so a video's makers are directors and a
  // program's are programmers.
  if (card) record.people = people_of(*card, maker(chosen));
  return record;
}

}  // namespace core::cite::guess

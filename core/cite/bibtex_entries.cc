// Entries of sheet things. A thing with a record is written from the record; any other from its
// card, link and title.
#include "core/cite/bibtex_entries.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <set>

#include "core/cite/bibtex_record.h"
#include "core/cite/hosts.h"
#include "core/cite/links.h"
#include "core/cite/sources.h"
#include "core/cite/views.h"
#include "core/text/unicode.h"

namespace core::cite::bibtex {

namespace {

// The view points into the card's detail, so it must not outlive the thing or be kept past a
// change to it.
std::optional<std::string_view> detail_of(const CitedThing& t) {
  if (!t.card || !t.card->detail) return std::nullopt;
  return std::string_view(*t.card->detail);
}

// The card's title, else the thing's own title, else its file name without folder and extension.
std::string name_of(const CitedThing& t) {
  if (t.card && !text::trim_white(t.card->title).empty()) return std::string(text::trim_white(t.card->title));
  if (t.title && !text::trim_white(*t.title).empty()) return std::string(text::trim_white(*t.title));
  if (!t.file) return {};
  std::string_view piece = *t.file;
  // The folder goes first, then the last extension: "papers/notes.v2.pdf" becomes "notes.v2.pdf"
  // and then "notes.v2". A dot in first place is no extension, so ".bib" stays whole instead of
  // becoming empty.
  if (const size_t slash = piece.rfind('/'); slash != std::string_view::npos) piece.remove_prefix(slash + 1);
  if (const size_t dot = piece.rfind('.'); dot != std::string_view::npos && dot > 0)
    piece = piece.substr(0, dot);
  return std::string(text::trim_white(piece));
}

void remove(BibFields& fields, std::string_view name) {
  std::erase_if(fields, [&](const BibField& f) { return f.first == name; });
}

bool has(const BibFields& fields, std::string_view name) {
  return std::any_of(fields.begin(), fields.end(), [&](const BibField& f) { return f.first == name; });
}

// Fills the kind, fields and base key of a thing without a record. The identity is left to
// entry(), which sets it for both kinds of thing. Fields are appended in the order they are to be
// written, and absent values add no field.
void from_card(Entry& e, const CitedThing& t, std::optional<std::string_view> link, const std::string& title,
               const std::optional<std::string>& arxiv, bool biblatex, bool abstracts) {
  // A DOI tagged in the detail wins over one read from the link.
  std::optional<std::string> doi = sources::tagged("doi:", detail_of(t));
  if (!doi && link) doi = links::doi(*link);
  std::optional<std::string> year;
  if (t.card) year = first_year(detail_of(t).value_or(""));
  std::vector<std::string> authors;
  if (t.card) authors = bibtex::authors(*t.card).value_or(std::vector<std::string>{});
  std::optional<std::string_view> site;
  // The site is kept only where it can name a place of publication. A PDF card, a card with a
  // page, a site that is itself a web address, the DOI host, or one that repeats the link leaves
  // it unset, and then neither a journal nor howpublished is written.
  if (t.card && t.card->kind != "pdf" && !t.card->page && !t.card->site.empty() &&
      !t.card->site.starts_with("http") && t.card->site != hosts::kDoi && !(link && *link == t.card->site)) {
    site = t.card->site;
  }

  BibFields& f = e.fields;
  f.emplace_back("title", protect(title, biblatex));
  if (!authors.empty()) {
    std::string joined;
    for (const std::string& a : authors) joined += (joined.empty() ? "" : " and ") + a;
    f.emplace_back("author", std::move(joined));
  }
  // An article needs a paper card, a DOI and a usable site other than arXiv. Everything else is
  // misc, where the site goes to howpublished unless an arXiv id already says where the work is.
  if (t.card && site && doi && t.card->kind == "paper" && *site != "arXiv") {
    e.kind = "article";
    f.emplace_back(biblatex ? "journaltitle" : "journal", escape(*site));
  } else {
    e.kind = "misc";
    if (site && !arxiv) f.emplace_back("howpublished", escape(*site));
  }
  if (year) f.emplace_back("year", *year);
  if (doi) f.emplace_back("doi", link_form(*doi));
  if (arxiv) {
    f.emplace_back("eprint", escape(*arxiv));
    f.emplace_back("archiveprefix", "arXiv");
  }
  if (link) f.emplace_back("url", link_form(*link));
  // The summary of a quote card is not offered as an abstract, even when abstracts are wanted.
  if (abstracts && t.card && t.card->kind != "quote" && t.card->summary && !t.card->summary->empty()) {
    f.emplace_back("abstract", escape(*t.card->summary));
  }
  e.key = key_for(authors, year, title);
}

}  // namespace

// Works by code point, so a character of several bytes is kept or dropped whole. "Doe, 2020#a"
// becomes "Doe2020a". The result can be empty, which entry() checks for.
std::string clean_key(std::string_view key) {
  static constexpr std::string_view kDropped = ",{}\"#%'()=\\~";
  std::string out;
  size_t i = 0;
  while (i < key.size()) {
    size_t length = 1;
    const char32_t c = text::decode_at(key, i, length);
    const bool blank = u_isUWhiteSpace(static_cast<UChar32>(c));
    // The test for 0x80 must come before the cast, which keeps the low byte only: U+0123 would
    // turn into 0x23, the "#", and be dropped.
    if (!blank && (c >= 0x80 || kDropped.find(static_cast<char>(c)) == std::string_view::npos)) {
      out.append(key.substr(i, length));
    }
    i += length;
  }
  return out;
}

std::optional<Entry> entry(const CitedThing& t, bool biblatex, bool abstracts, const Aliases& aliases) {
  if (!t.card && !t.link && !t.file) return std::nullopt;
  if (t.card && (t.card->kind == "sheet" || t.card->kind == "obsidian")) return std::nullopt;
  if (t.link && links::is_obsidian_note(*t.link)) return std::nullopt;
  std::optional<std::string_view> link;
  // A Readwise link is not written or searched for ids, but it does not rule the thing out: a
  // title is enough to go on.
  if (t.link && !t.link->empty() && !links::is_readwise(*t.link)) link = *t.link;
  const std::string title = name_of(t);
  if (title.empty()) return std::nullopt;

  std::optional<std::string> arxiv = sources::tagged("arXiv:", detail_of(t));
  if (!arxiv && link) arxiv = links::arxiv_id(*link);
  if (arxiv) arxiv = sources::without_version(*arxiv);

  Entry e;
  if (t.record) {
    const Record& r = *t.record;
    KindFields kf = from_record(r, link, biblatex, abstracts, !arxiv);
    e.kind = std::move(kf.kind);
    e.fields = std::move(kf.fields);
    if (arxiv) {
      // The record's own eprint is kept. The id found in the detail or link fills in only when
      // there is none, so the field is not written twice.
      if (!has(e.fields, "eprint")) {
        e.fields.emplace_back("eprint", escape(*arxiv));
        e.fields.emplace_back("archiveprefix", "arXiv");
      }
      // With the eprint fields naming arXiv, these two would name the place of publication a
      // second time.
      remove(e.fields, "titleaddon");
      remove(e.fields, "howpublished");
    }
    if (auto own = citation_key(r)) e.key = clean_key(*own);
    // Reached when the record has no key of its own or cleaning left nothing of it. The key is
    // then built from the makers' family names, or the shown name where there is no family, with
    // the record's year and title.
    if (e.key.empty()) {
      std::vector<std::string> names;
      for (const Person* p : makers(r))
        names.push_back(p->family && !p->family->empty() ? *p->family : p->shown());
      const auto date = r.field("date");
      const auto year = date ? first_year(*date) : std::nullopt;
      const auto own_title = r.field("title");
      e.key = key_for(names, year, own_title ? *own_title : std::string_view(title));
    }
  } else {
    from_card(e, t, link, title, arxiv, biblatex, abstracts);
  }
  e.identity = Identities::of(aliases, t, link, title);
  return e;
}

std::vector<std::string> entries(const std::vector<CitedThing>& things, bool biblatex, bool abstracts) {
  const links::ReadOnce once;
  const Aliases aliases = Identities::of_things(things);
  std::vector<Entry> kept;
  std::set<std::string> seen;
  for (const CitedThing& t : things) {
    auto e = entry(t, biblatex, abstracts, aliases);
    // The insert fails for an identity already seen, which is how the first thing of a source
    // wins. Dropping repeats before keys are made unique keeps them from using up a key.
    if (!e || !seen.insert(e->identity).second) continue;
    kept.push_back(std::move(*e));
  }
  std::set<std::string> used;
  SuffixesTaken taken;
  // Keys are made unique in the order of the things, before sorting, so which of two equal base
  // keys is changed depends on that order. Both used and taken carry over from one entry to the
  // next.
  for (Entry& e : kept) e.key = unique_key(e.key, used, &taken);
  std::stable_sort(kept.begin(), kept.end(), [](const Entry& a, const Entry& b) { return a.key < b.key; });
  std::vector<std::string> out;
  out.reserve(kept.size());
  for (const Entry& e : kept) out.push_back(entry_text(e.kind, e.key, e.fields));
  return out;
}

std::string file(const std::vector<CitedThing>& things, bool biblatex, bool abstracts) {
  std::string out;
  for (const std::string& e : entries(things, biblatex, abstracts)) {
    if (!out.empty()) out += "\n\n";
    out += e;
  }
  return out + "\n";
}

}  // namespace core::cite::bibtex

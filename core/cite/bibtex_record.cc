// Entry types and fields of a record in both dialects. Fields are appended in the order they are
// written, so the order of the steps below is the order of the entry.
#include "core/cite/bibtex_record.h"

#include <algorithm>
#include <array>
#include <initializer_list>
#include <unordered_set>

#include "core/cite/bibtex_read.h"
#include "core/cite/item_types.h"
#include "core/cite/views.h"
#include "core/text/unicode.h"

namespace core::cite::bibtex {

namespace {

bool one_of(std::string_view value, std::initializer_list<std::string_view> list) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

// Legal items take their own path in several places: `container` gathers their details into one
// text, and in BibTeX `from_record` writes no volume, number or pages field for them.
bool legal_type(std::string_view type) { return one_of(type, {"case", "hearing", "bill", "statute"}); }

// Looks only under the name as given, while `based` also finds a field the item type keeps under
// its own name. Which of the two is used decides whether a type-specific field can fill the slot.
std::optional<std::string_view> exact(const Record& r, std::string_view name) { return r.field(name); }
std::optional<std::string_view> based(const Record& r, std::string_view name) { return field(r, name); }

// The first reading that gives a non-empty text.
std::optional<std::string_view> first_of(std::initializer_list<std::optional<std::string_view>> readings) {
  for (const auto& r : readings) {
    if (r && !r->empty()) return r;
  }
  return std::nullopt;
}

// Absent and empty values are dropped here, so callers can pass lookups straight in. Pass
// `escaped` as false only for a value already in its final form, such as a link, a date or a month
// macro.
void add(BibFields& fields, std::string_view name, std::optional<std::string_view> value,
         bool escaped = true) {
  if (!value || value->empty()) return;
  fields.emplace_back(std::string(name), escaped ? escape(*value) : std::string(*value));
}

// The tests run in order, and a type that reaches the dialect check further down has no BibTeX
// kind of its own. A film is "misc" in BibTeX and "movie" in BibLaTeX.
std::string kind_of(const Record& r, bool biblatex, bool has_authors, bool has_editors) {
  const std::string_view t = r.type;
  if (one_of(t, {"journalArticle", "magazineArticle", "newspaperArticle"})) return "article";
  // Only BibLaTeX tells an edited volume apart: a book with editors but no authors becomes
  // "collection", while one with both stays "book".
  if (t == "book") return biblatex && !has_authors && has_editors ? "collection" : "book";
  if (t == "bookSection") return "incollection";
  if (one_of(t, {"dictionaryEntry", "encyclopediaArticle"})) return biblatex ? "inreference" : "incollection";
  if (t == "conferencePaper") return "inproceedings";
  if (t == "thesis") {
    if (biblatex) return "thesis";
    const auto kind = exact(r, "thesisType");
    // A lower-cased search, so "Master's thesis" gives "mastersthesis". A missing type or other
    // wording falls to "phdthesis".
    return kind && text::lower(*kind).find("master") != std::string::npos ? "mastersthesis" : "phdthesis";
  }
  if (t == "report") return biblatex ? "report" : "techreport";
  if (t == "patent") return "patent";
  if (t == "manuscript") return "unpublished";
  // Every kind below this line is written for BibLaTeX only.
  if (!biblatex) return "misc";
  if (t == "presentation") return "unpublished";
  if (one_of(t, {"case", "hearing"})) return "jurisdiction";
  if (one_of(t, {"bill", "statute"})) return "legislation";
  if (t == "film") return "movie";
  if (t == "videoRecording") return "video";
  if (one_of(t, {"audioRecording", "podcast"})) return "audio";
  if (t == "artwork") return "artwork";
  if (t == "computerProgram") return "software";
  if (t == "dataset") return "dataset";
  if (one_of(t, {"blogPost", "forumPost", "webpage", "preprint"})) return "online";
  if (one_of(t, {"letter", "email"})) return "letter";
  return "misc";
}

// The item type an entry kind stands for by default. `from_record` compares it with the real type
// to decide whether "entrysubtype" is needed, so a changed row also changes which entries carry
// that field.
std::optional<std::string_view> natural_type(std::string_view kind) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 36> kNatural = {{
      {"article", "journalArticle"},
      {"book", "book"},
      {"mvbook", "book"},
      {"collection", "book"},
      {"booklet", "book"},
      {"inbook", "bookSection"},
      {"incollection", "bookSection"},
      {"inproceedings", "conferencePaper"},
      {"conference", "conferencePaper"},
      {"proceedings", "book"},
      {"manual", "book"},
      {"mastersthesis", "thesis"},
      {"techreport", "report"},
      {"report", "report"},
      {"software", "computerProgram"},
      {"dataset", "dataset"},
      {"online", "webpage"},
      {"electronic", "webpage"},
      {"www", "webpage"},
      {"unpublished", "manuscript"},
      {"patent", "patent"},
      {"misc", "document"},
      {"phdthesis", "thesis"},
      {"thesis", "thesis"},
      {"inreference", "encyclopediaArticle"},
      {"letter", "letter"},
      {"jurisdiction", "case"},
      {"legislation", "statute"},
      {"movie", "film"},
      {"video", "videoRecording"},
      {"audio", "audioRecording"},
      {"music", "audioRecording"},
      {"artwork", "artwork"},
      {"image", "artwork"},
      {"periodical", "journalArticle"},
      {"standard", "standard"},
  }};
  for (const auto& [k, type] : kNatural) {
    if (k == kind) return type;
  }
  return std::nullopt;
}

// The fields the item type brings with its entry type.
void type_fields(BibFields& f, const Record& r, bool biblatex) {
  const std::string_view t = r.type;
  if (one_of(t, {"journalArticle", "magazineArticle", "newspaperArticle"})) {
    add(f, biblatex ? "journaltitle" : "journal", exact(r, "publicationTitle"));
  } else if (one_of(t, {"bookSection", "dictionaryEntry", "encyclopediaArticle"})) {
    // `first_of` has already ruled out empty text, so the title is appended directly; it goes
    // through `protect`, as the main title does, instead of the plain escaping in `add`.
    if (auto book =
            first_of({exact(r, "bookTitle"), exact(r, "encyclopediaTitle"), exact(r, "dictionaryTitle")})) {
      f.emplace_back("booktitle", protect(*book, biblatex));
    }
  } else if (t == "conferencePaper") {
    const auto proceedings = exact(r, "proceedingsTitle");
    const auto conference = exact(r, "conferenceName");
    if (auto book = first_of({proceedings, conference}))
      f.emplace_back("booktitle", protect(*book, biblatex));
    // With both names present the proceedings title takes "booktitle", and the conference name
    // would be lost without this field. With only one of them, that one is the "booktitle".
    if (biblatex && proceedings && conference) add(f, "eventtitle", conference);
  } else if (t == "thesis") {
    add(f, biblatex ? "institution" : "school", exact(r, "university"));
  } else if (t == "report") {
    // The publisher stands in when no institution is given, and `container` returns no publisher
    // for reports, so it isn't written twice.
    add(f, "institution", first_of({exact(r, "institution"), exact(r, "publisher")}));
    add(f, "number", exact(r, "reportNumber"));
  } else if (t == "patent") {
    add(f, "number", exact(r, "patentNumber"));
    add(f, "holder", exact(r, "assignee"));
  } else if (t == "presentation" && biblatex) {
    add(f, "eventtitle", exact(r, "meetingName"));
  }
}

// The container fields; answers the publisher slot's value.
std::optional<std::string_view> container(BibFields& f, const Record& r, std::string_view kind, bool biblatex,
                                          std::string& venue_text) {
  const std::string_view t = r.type;
  std::optional<std::string_view> publisher;
  // The choice goes by entry kind, not item type, so a film takes this branch both as "misc" and
  // as "movie". No publisher is set here, so these entries get no publisher field.
  if (one_of(kind, {"misc", "movie", "video", "audio", "artwork", "legislation", "jurisdiction", "letter"})) {
    if (legal_type(t)) {
      std::vector<std::string> parts;
      if (auto venue = container_title(r)) parts.push_back(std::move(*venue));
      for (std::string& d : type_details(r)) parts.push_back(std::move(d));
      // Venue and details become one text: "Court" and "12 F.3d 4" give "Court, 12 F.3d 4".
      for (const std::string& p : parts) venue_text += (venue_text.empty() ? "" : ", ") + p;
      add(f, "howpublished", venue_text);
    } else {
      const auto venue = container_title(r);
      if (venue) venue_text = *venue;
      add(f, "howpublished",
          first_of({based(r, "publicationTitle"), exact(r, "repository"),
                    venue ? std::optional<std::string_view>(venue_text) : std::nullopt}));
    }
  } else if (kind == "online") {
    add(f, "titleaddon", first_of({based(r, "publicationTitle"), exact(r, "repository")}));
    // A preprint's repository has just been offered to "titleaddon", so no publisher is returned
    // for it.
    if (t != "preprint") publisher = based(r, "publisher");
  } else if (!one_of(t, {"thesis", "report"})) {
    // Theses and reports name their issuing body through `type_fields`, as school or institution,
    // and get no publisher.
    publisher = based(r, "publisher");
  }
  // These add to the "howpublished" text above instead of replacing it. The number written here is
  // why `from_record` skips its general number step for legal items.
  if (biblatex && legal_type(t)) {
    add(f, "journaltitle", first_of({exact(r, "reporter"), exact(r, "code")}));
    add(f, "institution", based(r, "authority"));
    add(f, "number", based(r, "number"));
  }
  return publisher;
}

// BibLaTeX takes the record's own type text first, then a fixed label that tells e-mails from
// letters, as both share the kind "letter". BibTeX writes the record's text for manuscripts,
// theses, reports and documents, and otherwise labels only "misc" entries, whose kind says nothing
// about the item.
std::optional<std::string> type_field(const Record& r, std::string_view kind, bool biblatex) {
  const auto type = based(r, "type");
  if (biblatex) {
    if (type) return std::string(*type);
    if (r.type == "email") return "E-mail";
    if (r.type == "letter") return "Letter";
    return std::nullopt;
  }
  if (one_of(r.type, {"manuscript", "thesis", "report"}))
    return type ? std::optional<std::string>(*type) : std::nullopt;
  if (kind != "misc") return std::nullopt;
  if (r.type == "document") return type ? std::optional<std::string>(*type) : std::nullopt;
  return item_type_label(r.type);
}

std::optional<std::string> note(const Record& r, bool keep_arxiv) {
  std::vector<std::string> parts;
  // A record without a title still shows something in the note: the display title, minus its outer
  // brackets, so "[Letter to Ann]" gives "Letter to Ann". The placeholder "Untitled" is not worth
  // writing.
  if (!based(r, "title")) {
    std::string shown = display_title(r);
    if (shown != "Untitled") {
      const auto bracket = [](char c) { return c == '[' || c == ']'; };
      size_t a = 0;
      size_t b = shown.size();
      while (a < b && bracket(shown[a])) ++a;
      while (b > a && bracket(shown[b - 1])) --b;
      // A text made only of brackets leaves `a` equal to `b` and adds nothing.
      if (b > a) parts.push_back(shown.substr(a, b - a));
    }
  }
  if (auto extra = extra_shown(r)) {
    std::string kept;
    for (std::string_view line : extra_note_lines(*extra, keep_arxiv)) {
      if (!kept.empty()) kept += '\n';
      kept += line;
    }
    const std::string_view trimmed = text::trim_white(kept);
    if (!trimmed.empty()) parts.emplace_back(trimmed);
  }
  if (parts.empty()) return std::nullopt;
  std::string out;
  for (const std::string& p : parts) out += (out.empty() ? "" : ". ") + p;
  return out;
}

}  // namespace

KindFields from_record(const Record& r, std::optional<std::string_view> link, bool biblatex, bool abstracts,
                       bool keep_arxiv) {
  KindFields out;
  BibFields& f = out.fields;
  // By its base name: a case's title is its caseName, a statute's its nameOfAct.
  if (auto title = based(r, "title")) f.emplace_back("title", protect(*title, biblatex));

  const std::vector<const Person*> authors = makers(r);
  // Collects pointers into `r.people`, in record order.
  const auto with_role = [&](std::string_view role) {
    std::vector<const Person*> people;
    for (const Person& p : r.people) {
      if (p.role == role) people.push_back(&p);
    }
    return people;
  };
  const std::vector<const Person*> eds = with_role("editor");
  name_list(f, "author", authors);
  name_list(f, "editor", eds);
  name_list(f, "translator", with_role("translator"));
  if (biblatex) name_list(f, "bookauthor", with_role("bookAuthor"));
  // Hashed: a record may list many thousands of people.
  const auto hash = [](const Person* p) {
    size_t h = std::hash<std::string>()(p->role);
    // A missing part counts as 0 and a present one as its hash plus 1, so the two mix in
    // differently. Only parts that `Person` equality also compares may be hashed here, or equal
    // people could land in different buckets.
    for (const auto* part : {&p->given, &p->family, &p->name})
      h = h * 31 + (*part ? std::hash<std::string>()(**part) + 1 : 0);
    return h;
  };
  // Compares by value, not address: a person listed twice with the same data counts as an author
  // both times and stays out of the collaborators.
  const auto same = [](const Person* a, const Person* b) { return *a == *b; };
  const std::unordered_set<const Person*, decltype(hash), decltype(same)> author_set(
      authors.begin(), authors.end(), authors.size(), hash, same);
  std::vector<const Person*> others;
  for (const Person& p : r.people) {
    const bool author = author_set.contains(&p);
    // Whoever already has a field is passed over. BibTeX has no "bookauthor" step above, so there
    // book authors end up among the collaborators.
    if (author || p.role == "editor" || p.role == "translator" || (biblatex && p.role == "bookAuthor"))
      continue;
    others.push_back(&p);
  }
  if (!biblatex) {
    name_list(f, "collaborator", others);
  } else if (!others.empty()) {
    name_list(f, "editora", others);
    // Written only together with a non-empty "editora", whose role it explains.
    f.emplace_back("editoratype", "collaborator");
  }

  // Needs the author and editor lists from above, and the container, type and subtype steps below
  // depend on its result.
  out.kind = kind_of(r, biblatex, !authors.empty(), !eds.empty());
  type_fields(f, r, biblatex);
  if (biblatex) {
    const auto natural = natural_type(out.kind);
    // Keeps the item type readable when the kind alone would suggest another: a magazine article
    // is written as "article", which stands for journalArticle, so it gets the subtype "magazine".
    // A journal article gets none.
    if (!natural || *natural != r.type) {
      const std::string sub = r.type == "newspaperArticle"  ? "newspaper"
                              : r.type == "magazineArticle" ? "magazine"
                                                            : r.type;
      f.emplace_back("entrysubtype", escape(sub));
    }
  }
  std::string venue_text;
  const auto publisher = container(f, r, out.kind, biblatex, venue_text);

  const std::string_view t = r.type;
  const bool is_legal = legal_type(t);
  if (!is_legal) {
    add(f, "volume", based(r, "volume"));
  } else if (biblatex) {
    add(f, "volume", first_of({based(r, "volume"), exact(r, "codeNumber")}));
  }
  // Reports and patents had their number written by `type_fields`, and BibLaTeX legal items by
  // `container`; running this for them could give the entry a second "number".
  if (!is_legal && !one_of(t, {"preprint", "report", "patent"})) {
    // The issue wins over the other two: issue 3 in a series numbered 12 gives "3".
    add(f, "number", first_of({exact(r, "issue"), based(r, "number"), exact(r, "seriesNumber")}));
  }
  if (!is_legal || biblatex) {
    if (auto pages = based(r, "pages"); pages && !pages->empty())
      f.emplace_back("pages", escape(pages_form(*pages)));
  }
  add(f, "edition", exact(r, "edition"));
  add(f, "series", first_of({exact(r, "series"), exact(r, "seriesTitle")}));
  // Held back since `container` ran so that it lands after edition and series.
  add(f, "publisher", publisher);
  add(f, biblatex ? "location" : "address", exact(r, "place"));
  add(f, "version", exact(r, "versionNumber"));
  if (auto type = type_field(r, out.kind, biblatex)) add(f, "type", *type);
  const auto date = based(r, "date");
  if (biblatex) {
    add(f, "volumes", exact(r, "numberOfVolumes"));
    add(f, "pagetotal", exact(r, "numPages"));
    if (date) {
      // Text that `date_text` can't turn into a date gives no field at all.
      if (auto d = date_text(*date)) add(f, "date", *d, false);
    }
  } else if (date) {
    if (auto year = first_year(*date)) add(f, "year", *year);
    // Left unescaped so that a month macro reaches `entry_text` unchanged and can be written
    // without braces.
    if (auto month = month_of(*date)) add(f, "month", *month, false);
  }
  add(f, "isbn", exact(r, "ISBN"));
  add(f, "issn", exact(r, "ISSN"));
  if (auto doi = exact(r, "DOI")) add(f, "doi", link_form(*doi), false);
  // A link passed by the caller replaces the record's own address, even when it is empty, in which
  // case no field is written.
  if (auto url = link ? link : exact(r, "url")) add(f, "url", link_form(*url), false);
  if (auto accessed = exact(r, "accessDate")) {
    const std::u32string chars = bibtex_read::decode(*accessed);
    std::string day;
    // Keeps the first ten characters, the day of an ISO time: "2024-05-17T09:30:00Z" gives
    // "2024-05-17". Counting decoded characters rather than bytes avoids cutting one in half;
    // shorter text stays whole.
    for (size_t i = 0; i < chars.size() && i < 10; ++i) text::append_utf8(day, chars[i]);
    add(f, "urldate", day);
  }
  add(f, "language", exact(r, "language"));
  if (auto short_title = exact(r, "shortTitle"); short_title && !short_title->empty()) {
    f.emplace_back("shorttitle", protect(*short_title, biblatex));
  }
  add(f, biblatex ? "rights" : "copyright", exact(r, "rights"));
  std::string keywords;
  for (const std::string& tag : r.tags) keywords += (keywords.empty() ? "" : ", ") + tag;
  add(f, "keywords", keywords);
  if (abstracts) add(f, "abstract", exact(r, "abstractNote"));
  if (auto n = note(r, keep_arxiv)) add(f, "note", *n);
  return out;
}

// Values are written between braces, so a lone brace in a link would upset where the value ends.
// Percent codes keep the link usable: "a{b}" becomes "a%7Bb%7D". Everything else passes through as
// it is.
std::string link_form(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '{') {
      out += "%7B";
    } else if (c == '}') {
      out += "%7D";
    } else {
      out += c;
    }
  }
  return out;
}

// Values are inserted as they stand, so they must already be escaped or protected.
std::string entry_text(std::string_view kind, std::string_view key, const BibFields& fields) {
  static constexpr std::array<std::string_view, 12> kMonths = {"jan", "feb", "mar", "apr", "may", "jun",
                                                               "jul", "aug", "sep", "oct", "nov", "dec"};
  std::string out = std::string("@").append(kind) + "{" + std::string(key) + ",\n";
  for (size_t i = 0; i < fields.size(); ++i) {
    const auto& [name, value] = fields[i];
    if (i) out += ",\n";
    // A month macro works only without braces, which would turn it into literal text. The match is
    // exact: "mar" is written bare, "March" in braces.
    const bool bare = name == "month" && std::find(kMonths.begin(), kMonths.end(), value) != kMonths.end();
    out += "  " + name + (bare ? " = " + value : " = {" + value + "}");
  }
  return out + "\n}";
}

// `used` holds the case-folded form of every key handed out and must be shared by all calls for
// one output. `taken` is optional and only saves retrying suffixes already given for the same
// base.
std::string unique_key(std::string_view base, std::set<std::string>& used, SuffixesTaken* taken) {
  const auto suffixed = [&](int n) {
    if (n == 0) return std::string(base);
    // The bare key counts as the first, so suffixes start at "b": "smith", "smithb", up to
    // "smithz" for n = 25, then "smith27" for n = 26.
    return std::string(base) +
           (n + 1 <= 26 ? std::string(1, static_cast<char>('a' + n)) : std::to_string(n + 1));
  };
  int n = 0;
  if (taken) {
    // Every suffix up to the last one handed out for this base is taken already.
    if (const auto last = taken->find(base); last != taken->end()) n = last->second + 1;
  }
  // BibTeX tells keys apart without case: "TIB" and "Tib" are one entry repeated.
  const auto folded = [](std::string key) {
    // Folds ASCII letters only; bytes of other characters stay unchanged.
    for (char& c : key) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    }
    return key;
  };
  // The loop is needed even with a remembered suffix, since another base, or the same one in other
  // case, may already have produced this key.
  std::string key = suffixed(n);
  while (used.contains(folded(key))) key = suffixed(++n);
  if (taken) taken->insert_or_assign(std::string(base), n);
  // Only the folded form is stored; the returned key keeps its case.
  used.insert(folded(key));
  return key;
}

}  // namespace core::cite::bibtex

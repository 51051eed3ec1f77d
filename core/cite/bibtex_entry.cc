// One raw BibTeX entry as a citation record, in the item types' vocabulary. The first value stored
// under a name wins, so the order of the steps matters.
#include <unicode/uchar.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <map>

#include "core/cite/bibtex_read.h"
#include "core/cite/item_types.h"
#include "core/cite/views.h"
#include "core/text/unicode.h"

namespace core::cite::bibtex_read {

// Defined in bibtex_read.cc beside the table it searches. The two signatures must agree, or the
// program will not link.
std::optional<std::string_view> known_item_type(std::string_view kind);

namespace {

// For these types entry_record sends the journal and institution to other fields and takes
// howpublished only when little else is known.
bool legal(std::string_view type) {
  return type == "statute" || type == "hearing" || type == "bill" || type == "case";
}

// The whole text must be one number that fits 64 bits: "12a", "" and " 5" give none. A leading
// plus is removed here because from_chars does not accept it, and a second sign after it is
// refused, so "+5" is 5 but "+-5" and "++5" are none.
std::optional<int64_t> whole(std::string_view text) {
  std::string_view digits = text;
  if (!digits.empty() && digits[0] == '+') digits.remove_prefix(1);
  if (digits.empty() || digits[0] == '+' || (digits[0] == '-' && text[0] == '+')) return std::nullopt;
  int64_t n = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
  if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return n;
}

// Pads a single digit: 3 gives "03" and 12 gives "12". Negative numbers are not padded.
std::string two_digits(int64_t n) {
  return std::string(n >= 0 && n < 10 ? "0" : "").append(std::to_string(n));
}

// Runs of hyphens with the white space around them become one hyphen.
std::string tidy_pages(std::string_view raw) {
  const Chars chars = decode(raw);
  Chars out;
  for (size_t i = 0; i < chars.size();) {
    size_t j = i;
    while (j < chars.size() && u_isUWhiteSpace(static_cast<UChar32>(chars[j]))) ++j;
    if (j < chars.size() && chars[j] == '-') {
      while (j < chars.size() && chars[j] == '-') ++j;
      while (j < chars.size() && u_isUWhiteSpace(static_cast<UChar32>(chars[j]))) ++j;
      out += '-';
      i = j;
      continue;
    }
    // Copies the white space just scanned, or one character when there was none, so the loop
    // always moves on. "12 -- 15" becomes "12-15", while the blank in "3, 7" stays because no
    // hyphen follows it.
    out.append(chars, i, std::max(j, i + 1) - i);
    i = std::max(j, i + 1);
  }
  return encode(out);
}

// A number outside 1 to 12 gives none and is not tried as a name. Names count by their first three
// letters in any case, so "Sept." gives 9.
std::optional<int> month_number(std::string_view text) {
  if (auto n = whole(text)) {
    if (*n >= 1 && *n <= 12) return static_cast<int>(*n);
    return std::nullopt;
  }
  static constexpr std::array<std::u32string_view, 12> kMonths = {
      U"jan", U"feb", U"mar", U"apr", U"may", U"jun", U"jul", U"aug", U"sep", U"oct", U"nov", U"dec"};
  const Chars lowered = decode(lower_text(text));
  if (lowered.size() < 3) return std::nullopt;
  for (size_t i = 0; i < kMonths.size(); ++i) {
    if (lowered.compare(0, 3, kMonths[i]) == 0) return static_cast<int>(i + 1);
  }
  return std::nullopt;
}

// Gathers the record while entry_record walks through the fields. It keeps a reference to the
// entry, which must outlive it and stay unchanged, since converted texts are remembered by the
// address of their raw value.
class Builder {
 public:
  explicit Builder(const BibEntry& entry) : entry_(entry) { plain_.reserve(entry.fields.size()); }

  // The plain text of a field; none when absent or empty. Each field is converted once.
  std::optional<std::string> text(std::string_view name) {
    const std::string* raw = entry_.raw(name);
    if (!raw) return std::nullopt;
    auto at = std::find_if(plain_.begin(), plain_.end(), [&](const auto& p) { return p.first == raw; });
    if (at == plain_.end()) at = plain_.insert(plain_.end(), {raw, plain_text(*raw)});
    if (at->second.empty()) return std::nullopt;
    return at->second;
  }
  // The second name is tried when the first is absent or its plain text is empty.
  std::optional<std::string> text(std::string_view a, std::string_view b) {
    auto v = text(a);
    return v ? v : text(b);
  }

  // An empty value does not take the name, so a later put can still fill it. Later puts are
  // therefore fallbacks for earlier ones, and swapping two calls can change the record.
  void put(const std::string& name, const std::optional<std::string>& value) {
    if (value && !value->empty()) record.fields.try_emplace(name, *value);
  }
  // Looks the name up under record.type, so the type must be set before the first call.
  std::string own(std::string_view base) const { return type_field_or(record.type, base); }

  const BibEntry& entry_;
  Record record;

 private:
  std::vector<std::pair<const std::string*, std::string>> plain_;  // few fields: a list beats a map
};

}  // namespace

std::optional<Reference> entry_record(const BibEntry& entry) {
  Builder b(entry);
  const auto known = known_item_type(entry.kind);
  // An entry type from the table needs just one of these six fields to be accepted. Any other
  // entry type must have a title.
  const bool accepted = known ? (b.text("title") || b.text("author") || b.text("editor") || b.text("year") ||
                                 b.text("date") || b.text("url"))
                              : b.text("title").has_value();
  if (!accepted) return std::nullopt;

  std::optional<std::string> arxiv;
  // An eprint counts as an arXiv id only if archiveprefix or eprinttype says so, as the field can
  // hold ids of other archives too.
  if (auto eprint = b.text("eprint")) {
    const auto archive = b.text("archiveprefix");
    const auto eprint_type = b.text("eprinttype");
    if ((archive && lower_text(*archive) == "arxiv") ||
        (eprint_type && lower_text(*eprint_type) == "arxiv")) {
      arxiv = eprint;
    }
  }
  // Without a declared eprint the id is looked for in these fields, and the first one that yields
  // an id ends the search.
  for (std::string_view name : {"journal", "note", "url"}) {
    if (arxiv) break;
    if (auto t = b.text(name)) arxiv = arxiv_in_text(*t);
  }

  // The item type, and whether it was chosen by its name rather than by the entry type.
  std::string type;
  // Used twice further down: to leave out a type text that merely repeats the label, and to choose
  // where howpublished goes.
  bool by_name = true;
  const auto subtype = b.text("entrysubtype");
  if (subtype && item_type(*subtype)) {
    type = *subtype;
  } else if (entry.kind == "article" && subtype && lower_text(*subtype) == "newspaper") {
    type = "newspaperArticle";
  } else if (entry.kind == "article" && subtype && lower_text(*subtype) == "magazine") {
    type = "magazineArticle";
  }
  const auto type_text = b.text("type");
  // These entry types say little about the work, so the type field may name the item type by its
  // label, in any case. The type text of other entries is kept as a description only.
  if (type.empty() && type_text &&
      (entry.kind == "unpublished" || entry.kind == "letter" || entry.kind == "online" ||
       entry.kind == "misc")) {
    const std::string wanted = lower_text(*type_text);
    for (const auto& [key, t] : item_types()) {
      if (lower_text(t.label) == wanted) {
        type = key;
        break;
      }
    }
  }
  if (type.empty()) {
    by_name = false;
    type = std::string(known.value_or("document"));
    // A @misc entry maps to "document", so one with an arXiv id ends up as a preprint.
    if (type == "document" && arxiv) type = "preprint";
  }
  b.record.type = type;
  const bool is_legal = legal(type);

  b.put(b.own("title"), b.text("title"));
  if (is_legal) {
    // Legal entries prefer journaltitle over journal; the other types below prefer journal.
    const auto container = b.text("journaltitle", "journal");
    if (type == "case") {
      b.put("reporter", container);
    } else {
      b.put("code", container);
    }
    b.put(b.own("authority"), b.text("institution"));
  } else {
    auto container = b.text("journal", "journaltitle");
    if (!container && (type == "webpage" || type == "forumPost" || type == "blogPost")) {
      container = b.text("titleaddon");
    }
    b.put(b.own("publicationTitle"), container);
    if (type == "preprint") b.put("repository", b.text("titleaddon"));
  }
  if (type == "conferencePaper") {
    b.put("proceedingsTitle", b.text("booktitle"));
  } else {
    b.put(type_field_or(type, "publicationTitle", "bookTitle"), b.text("booktitle"));
  }
  b.put(type == "presentation" ? "meetingName" : "conferenceName", b.text("eventtitle"));
  b.put(b.own("publisher"), b.text("publisher", "organization"));
  b.put(b.own("place"), b.text("address", "location"));
  if (!is_legal) b.put(type == "thesis" ? "university" : "institution", b.text("school", "institution"));
  b.put(type == "statute" ? std::string("codeNumber") : b.own("volume"), b.text("volume"));

  const ItemType* t = item_type(type);
  // The number goes to "issue" when the type has that field or is unknown. Otherwise it goes to
  // the type's own number field, with seriesNumber, if the type has it, or "issue" as the
  // fallback.
  std::string number_name = "issue";
  if (t && !t->has_field("issue")) {
    number_name = type_field_or(type, "number", t->has_field("seriesNumber") ? "seriesNumber" : "issue");
  }
  b.put(number_name, b.text("number", "issue"));

  // Takes the raw value rather than text(), so the hyphens are joined before the conversion to
  // plain text.
  if (const std::string* pages = entry.raw("pages")) b.put(b.own("pages"), plain_text(tidy_pages(*pages)));

  b.put("edition", b.text("edition"));
  b.put("series", b.text("series"));
  b.put("versionNumber", b.text("version"));
  b.put("numberOfVolumes", b.text("volumes"));
  b.put("numPages", b.text("pagetotal", "numpages"));
  b.put("shortTitle", b.text("shorttitle"));
  b.put("assignee", b.text("holder", "assignee"));

  std::optional<std::string> kind_text = type_text;
  // A type text equal to the label of a type chosen by name adds nothing and is dropped. A
  // differing text stays.
  if (kind_text && by_name && lower_text(*kind_text) == lower_text(item_type_label(type))) kind_text.reset();
  if (!type_text) {
    if (entry.kind == "mastersthesis") kind_text = "Master's thesis";
    if (entry.kind == "phdthesis") kind_text = "PhD thesis";
  }
  b.put(type_field_or(type, "type", type == "thesis" ? "thesisType" : "reportType"), kind_text);

  // A date field wins outright. Otherwise year 2020, month "mar" and day "5" are built up to
  // "2020-03-05". A day is used only after a month that was understood, and one that is not a
  // number is left out.
  std::optional<std::string> date = b.text("date");
  if (!date) {
    if (auto year = b.text("year")) {
      date = *year;
      const auto month_text = b.text("month");
      if (auto month = month_text ? month_number(*month_text) : std::nullopt) {
        date->append("-").append(two_digits(*month));
        if (auto day_text = b.text("day")) {
          if (auto day = whole(*day_text)) date->append("-").append(two_digits(*day));
        }
      }
    }
  }
  b.put(b.own("date"), date);

  if (auto doi = b.text("doi")) b.put("DOI", clean_doi(*doi));
  b.put("ISBN", b.text("isbn"));
  b.put("ISSN", b.text("issn"));

  std::optional<std::string> how;
  // For legal types howpublished counts only while the record holds fewer than two fields. The
  // count covers every put above, so moving a put across this line can change the outcome.
  if (!is_legal || b.record.fields.size() < 2) how = b.text("howpublished");
  const bool how_link = how && how->size() >= 4 && how->starts_with("http");
  if (auto url = b.text("url")) {
    b.put("url", url);
  } else if (how_link) {
    // A howpublished that is a link serves as the URL when there is no url field, and is not used
    // as a publisher or venue in either case.
    b.put("url", how);
  }
  if (how && !how_link) {
    if (type == "presentation") {
      b.put("meetingName", how);
    } else if (!by_name) {
      b.put(b.own("publisher"), how);
    } else {
      b.put(type_field_or(type, "publicationTitle", b.own("publisher")), how);
    }
  }

  b.put("accessDate", b.text("urldate"));
  b.put("abstractNote", b.text("abstract"));
  b.put("language", b.text("language", "langid"));
  b.put("rights", b.text("rights", "copyright"));
  b.put("citationKey", entry.key);

  const auto append = [&](std::vector<Person> people) {
    for (Person& p : people) b.record.people.push_back(std::move(p));
  };
  // The raw values are passed on because braces must still be there when names are split; people()
  // converts each name afterwards and takes a null for an absent field. The calls set the order of
  // the people in the record.
  append(people(entry.raw("author"), maker(type)));
  append(people(entry.raw("editor"), "editor"));
  append(people(entry.raw("translator"), "translator"));
  append(people(entry.raw("bookauthor"), "bookAuthor"));
  const std::string* helper = entry.raw("collaborator");
  if (!helper) helper = entry.raw("editora");
  const std::string helper_role = type == "interview"             ? "interviewer"
                                  : t && t->has_role("recipient") ? "recipient"
                                                                  : "contributor";
  append(people(helper, helper_role));

  if (auto keywords = b.text("keywords", "keyword")) b.record.tags = split_keywords(*keywords);

  std::optional<std::string> note = b.text("note");
  // Without a title the record is shown under a made-up one, which the note may begin with. That
  // part is cut so it is not said twice: with "[Letter to Ann]" and the note "Letter to Ann.
  // Draft", "Draft" is left.
  if (note && !field(b.record, "title")) {
    const std::string title = display_title(b.record);
    std::string_view shown = title;
    while (!shown.empty() && (shown.front() == '[' || shown.front() == ']')) shown.remove_prefix(1);
    while (!shown.empty() && (shown.back() == '[' || shown.back() == ']')) shown.remove_suffix(1);
    if (note->starts_with(shown)) {
      std::string_view rest = std::string_view(*note).substr(shown.size());
      const auto trim = [](char c) { return c == ' ' || c == '.' || c == '\n'; };
      while (!rest.empty() && trim(rest.front())) rest.remove_prefix(1);
      while (!rest.empty() && trim(rest.back())) rest.remove_suffix(1);
      // rest points into the note, so it is copied to a new string before the note is overwritten.
      // A note with nothing left becomes none, which keeps an empty extra out of the record.
      note = rest.empty() ? std::nullopt : std::optional<std::string>(rest);
    }
  }
  std::string extra;
  if (note) extra = *note;
  // The id goes on a line of its own after the note: "Draft" and 2101.01234 give "Draft", a line
  // feed and "arXiv: 2101.01234".
  if (arxiv) extra += (extra.empty() ? "" : "\n") + std::string("arXiv: ") + *arxiv;
  if (note || arxiv) b.record.fields["extra"] = extra;

  std::optional<std::string> venue;
  // The order is the preference: a container comes before a university, publisher, company or
  // institution. The venue has to be found before the record is moved into the result below.
  for (std::string_view name : {"publicationTitle", "proceedingsTitle", "bookTitle", "university",
                                "publisher", "company", "institution"}) {
    if (auto v = b.record.field(name)) {
      venue = std::string(*v);
      break;
    }
  }
  if (!venue) venue = container_title(b.record);

  return Reference{entry.key, std::move(b.record), std::move(arxiv), std::move(venue)};
}

}  // namespace core::cite::bibtex_read

/*
 * Turns one citation record into the texts shown for it: title, people, year, venue, details and
 * key. The "extra" field is shared storage split into lines; link_from_line decides which lines
 * are open links, and open_link, extra_shown and set_open_link rest on that one test, so they
 * agree on what is a link and what is other text. People are picked by role as pointers into the
 * record and then worded by name_list. set_open_link changes the record it is given, and
 * unique_keys takes records out of the map passed to it.
 */
#include "core/cite/views.h"

#include <algorithm>
#include <array>
#include <charconv>

#include "core/cite/bibtex.h"
#include "core/cite/bibtex_record.h"
#include "core/cite/hosts.h"
#include "core/cite/item_types.h"
#include "core/notes/open_links.h"
#include "core/search/text.h"
#include "core/text/unicode.h"

namespace core::cite {

namespace {

// Written by set_open_link and demanded by link_from_line. With another lead, lines already stored
// under this one would count as ordinary extra text.
constexpr std::string_view kLinkLead = "Vovadavare: ";

constexpr std::array<std::string_view, 11> kSecondaryRoles = {
    "editor",     "counsel",     "recipient",   "cosponsor",    "commenter",      "translator",
    "bookAuthor", "contributor", "interviewer", "seriesEditor", "reviewedAuthor",
};

// Compares exactly, letter case included. A role that is not listed, even an empty one, passes as
// a main creator in primary_creators and in the fallback of makers.
bool secondary(std::string_view role) {
  return std::find(kSecondaryRoles.begin(), kSecondaryRoles.end(), role) != kSecondaryRoles.end();
}

// The views point into `text`, which must outlive them. There is at least one line: "" gives one
// empty line and "a\n" gives "a" and "", so joining with line feeds restores the text.
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  for (size_t at = 0;;) {
    const size_t end = text.find('\n', at);
    if (end == std::string_view::npos) {
      lines.push_back(text.substr(at));
      return lines;
    }
    lines.push_back(text.substr(at, end - at));
    at = end + 1;
  }
}

// The pointers lead into record.people and hold only while the record lives and that list is not
// changed.
std::vector<const Person*> with_role(const Record& record, std::string_view role) {
  std::vector<const Person*> out;
  for (const Person& p : record.people) {
    if (p.role == role) out.push_back(&p);
  }
  return out;
}

// "A", "A and B", "A et al." (or ", and C" for three when `three` is set).
std::string name_list(const std::vector<const Person*>& people, bool three) {
  // `people` must not be empty, since the first entry is read unchecked; the callers here return
  // early in that case. Four or more people end in "et al." even when `three` is set.
  std::string out = short_name(*people[0]);
  if (people.size() == 2) {
    out += " and " + short_name(*people[1]);
  } else if (people.size() == 3 && three) {
    out += ", " + short_name(*people[1]) + ", and " + short_name(*people[2]);
  } else if (people.size() >= 3) {
    out += " et al.";
  }
  return out;
}

// Characters that tie four digits to a longer word or number, so "1999_2" holds no year.
bool year_char(char32_t c) { return search::is_word_char(c) || c == '_'; }

// Takes an optional sign and ASCII digits, nothing else: "", " 3" and "3.0" give none.
std::optional<int64_t> view_whole_number(std::string_view text) {
  std::string_view digits = text;
  bool negative = false;
  // std::from_chars reads a "-" but refuses a "+", so the sign is split off here and only a minus
  // is put back.
  if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) {
    negative = digits[0] == '-';
    digits.remove_prefix(1);
  }
  if (digits.empty() ||
      !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  // Parsed with its sign so that the most negative number fits.
  std::string signed_text = negative ? std::string("-").append(digits) : std::string(digits);
  int64_t n = 0;
  const auto [end, ec] = std::from_chars(signed_text.data(), signed_text.data() + signed_text.size(), n);
  // Digits beyond the range of int64_t end here, and edition_label then handles the text as words.
  if (ec != std::errc() || end != signed_text.data() + signed_text.size()) return std::nullopt;
  return n;
}

// The gate through which the pieces of type_details pass; absent and empty ones are dropped here,
// so the branches need no tests of their own.
void add(std::vector<std::string>& out, std::optional<std::string> piece) {
  if (piece && !piece->empty()) out.push_back(std::move(*piece));
}

// Counts an empty field as missing, which keeps prefixed from producing a bare "pp. ".
std::optional<std::string> value(const Record& r, std::string_view name) {
  auto v = r.field(name);
  if (!v || v->empty()) return std::nullopt;
  return std::string(*v);
}

std::optional<std::string> prefixed(std::string_view prefix, std::optional<std::string> v) {
  if (!v) return std::nullopt;
  return std::string(prefix) + *v;
}

// The present values joined by one space.
std::optional<std::string> joined(const Record& r, std::initializer_list<std::string_view> names) {
  std::string out;
  for (std::string_view name : names) {
    // The space depends on what is already gathered, not on the position in `names`, so a missing
    // first or middle value leaves no stray space.
    if (auto v = value(r, name)) out += (out.empty() ? "" : " ") + *v;
  }
  if (out.empty()) return std::nullopt;
  return out;
}

}  // namespace

std::string short_name(const Person& person) {
  if (person.family && !person.family->empty()) return *person.family;
  return person.shown();
}

std::optional<std::string> link_from_line(std::string_view line) {
  // The lead must open the line exactly; a space before it or another letter case makes the line
  // ordinary extra text.
  if (!line.starts_with(kLinkLead)) return std::nullopt;
  const std::string_view rest = text::trim_white(line.substr(kLinkLead.size()));
  for (std::string_view form : {notes::web_open_address(), hosts::kAppOpenLink}) {
    // The form must end the text or be followed by "?". Without this, a longer address that merely
    // begins the same way would pass as an open link.
    if (rest.starts_with(form) && (rest.size() == form.size() || rest[form.size()] == '?')) {
      return std::string(rest);
    }
  }
  return std::nullopt;
}

// The views point into `extra`, so that text must outlive the result.
std::vector<std::string_view> extra_lines(std::string_view extra) {
  std::vector<std::string_view> out;
  for (std::string_view line : split_lines(extra)) {
    if (!link_from_line(line)) out.push_back(line);
  }
  return out;
}

std::optional<std::string> open_link(const Record& record) {
  const auto extra = record.field("extra");
  if (!extra) return std::nullopt;
  for (std::string_view line : split_lines(*extra)) {
    if (auto link = link_from_line(line)) return link;
  }
  return std::nullopt;
}

std::optional<std::string> extra_shown(const Record& record) {
  const auto extra = record.field("extra");
  if (!extra) return std::nullopt;
  // Line feeds go between the kept lines, so blank lines inside the text survive and only its two
  // ends are trimmed.
  std::string kept;
  bool first = true;
  for (std::string_view line : extra_lines(*extra)) {
    if (!first) kept += '\n';
    kept.append(line);
    first = false;
  }
  const std::string_view trimmed = text::trim_white(kept);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

// Starts from extra_shown, a copy without link lines, so all old links go and not just the first.
// The new text is complete before the field is touched, so `link` may point into the old extra.
// `link` must have a form that link_from_line accepts, or open_link will not find it again.
void set_open_link(Record& record, std::optional<std::string_view> link) {
  std::string extra = extra_shown(record).value_or("");
  if (link) {
    if (!extra.empty()) extra += '\n';
    extra.append(kLinkLead).append(*link);
  }
  // An extra with nothing left is erased instead of being stored as an empty text.
  if (extra.empty()) {
    record.fields.erase("extra");
  } else {
    record.fields["extra"] = std::move(extra);
  }
}

std::optional<std::string> citation_key(const Record& record) {
  // A present field wins as it stands, untrimmed, and the extra lines are then not read.
  if (auto key = record.field("citationKey")) return std::string(*key);
  const auto extra = record.field("extra");
  if (!extra) return std::nullopt;
  constexpr std::string_view kLead = "citation key:";
  for (std::string_view line : split_lines(*extra)) {
    const std::string lowered = text::lower(line);
    if (!lowered.starts_with(kLead)) continue;
    // The lead is ASCII, but lowering may change lengths before it ends: skip 13 characters.
    size_t at = 0;
    // `at` advances by the byte length of each character in the original line, because offsets in
    // the lowered copy need not fit it. "Citation Key: smith99" skips 13 characters, leaves "
    // smith99" and gives "smith99".
    for (size_t n = 0; n < kLead.size() && at < line.size(); ++n) {
      size_t length = 0;
      text::decode_at(line, at, length);
      at += length;
    }
    const std::string_view rest = text::trim_white(line.substr(at));
    // A key line with nothing after the colon is passed over, so a later one can still give the
    // key.
    if (!rest.empty()) return std::string(rest);
  }
  return std::nullopt;
}

std::string display_title(const Record& record) {
  const std::string_view t = field(record, "title").value_or("");
  const std::string& type = record.type;
  // Only untitled interviews and letters are described by their people; titled ones go on to the
  // plain return at the end.
  if ((type == "interview" || type == "letter") && t.empty()) {
    const bool interview = type == "interview";
    const auto people = with_role(record, interview ? "interviewer" : "recipient");
    if (people.empty()) return std::string("[").append(item_type_label(type)) + "]";
    // Up to three people are named in full here, as in "[Letter to Lee, Kim, and Park]"; a fourth
    // turns the list into "Lee et al.".
    return std::string("[") + (interview ? "Interview by " : "Letter to ") + name_list(people, true) + "]";
  }
  if (type == "case") {
    if (!t.empty()) {
      // The reporter goes before the court: "A v. B" with reporter "F.3d" and court "9th Cir."
      // shows as "A v. B (F.3d)".
      if (auto reporter = record.field("reporter"))
        return std::string(t) + " (" + std::string(*reporter) + ")";
      if (auto court = record.field("court")) return std::string(t) + " (" + std::string(*court) + ")";
      return std::string(t);
    }
    // An untitled case is put together from what is there, in the order court, date, author, as in
    // "[9th Cir., 1998, Smith]".
    std::vector<std::string> parts;
    if (auto court = record.field("court")) parts.emplace_back(*court);
    if (auto date = field(record, "date")) parts.emplace_back(*date);
    // Looks at the first person alone; an author further down the list is not searched for.
    if (!record.people.empty() && record.people[0].role == "author")
      parts.push_back(short_name(record.people[0]));
    if (parts.empty()) return "[Case]";
    std::string out = "[";
    for (size_t i = 0; i < parts.size(); ++i) out += (i ? ", " : "") + parts[i];
    return out + "]";
  }
  return t.empty() ? "Untitled" : std::string(t);
}

std::optional<std::string> short_authors(const Record& record) {
  const auto people = named_people(record);
  if (people.empty()) return std::nullopt;
  return name_list(people, false);
}

std::optional<std::string> first_year(std::string_view text) {
  // Decoded to code points first, so that the neighbours tested below are whole characters and not
  // single bytes of a UTF-8 sequence.
  std::vector<char32_t> chars;
  for (size_t at = 0; at < text.size();) {
    size_t length = 0;
    chars.push_back(text::decode_at(text, at, length));
    at += length;
  }
  const auto digit = [](char32_t c) { return c >= '0' && c <= '9'; };
  // The sum on the left avoids an unsigned underflow for texts shorter than four characters. In
  // "12019, 2020" the runs 1201 and 2019 each touch another digit and are skipped, and 2020 is
  // returned.
  for (size_t i = 0; i + 4 <= chars.size(); ++i) {
    if (!std::all_of(chars.begin() + i, chars.begin() + i + 4, digit)) continue;
    if (i > 0 && year_char(chars[i - 1])) continue;
    if (i + 4 < chars.size() && year_char(chars[i + 4])) continue;
    // Covers 1500 to 1999 here and 2000 to 2099 below. A run such as "1066" or "2150" does not end
    // the search; a later year can still match.
    const bool from_1500 = chars[i] == '1' && chars[i + 1] >= '5';
    const bool from_2000 = chars[i] == '2' && chars[i + 1] == '0';
    if (!from_1500 && !from_2000) continue;
    // All four characters are ASCII digits at this point, so narrowing them to char loses nothing.
    return std::string(chars.begin() + i, chars.begin() + i + 4);
  }
  return std::nullopt;
}

std::optional<std::string> record_year(const Record& record) {
  const auto date = field(record, "date");
  if (!date) return std::nullopt;
  return first_year(*date);
}

std::optional<std::string> container_title(const Record& record) {
  // The order is the preference: when both publicationTitle and publisher are found,
  // publicationTitle wins. The two names of the second loop are tried only when none of these
  // gives a value.
  for (std::string_view base : {"publicationTitle", "conferenceName", "meetingName", "seriesTitle",
                                "authority", "committee", "publisher", "code"}) {
    if (auto v = field(record, base)) return std::string(*v);
  }
  for (std::string_view name : {"institution", "repository"}) {
    if (auto v = record.field(name)) return std::string(*v);
  }
  return std::nullopt;
}

// One person in the primary role is enough to leave everyone else out. The second pass runs only
// when that role is empty, and it also takes roles unknown to the list of secondary ones.
std::vector<const Person*> makers(const Record& record) {
  auto out = with_role(record, primary_role(record.type));
  if (!out.empty()) return out;
  for (const Person& p : record.people) {
    if (!secondary(p.role)) out.push_back(&p);
  }
  return out;
}

std::vector<const Person*> editors(const Record& record) { return with_role(record, "editor"); }

// The groups are never merged: once one of them has people, the later ones are not looked at.
std::vector<const Person*> named_people(const Record& record) {
  if (auto m = makers(record); !m.empty()) return m;
  if (auto e = editors(record); !e.empty()) return e;
  return with_role(record, "contributor");
}

// Gives full display names where short_authors gives short ones, and accepts a null record, which
// yields an empty list.
std::vector<std::string> contributor_names(const Record* record) {
  std::vector<std::string> out;
  if (!record) return out;
  for (const Person* p : named_people(*record)) out.push_back(p->shown());
  return out;
}

// Knows no item type, so it applies just the fallback rule of makers. The pointers lead into
// `people`, which must therefore outlive them.
std::vector<const Person*> primary_creators(const std::vector<Person>& people) {
  std::vector<const Person*> out;
  for (const Person& p : people) {
    if (!secondary(p.role)) out.push_back(&p);
  }
  return out;
}

std::optional<std::string> people_phrase(const Record& record, std::string_view role, std::string_view lead) {
  const auto people = with_role(record, role);
  if (people.empty()) return std::nullopt;
  return std::string(lead) + " " + name_list(people, false);
}

std::vector<FieldPair> ordered_fields(const Record& record, const std::vector<std::string>& order,
                                      std::string_view title_name) {
  // Leaves out the type's own title field as well as a plain "title", so a record holding both
  // shows neither.
  const auto left_out = [&](std::string_view name) {
    return name == title_name || name == "title" || name == "abstractNote";
  };
  std::vector<FieldPair> out;
  for (const std::string& name : order) {
    if (left_out(name)) continue;
    if (auto v = record.field(name)) out.emplace_back(name, std::string(*v));
  }
  // Second pass for fields that `order` does not name, so that a field foreign to the type still
  // appears. Those already written above are skipped, or they would come out twice.
  for (const auto& [name, v] : record.fields) {
    if (left_out(name) || std::find(order.begin(), order.end(), name) != order.end()) continue;
    out.emplace_back(name, v);
  }
  return out;
}

std::vector<FieldPair> shown_fields(const Record& record) {
  const ItemType* t = item_type(record.type);
  // The table must hold "document", because `t` is used below without another test.
  if (!t) t = item_type("document");
  const std::string title = own_field(record.type, "title").value_or("title");
  return ordered_fields(record, t->fields, title);
}

// At most one branch runs, chosen by the exact type text, and the order of the add calls is the
// order of display. A type without a branch gives an empty list.
std::vector<std::string> type_details(const Record& r) {
  std::vector<std::string> out;
  const std::string& type = r.type;
  const auto is = [&](std::initializer_list<std::string_view> types) {
    return std::find(types.begin(), types.end(), type) != types.end();
  };
  // Absence is settled before labelling, here and in `version`: edition_label would turn "" into "
  // ed." and version_label would turn it into "v", and add would let both through.
  const auto edition = [&]() -> std::optional<std::string> {
    auto e = value(r, "edition");
    if (!e) return std::nullopt;
    return edition_label(*e);
  };
  const auto version = [&]() -> std::optional<std::string> {
    auto v = value(r, "versionNumber");
    if (!v) return std::nullopt;
    return version_label(*v);
  };
  if (is({"journalArticle", "newspaperArticle", "magazineArticle", "conferencePaper"})) {
    std::string vi = value(r, "volume").value_or("");
    // Volume "12" and issue "3" give "12(3)", an issue alone gives "(3)", and with neither the
    // empty text is dropped by add.
    if (auto issue = value(r, "issue")) vi += "(" + *issue + ")";
    add(out, vi);
    add(out, prefixed("pp. ", value(r, "pages")));
  } else if (is({"bookSection", "dictionaryEntry", "encyclopediaArticle"})) {
    add(out, edition());
    add(out, prefixed("pp. ", value(r, "pages")));
  } else if (type == "book") {
    add(out, edition());
    if (auto pages = value(r, "numPages")) add(out, *pages + " pp.");
  } else if (is({"podcast", "tvBroadcast", "radioBroadcast"})) {
    add(out, prefixed("ep. ", value(r, "episodeNumber")));
    add(out, value(r, "runningTime"));
  } else if (is({"film", "videoRecording", "audioRecording"})) {
    if (auto medium = field(r, "medium")) add(out, std::string(*medium));
    add(out, value(r, "runningTime"));
  } else if (is({"webpage", "blogPost", "forumPost"})) {
    add(out, value(r, "postType"));
  } else if (is({"email", "instantMessage"})) {
    add(out, people_phrase(r, "recipient", "to"));
  } else if (type == "letter") {
    add(out, people_phrase(r, "recipient", "to"));
    auto own = letter_type(r.field("letterType"));
    add(out, own);
  } else if (type == "interview") {
    add(out, people_phrase(r, "interviewer", "by"));
    add(out, value(r, "interviewMedium"));
  } else if (type == "map") {
    add(out, value(r, "scale"));
    add(out, value(r, "mapType"));
  } else if (type == "case") {
    // Gives a reporter citation such as "12 F.3d 345".
    add(out, joined(r, {"reporterVolume", "reporter", "firstPage"}));
    add(out, value(r, "docketNumber"));
  } else if (type == "bill") {
    add(out, value(r, "billNumber"));
    add(out, value(r, "session"));
    add(out, prefixed("s. ", value(r, "section")));
  } else if (type == "statute") {
    add(out, value(r, "publicLawNumber"));
    add(out, joined(r, {"code", "codeNumber"}));
    add(out, prefixed("s. ", value(r, "section")));
  } else if (type == "hearing") {
    add(out, value(r, "documentNumber"));
    add(out, value(r, "session"));
  } else if (type == "patent") {
    add(out, value(r, "patentNumber"));
    add(out, value(r, "country"));
  } else if (type == "report") {
    add(out, value(r, "reportType"));
    add(out, prefixed("No. ", value(r, "reportNumber")));
  } else if (type == "manuscript") {
    add(out, value(r, "manuscriptType"));
    add(out, prefixed("No. ", value(r, "number")));
  } else if (type == "thesis") {
    add(out, value(r, "thesisType"));
  } else if (type == "presentation") {
    add(out, value(r, "presentationType"));
  } else if (type == "preprint") {
    add(out, value(r, "genre"));
  } else if (type == "dataset") {
    add(out, version());
    add(out, value(r, "format"));
  } else if (type == "standard") {
    add(out, value(r, "number"));
    add(out, version());
    add(out, value(r, "status"));
  } else if (type == "computerProgram") {
    add(out, version());
    add(out, value(r, "programmingLanguage"));
    add(out, value(r, "system"));
  } else if (type == "artwork") {
    add(out, value(r, "artworkMedium"));
    add(out, value(r, "artworkSize"));
  }
  return out;
}

std::string edition_label(std::string_view edition) {
  // A numeric edition is printed afresh from its value, so "+3" and "003" both become "3rd ed.".
  if (auto n = view_whole_number(edition)) {
    const char* suffix = "th";
    const int64_t last_two = *n % 100;
    // Numbers ending in 11, 12 or 13 keep "th" in spite of their last digit: 21 gives "21st" but
    // 111 gives "111th". Zero and negative numbers keep "th" too.
    if (*n > 0 && last_two != 11 && last_two != 12 && last_two != 13) {
      switch (*n % 10) {
        case 1:
          suffix = "st";
          break;
        case 2:
          suffix = "nd";
          break;
        case 3:
          suffix = "rd";
          break;
        default:
          break;
      }
    }
    return std::to_string(*n) + suffix + " ed.";
  }
  // Finds "ed" anywhere in the text and in any letter case, so "2nd Ed" and "Expanded" stay as
  // they are.
  if (text::lower(edition).find("ed") != std::string::npos) return std::string(edition);
  return std::string(edition) + " ed.";
}

std::string version_label(std::string_view version) {
  if (version.starts_with('v') || version.starts_with('V')) return std::string(version);
  return std::string("v").append(version);
}

std::optional<std::string> as_sentence(const std::vector<std::optional<std::string_view>>& candidates) {
  for (const auto& candidate : candidates) {
    if (!candidate) continue;
    const std::string_view t = text::trim_white(*candidate);
    if (t.empty()) continue;
    std::string out(t);
    // Looks at the last character alone, so "Why?" stays, while a mark followed by a closing quote
    // still gets a full stop.
    if (!out.ends_with('.') && !out.ends_with('!') && !out.ends_with('?')) out += '.';
    return out;
  }
  return std::nullopt;
}

// Pairs each record found under an id of `order` with its key, in that order. Records whose ids
// are not listed stay in the map.
std::vector<std::pair<std::string, Record>> unique_keys(const std::vector<std::string>& order,
                                                        std::map<std::string, Record>& records,
                                                        std::set<std::string>& used) {
  std::vector<std::pair<std::string, Record>> out;
  bibtex::SuffixesTaken taken;
  for (const std::string& id : order) {
    // Taking the node out of the map means that a repeated id finds nothing the second time; it is
    // then skipped just like an unknown id.
    auto node = records.extract(id);
    if (node.empty()) continue;
    Record record = std::move(node.mapped());
    std::string base;
    if (auto own = citation_key(record)) {
      base = std::move(*own);
    } else {
      std::vector<std::string> names;
      // These pointers lead into `record`, so the names are copied out before the record is moved
      // into the result.
      for (const Person* p : named_people(record)) names.push_back(short_name(*p));
      const auto date = record.field("date");
      const auto year = date ? first_year(*date) : std::nullopt;
      const auto title = field(record, "title");
      // Without a title field the shown title stands in, which may be a bracketed description or
      // "Untitled".
      base = bibtex::key_for(names, year, title ? std::string(*title) : display_title(record));
    }
    // `used` and `taken` are handed on from record to record, so a call sees what the earlier ones
    // left there.
    out.emplace_back(bibtex::unique_key(base, used, &taken), std::move(record));
  }
  return out;
}

}  // namespace core::cite

/*
 * Reads RIS text into citation records and writes records back as RIS. On the way in, `records`
 * cuts the text into entries of tag lines and `read` turns one entry into a record and its key; on
 * the way out, `record` builds the tag lines and `file` joins several records. Both directions
 * take the meaning of a tag for an item type from one rule table through `field`. What no tag can
 * carry travels in the note line as "Label: value", which `read` takes apart again, so the labels
 * written and the labels looked for must agree.
 */
#include "core/cite/ris.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <map>
#include <set>
#include <unordered_set>

#include "core/cite/bibtex_read.h"
#include "core/cite/dates.h"
#include "core/cite/item_types.h"
#include "core/cite/views.h"
#include "core/search/text.h"
#include "core/text/unicode.h"

namespace core::cite::ris {

namespace {

bool white(char32_t c) { return u_isUWhiteSpace(static_cast<UChar32>(c)); }
bool upper(char32_t c) { return c >= 'A' && c <= 'Z'; }
bool digit(char32_t c) { return c >= '0' && c <= '9'; }
// Besides LF and CR this covers vertical tab, form feed, NEL and the Unicode line and paragraph
// separators. CR LF counts as two breaks with an empty line between, which the readers pass over.
bool ris_break(char32_t c) { return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029; }

std::string_view trim_blanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Must stay sorted by code in byte order, because `type_of_code` does a binary search on it; a new
// row in the wrong place could hide itself or others. The array size has to be changed along with
// the rows.
constexpr std::array<std::pair<std::string_view, std::string_view>, 58> kCodes = {{
    {"ABST", "journalArticle"},
    {"ADVS", "film"},
    {"AGGR", "document"},
    {"ANCIENT", "document"},
    {"ART", "artwork"},
    {"BILL", "bill"},
    {"BLOG", "blogPost"},
    {"BOOK", "book"},
    {"CASE", "case"},
    {"CHAP", "bookSection"},
    {"CHART", "artwork"},
    {"CLSWK", "book"},
    {"COMP", "computerProgram"},
    {"CONF", "conferencePaper"},
    {"CPAPER", "conferencePaper"},
    {"CTLG", "magazineArticle"},
    {"DATA", "dataset"},
    {"DBASE", "dataset"},
    {"DICT", "dictionaryEntry"},
    {"EBOOK", "book"},
    {"ECHAP", "bookSection"},
    {"EDBOOK", "book"},
    {"EJOUR", "journalArticle"},
    {"ELEC", "webpage"},
    {"ENCYC", "encyclopediaArticle"},
    {"EQUA", "document"},
    {"FIGURE", "artwork"},
    {"GEN", "document"},
    {"GOVDOC", "report"},
    {"GRNT", "document"},
    {"HEAR", "hearing"},
    {"ICOMM", "email"},
    {"INPR", "journalArticle"},
    {"JFULL", "journalArticle"},
    {"JOUR", "journalArticle"},
    {"LEGAL", "case"},
    {"MANSCPT", "manuscript"},
    {"MAP", "map"},
    {"MGZN", "magazineArticle"},
    {"MPCT", "film"},
    {"MULTI", "videoRecording"},
    {"MUSIC", "audioRecording"},
    {"NEWS", "newspaperArticle"},
    {"PAMP", "manuscript"},
    {"PAT", "patent"},
    {"PCOMM", "letter"},
    {"RPRT", "report"},
    {"SER", "book"},
    {"SLIDE", "presentation"},
    {"SOUND", "audioRecording"},
    {"STAND", "standard"},
    {"STAT", "statute"},
    {"THES", "thesis"},
    {"UNBILL", "manuscript"},
    {"UNPB", "manuscript"},
    {"UNPD", "manuscript"},
    {"VIDEO", "videoRecording"},
    {"WEB", "webpage"},
}};

// Each tag's rules: "target:type,type" entries, "*:default", "!:excluded types".
constexpr std::array<std::pair<std::string_view, std::string_view>, 39> kTagRules = {{
    {"TI", "*:title subject:email caseName:case nameOfAct:statute"},
    {"AU", "*:@author"},
    {"T2",
     "code:bill,statute bookTitle:bookSection blogTitle:blogPost conferenceName:conferencePaper "
     "dictionaryTitle:dictionaryEntry encyclopediaTitle:encyclopediaArticle committee:hearing "
     "forumTitle:forumPost websiteTitle:webpage programTitle:radioBroadcast,tvBroadcast "
     "meetingName:presentation seriesTitle:computerProgram,map,report,podcast series:book "
     "publicationTitle:journalArticle,magazineArticle,newspaperArticle"},
    {"A2",
     "@sponsor:bill @performer:audioRecording @interviewer:interview @presenter:presentation "
     "@editor:journalArticle,bookSection,conferencePaper,dictionaryEntry,document,encyclopediaArticle,"
     "preprint,standard @seriesEditor:book,report @recipient:email,instantMessage,letter reporter:case "
     "issuingAuthority:patent"},
    {"A3",
     "@contributor:thesis @cosponsor:bill @producer:film,tvBroadcast,videoRecording,radioBroadcast,podcast "
     "@editor:book,report @seriesEditor:bookSection,conferencePaper,dictionaryEntry,encyclopediaArticle,map"},
    {"A4", "*:@translator @counsel:case @contributor:conferencePaper,film,dataset"},
    {"T3",
     "legislativeBody:hearing,bill series:bookSection,conferencePaper,journalArticle "
     "seriesTitle:audioRecording,videoRecording"},
    {"ST", "*:shortTitle"},
    {"C1",
     "filingDate:patent @castMember:radioBroadcast,tvBroadcast,videoRecording scale:map "
     "place:conferencePaper"},
    {"C2", "@bookAuthor:bookSection @commenter:blogPost"},
    {"C3", "artworkSize:artwork proceedingsTitle:conferencePaper country:patent"},
    {"C4", "@wordsBy:audioRecording @attorneyAgent:patent genre:film"},
    {"C5",
     "references:patent audioRecordingFormat:audioRecording,radioBroadcast "
     "videoRecordingFormat:film,tvBroadcast,videoRecording"},
    {"C6", "legalStatus:patent"},
    {"DA", "*:date"},
    {"PY", "*:date"},
    {"CY", "*:place !:conferencePaper"},
    {"ET", "*:edition session:bill,hearing,statute versionNumber:computerProgram,dataset"},
    {"VL", "*:volume codeNumber:statute !:patent,webpage"},
    {"IS", "*:issue numberOfVolumes:bookSection !:dataset"},
    {"M1",
     "seriesNumber:book billNumber:bill system:computerProgram documentNumber:hearing "
     "applicationNumber:patent publicLawNumber:statute episodeNumber:podcast,radioBroadcast,tvBroadcast "
     "number:manuscript,standard archiveID:preprint"},
    {"M3",
     "manuscriptType:manuscript mapType:map reportType:report thesisType:thesis websiteType:blogPost,webpage "
     "postType:forumPost letterType:letter interviewMedium:interview presentationType:presentation "
     "artworkMedium:artwork audioFileType:podcast genre:preprint type:dataset,document,standard"},
    {"NV", "*:numberOfVolumes identifier:dataset !:bookSection"},
    {"SV", "seriesNumber:bookSection,conferencePaper,preprint,report,thesis docketNumber:case"},
    {"SE", "*:section !:case"},
    {"SP", "*:pages numPages:book,thesis,manuscript,standard runningTime:film"},
    {"PB", "*:publisher court:case assignee:patent"},
    {"OP", "history:hearing,statute,bill,case priorityNumbers:patent"},
    {"SN",
     "*:ISBN ISSN:journalArticle,magazineArticle,newspaperArticle patentNumber:patent reportNumber:report"},
    {"DO", "*:DOI"},
    {"UR", "*:url"},
    {"Y2", "*:accessDate"},
    {"LA", "*:language programmingLanguage:computerProgram"},
    {"J2", "*:journalAbbreviation"},
    {"AN", "*:archiveLocation"},
    {"CN", "*:callNumber"},
    {"DB", "*:archive"},
    {"DP", "*:libraryCatalog"},
    {"AB", "*:abstractNote"},
}};

// One tag's rules in looked-up form. An entry in `by_type` wins over `fallback`, and `excluded`
// blocks only the fallback.
struct Rule {
  std::map<std::string, std::string, std::less<>> by_type;
  // A base field name, or a role when it starts with "@"; unset when the tag has meaning only for
  // the listed types.
  std::optional<std::string> fallback;
  std::set<std::string, std::less<>> excluded;
};
using Rules = std::map<std::string, Rule, std::less<>>;

// Returns at least one piece, even for empty text, and keeps empty pieces: "a,,b" gives "a", ""
// and "b". Callers rely on this when they take `pieces[0]` unchecked. The pieces point into
// `text`.
std::vector<std::string_view> split(std::string_view text, char at) {
  std::vector<std::string_view> out;
  for (size_t from = 0;;) {
    const size_t end = text.find(at, from);
    out.push_back(text.substr(from, end == std::string_view::npos ? std::string_view::npos : end - from));
    if (end == std::string_view::npos) return out;
    from = end + 1;
  }
}

Rules build_rules() {
  Rules rules;
  for (const auto& [tag, text] : kTagRules) {
    Rule rule;
    for (std::string_view entry : split(text, ' ')) {
      // Each entry in the table has a colon. For "TI", the entry "subject:email" is stored as
      // email to subject, while "*:title" becomes the fallback.
      const size_t colon = entry.find(':');
      const std::string_view key = entry.substr(0, colon);
      const std::string_view value = entry.substr(colon + 1);
      if (key == "*") {
        rule.fallback = std::string(value);
      } else if (key == "!") {
        for (std::string_view type : split(value, ',')) rule.excluded.emplace(type);
      } else {
        for (std::string_view type : split(value, ',')) rule.by_type.insert_or_assign(std::string(type), key);
      }
    }
    rules.emplace(tag, std::move(rule));
  }
  return rules;
}

const Rules& rules() {
  // Built on the first call and shared afterwards; the language makes this initialization safe
  // across threads.
  static const Rules built = build_rules();
  return built;
}

// The text as valid UTF-8 (other bytes as U+FFFD) without U+FEFF; the text itself when it is so.
std::string_view clean_text(std::string_view text, std::string& spare) {
  // A first pass only checks, so text that is already in order is returned without a copy.
  // Otherwise the result points into `spare`, which the caller must keep alive as long as the
  // view.
  bool clean = true;
  for (size_t at = 0; at < text.size() && clean;) {
    if (static_cast<unsigned char>(text[at]) < 0x80) {
      ++at;
      continue;
    }
    size_t length = 0;
    const char32_t c = text::decode_at(text, at, length);
    // U+FFFD can stand for bytes that did not decode or be really present in the text. Only the
    // real one has the bytes EF BF BD, and that one needs no rewriting.
    clean = c != 0xFEFF && (c != 0xFFFD || text.substr(at, 3) == "\xEF\xBF\xBD");
    at += length;
  }
  if (clean) return text;
  spare.clear();
  spare.reserve(text.size());
  for (size_t at = 0; at < text.size();) {
    size_t length = 1;
    const auto byte = static_cast<unsigned char>(text[at]);
    const char32_t c = byte < 0x80 ? byte : text::decode_at(text, at, length);
    if (c != 0xFEFF) text::append_utf8(spare, c);
    at += length;
  }
  return spare;
}

// Calls `visit` with each line of valid UTF-8 text, cut at every RIS line break, until it answers
// false.
template <class Visit>
void each_line(std::string_view text, Visit visit) {
  // `from` is the start of the current line and `at` the reading position. The rest after the last
  // break is visited too, even when empty, so text ending in a line break gives one more, empty
  // line.
  size_t from = 0;
  for (size_t at = 0; at < text.size();) {
    const auto c = static_cast<unsigned char>(text[at]);
    // ASCII bytes skip the decoder; the other three breaks need it because they take several bytes
    // in UTF-8.
    if (c < 0x80) {
      if (c >= 0x0A && c <= 0x0D) {
        if (!visit(text.substr(from, at - from))) return;
        from = at + 1;
      }
      ++at;
      continue;
    }
    size_t length = 0;
    if (ris_break(text::decode_at(text, at, length))) {
      if (!visit(text.substr(from, at - from))) return;
      from = at + length;
    }
    at += length;
  }
  visit(text.substr(from));
}

// The code point at byte `at` of valid UTF-8 text; `length` is its byte count.
char32_t point_at(std::string_view text, size_t at, size_t& length) {
  length = 1;
  const auto byte = static_cast<unsigned char>(text[at]);
  return byte < 0x80 ? byte : text::decode_at(text, at, length);
}

// Whether a line of valid UTF-8 is "TY  - CODE", blanks around it allowed. The marks it looks for
// are ASCII, so it reads bytes up to the code and decodes only what it passes over.
bool type_line(std::string_view l) {
  size_t length = 0;
  while (!l.empty() && white(point_at(l, 0, length))) l.remove_prefix(length);
  if (!l.starts_with("TY")) return false;
  size_t at = 2;
  while (at < l.size() && l[at] == ' ') ++at;
  // One or two spaces are needed between "TY" and the dash: "TY - JOUR" and "TY  - JOUR" pass,
  // "TY-JOUR" and three spaces do not.
  if (at == 2 || at > 4 || at >= l.size() || l[at] != '-') return false;
  ++at;
  if (at < l.size() && l[at] == ' ') ++at;
  const size_t code = at;
  for (char32_t c; at < l.size(); at += length) {
    c = point_at(l, at, length);
    if (c != '_' && !u_isUAlphabetic(static_cast<UChar32>(c)) && !search::is_word_char(c)) break;
  }
  // The code may not be empty, and only white space may follow it, so "TY  - JOUR x" is refused.
  // Whether the code is a known one does not matter here.
  if (at == code) return false;
  while (at < l.size() && white(point_at(l, at, length))) at += length;
  return at == l.size();
}

// The tag and value of a tag line of valid UTF-8.
std::optional<RisLine> tag_line_of(std::string_view line) {
  std::string_view l = line;
  while (!l.empty()) {
    size_t length = 1;
    const char32_t c = static_cast<unsigned char>(l[0]) < 0x80 ? static_cast<unsigned char>(l[0])
                                                               : text::decode_at(l, 0, length);
    if (!white(c)) break;
    l.remove_prefix(length);
  }
  // The cast through unsigned char keeps bytes above 0x7F from turning into wrong code points
  // where char is signed.
  const auto byte = [&](size_t i) { return static_cast<char32_t>(static_cast<unsigned char>(l[i])); };
  // A tag is a capital letter followed by a capital or a digit, such as "AU" or "A1". The size
  // check comes first because the two bytes are read without further tests.
  if (l.size() < 4 || !upper(byte(0)) || !(upper(byte(1)) || digit(byte(1)))) return std::nullopt;
  size_t at = 2;
  while (at < l.size() && at < 5 && l[at] == ' ') ++at;
  // One to three spaces may stand before the dash, so "AU-x" is ordinary text.
  if (at == 2 || at >= l.size() || l[at] != '-') return std::nullopt;
  ++at;
  // After the dash comes a space or the end of the line: "ER  -" is a tag line with an empty
  // value, "AU  -x" is none.
  if (at < l.size() && l[at] != ' ') return std::nullopt;
  const std::string_view value = at < l.size() ? l.substr(at + 1) : std::string_view();
  return RisLine{std::string(l.substr(0, 2)), std::string(trim_blanks(value))};
}

std::optional<int64_t> whole_number(std::string_view text) {
  std::string_view digits = text;
  bool plus = false;
  // `std::from_chars` takes a minus sign but no plus, so a plus is removed by hand, and "+-5" is
  // then refused.
  if (!digits.empty() && digits[0] == '+') {
    digits.remove_prefix(1);
    plus = true;
  }
  if (digits.empty() || (plus && digits[0] == '-')) return std::nullopt;
  int64_t n = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
  // Digits followed by anything else, such as "12a", give none, and so does a number too large for
  // 64 bits.
  if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return n;
}

std::string two_digits(int64_t n) { return (n < 10 ? "0" : "") + std::to_string(n); }

size_t char_count(std::string_view s) {
  size_t n = 0;
  // Counts the bytes that do not continue a UTF-8 sequence, which is one for each character: "é"
  // takes two bytes and counts as 1.
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

// The validated role: the role when the type has it, else contributor, else its first role.
std::string valid_role(std::string_view type, std::string_view role) {
  const ItemType* t = item_type(type);
  // A type that is unknown or has no roles gets "author", which also keeps `front()` below from
  // being called on an empty list.
  if (!t || t->roles.empty()) return "author";
  if (t->has_role(role)) return std::string(role);
  if (t->has_role("contributor")) return "contributor";
  return t->roles.front();
}

// Several types share a code: email, forumPost and instantMessage are all written as "ICOMM",
// which reads back as email. `record` notices such a difference and adds an "Item Type" note.
constexpr std::array<std::pair<std::string_view, std::string_view>, 37> kWrittenCodes = {{
    {"artwork", "ART"},
    {"audioRecording", "SOUND"},
    {"bill", "BILL"},
    {"blogPost", "BLOG"},
    {"book", "BOOK"},
    {"bookSection", "CHAP"},
    {"case", "CASE"},
    {"computerProgram", "COMP"},
    {"conferencePaper", "CONF"},
    {"dataset", "DATA"},
    {"dictionaryEntry", "DICT"},
    {"document", "GEN"},
    {"email", "ICOMM"},
    {"encyclopediaArticle", "ENCYC"},
    {"film", "MPCT"},
    {"forumPost", "ICOMM"},
    {"hearing", "HEAR"},
    {"instantMessage", "ICOMM"},
    {"interview", "PCOMM"},
    {"journalArticle", "JOUR"},
    {"letter", "PCOMM"},
    {"magazineArticle", "MGZN"},
    {"manuscript", "MANSCPT"},
    {"map", "MAP"},
    {"newspaperArticle", "NEWS"},
    {"patent", "PAT"},
    {"podcast", "SOUND"},
    {"preprint", "UNPB"},
    {"presentation", "SLIDE"},
    {"radioBroadcast", "SOUND"},
    {"report", "RPRT"},
    {"standard", "STAND"},
    {"statute", "STAT"},
    {"thesis", "THES"},
    {"tvBroadcast", "MPCT"},
    {"videoRecording", "VIDEO"},
    {"webpage", "ELEC"},
}};

std::string written_code(std::string_view type) {
  for (const auto& [key, code] : kWrittenCodes) {
    if (key == type) return std::string(code);
  }
  return "GEN";
}

// A person as a tag line writes it: "Family, Given", else the display name.
std::string person_text(const Person& p) {
  // The comma form is what `read_person` splits again. Without a family name, `shown` supplies the
  // single name or the given name.
  if (p.family && !p.family->empty()) {
    return *p.family + (p.given && !p.given->empty() ? ", " + *p.given : std::string());
  }
  return p.shown();
}

std::string four_digits(int32_t n) {
  std::string s = std::to_string(n);
  // Year 87 becomes "0087"; a negative year is left unpadded.
  if (n >= 0 && s.size() < 4) s.insert(0, 4 - s.size(), '0');
  return s;
}

}  // namespace

bool is_ris(std::string_view raw) {
  std::string spare;
  const std::string_view text = clean_text(raw, spare);
  bool found = false;
  each_line(text, [&](std::string_view line) {
    // Answering true goes on to the next line. The first line that is not blank settles the
    // matter, so the rest of a large text is not examined.
    if (trim_blanks(line).empty()) return true;
    found = type_line(line);
    return false;
  });
  return found;
}

std::vector<RisEntry> records(std::string_view raw) {
  std::string spare;
  const std::string_view text = clean_text(raw, spare);
  std::vector<RisEntry> out;
  // The entry being collected; its first line is the "TY" line. Tag lines outside an entry are
  // dropped.
  std::optional<RisEntry> open;
  each_line(text, [&](std::string_view line_text) {
    if (auto line = tag_line_of(line_text)) {
      if (line->tag == "TY") {
        // A new "TY" also closes an entry that lacks its "ER", but only when it holds something
        // besides its own "TY" line.
        if (open && open->size() >= 2) out.push_back(std::move(*open));
        open = RisEntry{std::move(*line)};
      } else if (line->tag == "ER") {
        // An explicit end keeps the entry even when "TY" is its only line; the "ER" line itself is
        // not stored.
        if (open) out.push_back(std::move(*open));
        open.reset();
      } else if (open) {
        open->push_back(std::move(*line));
      }
      return true;
    }
    const std::string_view more = trim_blanks(line_text);
    // A line without a tag continues the value before it: "AB  - First" followed by "second" gives
    // "First", a line break and "second". Needing two lines keeps stray text after "TY" from being
    // added to the type code.
    if (open && open->size() >= 2 && !more.empty()) open->back().value.append("\n").append(more);
    return true;
  });
  if (open && open->size() >= 2) out.push_back(std::move(*open));
  return out;
}

std::string type_of_code(std::string_view code) {
  // The table holds capitals, so "jour" has to be raised to "JOUR" before the search.
  std::string upper_code(code);
  for (char& c : upper_code) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  }
  const auto it = std::lower_bound(kCodes.begin(), kCodes.end(), upper_code,
                                   [](const auto& row, std::string_view k) { return row.first < k; });
  // `lower_bound` gives the place where the code would stand, so the key is compared once more; a
  // code that is not listed becomes "document".
  return it != kCodes.end() && it->first == upper_code ? std::string(it->second) : "document";
}

std::optional<std::string> field(std::string_view tag, std::string_view type) {
  const auto& all = rules();
  const auto it = all.find(tag);
  if (it == all.end()) return std::nullopt;
  const Rule& rule = it->second;
  // A type's own entry is returned as written in the table and beats the exclusions: "TI" gives
  // "caseName" for a case.
  if (const auto own = rule.by_type.find(type); own != rule.by_type.end()) return own->second;
  // "VL" has a fallback but excludes patents, so for a patent it has no target.
  if (!rule.fallback || rule.excluded.contains(type)) return std::nullopt;
  // Roles go back with their "@", by which callers tell a person from a field; "A4" for a book
  // gives "@translator".
  if (rule.fallback->starts_with('@')) return rule.fallback;
  return own_field(type, *rule.fallback);
}

std::optional<std::string> read_date(std::string_view text) {
  std::vector<std::string_view> pieces;
  // RIS dates have the form year/month/day/other, with parts that may be empty; `pieces[0]` exists
  // even for empty text.
  for (std::string_view piece : split(text, '/')) pieces.push_back(text::trim_white(piece));
  const std::string_view year = pieces[0];
  if (year.size() == 4 &&
      std::all_of(year.begin(), year.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    std::string out(year);
    for (size_t i = 1; i < 3 && i < pieces.size(); ++i) {
      const auto n = whole_number(pieces[i]);
      // Stops at the first part that is empty, not a number or out of range, keeping what was
      // read: "2020/3/15/" gives "2020-03-15" and "2020//5" gives "2020".
      if (!n || *n < 1 || *n > 31) break;
      out += "-" + two_digits(*n);
    }
    return out;
  }
  // Text in another form is kept word for word, provided `dates::parts` can make sense of it.
  if (dates::parts(text)) return std::string(text);
  return std::nullopt;
}

std::optional<Person> read_person(std::string_view text, std::string_view role) {
  std::vector<std::string_view> pieces;
  for (std::string_view piece : split(text, ',')) pieces.push_back(text::trim_white(piece));
  // Text starting with a comma, or empty text, names nobody.
  if (pieces[0].empty()) return std::nullopt;
  if (pieces.size() >= 2 && !pieces[1].empty()) {
    Person p;
    p.role = std::string(role);
    p.family = std::string(pieces[0]);
    std::string given;
    // Later parts join the given name, since a suffix may follow it: "Smith, John, Jr." gives
    // family "Smith" and given "John, Jr.".
    for (size_t i = 1; i < pieces.size(); ++i) {
      if (pieces[i].empty()) continue;
      if (!given.empty()) given += ", ";
      given.append(pieces[i]);
    }
    p.given = std::move(given);
    return p;
  }
  // With no comma, or nothing between the first and the second, the first part is kept as a name
  // in one piece, which suits institutions.
  return Person::named(std::string(role), std::string(pieces[0]));
}

std::optional<std::pair<Record, std::string>> read(const RisEntry& lines) {
  const std::vector<std::string> notes = note_lines(values_of(lines, {"N1"}));
  constexpr std::string_view kItemType = "Item Type: ";
  std::string type;
  for (const std::string& note : notes) {
    // The prefix is 11 bytes long. An item type named in a note comes before the "TY" code, since
    // `record` writes that note just when the code alone would read back as another type.
    if (note.size() < 11 || !note.starts_with(kItemType)) continue;
    const std::string wanted = text::lower(std::string_view(note).substr(kItemType.size()));
    // Labels are compared in lower case; a label that matches no type leaves `type` empty, and the
    // next note is tried.
    for (const auto& [key, t] : item_types()) {
      if (text::lower(t.label) == wanted) {
        type = key;
        break;
      }
    }
    if (!type.empty()) break;
  }
  if (type.empty()) {
    const auto code =
        std::find_if(lines.begin(), lines.end(), [](const RisLine& l) { return l.tag == "TY"; });
    type = code == lines.end() ? "document" : type_of_code(code->value);
  }
  // Everything below needs a known type; the later dereference of `item_type(type)` depends on
  // this return.
  if (!item_type(type)) return std::nullopt;

  Record record;
  record.type = type;
  const auto set = [&](const std::optional<std::string>& name, std::string_view value) {
    const std::string_view v = text::trim_white(value);
    if (!name || name->empty() || v.empty()) return;
    // `try_emplace` keeps the first value given for a field, so the order of the lines decides
    // between tags with the same target. Blank values are dropped before that and do not block a
    // later one.
    record.fields.try_emplace(*name, v);
  };
  const auto own = [&](std::string_view base) { return own_field(type, base); };
  const auto add_person = [&](std::string_view value, std::string_view role) {
    if (auto p = read_person(value, role)) record.people.push_back(std::move(*p));
  };
  const auto has_tag = [&](std::string_view tag) {
    return std::any_of(lines.begin(), lines.end(), [&](const RisLine& l) { return l.tag == tag; });
  };

  std::vector<std::string> extra;
  std::vector<std::string> date_candidates;
  // Pages and dates are spread over several tags that can come in either order, so they are held
  // here until all lines have been seen.
  std::optional<std::string> start_page, end_page;
  for (const RisLine& line : lines) {
    if (line.value.empty()) continue;
    std::string v = line.value;
    // Breaks from continuation lines become spaces in `v`. Keywords and abstracts use `line.value`
    // instead, where the breaks still count.
    std::replace(v.begin(), v.end(), '\n', ' ');
    const std::string_view tag = line.tag;
    // These are handled elsewhere in this function or carry nothing that is kept.
    if (tag == "TY" || tag == "ID" || tag == "N1" || tag == "RN" || tag == "ER") continue;
    if (tag == "AU" || tag == "A1") {
      add_person(v, maker(type));
    } else if (tag == "A2" || tag == "A3" || tag == "A4" || tag == "ED" || tag == "C1" || tag == "C2" ||
               tag == "C4") {
      std::optional<std::string> target = field(tag, type);
      if (!target) {
        if (tag == "A4") target = "@translator";
        if (tag == "A3") target = "@seriesEditor";
        if (tag == "A2" || tag == "ED") target = "@editor";
      }
      if (!target) continue;
      if (target->starts_with('@')) {
        // The role from the rules may not exist for this type, so it is replaced by one that does.
        add_person(v, valid_role(type, std::string_view(*target).substr(1)));
      } else {
        set(target, v);
      }
    } else if (tag == "KW") {
      // Keywords listed on continuation lines become one tag each, and blank lines among them are
      // skipped.
      for (std::string_view piece : split(line.value, '\n')) {
        const std::string_view t = trim_blanks(piece);
        if (!t.empty()) record.tags.emplace_back(t);
      }
    } else if (tag == "DA" || tag == "PY" || tag == "Y1") {
      if (auto date = read_date(v)) date_candidates.push_back(std::move(*date));
    } else if (tag == "Y2") {
      const auto chars = bibtex_read::decode(v);
      // Eleven characters hold a full date with its closing slash, "2020/01/05/", and cut off any
      // text after it. The count is in code points, so no character is split. If the cut does not
      // read as a date, the whole text is kept.
      const auto first = bibtex_read::encode(std::u32string_view(chars).substr(0, 11));
      set("accessDate", read_date(first).value_or(v));
    } else if (tag == "SP") {
      const auto target = field("SP", type);
      // Page ranges wait for the "EP" line. Types for which "SP" means something else, such as a
      // running time for films, take the value at once.
      if (base_field(target.value_or(""), type) == "pages" && type != "case") {
        if (!start_page) start_page = v;
      } else {
        set(target, v);
      }
    } else if (tag == "EP") {
      if (!end_page) end_page = v;
    } else if (tag == "T1" || tag == "CT") {
      set(own("title"), v);
    } else if (tag == "BT") {
      set(type == "book" || type == "manuscript" ? std::optional<std::string>("title")
                                                 : own("publicationTitle"),
          v);
    } else if (tag == "JF" || tag == "JO" || tag == "T2") {
      // The type's own container title comes first, then a publication title, then a series title;
      // `set` ignores the value if none of them exists.
      auto target = field("T2", type);
      if (!target) target = own("publicationTitle");
      if (!target) target = own("seriesTitle");
      set(target, v);
    } else if (tag == "JA" || tag == "J1" || tag == "J2") {
      set(own("journalAbbreviation"), v);
    } else if (tag == "N2" || tag == "AB") {
      set("abstractNote", line.value);
    } else if (tag == "AV") {
      set(own("archiveLocation"), v);
    } else if (tag == "CR") {
      set("rights", v);
    } else if (tag == "DO") {
      set("DOI", bibtex_read::clean_doi(v));
    } else if (tag == "M3") {
      // Some sources put the DOI here. It counts as one only when no "DO" line exists anywhere in
      // the entry and no DOI is set yet; otherwise the value names the kind of work.
      if (v.size() >= 3 && v.starts_with("10.") && !record.fields.contains("DOI") && !has_tag("DO")) {
        set("DOI", v);
      } else {
        auto target = field("M3", type);
        set(target ? target : own("type"), v);
      }
    } else if (tag == "M1") {
      // Journal articles have no rule for this tag, so the value serves as the issue unless an
      // "IS" line gives it. For other types without a rule it goes to the extra text and is not
      // lost.
      if (auto target = field("M1", type)) {
        set(target, v);
      } else if (type == "journalArticle" && !has_tag("IS")) {
        set("issue", v);
      } else {
        extra.push_back(v);
      }
    } else if (tag == "M2") {
      extra.push_back(v);
    } else if (tag == "L1" || tag == "L2" || tag == "L3" || tag == "L4") {
      // File and image links are skipped before the general rule lookup below.
      continue;
    } else if (auto target = field(tag, type); target && !target->starts_with('@')) {
      set(target, v);
    }
  }
  if (start_page) {
    std::string pages = *start_page;
    // "10" and "20" give "10-20". A start that already holds a range, or an end equal to the
    // start, is left as it is.
    if (end_page && start_page->find('-') == std::string::npos && *end_page != *start_page)
      pages += "-" + *end_page;
    set(own("pages"), pages);
  }
  const std::string* longest = nullptr;
  for (const std::string& date : date_candidates) {
    // The longest date is the most exact: "2020-03-15" from "DA" wins over "2020" from "PY",
    // wherever each stands. Among equals the first stays.
    if (!longest || char_count(date) > char_count(*longest)) longest = &date;
  }
  if (longest) set(own("date"), *longest);

  const ItemType& t = *item_type(type);
  for (const std::string& note : notes) {
    if (note.empty() || (note.size() >= 11 && note.starts_with(kItemType))) continue;
    const size_t colon = note.find(": ");
    // Only lines of the form "Label: value" can be matched; plain remarks go straight to the extra
    // text.
    if (colon == std::string::npos) {
      extra.push_back(note);
      continue;
    }
    const std::string_view label = std::string_view(note).substr(0, colon);
    const std::string value = note.substr(colon + 2);
    const auto f = std::find_if(t.fields.begin(), t.fields.end(),
                                [&](const std::string& name) { return field_label(name) == label; });
    // Tag lines were read first and win: a note only fills a field still missing. A note that
    // finds its field taken goes on to the role check and then to the extra text.
    if (f != t.fields.end() && *f != "extra" && !record.fields.contains(*f)) {
      record.fields.emplace(*f, value);
      continue;
    }
    // No field took the line, so the label may be that of a role, as written by `record` for
    // people whom no tag could carry.
    const auto r = std::find_if(t.roles.begin(), t.roles.end(),
                                [&](const std::string& role) { return role_label(role) == label; });
    std::optional<Person> p = r == t.roles.end() ? std::nullopt : read_person(value, *r);
    if (p) {
      record.people.push_back(std::move(*p));
    } else {
      // Kept whole, label included, so that nothing of the note is lost.
      extra.push_back(note);
    }
  }
  std::string joined;
  for (size_t i = 0; i < extra.size(); ++i) joined += (i ? "\n" : "") + extra[i];
  set("extra", joined);
  std::string key;
  if (const auto id =
          std::find_if(lines.begin(), lines.end(), [](const RisLine& l) { return l.tag == "ID"; });
      id != lines.end()) {
    // The key is returned beside the record as well as stored in it; it stays empty when there is
    // no "ID" line.
    key = id->value;
    set("citationKey", key);
  }
  // A type with nothing but keywords is not taken as a record.
  if (record.fields.empty() && record.people.empty()) return std::nullopt;
  return std::make_pair(std::move(record), std::move(key));
}

std::vector<std::string_view> values_of(const RisEntry& lines, const std::vector<std::string_view>& tags) {
  std::vector<std::string_view> out;
  for (const RisLine& l : lines) {
    // The result follows the order of the lines, not that of `tags`, and skips empty values. The
    // views point into `lines`, which must outlive them.
    if (!l.value.empty() && std::find(tags.begin(), tags.end(), l.tag) != tags.end()) out.push_back(l.value);
  }
  return out;
}

std::optional<std::string> first_value(const RisEntry& lines, std::string_view tag) {
  const auto values = values_of(lines, {tag});
  if (values.empty()) return std::nullopt;
  return std::string(values.front());
}

std::vector<std::string> note_lines(const std::vector<std::string_view>& texts) {
  std::vector<std::string> out;
  for (std::string_view text : texts) {
    // Empty lines stay in the result as empty strings; `read` passes over them.
    for (std::string_view piece : split(text, '\n')) out.emplace_back(trim_blanks(piece));
  }
  return out;
}

void push_line(RisEntry& lines, std::string_view tag, std::optional<std::string_view> value,
               bool keep_breaks) {
  if (!value) return;
  const std::string_view trimmed = text::trim_white(*value);
  // A missing or blank value writes no line at all, so callers can pass optional fields without a
  // check.
  if (trimmed.empty()) return;
  // ASCII on one line is written as it is, and most values are.
  if (std::all_of(trimmed.begin(), trimmed.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return u < 0x80 && !ris_break(u);
      })) {
    lines.push_back({std::string(tag), std::string(trimmed)});
    return;
  }
  std::vector<std::string> pieces(1);
  for (char32_t c : bibtex_read::decode(trimmed)) {
    if (ris_break(c)) {
      pieces.emplace_back();
    } else {
      text::append_utf8(pieces.back(), c);
    }
  }
  // After a break, a piece such as "AU - x" would be read back as a tag of its own and split the
  // value.
  const auto looks_like_tag = [](const std::string& p) {
    if (p.size() < 4 || !upper(static_cast<unsigned char>(p[0])) ||
        !(upper(static_cast<unsigned char>(p[1])) || digit(static_cast<unsigned char>(p[1])))) {
      return false;
    }
    size_t at = 2;
    while (at < p.size() && at < 4 && p[at] == ' ') ++at;
    return at > 2 && at < p.size() && p[at] == '-';
  };
  // The first piece is left out because it stands behind the real tag. `pieces` has at least one
  // element, so `begin() + 1` is valid.
  const bool tag_like = std::any_of(pieces.begin() + 1, pieces.end(), looks_like_tag);
  // One piece that looks like a tag turns all breaks of the value into spaces, even if breaks were
  // to be kept.
  const std::string joiner = keep_breaks && !tag_like ? "\n" : " ";
  std::string joined;
  for (size_t i = 0; i < pieces.size(); ++i) joined += (i ? joiner : "") + pieces[i];
  lines.push_back({std::string(tag), std::move(joined)});
}

namespace {

// What each tag of kTagRules writes for one type, in that order.
using Targets = std::vector<std::optional<std::string>>;

Targets targets_for(std::string_view type) {
  Targets out;
  out.reserve(kTagRules.size());
  // Entry n belongs to row n of the table; `record` walks both by the same index, so no row may be
  // skipped, even without a target.
  for (const auto& row : kTagRules) out.push_back(field(row.first, type));
  return out;
}

// Working the targets out costs more than writing a record, so the known types' are kept.
const Targets& known_targets(std::string_view type, Targets& room) {
  // Filled once, on first use, for each known type; later calls only look up.
  static const std::map<std::string, Targets, std::less<>> known = [] {
    std::map<std::string, Targets, std::less<>> out;
    for (const auto& entry : item_types()) out.emplace(entry.first, targets_for(entry.first));
    return out;
  }();
  if (const auto it = known.find(type); it != known.end()) return it->second;
  // For an unknown type the result lives in the caller's `room`, which has to last as long as the
  // reference.
  return room = targets_for(type);
}

// People by value, so a record of many people is written in linear time.
struct PersonHash {
  size_t operator()(const Person* p) const {
    const std::hash<std::string_view> h;
    // A set part hashes to an odd number and an unset one to 0, so a missing name and an empty one
    // differ here, as they do in `Person`'s equality.
    const auto part = [&](const std::optional<std::string>& s) { return s ? h(*s) * 2 + 1 : 0; };
    size_t out = h(p->role);
    for (size_t more : {part(p->given), part(p->family), part(p->name)}) out = out * 1000003 ^ more;
    return out;
  }
};
// Compares the people, not their addresses, so two equal entries count as one. The set holds bare
// pointers, and the record must not change while it is in use.
struct SamePerson {
  bool operator()(const Person* a, const Person* b) const { return *a == *b; }
};
using PersonSet = std::unordered_set<const Person*, PersonHash, SamePerson>;

}  // namespace

std::string record(const Record& r, std::optional<std::string_view> key) {
  const std::string& type = r.type;
  const std::string code = written_code(type);
  RisEntry lines = {{"TY", code}};
  Targets room;
  const Targets& targets = known_targets(type, room);
  // Marked as written from the start because they have their own places: the key goes to the "ID"
  // line and the extra text to the end of the note.
  std::set<std::string, std::less<>> written_fields = {"citationKey", "extra"};
  PersonSet written_people;
  const auto authors = makers(r);
  const PersonSet author_set(authors.begin(), authors.end());
  for (size_t row = 0; row < kTagRules.size(); ++row) {
    const std::string_view tag = kTagRules[row].first;
    const std::optional<std::string>& target = targets[row];
    if (!target) continue;
    if (target->starts_with('@')) {
      std::vector<const Person*> people;
      if (tag == "AU") {
        people = authors;
      } else {
        const std::string_view role = std::string_view(*target).substr(1);
        PersonSet taken;
        for (const Person& p : r.people) {
          // A person is written under one tag only. Authors belong to "AU", `written_people` holds
          // those written by earlier rows, and `taken` removes repeats within this row.
          if (p.role == role && !author_set.contains(&p) && !written_people.contains(&p) &&
              taken.insert(&p).second) {
            people.push_back(&p);
          }
        }
      }
      for (const Person* p : people) {
        push_line(lines, tag, person_text(*p), false);
        written_people.insert(p);
      }
      continue;
    }
    const auto value = r.field(*target);
    // Once a field is written, later tags for it are skipped. "PY" is the exception: it shares the
    // date with "DA", whose row comes first, and would otherwise not appear.
    if (!value || (written_fields.contains(*target) && tag != "PY")) continue;
    const std::string_view v = *value;
    if (tag == "DA" || tag == "PY") {
      const auto parts = dates::parts(v);
      // A date that cannot be read is not marked as written, so it ends up in the note with its
      // label instead.
      if (!parts) continue;
      if (tag == "PY") {
        push_line(lines, tag, std::to_string((*parts)[0]), false);
      } else {
        // Missing parts stay empty between their slashes: year, month and day give "2020/03/15/",
        // year and month "2020/03//", the year alone "2020///".
        std::string date = four_digits((*parts)[0]) + "/";
        if (parts->size() > 1) date += two_digits((*parts)[1]);
        date += "/";
        if (parts->size() > 2) date += two_digits((*parts)[2]);
        push_line(lines, tag, date + "/", false);
      }
    } else if (tag == "SP") {
      if (base_field(*target, type) == "pages" && type != "case") {
        std::vector<std::string> pieces(1);
        for (char32_t c : bibtex_read::decode(v)) {
          // Ranges may use a hyphen, an en dash or an em dash. The first and last pieces are used,
          // so "10--20" also gives start 10 and end 20.
          if (c == '-' || c == 0x2013 || c == 0x2014) {
            pieces.emplace_back();
          } else {
            text::append_utf8(pieces.back(), c);
          }
        }
        push_line(lines, "SP", text::trim_white(pieces.front()), false);
        if (pieces.size() >= 2) push_line(lines, "EP", text::trim_white(pieces.back()), false);
      } else {
        push_line(lines, tag, v, false);
      }
    } else if (tag == "Y2") {
      const std::u32string chars = bibtex_read::decode(v);
      // The first ten characters are the day in the form "2020-01-05", written as "2020/01/05/"; a
      // time of day after it is cut off.
      std::string date = bibtex_read::encode(std::u32string_view(chars).substr(0, 10));
      std::replace(date.begin(), date.end(), '-', '/');
      push_line(lines, tag, date + "/", false);
    } else {
      // Only the abstract keeps its line breaks; other values are joined into one line.
      push_line(lines, tag, v, tag == "AB");
    }
    written_fields.insert(*target);
  }
  for (const std::string& t : r.tags) push_line(lines, "KW", t, false);

  std::vector<std::string> note;
  // A podcast is written as "SOUND", which reads back as audioRecording, so its real type must be
  // told in the note.
  const std::string back = type_of_code(code);
  const bool code_reads_back =
      std::any_of(kCodes.begin(), kCodes.end(), [&](const auto& row) { return row.first == code; });
  if (!code_reads_back || back != type) note.push_back("Item Type: " + item_type_label(type));
  // People with a role that has no tag for this type are named in the note by their role label.
  for (const Person& p : r.people) {
    if (!written_people.contains(&p)) {
      note.push_back(role_label(p.role) + ": " + person_text(p));
    }
  }
  std::vector<std::string_view> names;
  const ItemType* t = item_type(type);
  // The type's own fields come first, in the order the type lists them, followed by the record's
  // other fields in name order. The views point into the item type and the record.
  if (t) names.assign(t->fields.begin(), t->fields.end());
  for (const auto& [name, value] : r.fields) {
    if (!t || !t->has_field(name)) names.push_back(name);
  }
  for (std::string_view name : names) {
    const auto value = r.field(name);
    // Fields written above are passed over, and so are the key and the extra text through their
    // entries in the set.
    if (!value || written_fields.contains(name)) continue;
    std::string joined;
    // Each field has to stay on one line of the note, because `read` matches the note line by
    // line; breaks therefore become spaces.
    for (char32_t c : bibtex_read::decode(*value)) {
      if (ris_break(c)) {
        joined += ' ';
      } else {
        text::append_utf8(joined, c);
      }
    }
    note.push_back(field_label(name) + ": " + joined);
  }
  // Goes last and without a label, so its own lines read back as extra text unless they look like
  // a known "Label: value".
  if (auto extra = r.field("extra")) note.emplace_back(*extra);
  std::string note_text;
  for (size_t i = 0; i < note.size(); ++i) note_text += (i ? "\n" : "") + note[i];
  push_line(lines, "N1", note_text, true);
  // A key passed in replaces the record's own. If it is blank, no "ID" line is written at all.
  if (key) {
    push_line(lines, "ID", *key, false);
  } else if (auto own = r.field("citationKey")) {
    push_line(lines, "ID", *own, false);
  }
  // Added directly, because `push_line` drops empty values and the closing line has none.
  lines.push_back({"ER", ""});
  std::string out;
  for (const RisLine& line : lines) out += line.tag + "  - " + line.value + "\n";
  return out;
}

std::string file(const std::vector<std::pair<Record, std::optional<std::string>>>& entries) {
  std::string out;
  for (size_t i = 0; i < entries.size(); ++i) {
    // Each record ends in a line break already, so this one makes the blank line between two
    // records. An empty list gives a single line break.
    if (i) out += '\n';
    const auto& [r, key] = entries[i];
    out += record(r, key ? std::optional<std::string_view>(*key) : std::nullopt);
  }
  return out + "\n";
}

}  // namespace core::cite::ris

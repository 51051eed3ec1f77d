/*
 * Parses BibTeX text into raw entries and turns them, through entry_record, into references. The
 * reader looks for each "@", takes the word after it as the entry type and lets one field parser
 * read the body, for macro definitions and real entries alike. Macros and the count of expanded
 * bytes carry over from entry to entry, so a macro has to be defined before it is used. Positions
 * are passed by reference and left just past what was read, and the scanning expects valid UTF-8,
 * which is ensured at the start. Values keep their braces here, because the splitting of names
 * depends on them.
 */
#include "core/cite/bibtex_read.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <unordered_map>
#include <unordered_set>

#include "core/cite/item_types.h"
#include "core/cite/links.h"
#include "core/cite/views.h"
#include "core/search/text.h"
#include "core/text/unicode.h"

namespace core::cite::bibtex_read {

namespace {

bool white(char32_t c) {
  if (c < 0x80) return c == ' ' || (c >= 0x09 && c <= 0x0D);  // the ASCII white space ICU knows
  return u_isUWhiteSpace(static_cast<UChar32>(c));
}
bool line_break(char32_t c) { return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029; }
bool letter(char32_t c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || u_isUAlphabetic(static_cast<UChar32>(c));
}
// The marks let a field name such as "date-added" or a bare value such as "10.5" be read as one
// word.
bool word_char(char32_t c) {
  switch (c) {
    case '_':
    case '-':
    case ':':
    case '.':
    case '+':
    case '/':
    case '\'':
      return true;
    default:
      return search::is_word_char(c);
  }
}
bool digit(char32_t c) { return c >= '0' && c <= '9'; }

void skip_white(const Chars& chars, size_t& at) {
  while (at < chars.size() && white(chars[at])) ++at;
}

std::string_view trim_blanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// The rows must stay sorted by the bytes of the first column, because known_item_type searches by
// halves; a row out of order could make it or its neighbours impossible to find. The size must
// match too: a number too large would add empty rows at the end and break the order.
constexpr std::array<std::pair<std::string_view, std::string_view>, 36> kEntryTypes = {{
    {"article", "journalArticle"},
    {"artwork", "artwork"},
    {"audio", "audioRecording"},
    {"book", "book"},
    {"booklet", "book"},
    {"collection", "book"},
    {"conference", "conferencePaper"},
    {"dataset", "dataset"},
    {"electronic", "webpage"},
    {"image", "artwork"},
    {"inbook", "bookSection"},
    {"incollection", "bookSection"},
    {"inproceedings", "conferencePaper"},
    {"inreference", "encyclopediaArticle"},
    {"jurisdiction", "case"},
    {"legislation", "statute"},
    {"letter", "letter"},
    {"manual", "book"},
    {"mastersthesis", "thesis"},
    {"misc", "document"},
    {"movie", "film"},
    {"music", "audioRecording"},
    {"mvbook", "book"},
    {"online", "webpage"},
    {"patent", "patent"},
    {"periodical", "journalArticle"},
    {"phdthesis", "thesis"},
    {"proceedings", "book"},
    {"report", "report"},
    {"software", "computerProgram"},
    {"standard", "standard"},
    {"techreport", "report"},
    {"thesis", "thesis"},
    {"unpublished", "manuscript"},
    {"video", "videoRecording"},
    {"www", "webpage"},
}};

}  // namespace

// The item type an entry type gives; none for entry types outside the table.
std::optional<std::string_view> known_item_type(std::string_view kind) {
  // The comparison is exact, so the entry type must already be in lower case, as entries()
  // delivers it.
  const auto it = std::lower_bound(kEntryTypes.begin(), kEntryTypes.end(), kind,
                                   [](const auto& row, std::string_view k) { return row.first < k; });
  if (it == kEntryTypes.end() || it->first != kind) return std::nullopt;
  return it->second;
}

// The pointer leads into the entry and is good only while its fields stay unchanged. Names are
// compared exactly, and the reader stores them in lower case.
const std::string* BibEntry::raw(std::string_view name) const {
  for (const auto& [n, v] : fields) {
    if (n == name) return &v;
  }
  return nullptr;
}

std::string lower_text(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    // The first byte outside ASCII hands the whole text to the Unicode version, starting again
    // from the original. That version can change the number of bytes, so positions in the result
    // need not fit the input.
    if (c & 0x80) return text::lower(text);
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  }
  return out;
}

Chars decode(std::string_view text) {
  // A code point takes at least one byte, so the byte count is always room enough. The unused end
  // is cut off below.
  Chars out(text.size(), U'\0');
  size_t n = 0;
  for (size_t at = 0; at < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[at]);
    if (c < 0x80) {
      out[n++] = c;
      ++at;
      continue;
    }
    size_t length = 0;
    out[n++] = text::decode_at(text, at, length);
    at += length;
  }
  out.resize(n);
  return out;
}

std::string encode(std::u32string_view chars) {
  std::string out;
  out.reserve(chars.size());
  for (char32_t c : chars) text::append_utf8(out, c);
  return out;
}

bool looks_like_bibtex(std::string_view text) {
  // The first line that is neither blank nor a "%" comment decides. The last line sets the
  // position past the end, which ends the loop, so empty text and text of comments alone give
  // false.
  for (size_t at = 0; at <= text.size();) {
    size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(at, end - at);
    if (line.ends_with('\r')) line.remove_suffix(1);
    line = text::trim_white(line);
    at = end + 1;
    if (line.empty() || line.starts_with('%')) continue;
    return line.starts_with('@');
  }
  return false;
}

namespace {

// The code point at byte `at` of valid UTF-8 text; `length` is its byte count.
char32_t at_point(std::string_view text, size_t at, size_t& length) {
  const auto c = static_cast<unsigned char>(text[at]);
  length = 1;
  if (c < 0x80) return c;
  return text::decode_at(text, at, length);
}

void skip_white_bytes(std::string_view text, size_t& at) {
  while (at < text.size()) {
    size_t length = 0;
    if (!white(at_point(text, at, length))) return;
    at += length;
  }
}

// Whether the bytes before `at` end with a line break, or the text's start, after blanks only.
bool at_line_start(std::string_view text, size_t at) {
  for (size_t i = at; i > 0; --i) {
    const auto c = static_cast<unsigned char>(text[i - 1]);
    if (c == ' ' || c == '\t') continue;
    if (c >= 0x0A && c <= 0x0D) return true;
    // The other breaks end in a continuation byte whose lead byte begins their sequence.
    const std::string_view before = text.substr(0, i);
    return before.ends_with("\xC2\x85") || before.ends_with("\xE2\x80\xA8") ||
           before.ends_with("\xE2\x80\xA9");
  }
  return true;
}

bool entry_starts_here(std::string_view text, size_t at) {
  if (at >= text.size() || text[at] != '@' || !at_line_start(text, at)) return false;
  size_t j = at + 1;
  const size_t letters = j;
  while (j < text.size()) {
    size_t length = 0;
    if (!letter(at_point(text, j, length))) break;
    j += length;
  }
  if (j == letters) return false;
  while (j < text.size() && text[j] == ' ') ++j;
  return j < text.size() && (text[j] == '(' || text[j] == '{');
}

// Returns an empty view and leaves the position alone when no word starts here, so a caller in a
// loop has to move on by itself.
std::string_view word_at(std::string_view text, size_t& at) {
  const size_t from = at;
  while (at < text.size()) {
    size_t length = 0;
    if (!word_char(at_point(text, at, length))) break;
    at += length;
  }
  return text.substr(from, at - from);
}

// Appends the body of the group opened at `at` to `out`; see read_group. The text is valid UTF-8
// and every character that matters is ASCII, so whole runs of other bytes are copied at once.
void append_group(std::string_view text, size_t& at, char close, std::string& out) {
  if (at >= text.size()) return;
  const char open = text[at];
  // The outer brackets are left out and inner ones kept: "{A {B} C}" gives "A {B} C". Only the
  // kind of bracket that opened the group is counted.
  int depth = 0;
  size_t run = at;  // start of the bytes not yet copied
  while (at < text.size()) {
    const char c = text[at];
    if (c != open && c != close && c != '@') {
      ++at;
      continue;
    }
    if (c == '@') {
      // Stops before the "@" without passing it, so entries() finds that entry next. What was read
      // of the unclosed group is kept by the copy after the loop.
      if (depth >= 1 && entry_starts_here(text, at)) break;
      ++at;
      continue;
    }
    out.append(text, run, at - run);
    ++at;
    run = at;
    if (c == open) {
      if (depth++ > 0) out += c;
    } else {
      // The bracket that closes the group has been passed already, so the caller goes on right
      // after it.
      if (depth == 1) return;
      --depth;
      out += c;
    }
  }
  out.append(text, run, at - run);
}

// The text itself when it is valid UTF-8, else its bytes that are not as U+FFFD.
std::string_view valid_utf8(std::string_view text, std::string& spare) {
  // The result points into the given text or into spare, and both must live as long as it is used.
  // In the usual case nothing is copied.
  for (size_t at = 0; at < text.size();) {
    const auto c = static_cast<unsigned char>(text[at]);
    if (c < 0x80) {
      ++at;
      continue;
    }
    size_t length = 0;
    // U+FFFD can also be a real character of the text, so its own three bytes are told apart from
    // the mark for a bad sequence.
    if (text::decode_at(text, at, length) == 0xFFFD && text.substr(at, 3) != "\xEF\xBF\xBD") {
      spare = encode(decode(text));
      return spare;
    }
    at += length;
  }
  return text;
}

// Macros that stand for each other double with every line, so what they expand to is capped: past
// a value's or a file's limit the entry fails rather than the reader running out of memory.
constexpr size_t kMostValueBytes = size_t{1} << 20;
constexpr size_t kMostFileExpansion = size_t{16} << 20;

// One of these serves a whole call of entries(). The failure and its names are cleared after each
// entry, while the byte count and the macros that failed stay for the rest of the file.
struct Expansion {
  size_t expanded = 0;                       // bytes of macro text appended in the file so far
  std::unordered_set<std::string> too_long;  // macros whose own value failed
  std::optional<std::string> failure;        // why the entry being read fails
  std::vector<std::string> failed_names;     // the fields read from the failure on
};

// Reads "name = value" pairs from just after the opening bracket, or after the key, to the closing
// one. It also ends at an "@" where a name should begin, or at the end of the text, so an entry
// that was never closed still yields its fields. Without an expansion nothing is capped and
// nothing fails.
Fields fields_in(std::string_view text, size_t& at, char close, const Macros& macros, bool trim,
                 Expansion* expansion = nullptr) {
  Fields fields;
  fields.reserve(16);
  std::unordered_set<std::string> names;
  bool repeated = false;
  for (;;) {
    skip_white_bytes(text, at);
    if (at >= text.size()) break;
    const char c = text[at];
    if (c == close) {
      ++at;
      break;
    }
    if (c == ',') {
      ++at;
      continue;
    }
    if (c == '@') break;
    std::string name = lower_text(word_at(text, at));
    skip_white_bytes(text, at);
    if (name.empty() || at >= text.size() || text[at] != '=') {
      // A stray character, or a name without "=": passed over.
      if (at < text.size()) {
        size_t length = 0;
        at_point(text, at, length);
        at += length;
      }
      continue;
    }
    ++at;
    std::string value;
    // One turn for each piece of a value; "#" joins the next piece on. "ACM" # " Symposium" gives
    // "ACM Symposium".
    for (;;) {
      skip_white_bytes(text, at);
      if (at >= text.size()) break;
      if (text[at] == '{') {
        append_group(text, at, '}', value);
      } else if (text[at] == '"') {
        ++at;
        int depth = 0;
        char before = 0;
        const size_t from = at;
        // A quote inside braces or after a backslash belongs to the value. The start of a new
        // entry ends a value whose closing quote is absent.
        while (at < text.size() && !entry_starts_here(text, at)) {
          const char q = text[at];
          if (q == '"' && depth == 0 && before != '\\') break;
          if (q == '{') ++depth;
          if (q == '}') --depth;
          before = q;
          ++at;
        }
        value.append(text, from, at - from);
        if (at < text.size() && text[at] == '"') ++at;
      } else {
        const std::string_view word = word_at(text, at);
        // Neither a group, a quote nor a word follows: the value ends here, and the outer loop
        // passes over whatever stands in the way.
        if (word.empty()) break;
        const std::string lowered = lower_text(word);
        const auto macro = macros.find(lowered);
        if (expansion && expansion->failure) {
          // The entry has failed already; its text is still read to find where it ends.
        } else if (expansion && expansion->too_long.contains(lowered)) {
          expansion->failure = "the macro \"" + lowered + "\" expands to more than 1 MiB";
        } else if (macro != macros.end()) {
          // The size is checked before the text is appended, so memory use stays bounded. If a
          // macro of 10 bytes is doubled by each new macro, the 16th holds 655,360 bytes and the
          // 17th would need 1,310,720, over the limit of 1,048,576, so it fails. Text written out
          // in the file counts towards the size but does not fail by itself.
          if (expansion && value.size() + macro->second.size() > kMostValueBytes) {
            expansion->failure = "the field \"" + name + "\" expands to more than 1 MiB";
          } else if (expansion && expansion->expanded + macro->second.size() > kMostFileExpansion) {
            expansion->failure = "the file's macros expand to more than 16 MiB";
          } else {
            if (expansion) expansion->expanded += macro->second.size();
            value += macro->second;
          }
        } else {
          // A word that is no macro stands for itself, which is how a bare number such as 2020 is
          // read.
          value += word;
        }
      }
      skip_white_bytes(text, at);
      if (at < text.size() && text[at] == '#') {
        ++at;
        continue;
      }
      break;
    }
    if (trim) {
      const std::string_view kept = text::trim_white(value);
      if (kept.size() != value.size()) value = std::string(kept);
    }
    if (!names.insert(name).second) repeated = true;
    // The failure stays set until the entry is done, so the fields after the failing one are
    // listed as well. The name has to be copied here, before it is moved into the fields below.
    if (expansion && expansion->failure) expansion->failed_names.push_back(name);
    fields.emplace_back(std::move(name), std::move(value));
    if (at >= text.size()) break;
  }
  if (repeated) {
    // Keep each name's last value only, in the order of those last values.
    std::unordered_map<std::string_view, size_t> last;
    // The map's keys point into the fields, so nothing may be moved until keep is filled. For
    // year, title, year the last places are 2 and 1, and the result is title followed by the
    // second year.
    for (size_t i = 0; i < fields.size(); ++i) last.insert_or_assign(fields[i].first, i);
    std::vector<bool> keep(fields.size(), false);
    for (const auto& [n, i] : last) keep[i] = true;
    Fields kept;
    kept.reserve(last.size());
    for (size_t i = 0; i < fields.size(); ++i) {
      if (keep[i]) kept.push_back(std::move(fields[i]));
    }
    fields = std::move(kept);
  }
  return fields;
}

}  // namespace

bool entry_starts_at(std::string_view text, size_t at) { return entry_starts_here(text, at); }

// Expects the position at the opening bracket and leaves it after the closing one, or where an
// unclosed group ended. At the end of the text the result is empty.
std::string read_group(std::string_view text, size_t& at, char close) {
  std::string out;
  append_group(text, at, close, out);
  return out;
}

// No expansion is passed, so the limits on macro text do not apply to this call.
Fields read_fields(std::string_view text, size_t& at, char close, const Macros& macros, bool trim) {
  return fields_in(text, at, close, macros, trim);
}

// The starting set for each file. A @string of the same name replaces the value for the entries
// after it.
Macros month_macros() {
  return {{"jan", "January"},   {"feb", "February"}, {"mar", "March"},    {"apr", "April"},
          {"may", "May"},       {"jun", "June"},     {"jul", "July"},     {"aug", "August"},
          {"sep", "September"}, {"oct", "October"},  {"nov", "November"}, {"dec", "December"}};
}

namespace {

// The pieces of `chars` (bytes of ASCII text, or decoded code points); `piece` gives the text of a
// range.
template <class Seq, class Piece>
std::vector<std::string> split_in(const Seq& chars, Split mode, Piece piece) {
  // Inside braces nothing splits: such characters are masked.
  std::vector<bool> masked(chars.size(), false);
  // A closing brace without an opening one is not counted, so it cannot push the depth below zero
  // and hide the text after it.
  int depth = 0;
  for (size_t i = 0; i < chars.size(); ++i) {
    if (chars[i] == '{') {
      ++depth;
      masked[i] = true;
    } else if (chars[i] == '}' && depth > 0) {
      --depth;
      masked[i] = true;
    } else {
      masked[i] = depth > 0;
    }
  }
  if (mode == Split::Words) {
    // The blanks that end a control word belong to it: "Gro\ss e" is one word.
    const auto letter = [](auto c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    for (size_t i = 0; i < chars.size(); ++i) {
      if (chars[i] != '\\' || masked[i] || i + 1 >= chars.size() || !letter(chars[i + 1])) continue;
      size_t j = i + 1;
      while (j < chars.size() && letter(chars[j])) ++j;
      while (j < chars.size() && white(chars[j])) masked[j++] = true;
      i = j - 1;
    }
  }
  // False past the end, so the loops below can look ahead without checking the length.
  const auto ws = [&](size_t i) { return i < chars.size() && !masked[i] && white(chars[i]); };
  // Matches a small ASCII letter or its capital, which lies 32 below. Past the end it reads the
  // first element instead and returns false, so it must not be called on an empty sequence; the
  // loop below runs only when there is one.
  const auto is = [&](size_t i, char32_t lower_c) {
    const auto c = static_cast<char32_t>(chars[i < chars.size() ? i : 0]);
    return i < chars.size() && !masked[i] && (c == lower_c || c == lower_c - 32);
  };
  std::vector<std::string> pieces;
  size_t start = 0;
  for (size_t i = 0; i < chars.size();) {
    if (mode == Split::Comma) {
      size_t j = i;
      while (ws(j)) ++j;
      // The blanks on both sides of the comma go with it: "Doe , Jane" gives "Doe" and "Jane".
      if (j < chars.size() && !masked[j] && chars[j] == ',') {
        pieces.push_back(piece(start, i));
        ++j;
        while (ws(j)) ++j;
        start = i = j;
        continue;
      }
      i = j > i ? j : i + 1;
      continue;
    }
    if (!ws(i)) {
      ++i;
      continue;
    }
    size_t j = i;
    while (ws(j)) ++j;
    if (mode == Split::Words) {
      pieces.push_back(piece(start, i));
      start = i = j;
      continue;
    }
    // The word must have white space on both sides, so "Anderson" and "Brand" are not cut, nor is
    // an "and" at the very end. Its case does not matter.
    if (is(j, 'a') && is(j + 1, 'n') && is(j + 2, 'd') && ws(j + 3)) {
      size_t k = j + 3;
      while (ws(k)) ++k;
      pieces.push_back(piece(start, i));
      start = i = k;
      continue;
    }
    i = j;
  }
  // The last piece is added even if empty, so there is always at least one: callers may use the
  // first without a check.
  pieces.push_back(piece(start, chars.size()));
  return pieces;
}

}  // namespace

std::vector<std::string> split_names(std::string_view text, Split mode) {
  // Pure ASCII is split as bytes without decoding. Other text is decoded first, so that white
  // space outside ASCII separates as well.
  const bool ascii = std::all_of(text.begin(), text.end(), [](char c) { return !(c & 0x80); });
  if (ascii) {
    return split_in(text, mode,
                    [&](size_t from, size_t to) { return std::string(text.substr(from, to - from)); });
  }
  const Chars chars = decode(text);
  return split_in(chars, mode, [&](size_t from, size_t to) {
    return encode(std::u32string_view(chars).substr(from, to - from));
  });
}

// Splits one name into family and given parts, trying a braced name first, then commas, then
// words. Parts are converted to plain text after splitting, since braces decide where a name may
// be cut.
std::optional<Person> person(std::string_view raw, std::string_view role) {
  const std::string_view name = text::trim_white(raw);
  const auto others = [](std::string_view n) {
    static constexpr std::string_view kOthers = "others";
    if (n.size() != kOthers.size()) return false;
    for (size_t i = 0; i < n.size(); ++i) {
      // Setting this bit turns an ASCII capital into its small letter, so "Others" is recognised
      // too. BibTeX uses the word for further authors left unnamed, so it gives no person.
      if ((n[i] | 0x20) != kOthers[i]) return false;
    }
    return true;
  };
  if (name.empty() || others(name)) return std::nullopt;
  Person p;
  p.role = std::string(role);
  if (name.size() > 1 && name.front() == '{' && name.back() == '}') {
    int depth = 0;
    bool balanced = true;
    // Checks that the first and last brace belong together. "{World Health Organization}" is kept
    // as one name, but in "{Jean} {Doe}" the depth drops to -1 after "Jean", so it is split like
    // any other name.
    for (char c : name.substr(1, name.size() - 2)) {
      if (c == '{') ++depth;
      if (c == '}' && --depth < 0) balanced = false;
    }
    if (balanced && depth == 0) {
      p.name = plain_text(name);
      return p;
    }
  }
  const auto parts = split_names(name, Split::Comma);
  if (parts.size() == 2) {
    p.family = plain_text(parts[0]);
    p.given = plain_text(parts[1]);
    return p;
  }
  if (parts.size() >= 3) {
    p.family = plain_text(parts[0]);
    // The suffix stands in the middle in this form: "King, Jr., Martin" gives the family name
    // "King" and the given name "Martin, Jr.".
    p.given = plain_text(parts.back()) + ", " + plain_text(parts[1]);
    return p;
  }
  const auto words = split_names(name, Split::Words);
  // A single word is taken as a family name.
  if (words.size() < 2) {
    p.family = plain_text(name);
    return p;
  }
  // Unless a lower-case word is found below, the last word alone is the family name.
  size_t k = words.size() - 1;
  if (words.size() == 2) {
    k = 1;
  } else {
    // The first lower-case word after the first word starts the family name: "Ludwig van
    // Beethoven" has it at 1, giving "Ludwig" and "van Beethoven". The last word is not tested, as
    // it is in the family name anyway.
    for (size_t i = 1; i + 2 <= words.size(); ++i) {
      if (words[i].empty()) continue;
      size_t length = 0;
      const char32_t c = text::decode_at(words[i], 0, length);
      if ((c >= 'a' && c <= 'z') || (c >= 0xAA && u_isULowercase(static_cast<UChar32>(c)))) {
        k = i;
        break;
      }
    }
  }
  const auto join = [&](size_t from, size_t to) {
    std::string out;
    for (size_t i = from; i < to; ++i) out += (i > from ? " " : "") + words[i];
    return plain_text(out);
  };
  p.given = join(0, k);
  p.family = join(k, words.size());
  return p;
}

std::vector<Person> people(const std::string* text, std::string_view role) {
  std::vector<Person> out;
  if (!text) return out;
  // The names are separated on the raw text, so an "and" inside braces stays part of its name.
  // Empty pieces and "others" drop out in person().
  for (const std::string& piece : split_names(*text, Split::And)) {
    if (auto p = person(piece, role)) out.push_back(std::move(*p));
  }
  return out;
}

std::vector<std::string> split_keywords(std::string_view text) {
  std::vector<std::string> out;
  size_t at = 0;
  // The position may equal the length, which gives one last empty piece and ends the loop. "a;
  // b,,c" gives a, b and c, as empty pieces are not kept.
  while (at <= text.size()) {
    const size_t end = std::min(text.find_first_of(",;", at), text.size());
    const std::string_view piece = text::trim_white(text.substr(at, end - at));
    if (!piece.empty()) out.emplace_back(piece);
    at = end + 1;
  }
  return out;
}

std::vector<BibEntry> entries(std::string_view raw, std::vector<std::string>* failures) {
  std::string spare;
  const std::string_view text = valid_utf8(raw, spare);
  Macros macros = month_macros();
  Expansion expansion;
  // Must be called after each use of the expansion, because it also clears the failure; otherwise
  // the next entry would fail for the same reason. The report is optional, but the entry is
  // refused with or without it.
  const auto failed = [&](std::string_view kind, std::string_view key) {
    if (!expansion.failure) return false;
    if (failures) {
      failures->push_back("@" + std::string(kind) + (key.empty() ? "" : "{" + std::string(key) + "}") + ": " +
                          *expansion.failure);
    }
    expansion.failure.reset();
    expansion.failed_names.clear();
    return true;
  };
  std::vector<BibEntry> out;
  size_t at = 0;
  for (;;) {
    // Text between entries is passed over simply by looking for the next "@". One without a word
    // and bracket after it is skipped, and since the position is already past it, the loop moves
    // on.
    at = text.find('@', at);
    if (at == std::string_view::npos) break;
    ++at;
    const std::string kind = lower_text(word_at(text, at));
    skip_white_bytes(text, at);
    if (at >= text.size() || (text[at] != '{' && text[at] != '(')) continue;
    const char close = text[at] == '{' ? '}' : ')';
    if (kind == "preamble" || kind == "comment") {
      std::string skipped;
      // Reads the group from its bracket, so this must come before the step past the bracket
      // below. The text is thrown away.
      append_group(text, at, close, skipped);
      continue;
    }
    ++at;
    if (kind == "string") {
      // A string's blanks are part of what it stands for: " Symposium" after "ACM" keeps its space.
      Fields defined = fields_in(text, at, close, macros, false, &expansion);
      // Copied before failed() clears the list, and needed to tell the macros read before the
      // failure, which stay usable, from those after it.
      const std::unordered_set<std::string> bad(expansion.failed_names.begin(), expansion.failed_names.end());
      for (auto& [name, value] : defined) {
        if (!bad.contains(name)) {
          // A macro that failed earlier becomes usable again once it is redefined within the
          // limits.
          expansion.too_long.erase(name);
          macros.insert_or_assign(std::move(name), std::move(value));
        } else {
          // What stands for it is left out, and so is every entry that uses it.
          macros.erase(name);
          expansion.too_long.insert(std::move(name));
        }
      }
      failed(kind, "");
      continue;
    }
    skip_white_bytes(text, at);
    const size_t key_from = at;
    // The key ends at a comma, the closing bracket or a line break, so a forgotten comma at the
    // end of the line does not draw the first field into it.
    while (at < text.size() && text[at] != ',' && text[at] != close) {
      size_t length = 0;
      if (line_break(at_point(text, at, length))) break;
      at += length;
    }
    const std::string key(trim_blanks(text.substr(key_from, at - key_from)));
    BibEntry entry{kind, key, fields_in(text, at, close, macros, true, &expansion)};
    if (!failed(kind, key)) out.push_back(std::move(entry));
  }
  return out;
}

// Reads an id at the very start and ignores what follows. "2101.01234v2 [cs]" gives
// "2101.01234v2": four digits, a point, four or five digits and a version if a digit follows the
// "v". The older form is letters or hyphens, a slash and seven digits, as in "hep-th/9901001".
std::optional<std::string> arxiv_id_prefix(std::u32string_view c) {
  const auto digits = [&](size_t from, size_t n) {
    if (from + n > c.size()) return false;
    for (size_t i = from; i < from + n; ++i) {
      if (!digit(c[i])) return false;
    }
    return true;
  };
  if (digits(0, 4) && c.size() > 4 && c[4] == '.' && digits(5, 4)) {
    size_t end = digits(9, 1) ? 10 : 9;
    if (end < c.size() && (c[end] == 'v' || c[end] == 'V') && end + 1 < c.size() && digit(c[end + 1])) {
      end += 2;
      while (end < c.size() && digit(c[end])) ++end;
    }
    return encode(c.substr(0, end));
  }
  size_t i = 0;
  while (i < c.size() && (c[i] == '-' || (c[i] < 0x80 && letter(c[i])))) ++i;
  if (i > 0 && i < c.size() && c[i] == '/' && digits(i + 1, 7)) return encode(c.substr(0, i + 8));
  return std::nullopt;
}

std::optional<std::string> arxiv_in_text(std::string_view text) {
  if (auto id = links::arxiv_id(text)) return id;
  const Chars chars = decode(text);
  constexpr std::u32string_view kTag = U"arxiv:";
  // Adding on the left, rather than subtracting from the size, keeps a text shorter than the tag
  // from wrapping around to a huge bound.
  for (size_t i = 0; i + kTag.size() <= chars.size(); ++i) {
    bool hit = true;
    for (size_t j = 0; j < kTag.size() && hit; ++j) {
      char32_t c = chars[i + j];
      if (c >= 'A' && c <= 'Z') c += 32;
      hit = c == kTag[j];
    }
    if (!hit) continue;
    size_t at = i + kTag.size();
    skip_white(chars, at);
    // A tag without an id after it does not end the search: a later one may have it.
    if (auto id = arxiv_id_prefix(std::u32string_view(chars).substr(at))) return id;
  }
  return std::nullopt;
}

std::string clean_doi(std::string_view value) {
  const std::string lowered = lower_text(value);
  for (std::string_view scheme : {"https://", "http://"}) {
    for (std::string_view host : {"doi.org/", "dx.doi.org/"}) {
      const std::string prefix = std::string(scheme) + std::string(host);
      // The prefix is ASCII, so lowering keeps its bytes where they were.
      if (lowered.starts_with(prefix) && lower_text(value.substr(0, prefix.size())) == prefix) {
        return std::string(value.substr(prefix.size()));
      }
    }
  }
  if (lowered.starts_with("doi:") && lower_text(value.substr(0, 4)) == "doi:") {
    const Chars rest = decode(value.substr(4));
    size_t at = 0;
    skip_white(rest, at);
    return encode(std::u32string_view(rest).substr(at));
  }
  return std::string(value);
}

std::vector<Reference> references(std::string_view text, std::vector<std::string>* failures) {
  const std::vector<BibEntry> all = entries(text, failures);
  std::vector<Reference> out;
  out.reserve(all.size());
  for (const BibEntry& entry : all) {
    // Entries that give no record are left out without a word in failures, which lists only those
    // that broke the macro limits. The order of the file is kept.
    if (auto ref = entry_record(entry)) out.push_back(std::move(*ref));
  }
  return out;
}

}  // namespace core::cite::bibtex_read

/*
 * Converts plain text values into the forms a BibTeX or BibLaTeX entry takes. Titles and names are
 * cut into pieces, each piece is escaped, and only then are grouping braces added around it;
 * escaping a finished value again would turn those braces into printed ones. Dates are first
 * reduced to a list of numbers, from which the date text and the month are written. Citation keys
 * take a separate path that reduces everything but the year to ASCII letters and digits. The only
 * state shared between calls is the transliterator used for that, which a mutex guards.
 */
#include "core/cite/bibtex.h"

#include <unicode/translit.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <array>
#include <memory>
#include <mutex>

#include "core/cite/bibtex_read.h"
#include "core/cite/dates.h"
#include "core/cite/views.h"
#include "core/search/text.h"
#include "core/text/unicode.h"

namespace core::cite::bibtex {

namespace {

// Plain ranges settle ASCII; ICU is asked only from U+00AA, the first alphabetic character beyond
// it.
bool letter(char32_t c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
         (c >= 0xAA && u_isUAlphabetic(static_cast<UChar32>(c)));
}
// Numeric characters such as "²" and "½" count too, so word_form() keeps them inside the braces.
bool alnum(char32_t c) {
  return letter(c) || (c >= '0' && c <= '9') ||
         (c >= 0xAA && u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_NUMERIC_TYPE) != U_NT_NONE);
}
bool upper(char32_t c) {
  return (c >= 'A' && c <= 'Z') || (c >= 0xC0 && u_isUUppercase(static_cast<UChar32>(c)));
}

// A title word's capitals kept from a style that lowers them: braced when a letter after its first
// is a capital (in both dialects), or, in BibTeX, when it starts with a capital and isn't the title's
// first word. A word without letters ("2001:") leaves the next word the first.
std::string word_form(std::string_view word, bool& first, bool biblatex) {
  const std::u32string c = bibtex_read::decode(word);
  std::u32string letters;
  for (char32_t ch : c)
    if (letter(ch)) letters += ch;
  if (letters.empty()) return escape(word);
  // Has to be read before `first` is cleared, or the title's first word would count as an inner
  // one.
  const bool inner_word = !first;
  first = false;
  // "iPhone" is braced in both dialects, while "Bayes" in "On Bayes" is braced only for BibTeX.
  const bool inner_capital = std::any_of(letters.begin() + 1, letters.end(), upper);
  const bool braced = inner_capital || (!biblatex && inner_word && upper(letters[0]));
  if (!braced) return escape(word);
  // Punctuation at either end stays outside the braces: "(DNA)," becomes "({DNA}),". Both loops
  // stop in time because the word is known to hold a letter, and every letter passes alnum().
  size_t lead = 0;
  while (!alnum(c[lead])) ++lead;
  size_t last = c.size();
  while (!alnum(c[last - 1])) --last;
  // The three pieces are escaped separately, so a brace in one whose partner is in another is
  // written as a text command.
  const std::u32string_view v(c);
  return escape(bibtex_read::encode(v.substr(0, lead))) + "{" +
         escape(bibtex_read::encode(v.substr(lead, last - lead))) + "}" +
         escape(bibtex_read::encode(v.substr(last)));
}

// A part of a name, braced when it holds a comma or the word "and", which would split it.
std::string name_part(std::string_view part) {
  // Only a whole word counts, in any case: "Anderson" stays bare, "Food and Drink" is braced.
  bool splits = part.find(',') != std::string_view::npos;
  for (std::string_view word : text::split_on(part, " ")) splits = splits || text::lower(word) == "and";
  return splits ? std::string("{").append(escape(part)) + "}" : escape(part);
}

// 3 gives "03" and 12 gives "12"; a negative number gets no zero.
std::string two(int n) { return std::string(n < 10 && n >= 0 ? "0" : "").append(std::to_string(n)); }

// Falls back to the first year found in the text when it can't be read as a date. An empty result
// means no date at all, and callers test for that before they read the year.
std::vector<int32_t> date_numbers(std::string_view date) {
  if (auto parts = dates::parts(date)) return *parts;
  if (auto year = first_year(date)) return {std::stoi(*year)};
  return {};
}

}  // namespace

std::string escape(std::string_view text) {
  const std::u32string c = bibtex_read::decode(text);
  // Pair the braces first: a brace without its partner must not reach the entry as a brace.
  std::vector<bool> paired(c.size(), false);
  // Positions of braces still open; a closing brace pairs with the nearest one. In "{{x}" the
  // second "{" is paired, and the first is written as a text command.
  std::vector<size_t> open;
  for (size_t i = 0; i < c.size(); ++i) {
    if (c[i] == '{') {
      open.push_back(i);
    } else if (c[i] == '}' && !open.empty()) {
      paired[i] = paired[open.back()] = true;
      open.pop_back();
    }
  }
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < c.size(); ++i) {
    switch (c[i]) {
      case '\n':
      case '\r':
        out += ' ';
        break;
      case '#':
      case '$':
      case '%':
      case '&':
      case '_':
        out += '\\';
        out += static_cast<char>(c[i]);
        break;
      case '{':
        out += paired[i] ? "\\{" : "\\textbraceleft{}";
        break;
      case '}':
        out += paired[i] ? "\\}" : "\\textbraceright{}";
        break;
      case '\\':
        // The empty braces end the command name, so letters that follow in the text don't run into
        // it.
        out += "\\textbackslash{}";
        break;
      case '^':
        out += "\\textasciicircum{}";
        break;
      case '~':
        out += "\\textasciitilde{}";
        break;
      default:
        text::append_utf8(out, c[i]);
    }
  }
  return out;
}

std::string protect(std::string_view title, bool biblatex) {
  // Carried from word to word, so in "2001: A Space" it is "A" that counts as first.
  bool first = true;
  std::string out;
  const auto words = text::split_on(title, " ");
  for (size_t i = 0; i < words.size(); ++i) {
    if (i) out += ' ';
    out += word_form(words[i], first, biblatex);
  }
  return out;
}

void name_list(BibFields& fields, std::string_view name, const std::vector<const Person*>& people) {
  if (people.empty()) return;
  std::string value;
  for (const Person* p : people) {
    if (!value.empty()) value += " and ";
    // Braces around the whole name keep BibTeX from splitting it into given and family parts, or
    // at an "and" inside it.
    if (!p->family || p->family->empty()) {
      value.append("{").append(escape(p->shown())).append("}");
    } else if (!p->given || p->given->empty()) {
      value.append("{").append(escape(*p->family)).append("}");
    } else if (const auto parts = text::split_on(*p->given, ", "); parts.size() == 2) {
      value += name_part(*p->family) + ", " + name_part(parts[1]) + ", " + name_part(parts[0]);
    } else {
      value += name_part(*p->family) + ", " + name_part(*p->given);
    }
  }
  fields.emplace_back(std::string(name), std::move(value));
}

// The names come back already escaped, so they must not be escaped again when the entry is
// written.
std::optional<std::vector<std::string>> authors(const Card& card) {
  std::vector<std::string> out;
  if (card.authors && !card.authors->empty()) {
    for (const std::string& a : *card.authors) out.push_back(escape(a));
    return out;
  }
  if (!card.byline) return std::nullopt;
  std::string_view byline = text::trim_white(*card.byline);
  if (byline.empty()) return std::nullopt;
  // Bylines of other kinds are taken as one name, so a comma or "and" inside doesn't divide them.
  if (card.kind != "pdf" && card.kind != "paper")
    return std::vector<std::string>{std::string("{").append(escape(byline)) + "}"};
  // The seven bytes of " et al." go, and "others" is added at the end, the name BibTeX itself
  // prints as "et al.". "A, B and C et al." gives A, B, C and others.
  const bool more = byline.ends_with(" et al.");
  if (more) byline.remove_suffix(7);
  for (std::string_view part : text::split_on(byline, ", ")) {
    for (std::string_view piece : text::split_on(part, " and ")) {
      piece = text::trim_white(piece);
      if (!piece.empty()) out.push_back(escape(piece));
    }
  }
  if (more) out.emplace_back("others");
  return out;
}

// "12-15" becomes "12--15", while "A-3" stays. In "12--15" neither hyphen has digits on both
// sides, so a second pass changes nothing. The result is not escaped.
std::string pages_form(std::string_view pages) {
  const std::u32string c = bibtex_read::decode(pages);
  const auto digit = [](char32_t d) { return d >= '0' && d <= '9'; };
  std::string out;
  for (size_t i = 0; i < c.size(); ++i) {
    if (c[i] == 0x2013 || (c[i] == '-' && i > 0 && i + 1 < c.size() && digit(c[i - 1]) && digit(c[i + 1]))) {
      out += "--";
    } else {
      text::append_utf8(out, c[i]);
    }
  }
  return out;
}

std::optional<std::string> date_text(std::string_view date) {
  const auto iso = [](const std::vector<int32_t>& parts) {
    std::string year = std::to_string(parts[0]);
    // Pads the year to four digits, so 476 is written "0476"; years before 0 are left unpadded.
    if (parts[0] >= 0 && year.size() < 4) year.insert(0, 4 - year.size(), '0');
    for (size_t i = 1; i < parts.size(); ++i) year.append("-").append(two(parts[i]));
    return year;
  };
  const auto parts = date_numbers(date);
  if (parts.empty()) return std::nullopt;
  // Both ends of a range are written the same way, with a slash between them, each as exact as its
  // own numbers.
  if (auto end = dates::range_end(date)) return iso(parts) + "/" + iso(*end);
  return iso(parts);
}

std::optional<std::string> month_of(std::string_view date) {
  static constexpr std::array<std::string_view, 12> kMonths = {"jan", "feb", "mar", "apr", "may", "jun",
                                                               "jul", "aug", "sep", "oct", "nov", "dec"};
  const auto parts = date_numbers(date);
  // A bare year has no month, and the range check also guards the table index below.
  if (parts.size() < 2 || parts[1] < 1 || parts[1] > 12) return std::nullopt;
  return std::string(kMonths[static_cast<size_t>(parts[1] - 1)]);
}

// {"Curie, Marie"}, "1903" and "On the Rays" give "curie1903rays". Nothing here makes keys unique:
// two works can get the same one.
std::string key_for(const std::vector<std::string>& names, std::optional<std::string_view> year,
                    std::string_view title) {
  std::string key;
  // "others" stands for left-out authors and is no name to key by.
  if (!names.empty() && names[0] != "others") {
    std::string_view first = names[0];
    const auto strip = [](char ch) { return ch == '{' || ch == '}' || ch == '@'; };
    while (!first.empty() && strip(first.front())) first.remove_prefix(1);
    while (!first.empty() && strip(first.back())) first.remove_suffix(1);
    // A name written "Family, Given" is keyed by its family part, never by the given name.
    if (const size_t comma = first.find(','); comma != std::string_view::npos) first = first.substr(0, comma);
    // In "Marie Curie" the last word that isn't empty is taken for the family name.
    std::string_view last;
    for (std::string_view w : text::split_on(first, " ")) {
      if (!w.empty()) last = w;
    }
    key += key_slug(last);
  }
  if (year) key += *year;
  static constexpr std::array<std::string_view, 14> kStop = {"a",  "an", "on",  "of",  "in",  "to",   "by",
                                                             "at", "is", "the", "for", "and", "with", "from"};
  // Stops at the first word that isn't a stop word, even if its slug turns out empty.
  for (std::string_view w : search::words(title)) {
    const std::string lowered = text::lower(w);
    if (std::find(kStop.begin(), kStop.end(), lowered) != kStop.end()) continue;
    key += key_slug(w);
    break;
  }
  return key.empty() ? "source" : key;
}

std::string key_slug(std::string_view text) {
  // Both transliterations leave ASCII as it is, and most keys are made of it.
  if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    // Has to filter exactly as the loop at the end does, or a key would depend on which path its
    // text took.
    std::string out;
    for (char c : text) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
      if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) out += c;
    }
    return out;
  }
  // Building the transliterator is costly, and one instance is not safe for two threads at once.
  static std::mutex lock;
  // Built once, on the first text that isn't ASCII. If ICU can't create it, it stays null for the
  // life of the process, and accented letters are then dropped: "Müller" gives "mller" instead of
  // "muller".
  static std::unique_ptr<icu::Transliterator> ascii = [] {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Transliterator> t(
        icu::Transliterator::createInstance("Any-Latin; Latin-ASCII", UTRANS_FORWARD, status));
    return U_SUCCESS(status) ? std::move(t) : nullptr;
  }();
  icu::UnicodeString wide =
      icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  if (ascii) {
    // Held only while the shared instance works; the string it changes belongs to this call.
    std::lock_guard<std::mutex> held(lock);
    ascii->transliterate(wide);
  }
  std::string out;
  // Goes by UTF-16 units; halves of surrogate pairs lie outside both ranges and are dropped.
  for (int32_t i = 0; i < wide.length(); ++i) {
    UChar ch = wide.charAt(i);
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<UChar>(ch + 32);
    if ((ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9')) out += static_cast<char>(ch);
  }
  return out;
}

// The lines are views into `extra`, which has to outlive them. Prefixes are compared on a
// lower-case copy, so "arXiv:" matches while kept lines retain their capitals.
std::vector<std::string_view> extra_note_lines(std::string_view extra, bool keep_arxiv) {
  std::vector<std::string_view> out;
  for (std::string_view line : text::split_on(extra, "\n")) {
    const std::string lowered = text::lower(line);
    if (lowered.starts_with("citation key:") || lowered.starts_with("item type:")) continue;
    if (!keep_arxiv && lowered.starts_with("arxiv:")) continue;
    out.push_back(line);
  }
  return out;
}

}  // namespace core::cite::bibtex

/*
 * Merges one-page PDFs by reading each into views of its numbered objects, then writing a new file
 * with those objects renumbered. token cuts text into pieces, skipValue and entries build values
 * and dictionaries on it, and readPdf and pageOf use these to check the structure and find the
 * page. stackedPages reads and numbers the parts before it writes, since the one page written
 * first names objects that come after it. The views point into the parts' bytes, so those must
 * stay in place until it returns. A failed check gives an empty optional, which is passed up until
 * the whole merge gives none.
 */
#include "app/export/PdfPages.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace exporting {

namespace {

using View = std::string_view;

// The six bytes PDF counts as white space, NUL among them; tested by hand so that the locale has
// no say.
bool isSpace(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == '\0'; }
// These end a name or word without white space before them: "/Type/Page" is two names.
bool isDelimiter(char c) {
  return c == '(' || c == ')' || c == '<' || c == '>' || c == '[' || c == ']' || c == '{' || c == '}' ||
         c == '/' || c == '%';
}
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// `end` is the text running out, which is not a failure: token gives no value at all for that.
// `string` stands for both the "(...)" and the "<...>" form.
enum class Kind { end, integer, real, name, string, openDict, closeDict, openArray, closeArray, keyword };

// Half-open range, counted from the start of the view handed to token, so it only makes sense with
// that same view.
struct Token {
  Kind kind = Kind::end;
  size_t from = 0, to = 0;
};

// The token at `at` in `s`, past white space; none for what Qt does not write (comments, braces,
// unclosed strings).
std::optional<Token> token(View s, size_t at) {
  while (at < s.size() && isSpace(s[at])) ++at;
  Token t{Kind::end, at, at};
  if (at == s.size()) return t;
  const char c = s[at];
  // Tested before the lone '<' further down, which would take a dictionary for a hex string.
  if (c == '<' && at + 1 < s.size() && s[at + 1] == '<') return Token{Kind::openDict, at, at + 2};
  if (c == '>') {
    if (at + 1 < s.size() && s[at + 1] == '>') return Token{Kind::closeDict, at, at + 2};
    return std::nullopt;
  }
  if (c == '[') return Token{Kind::openArray, at, at + 1};
  if (c == ']') return Token{Kind::closeArray, at, at + 1};
  if (c == '(') {
    // Brackets nest inside a string: in "(a(b)c)" the depth goes 1, 2, 1, 0 and only the last ')'
    // ends it. A backslash skips the byte after it, so "\)" does not count.
    int depth = 0;
    for (size_t i = at; i < s.size(); ++i) {
      if (s[i] == '\\') {
        ++i;
      } else if (s[i] == '(') {
        ++depth;
      } else if (s[i] == ')' && --depth == 0) {
        return Token{Kind::string, at, i + 1};
      }
    }
    return std::nullopt;
  }
  if (c == '<') {
    for (size_t i = at + 1; i < s.size(); ++i) {
      if (s[i] == '>') return Token{Kind::string, at, i + 1};
      // A hex string holds only hex digits and white space; anything else means the text is not
      // understood, and reading stops.
      if (!isSpace(s[i]) && !std::isxdigit(static_cast<unsigned char>(s[i]))) return std::nullopt;
    }
    return std::nullopt;
  }
  if (c == '/') {
    size_t i = at + 1;
    while (i < s.size() && !isSpace(s[i]) && !isDelimiter(s[i])) ++i;
    return Token{Kind::name, at, i};
  }
  if (c == ')' || c == '{' || c == '}' || c == '%') return std::nullopt;
  size_t i = at;
  while (i < s.size() && !isSpace(s[i]) && !isDelimiter(s[i])) ++i;
  const View word = s.substr(at, i - at);
  // The word is a number when digits, dots and a leading sign make up its whole length. "-1.5" has
  // 2 + 1 + 1 = 4 of 4 characters and is a real; in "1-2" the sign is not first, so 2 of 3 count
  // and it falls through to the keyword test, which refuses it.
  size_t digits = 0, dots = 0, signs = 0;
  for (size_t k = 0; k < word.size(); ++k) {
    if (isDigit(word[k]))
      ++digits;
    else if (word[k] == '.')
      ++dots;
    else if ((word[k] == '-' || word[k] == '+') && k == 0)
      ++signs;
  }
  // A signed word such as "-3" is an integer here, yet number() refuses it, so it cannot pass for
  // an object number or a length.
  if (digits > 0 && digits + dots + signs == word.size() && dots <= 1)
    return Token{dots ? Kind::real : Kind::integer, at, i};
  for (char k : word)
    if (!((k >= 'a' && k <= 'z') || (k >= 'A' && k <= 'Z'))) return std::nullopt;
  return Token{Kind::keyword, at, i};
}

// Unsigned digits only, with leading zeros allowed: "0000000017" in the cross-reference table
// gives 17. The limit of 15 digits keeps the sum well within 64 bits, so it needs no overflow
// check.
std::optional<uint64_t> number(View s) {
  if (s.empty() || s.size() > 15) return std::nullopt;
  uint64_t n = 0;
  for (char c : s) {
    if (!isDigit(c)) return std::nullopt;
    n = n * 10 + uint64_t(c - '0');
  }
  return n;
}

// The end of the one value starting at `at`: a scalar, a reference, an array or a dictionary.
std::optional<size_t> skipValue(View s, size_t at, int depth = 0) {
  // Arrays and dictionaries recurse; the limit stops deeply nested input from using up the stack.
  if (depth > 32) return std::nullopt;
  auto t = token(s, at);
  if (!t) return std::nullopt;
  switch (t->kind) {
    case Kind::openDict:
    case Kind::openArray: {
      const Kind close = t->kind == Kind::openDict ? Kind::closeDict : Kind::closeArray;
      size_t pos = t->to;
      // `key` flips at each step and matters only in a dictionary, where names and values
      // alternate. ">>" closes it only where a key is due, so "<< /A >>", with no value for A, is
      // refused.
      for (bool key = true;; key = !key) {
        auto next = token(s, pos);
        if (!next || next->kind == Kind::end) return std::nullopt;
        if (next->kind == close && (close == Kind::closeArray || key)) return next->to;
        if (close == Kind::closeDict && key) {
          if (next->kind != Kind::name) return std::nullopt;
          pos = next->to;
          continue;
        }
        // Starts at `pos`, not after `next`: the token just looked at is the first one of this
        // value.
        auto end = skipValue(s, pos, depth + 1);
        if (!end) return std::nullopt;
        pos = *end;
      }
    }
    case Kind::integer: {
      // "n g R" is one value.
      auto generation = token(s, t->to);
      // Looks two tokens ahead. In "[3 0 R]" the three are one value; in "[0 0 612 792]" the third
      // is no R, so only the first 0 is taken and the next call starts at the second.
      if (generation && generation->kind == Kind::integer) {
        auto r = token(s, generation->to);
        if (r && r->kind == Kind::keyword && s.substr(r->from, r->to - r->from) == "R") return r->to;
      }
      return t->to;
    }
    case Kind::real:
    case Kind::name:
    case Kind::string:
      return t->to;
    // Words such as "obj" or a lone "R" are not values, so a value missing before them is noticed.
    case Kind::keyword: {
      const View word = s.substr(t->from, t->to - t->from);
      if (word == "true" || word == "false" || word == "null") return t->to;
      return std::nullopt;
    }
    default:
      return std::nullopt;
  }
}

View trimmed(View s) {
  while (!s.empty() && isSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && isSpace(s.back())) s.remove_suffix(1);
  return s;
}

// A dictionary's entries, each value's text as written; none when `s` is not one dictionary.
std::optional<std::vector<std::pair<View, View>>> entries(View s) {
  auto open = token(s, 0);
  if (!open || open->kind != Kind::openDict) return std::nullopt;
  std::vector<std::pair<View, View>> found;
  size_t pos = open->to;
  for (;;) {
    auto key = token(s, pos);
    if (!key) return std::nullopt;
    if (key->kind == Kind::closeDict) {
      // Only white space may follow the closing ">>"; otherwise `s` holds more than the one
      // dictionary.
      if (!trimmed(s.substr(key->to)).empty()) return std::nullopt;
      return found;
    }
    if (key->kind != Kind::name) return std::nullopt;
    auto end = skipValue(s, key->to);
    if (!end) return std::nullopt;
    // The key loses its slash and the value keeps its own: "/Type /Page" becomes {"Type",
    // "/Page"}. Both are views into `s`.
    found.emplace_back(s.substr(key->from + 1, key->to - key->from - 1),
                       trimmed(s.substr(key->to, *end - key->to)));
    pos = *end;
  }
}

// The first of duplicate keys wins. Callers compare the result straight with a text: a missing
// entry is unequal to it, so one test covers both a wrong and an absent value.
std::optional<View> entry(const std::vector<std::pair<View, View>>& dict, View key) {
  for (const auto& [k, v] : dict)
    if (k == key) return v;
  return std::nullopt;
}

// Only `keys` present.
bool onlyKeys(const std::vector<std::pair<View, View>>& dict, std::initializer_list<View> keys) {
  // An empty dictionary passes, so entries that must be there are checked apart from this.
  for (const auto& [k, v] : dict)
    if (std::find(keys.begin(), keys.end(), k) == keys.end()) return false;
  return true;
}

// The object number of a reference "n 0 R".
std::optional<size_t> reference(View value) {
  auto n = token(value, 0);
  if (!n || n->kind != Kind::integer) return std::nullopt;
  auto g = token(value, n->to);
  if (!g || g->kind != Kind::integer || value.substr(g->from, g->to - g->from) != "0") return std::nullopt;
  auto r = token(value, g->to);
  if (!r || r->kind != Kind::keyword || value.substr(r->from, r->to - r->from) != "R") return std::nullopt;
  // The reference must be the whole value. pageOf relies on this to refuse a second page in "3 0 R
  // 5 0 R".
  if (!trimmed(value.substr(r->to)).empty()) return std::nullopt;
  return number(value.substr(n->from, n->to - n->from));
}

// `text` with each reference's object renumbered by `to`; none when one has no new number.
template <typename Renumber>
std::optional<std::string> renumbered(View text, const Renumber& to) {
  // Goes through the tokens in a flat run and copies what lies between references unchanged. With
  // 7 becoming 12, "/Font 7 0 R" is known as a reference only at the R; the text up to the 7 is
  // copied, then "12 0 R" is written. A string is one token, so "(7 0 R)" stays as it is.
  std::string out;
  out.reserve(text.size() + 16);
  // `copied` is how far the text has gone into `out`, `pos` how far it has been read; they differ
  // until the next reference is met.
  size_t copied = 0, pos = 0;
  std::optional<Token> before, last;
  for (;;) {
    auto t = token(text, pos);
    if (!t) return std::nullopt;
    if (t->kind == Kind::end) break;
    if (t->kind == Kind::keyword && text.substr(t->from, t->to - t->from) == "R") {
      if (!before || !last || before->kind != Kind::integer || last->kind != Kind::integer ||
          text.substr(last->from, last->to - last->from) != "0")
        return std::nullopt;
      auto was = number(text.substr(before->from, before->to - before->from));
      if (!was) return std::nullopt;
      auto now = to(*was);
      if (!now) return std::nullopt;
      out.append(text.substr(copied, before->from - copied));
      out += std::to_string(*now) + " 0 R";
      copied = t->to;
      // The two numbers are used up, so an R straight after this one finds none and is refused.
      before.reset();
      last.reset();
    } else {
      before = last;
      last = t;
    }
    pos = t->to;
  }
  out.append(text.substr(copied));
  return out;
}

// Views into the part's bytes, owning nothing. readPdf sets `data` while it reads the heads and
// `bytes` in a second pass, when lengths can be looked up.
struct Object {
  View head;  // the value, a stream's dictionary
  bool stream = false;
  size_t data = 0;  // where a stream's bytes start
  View bytes;       // a stream's bytes
};

struct Document {
  std::vector<Object> objects;  // by number; 0 unused
  size_t root = 0, info = 0;
};

// Moves `at` past white space and then `word`.
bool expect(View s, size_t& at, View word) {
  while (at < s.size() && isSpace(s[at])) ++at;
  // On a mismatch `at` has still moved past the white space, but no further, so another word can
  // be tried from there, as readPdf does with "stream" and then "endobj". `at` must not be beyond
  // the end of `s`, where substr throws.
  if (s.substr(at, word.size()) != word) return false;
  at += word.size();
  return true;
}

// None when no digit stands there. `at` moves past the digits, so calls in a row read numbers in a
// row.
std::optional<uint64_t> digitsAt(View s, size_t& at) {
  while (at < s.size() && isSpace(s[at])) ++at;
  size_t from = at;
  while (at < s.size() && isDigit(s[at])) ++at;
  return number(s.substr(from, at - from));
}

// Past one end of line.
bool endOfLine(View s, size_t& at) {
  // The pair is tried first: taking only the '\r' would leave the '\n' as the first byte of a
  // stream.
  if (s.substr(at, 2) == "\r\n") {
    at += 2;
    return true;
  }
  if (at < s.size() && (s[at] == '\n' || s[at] == '\r')) {
    ++at;
    return true;
  }
  return false;
}

// Works from the end: the last "startxref" gives the table, the table the objects' offsets, and
// the trailer after it the catalog and the information. Every offset is checked against the
// table's start before it is used.
std::optional<Document> readPdf(View pdf) {
  if (!pdf.starts_with("%PDF-1.")) return std::nullopt;
  const size_t tail = pdf.rfind("startxref");
  if (tail == View::npos || pdf.size() - tail > 64) return std::nullopt;
  size_t at = tail + 9;
  const auto xref = digitsAt(pdf, at);
  if (!xref || !expect(pdf, at, "%%EOF") || !trimmed(pdf.substr(at)).empty() || *xref >= tail)
    return std::nullopt;
  at = *xref;
  if (!expect(pdf, at, "xref") || !endOfLine(pdf, at)) return std::nullopt;
  const auto first = digitsAt(pdf, at);
  const auto count = digitsAt(pdf, at);
  // The table must be a single run from object 0, with at least one object after it. An empty
  // optional is unequal to 0, so a missing number is refused too.
  if (first != 0u || !count || *count < 2 || !endOfLine(pdf, at)) return std::nullopt;
  // Bounds the count by the bytes there are before memory is taken for it, and ensures that each
  // 20-byte line read below is whole, so its fixed positions exist.
  if (*count > (tail - at) / 20) return std::nullopt;
  std::vector<size_t> offsets(*count);
  for (size_t i = 0; i < *count; ++i, at += 20) {
    const View line = pdf.substr(at, 20);
    const auto offset = number(line.substr(0, 10));
    const View end = line.substr(18, 2);
    if (!offset || line[10] != ' ' || !number(line.substr(11, 5)) || line[16] != ' ' ||
        (end != " \n" && end != " \r" && end != "\r\n"))
      return std::nullopt;
    // Entry 0 must be marked free and holds no object; its offset stays 0 and is not used.
    if (i == 0) {
      if (line[17] != 'f') return std::nullopt;
      continue;
    }
    // In use, generation 0 and before the table. Generation 0 throughout is what lets references
    // be matched and written as "n 0 R".
    if (line[17] != 'n' || line.substr(11, 5) != "00000" || *offset >= *xref) return std::nullopt;
    offsets[i] = *offset;
  }
  if (!expect(pdf, at, "trailer")) return std::nullopt;
  const auto trailerEnd = skipValue(pdf, at);
  if (!trailerEnd) return std::nullopt;
  const auto trailer = entries(pdf.substr(at, *trailerEnd - at));
  at = *trailerEnd;
  // A trailer with other keys, such as Prev for an older table or Encrypt, is refused. It must
  // also run up to the very "startxref" found from the end, so nothing lies between them.
  if (!trailer || !onlyKeys(*trailer, {"Size", "Info", "Root", "ID"}) || !expect(pdf, at, "startxref") ||
      at != tail + 9)
    return std::nullopt;
  const auto size = entry(*trailer, "Size");
  const auto root = entry(*trailer, "Root");
  const auto info = entry(*trailer, "Info");
  if (!size || number(*size) != *count || !root || !info) return std::nullopt;

  Document doc;
  doc.objects.resize(*count);
  // Object 0 and numbers beyond the table are refused, so a known number can index `objects`
  // directly.
  auto known = [&](std::optional<size_t> n) { return n && *n > 0 && *n < *count; };
  const auto rootAt = reference(*root), infoAt = reference(*info);
  if (!known(rootAt) || !known(infoAt)) return std::nullopt;
  doc.root = *rootAt;
  doc.info = *infoAt;
  for (size_t i = 1; i < *count; ++i) {
    at = offsets[i];
    // The calls each move `at`, and || runs them left to right, so the order is part of the check:
    // number, generation, "obj". The number must be the one the table gave this offset.
    if (digitsAt(pdf, at) != i || digitsAt(pdf, at) != 0u || !expect(pdf, at, "obj")) return std::nullopt;
    const auto end = skipValue(pdf, at);
    if (!end || *end > *xref) return std::nullopt;
    Object& o = doc.objects[i];
    o.head = trimmed(pdf.substr(at, *end - at));
    at = *end;
    if (expect(pdf, at, "stream")) {
      if (!endOfLine(pdf, at)) return std::nullopt;
      o.stream = true;
      // The first byte after the line end that follows "stream"; the length is counted from here.
      o.data = at;
    } else if (!expect(pdf, at, "endobj")) {
      return std::nullopt;
    }
  }
  // A stream's length may be an object after it: the bytes are found once every head is read.
  for (size_t i = 1; i < *count; ++i) {
    Object& o = doc.objects[i];
    if (!o.stream) continue;
    const auto dict = entries(o.head);
    if (!dict) return std::nullopt;
    // Object streams and cross-reference streams hold objects this reader would not see.
    if (auto type = entry(*dict, "Type"); type && (*type == "/ObjStm" || *type == "/XRef"))
      return std::nullopt;
    const auto lengthText = entry(*dict, "Length");
    if (!lengthText) return std::nullopt;
    // A length written in place, "512", is read at once. "8 0 R" fails as a number because of its
    // spaces, and the value is then taken from object 8, which must hold a plain number.
    std::optional<uint64_t> length = number(*lengthText);
    if (!length) {
      const auto held = reference(*lengthText);
      if (!known(held) || doc.objects[*held].stream) return std::nullopt;
      length = number(doc.objects[*held].head);
    }
    // Compared by subtraction, after `data` is known not to exceed the table's start, so a huge
    // length can neither wrap round nor reach past it.
    if (!length || o.data > *xref || *length > *xref - o.data) return std::nullopt;
    o.bytes = pdf.substr(o.data, *length);
    at = o.data + *length;
    // The result is ignored because the line end before "endstream" may be absent. Finding that
    // word right here is what confirms the length.
    endOfLine(pdf, at);
    if (!expect(pdf, at, "endstream") || !expect(pdf, at, "endobj") || at > *xref) return std::nullopt;
  }
  return doc;
}

// One part's page: what the stacked page needs of it.
struct Page {
  // Numbers in the part's own counting. 0 in `contentsLength` means the length is written in the
  // stream's dictionary, 0 in `annotations` that the page has no such entry.
  size_t number = 0, contents = 0, contentsLength = 0, annotations = 0;
  View resources, mediaBox, filter;
};

// Follows the catalog to the page tree and its only page, and refuses what could not be carried
// over into a form.
std::optional<Page> pageOf(const Document& doc) {
  auto objectAt = [&](std::optional<View> value) -> const Object* {
    if (!value) return nullptr;
    auto n = reference(*value);
    if (!n || *n == 0 || *n >= doc.objects.size()) return nullptr;
    return &doc.objects[*n];
  };
  const auto catalog = entries(doc.objects[doc.root].head);
  if (!catalog || entry(*catalog, "Type") != "/Catalog") return std::nullopt;
  const Object* pages = objectAt(entry(*catalog, "Pages"));
  if (!pages) return std::nullopt;
  const auto pagesDict = entries(pages->head);
  if (!pagesDict || entry(*pagesDict, "Count") != "1") return std::nullopt;
  const auto kids = entry(*pagesDict, "Kids");
  // At least two characters, so that the brackets can be cut off: "[3 0 R]" leaves "3 0 R", which
  // must be one reference.
  if (!kids || kids->size() < 2 || kids->front() != '[' || kids->back() != ']') return std::nullopt;
  Page page;
  const auto pageNumber = reference(kids->substr(1, kids->size() - 2));
  if (!pageNumber || *pageNumber == 0 || *pageNumber >= doc.objects.size()) return std::nullopt;
  page.number = *pageNumber;
  const auto dict = entries(doc.objects[page.number].head);
  // Anything else on the page (a rotation, a group, links) a form would not keep.
  if (!dict || entry(*dict, "Type") != "/Page" ||
      !onlyKeys(*dict, {"Type", "Parent", "Contents", "Resources", "Annots", "MediaBox"}))
    return std::nullopt;
  const auto contents = entry(*dict, "Contents");
  const auto resources = entry(*dict, "Resources");
  const auto mediaBox = entry(*dict, "MediaBox");
  // The box must be written in place: its text is copied into the new page and the forms as it
  // stands, where a reference would still carry the part's own number.
  if (!contents || !resources || !mediaBox || mediaBox->front() != '[') return std::nullopt;
  page.resources = *resources;
  page.mediaBox = *mediaBox;
  const auto contentsAt = reference(*contents);
  if (!contentsAt || *contentsAt == 0 || *contentsAt >= doc.objects.size() ||
      !doc.objects[*contentsAt].stream)
    return std::nullopt;
  page.contents = *contentsAt;
  const auto stream = entries(doc.objects[page.contents].head);
  // The form gets a newly written dictionary with only these two carried over, so another entry,
  // such as decoding parameters, would be lost.
  if (!stream || !onlyKeys(*stream, {"Length", "Filter"})) return std::nullopt;
  if (auto filter = entry(*stream, "Filter")) {
    if (*filter != "/FlateDecode") return std::nullopt;
    page.filter = *filter;
  }
  // Length can be taken without a check because readPdf refuses a stream that has none. The object
  // holding it is left out of the stacked file, where the form's length is written in place.
  if (auto held = reference(*entry(*stream, "Length"))) page.contentsLength = *held;
  if (auto annotations = entry(*dict, "Annots")) {
    const Object* list = objectAt(annotations);
    if (!list || list->stream) return std::nullopt;
    // Only an empty list of annotations is let through, since the list is left out of the stacked
    // file.
    auto open = token(list->head, 0);
    if (!open || open->kind != Kind::openArray) return std::nullopt;
    auto close = token(list->head, open->to);
    if (!close || close->kind != Kind::closeArray) return std::nullopt;
    page.annotations = *reference(*annotations);
  }
  return page;
}

// The stacked file, written straight into the bytes handed back.
struct Out {
  QByteArray bytes;
  Out& append(View text) {
    bytes.append(text.data(), qsizetype(text.size()));
    return *this;
  }
  Out& operator+=(View text) { return append(text); }
  size_t size() const { return size_t(bytes.size()); }
};

template <typename To>
void appendLine(To& out, const char* format, uint64_t value) {
  // `format` must take exactly one %llu, and the result must fit here, as snprintf cuts off what
  // does not. The cast makes the argument match %llu where uint64_t is another type.
  char line[128];
  std::snprintf(line, sizeof line, format, static_cast<unsigned long long>(value));
  out += line;
}

}  // namespace

std::optional<QByteArray> stackedPages(std::span<const QByteArray> parts) {
  if (parts.empty()) return std::nullopt;
  std::vector<Document> docs;
  std::vector<Page> pages;
  size_t total = 0;
  for (const QByteArray& part : parts) {
    auto doc = readPdf(View(part.constData(), size_t(part.size())));
    if (!doc) return std::nullopt;
    auto page = pageOf(*doc);
    // The first page is compared with itself and passes. Boxes are compared as text, so the same
    // size written differently, 10 and 10.0, counts as different.
    if (!page || page->mediaBox != (pages.empty() ? page->mediaBox : pages.front().mediaBox))
      return std::nullopt;
    total += size_t(part.size());
    docs.push_back(std::move(*doc));
    pages.push_back(*page);
  }
  // 1 the catalog, 2 the page tree, 3 the page, 4 its drawing; then the parts' objects, each
  // part's page, page tree and catalog left out and its drawing made a form.
  constexpr size_t kFirst = 5;
  // From a part's object number to its new one; 0 marks an object left out.
  std::vector<std::vector<size_t>> numbers(docs.size());
  size_t next = kFirst;
  for (size_t p = 0; p < docs.size(); ++p) {
    const Document& doc = docs[p];
    const Page& page = pages[p];
    // Not checked because pageOf has already followed this same path for the part.
    const size_t pagesAt = *reference(*entry(*entries(doc.objects[doc.root].head), "Pages"));
    numbers[p].assign(doc.objects.size(), 0);
    for (size_t i = 1; i < doc.objects.size(); ++i) {
      // The zeros that mean "none" in `page` match nothing here, as `i` starts at 1. Only the
      // first part's information is kept.
      if (i == doc.root || i == pagesAt || i == page.number || i == page.annotations ||
          i == page.contentsLength || (p > 0 && i == doc.info))
        continue;
      // Numbers run on without gaps from part to part: a first part of 10 objects that loses 4
      // gets 5 to 10, and the next part starts at 11.
      numbers[p][i] = next++;
    }
  }
  // The information kept must be an object of its own.
  if (numbers[0][docs[0].info] == 0 || docs[0].info == pages[0].contents) return std::nullopt;
  Out out;
  out.bytes.reserve(qsizetype(total + 4096));
  std::vector<size_t> offsets(next, 0);
  // The first part's header: its version and its line of high bytes.
  const View head(parts[0].constData(), size_t(parts[0].size()));
  // A search that finds nothing gives npos, which is not below 64, so then only the first line is
  // taken.
  out.append(head.substr(0, head.find("1 0 obj") < 64 ? head.find("1 0 obj") : head.find('\n') + 1));
  // Must come right before the object's text, as it notes the current size as the object's offset.
  // Each number from 1 to next - 1 has to be opened, or its line in the table would point at 0.
  auto open = [&](size_t n) {
    offsets[n] = out.size();
    appendLine(out, "%llu 0 obj\n", n);
  };
  open(1);
  out += "<<\n/Type /Catalog\n/Pages 2 0 R\n>>\nendobj\n";
  open(2);
  out += "<<\n/Type /Pages\n/Kids [3 0 R]\n/Count 1\n>>\nendobj\n";
  open(3);
  out += "<<\n/Type /Page\n/Parent 2 0 R\n/Contents 4 0 R\n/Resources << /XObject <<";
  std::string drawing;
  for (size_t p = 0; p < docs.size(); ++p) {
    appendLine(out, " /P%llu ", p + 1);
    appendLine(out, "%llu 0 R", numbers[p][pages[p].contents]);
    // Drawn in the parts' order, so later ones lie on top. Two parts give "/P1 Do\n/P2 Do\n", 14
    // bytes, which is the Length written below; the line end before "endstream" is not counted.
    appendLine(drawing, "/P%llu Do\n", p + 1);
  }
  out += " >> >>\n/MediaBox ";
  out.append(pages.front().mediaBox);
  out += "\n>>\nendobj\n";
  open(4);
  appendLine(out, "<<\n/Length %llu\n>>\nstream\n", drawing.size());
  out += drawing + "\nendstream\nendobj\n";
  for (size_t p = 0; p < docs.size(); ++p) {
    const Document& doc = docs[p];
    const Page& page = pages[p];
    // A reference to an object left out, say one pointing back at its page, makes the whole merge
    // give none rather than leave a reference to nothing.
    auto to = [&](uint64_t n) -> std::optional<size_t> {
      if (n == 0 || n >= numbers[p].size() || numbers[p][n] == 0) return std::nullopt;
      return numbers[p][n];
    };
    for (size_t i = 1; i < doc.objects.size(); ++i) {
      if (!numbers[p][i]) continue;
      const Object& o = doc.objects[i];
      open(numbers[p][i]);
      // The page's content stream becomes the form. Its resources come from the page's dictionary,
      // because the names used in the stream are looked up in the form's own.
      if (i == page.contents) {
        auto resources = renumbered(page.resources, to);
        if (!resources) return std::nullopt;
        out += "<<\n/Type /XObject\n/Subtype /Form\n/BBox ";
        out.append(page.mediaBox);
        out += "\n/Resources " + *resources;
        appendLine(out, "\n/Length %llu", o.bytes.size());
        if (!page.filter.empty()) out.append("\n/Filter ").append(page.filter);
        out += "\n>>";
      } else {
        // Other objects keep their text but for the references. A stream's bytes are copied
        // unchanged, so its Length still holds, written in place or as a renumbered reference.
        auto text = renumbered(o.head, to);
        if (!text) return std::nullopt;
        out += *text;
      }
      if (o.stream) out.append("\nstream\n").append(o.bytes).append("\nendstream");
      out += "\nendobj\n";
    }
  }
  // Taken before the table is written: the last lines of the file must give where "xref" begins.
  const size_t xref = out.size();
  appendLine(out, "xref\n0 %llu\n0000000000 65535 f \n", next);
  // Must come to exactly 20 bytes, as readers find entries by position: offset 1234 gives
  // "0000001234 00000 n " and a line end. `next` is one past the last number, so it is also the
  // count with entry 0.
  for (size_t n = 1; n < next; ++n) appendLine(out, "%010llu 00000 n \n", offsets[n]);
  appendLine(out, "trailer\n<<\n/Size %llu\n", next);
  appendLine(out, "/Info %llu 0 R\n/Root 1 0 R\n>>\n", numbers[0][docs[0].info]);
  appendLine(out, "startxref\n%llu\n%%%%EOF\n", xref);
  return std::move(out.bytes);
}

}  // namespace exporting

/*
 * Brings text to the one form search compares, cuts it into words and maps between kinds and their
 * words. `fold` lowers one code point at a time and then normalizes the whole, while the word and
 * letter tests work on single decoded code points. `words` gives views into its argument, so that
 * text must outlive them.
 */
#include "core/search/text.h"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/ustring.h>

#include <array>

#include "core/text/unicode.h"

namespace core::search {

namespace {

// `kind_word` indexes this by the enum value and `kind_of` casts the index back, so the order must
// be that of Kind.
constexpr std::array<std::string_view, kKindCount> kKindWords = {
    "note", "words", "quote",   "paper",    "link",     "video",       "post", "repo",
    "pdf",  "file",  "picture", "archived", "obsidian", "handwriting", "page"};

// Appends the full lower case of one code point, read without its neighbours.
void append_lower(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    return;
  }
  UChar source[2];
  int32_t length = 0;
  U16_APPEND_UNSAFE(source, length, static_cast<UChar32>(c));
  UChar lowered[8];
  UErrorCode status = U_ZERO_ERROR;
  int32_t count = u_strToLower(lowered, 8, source, length, "", &status);
  if (U_FAILURE(status) || count > 8) {
    text::append_utf8(out, c);
    return;
  }
  // Surrogate pairs are joined before UTF-8 is written: U+10400 lowers to U+10428, two units here
  // but one code point in the output.
  for (int32_t i = 0; i < count;) {
    UChar32 point;
    U16_NEXT(lowered, i, count, point);
    text::append_utf8(out, static_cast<char32_t>(point));
  }
}

// `fold` asks this of the lowered text, so the Kelvin sign (U+212A), which lowers to a plain k,
// passes too.
bool all_ascii(std::string_view text) {
  for (char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

}  // namespace

// `kind` must be one of the fifteen: kNoKind cast to Kind would index past the table.
std::string_view kind_word(Kind kind) { return kKindWords[static_cast<size_t>(kind)]; }

std::optional<Kind> kind_of(std::string_view word) {
  for (size_t i = 0; i < kKindWords.size(); ++i) {
    if (kKindWords[i] == word) return static_cast<Kind>(i);
  }
  return std::nullopt;
}

std::optional<std::vector<Kind>> query_kinds(std::string_view word) {
  using enum Kind;
  if (word == "web" || word == "page" || word == "article") return std::vector{Link};
  if (word == "text" || word == "word") return std::vector{Words};
  if (word == "card" || word == "source") return std::vector{Paper, Link, Video, Post, Repo, Pdf, Quote};
  if (word == "image" || word == "photo") return std::vector{Picture};
  if (word == "shelf" || word == "archive") return std::vector{Archived};
  if (word == "vault") return std::vector{Obsidian};
  if (word == "sticky") return std::vector{Note};
  // Kind 14 has no word of its own here: "page" already means links.
  if (auto kind = kind_of(word); kind && *kind != Page) return std::vector{*kind};
  return std::nullopt;
}

std::string fold(std::string_view text) {
  std::string lowered;
  lowered.reserve(text.size());
  for (size_t at = 0; at < text.size();) {
    size_t length = 0;
    append_lower(lowered, text::decode_at(text, at, length));
    at += length;
  }
  // ASCII is already in every normal form.
  if (all_ascii(lowered)) return lowered;
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfkc = icu::Normalizer2::getNFKCInstance(status);
  if (U_FAILURE(status)) return lowered;
  // NFKC also unifies compatibility forms: full-width digits become ASCII, so a year typed that
  // way after "year:" still reads as a number. If this fails, the lowered text stands.
  icu::UnicodeString normal = nfkc->normalize(icu::UnicodeString::fromUTF8(lowered), status);
  if (U_FAILURE(status)) return lowered;
  std::string out;
  normal.toUTF8String(out);
  return out;
}

bool is_letter(char32_t c) {
  if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC);
}

bool is_word_char(char32_t c) {
  if (c < 0x80) return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  if (u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC)) return true;
  // Digits of other scripts and signs such as ½ are not Alphabetic, so the general category has to
  // find them.
  int8_t type = u_charType(static_cast<UChar32>(c));
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

std::vector<std::string_view> words(std::string_view text) {
  std::vector<std::string_view> out;
  size_t start = 0;
  bool inside = false;
  for (size_t at = 0; at < text.size();) {
    size_t length = 0;
    bool word = is_word_char(text::decode_at(text, at, length));
    if (word && !inside) start = at;
    if (!word && inside) out.push_back(text.substr(start, at - start));
    inside = word;
    at += length;
  }
  // A word that runs to the end has no following character to close it: "don't stop" gives don, t
  // and, from here, stop.
  if (inside) out.push_back(text.substr(start));
  return out;
}

std::u32string code_points(std::string_view text) {
  std::u32string out;
  // A code point takes at least one byte, so the byte count is room enough.
  out.reserve(text.size());
  for (size_t at = 0; at < text.size();) {
    size_t length = 0;
    out += text::decode_at(text, at, length);
    at += length;
  }
  return out;
}

}  // namespace core::search

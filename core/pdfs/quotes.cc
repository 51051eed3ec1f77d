/*
 * Finds quoted words in page text by folding both to a plain character sequence, searching there,
 * and mapping the hit back through stored offsets. Folding keeps `chars` and `offsets` the same
 * length, one source offset for each folded character, and the search relies on that. A separate
 * pass over a sheet's nodes collects the cards that point into one PDF.
 */
#include "core/pdfs/quotes.h"

#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>

#include "core/text/unicode.h"

namespace core::pdfs {

namespace {

constexpr size_t kAnchor = 24;

bool white(char32_t c) { return u_isUWhiteSpace(static_cast<UChar32>(c)); }

// One character may fold to several, which then share its offset: the ligature "ﬁ" adds f and i.
// If normalising fails, the character is lowered as it came.
void append_folded(Normalised& out, char32_t c, uint64_t offset) {
  UErrorCode status = U_ZERO_ERROR;
  static const icu::Normalizer2* const nfkc = icu::Normalizer2::getNFKCInstance(status);
  icu::UnicodeString one(static_cast<UChar32>(c));
  icu::UnicodeString composed = nfkc ? nfkc->normalize(one, status) : one;
  if (U_FAILURE(status)) composed = one;
  for (int32_t i = 0; i < composed.length();) {
    UChar32 part = composed.char32At(i);
    i += U16_LENGTH(part);
    // Lowered alone, so no context (such as a final sigma) changes it.
    icu::UnicodeString lowered(part);
    lowered.toLower(icu::Locale::getRoot());
    for (int32_t k = 0; k < lowered.length();) {
      UChar32 low = lowered.char32At(k);
      k += U16_LENGTH(low);
      // Normalising can itself produce a space, as U+00A8 does, which the caller's check on the
      // original character cannot see.
      if (white(static_cast<char32_t>(low))) continue;
      out.chars.push_back(static_cast<char32_t>(low));
      out.offsets.push_back(offset);
    }
  }
}

}  // namespace

Normalised normalise(std::string_view text) {
  Normalised out;
  uint64_t offset = 0;
  for (size_t at = 0; at < text.size();) {
    size_t length = 0;
    char32_t c = text::decode_at(text, at, length);
    // So "exam-\nple" folds to "example"; a hyphen that ends the whole text is kept.
    bool line_end_hyphen = c == '-' && at + 1 < text.size() && (text[at + 1] == '\n' || text[at + 1] == '\r');
    if (!white(c) && c != 0xAD && !line_end_hyphen) append_folded(out, c, offset);
    // Dropped characters count too, or later offsets would drift from the page text.
    offset += c >= 0x10000 ? 2 : 1;
    at += length;
  }
  return out;
}

std::optional<size_t> find_from(std::u32string_view haystack, std::u32string_view needle, size_t start) {
  // The sizes are compared first so that the subtraction cannot wrap.
  if (needle.empty() || needle.size() > haystack.size() || start > haystack.size() - needle.size())
    return std::nullopt;
  size_t found = haystack.find(needle, start);
  if (found == std::u32string_view::npos) return std::nullopt;
  return found;
}

std::optional<TextSpan> find_quote(std::string_view page_text, std::string_view quote) {
  Normalised page = normalise(page_text);
  Normalised wanted = normalise(quote);
  const size_t n = wanted.chars.size();
  if (n == 0) return std::nullopt;
  // `last` is inclusive. In "ab-\ncd" the quote "bcd" matches folded indexes 1 to 3, with offsets
  // 1, 4 and 5, and gives the span 1 to 6, dropped characters included.
  auto span = [&](size_t first, size_t last) {
    return TextSpan{page.offsets[first], page.offsets[last] + 1};
  };
  std::u32string_view hay = page.chars, needle = wanted.chars;
  if (auto i = find_from(hay, needle, 0)) return span(*i, *i + n - 1);
  // Below 48 characters the two anchors overlap in the quote, so the tail is searched from the
  // head's start, not from its end.
  size_t k = std::min(n, kAnchor);
  auto head = find_from(hay, needle.substr(0, k), 0);
  if (!head) return std::nullopt;
  auto tail = find_from(hay, needle.substr(n - k), *head);
  if (!tail) return std::nullopt;
  return span(*head, *tail + k - 1);
}

std::vector<TakenFromPdf> taken_from_pdf(const doc::CoreSheet& sheet, std::string_view file) {
  std::vector<TakenFromPdf> taken;
  for (const doc::CoreNode& node : sheet.nodes) {
    const doc::Picture* picture = node.picture();
    if (!picture || !picture->file || *picture->file != file) continue;
    if (!picture->card || !picture->card->page || picture->card->kind == "pdf") continue;
    const Card& card = *picture->card;
    TakenFromPdf entry{node.id, *card.page, std::nullopt, card.region};
    // The blank test trims, but the summary is stored untrimmed.
    if (card.kind == "quote" && card.summary && !text::trim_white(*card.summary).empty())
      entry.words = card.summary;
    taken.push_back(std::move(entry));
  }
  return taken;
}

}  // namespace core::pdfs

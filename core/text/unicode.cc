/*
 * Measures, trims, cuts and repairs UTF-8 text that may be malformed. Character work steps through
 * decode_at, which gives a length of at least one byte, so a loop that advances by it moves on
 * even over bad bytes. Cluster and word work goes through segments, which feeds ICU's boundaries
 * to a callback until that returns false. Trimming and splitting return views into the caller's
 * text, which must outlive them.
 */
#include "core/text/unicode.h"

#include <unicode/brkiter.h>
#include <unicode/ubrk.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utext.h>

#include <memory>

namespace core::text {

namespace {

constexpr std::string_view kEllipsis = "\xE2\x80\xA6";

// The zero-width space U+200B lies just past the 0x2000 to 0x200A range, so it is not trimmed.
bool is_space_separator(char32_t c) {
  return c == '\t' || c == ' ' || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

bool is_line_break(char32_t c) { return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029; }

// `drop` answers true for a character to strip; the result is a view into `text`, empty when every
// character goes.
template <class Keep>
std::string_view trim_by(std::string_view text, Keep drop) {
  size_t start = 0;
  while (start < text.size()) {
    size_t length = 0;
    if (!drop(decode_at(text, start, length))) break;
    start += length;
  }
  size_t end = text.size();
  while (end > start) {
    // Step back to the start of the last character.
    size_t at = end - 1;
    while (at > start && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80 && end - at < 4) --at;
    size_t length = 0;
    char32_t c = decode_at(text, at, length);
    // The character found must end exactly at `end`; otherwise the last byte is a stray and is
    // judged alone. In "a\x80" the step back lands on 'a', whose length 1 doesn't reach 2, so byte
    // 1 counts as U+FFFD.
    if (at + length != end) {
      at = end - 1;
      c = 0xFFFD;
    }
    if (!drop(c)) break;
    end = at;
  }
  return text.substr(start, end - start);
}

// Runs `visit(start, end)` over the boundaries ICU finds of `kind` in UTF-8 text, byte offsets.
template <class Visit>
void segments(std::string_view text, UBreakIteratorType kind, Visit visit) {
  UErrorCode status = U_ZERO_ERROR;
  // ICU reads the UTF-8 in place, so its boundaries are already byte offsets into `text`.
  UText* utext = utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status);
  std::unique_ptr<UText, UText* (*)(UText*)> hold_text(utext, utext_close);
  UBreakIterator* breaks = ubrk_open(kind, "", nullptr, 0, &status);
  std::unique_ptr<UBreakIterator, void (*)(UBreakIterator*)> hold_breaks(breaks, ubrk_close);
  // After a failure `visit` never runs: counts come out as 0, cut_to returns its text whole and
  // first_clusters an empty string.
  if (U_FAILURE(status)) return;
  ubrk_setUText(breaks, utext, &status);
  if (U_FAILURE(status)) return;
  int32_t from = ubrk_first(breaks);
  for (int32_t to = ubrk_next(breaks); to != UBRK_DONE; from = to, to = ubrk_next(breaks)) {
    if (!visit(static_cast<size_t>(from), static_cast<size_t>(to))) return;
  }
}

}  // namespace

// `at` must be below text.size(), as the lead byte is read unchecked. For C3 A9 the lead gives 3,
// and (3 << 6) | 0x29 is U+00E9 with length 2.
char32_t decode_at(std::string_view text, size_t at, size_t& length) {
  auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  unsigned char lead = byte(at);
  length = 1;
  if (lead < 0x80) return lead;
  size_t need;
  char32_t c;
  // The second byte's range rules out overlong forms, surrogates and values past U+10FFFF.
  unsigned char low = 0x80, high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    need = 1, c = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    need = 2, c = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    need = 3, c = lead & 0x07;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0xFFFD;
  }
  for (size_t i = 1; i <= need; ++i) {
    if (at + i >= text.size() || byte(at + i) < low || byte(at + i) > high) {
      // The bad byte isn't consumed, since it may start a character itself: E2 82 41 gives U+FFFD
      // with length 2, and the next call reads 41 as 'A'.
      length = i;
      return 0xFFFD;
    }
    low = 0x80, high = 0xBF;
    c = (c << 6) | (byte(at + i) & 0x3F);
  }
  length = need + 1;
  return c;
}

std::string lossy_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (size_t at = 0; at < bytes.size();) {
    if (static_cast<unsigned char>(bytes[at]) < 0x80) {
      out += bytes[at++];
      continue;
    }
    size_t length = 0;
    if (decode_at(bytes, at, length) == 0xFFFD && bytes.substr(at, length) != "\xEF\xBF\xBD") {
      out += "\xEF\xBF\xBD";
    } else {
      out.append(bytes, at, length);
    }
    at += length;
  }
  return out;
}

void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

std::string_view trim_spaces(std::string_view text) { return trim_by(text, is_space_separator); }

std::string_view trim_white(std::string_view text) {
  return trim_by(text, [](char32_t c) { return c != 0xFFFD && u_isUWhiteSpace(static_cast<UChar32>(c)); });
}

// An empty `at` would be found at `from` each time and the loop would never end. A separator at
// the very end gives a last empty piece.
std::vector<std::string_view> split_on(std::string_view text, std::string_view at) {
  std::vector<std::string_view> out;
  for (size_t from = 0;;) {
    const size_t end = text.find(at, from);
    if (end == std::string_view::npos) {
      out.push_back(text.substr(from));
      return out;
    }
    out.push_back(text.substr(from, end - from));
    from = end + at.size();
  }
}

std::vector<std::string_view> break_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  for (size_t at = 0; at < text.size();) {
    size_t length = 0;
    char32_t c = decode_at(text, at, length);
    if (is_line_break(c)) {
      lines.push_back(text.substr(start, at - start));
      start = at + length;
    }
    at += length;
  }
  lines.push_back(text.substr(start));
  return lines;
}

size_t utf16_length(std::string_view text) {
  size_t units = 0;
  for (size_t at = 0; at < text.size();) {
    size_t length = 0;
    units += decode_at(text, at, length) >= 0x10000 ? 2 : 1;
    at += length;
  }
  return units;
}

size_t grapheme_count(std::string_view text) {
  size_t count = 0;
  segments(text, UBRK_CHARACTER, [&](size_t, size_t) { return ++count, true; });
  return count;
}

std::string cut_to(std::string_view text, size_t limit) {
  size_t count = 0, end_of_kept = 0;
  bool over = false;
  segments(text, UBRK_CHARACTER, [&](size_t, size_t to) {
    ++count;
    // Marks the end of cluster limit - 1, leaving room for the ellipsis. With limit 3, "abcd"
    // marks offset 2, goes over at the fourth cluster and becomes "ab…".
    if (count + 1 == limit) end_of_kept = to;
    if (count > limit) over = true;
    return !over;
  });
  if (!over) return std::string(text);
  // Trimming keeps a blank from standing before the ellipsis; a limit of 0 or 1 leaves the
  // ellipsis alone.
  return std::string(trim_spaces(text.substr(0, limit <= 1 ? 0 : end_of_kept))) + std::string(kEllipsis);
}

std::string first_clusters(std::string_view text, size_t count) {
  size_t seen = 0, end = 0;
  segments(text, UBRK_CHARACTER, [&](size_t, size_t to) {
    if (seen == count) return false;
    ++seen;
    end = to;
    return true;
  });
  return std::string(text.substr(0, end));
}

size_t word_count(std::string_view text) {
  size_t count = 0;
  segments(text, UBRK_WORD, [&](size_t from, size_t to) {
    for (size_t at = from; at < to;) {
      size_t length = 0;
      char32_t c = decode_at(text, at, length);
      // One letter or digit settles the segment, so "Hi, 42!" counts 2.
      if (u_isalnum(static_cast<UChar32>(c))) {
        ++count;
        break;
      }
      at += length;
    }
    return true;
  });
  return count;
}

std::string lower(std::string_view text) {
  icu::UnicodeString wide =
      icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  wide.toLower(icu::Locale::getRoot());
  std::string out;
  wide.toUTF8String(out);
  return out;
}

}  // namespace core::text

/*
 * Recognises citation data in drag and paste payloads, and turns free text into search words and
 * match keys. dragged_count unpacks the payload with decode_utf16 and lets count_in read the
 * numbers, while dragged_citation looks for the same needle in the raw bytes, in the forms
 * utf16_bytes builds. words compares folded forms but returns the original spelling; plain returns
 * the folded one. Nothing is shared between calls except constant tables built on first use.
 */
#include "core/cite/zotero_drops.h"

#include <unicode/uchar.h>

#include <unordered_set>

#include "core/search/text.h"
#include "core/text/unicode.h"
#include "core/web/chars.h"

namespace core::cite::zotero {

namespace {

constexpr std::string_view kNeedle = "zotero/item";

bool is_numeric(char32_t c) {
  return u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

// Superscript two, U+00B2, is the first numeric character past ASCII, so the bound saves the ICU
// lookup without losing a digit.
bool is_count_digit(char32_t c) { return (c >= '0' && c <= '9') || (c > 0xB1 && is_numeric(c)); }

bool is_letter(char32_t c) {
  if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  // The first alphabetic character past ASCII is U+00AA, so nothing is lost below the bound.
  return c >= 0xAA && u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC);
}

// The characters of UTF-16 bytes; an odd last byte is ignored, a lone surrogate is U+FFFD.
std::u32string decode_utf16(std::string_view bytes, bool big_endian) {
  std::u32string out;
  out.reserve(bytes.size() / 2);
  const size_t n = bytes.size() / 2;
  auto unit = [&](size_t i) -> char16_t {
    const auto a = static_cast<unsigned char>(bytes[2 * i]);
    const auto b = static_cast<unsigned char>(bytes[2 * i + 1]);
    return static_cast<char16_t>(big_endian ? (a << 8) | b : (b << 8) | a);
  };
  for (size_t i = 0; i < n; ++i) {
    const char16_t u = unit(i);
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < n) {
      const char16_t low = unit(i + 1);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        // The units D83D DE00 give 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
        out.push_back(0x10000 + ((char32_t(u) - 0xD800) << 10) + (low - 0xDC00));
        ++i;
        continue;
      }
    }
    out.push_back(u >= 0xD800 && u <= 0xDFFF ? U'\uFFFD' : char32_t(u));
  }
  return out;
}

// Skips to the first digit after the needle, then counts comma-separated pieces until a character
// that is neither digit nor comma. "12,,34" gives 2, because an empty piece adds nothing; "1, 2"
// gives 1, because the space ends the list.
std::optional<uint32_t> count_in(const std::u32string& chars) {
  static const std::u32string needle(kNeedle.begin(), kNeedle.end());
  size_t at = chars.find(needle);
  if (at == std::u32string::npos) return std::nullopt;
  at += needle.size();
  while (at < chars.size() && !is_count_digit(chars[at])) ++at;
  if (at == chars.size()) return std::nullopt;
  uint32_t count = 0;
  bool in_piece = false;
  for (; at < chars.size(); ++at) {
    const char32_t c = chars[at];
    if (c == ',') {
      in_piece = false;
    } else if (is_count_digit(c)) {
      if (!in_piece) ++count;
      in_piece = true;
    } else {
      break;
    }
  }
  if (count == 0) return std::nullopt;
  return count;
}

}  // namespace

std::string utf16_bytes(std::string_view text, bool big_endian) {
  std::string out;
  out.reserve(text.size() * 2);
  auto put = [&](char16_t u) {
    const char hi = static_cast<char>(u >> 8);
    const char lo = static_cast<char>(u & 0xFF);
    out.push_back(big_endian ? hi : lo);
    out.push_back(big_endian ? lo : hi);
  };
  web::for_each_code_point(text, [&](char32_t c, size_t, size_t) {
    if (c >= 0x10000) {
      put(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
      put(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
    } else {
      put(static_cast<char16_t>(c));
    }
  });
  return out;
}

std::optional<uint32_t> dragged_count(std::string_view custom) {
  // Read in the wrong byte order, 'z' becomes 0x7A00 instead of 0x7A, so the needle does not match
  // and the other order gets its turn.
  for (const bool big_endian : {true, false}) {
    if (auto count = count_in(decode_utf16(custom, big_endian))) return count;
  }
  return std::nullopt;
}

// The custom data decides for drops and pastes alike, but HTML counts only for a drag. The needle
// is matched bytewise, at any offset and also as plain ASCII, so a text can pass here although
// dragged_count finds no number in the same data.
std::optional<std::string> dragged_citation(std::optional<std::string_view> plain,
                                            std::optional<std::string_view> html,
                                            std::optional<std::string_view> custom, bool dragged) {
  if (!plain) return std::nullopt;
  const std::string_view trimmed = text::trim_white(*plain);
  if (trimmed.empty()) return std::nullopt;
  if (custom) {
    static const std::string big = utf16_bytes(kNeedle, true);
    static const std::string little = utf16_bytes(kNeedle, false);
    for (const std::string_view needle : {std::string_view(big), std::string_view(little), kNeedle}) {
      if (custom->find(needle) != std::string_view::npos) return std::string(trimmed);
    }
  }
  if (dragged && html &&
      (html->find("csl-entry") != std::string_view::npos ||
       html->find("csl-bib-body") != std::string_view::npos)) {
    return std::string(trimmed);
  }
  return std::nullopt;
}

std::vector<std::string> words(std::string_view text, uint32_t per_line, uint32_t total) {
  static const std::unordered_set<std::string_view> kStop = {"journal",    "press",     "review", "volume",
                                                             "university", "retrieved", "https",  "http",
                                                             "available",  "accessed",  "edition"};
  std::unordered_set<std::string> seen;
  std::vector<std::string> out;
  for (const std::string_view line : text::break_lines(text)) {
    uint32_t taken = 0;
    size_t at = 0;
    while (at < line.size() && taken < per_line) {
      // One longest run of letters.
      size_t length;
      while (at < line.size() && !is_letter(text::decode_at(line, at, length))) at += length;
      const size_t start = at;
      size_t letters = 0;
      while (at < line.size() && is_letter(text::decode_at(line, at, length))) {
        at += length;
        ++letters;
      }
      if (letters < 5) continue;
      const std::string_view word = line.substr(start, at - start);
      std::string folded = search::fold(word);
      // Stop words and repeats, also repeats from earlier lines, do not use up the line's quota.
      // The stop word test must come first, because the insert moves the folded form away.
      if (kStop.contains(folded) || !seen.insert(std::move(folded)).second) continue;
      out.emplace_back(word);
      ++taken;
    }
  }
  // The cut comes after all lines are read, so the earliest words win.
  if (out.size() > total) out.resize(total);
  return out;
}

// Spaces and punctuation vanish, so "a-b 2" becomes "ab2" and a search in a key can match across
// what were word boundaries.
std::string plain(std::string_view text) {
  const std::string folded = search::fold(text);
  std::string out;
  out.reserve(folded.size());
  web::for_each_code_point(folded, [&](char32_t c, size_t at, size_t length) {
    const bool keep = c < 0x80
                          ? (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')
                          : (c >= 0xAA && u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC)) ||
                                (c > 0xB1 && is_numeric(c));
    if (keep && c != U'\uFFFD') out.append(folded, at, length);
  });
  return out;
}

size_t occurrences(std::string_view text, std::string_view needle) {
  // An empty needle would match at the same place forever, since the search advances by the
  // needle's length.
  if (needle.empty()) return 0;
  size_t count = 0;
  for (size_t at = text.find(needle); at != std::string_view::npos;
       at = text.find(needle, at + needle.size())) {
    ++count;
  }
  return count;
}

}  // namespace core::cite::zotero

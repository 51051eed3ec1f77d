/*
 * Finds DOIs and arXiv ids in free text and turns them into links. `links` decides whether the
 * text is a list with one source a line or a single reference, and accepts either only if
 * `links_in_one` gives exactly one link for each. `links_in_one` collects DOIs first and searches
 * for written arXiv ids only when no ordinary DOI turned up. The scans index decoded characters,
 * and what they find is encoded again before it becomes a link.
 */
#include "core/cite/found.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <unordered_set>

#include "core/cite/bibtex_read.h"
#include "core/cite/hosts.h"
#include "core/cite/sources.h"
#include "core/search/text.h"
#include "core/text/unicode.h"

namespace core::cite::found {

namespace {

bool word(char32_t c) { return c == '_' || search::is_word_char(c); }
bool digit(char32_t c) { return c >= '0' && c <= '9'; }
bool white(char32_t c) { return u_isUWhiteSpace(static_cast<UChar32>(c)); }
bool ascii_letter(char32_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool line_break(char32_t c) { return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029; }
bool doi_stop(char32_t c) { return white(c) || c == '"' || c == '<' || c == '>'; }

std::string doi_link(std::string_view doi) {
  static constexpr std::string_view kEncoded = " \"#%<>?[\\]^`{|}";
  std::string out = "https://" + std::string(hosts::kDoi) + "/";
  // The byte must be unsigned: from 0x80 up a signed one would be negative and index outside
  // `kHex`. Each escaped byte gives two hex digits, so "#" becomes "%23" and "é" becomes "%C3%A9".
  // "/" is not in the list and stays.
  for (unsigned char c : doi) {
    if (c < 0x20 || c >= 0x7F || kEncoded.find(static_cast<char>(c)) != std::string_view::npos) {
      static constexpr char kHex[] = "0123456789ABCDEF";
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

std::string arxiv_link(std::string_view id) {
  return std::string("https://").append(hosts::kArxiv).append("/abs/").append(sources::without_version(id));
}

size_t digits_from(const std::u32string& c, size_t at) {
  size_t end = at;
  while (end < c.size() && digit(c[end])) ++end;
  return end - at;
}

// The arXiv id at `at`: new form, old form, or old form with a subject class.
std::optional<std::string> arxiv_at(const std::u32string& c, size_t at) {
  if (auto id = bibtex_read::arxiv_id_prefix(std::u32string_view(c).substr(at))) return id;
  size_t i = at;
  while (i < c.size() && (ascii_letter(c[i]) || c[i] == '-')) ++i;
  // In "math.AG/0601001" `i` stops at 4, and the 11 characters from there are the dot, two
  // letters, the slash and seven digits. The length test also keeps the indexing below within the
  // text.
  if (i == at || i + 11 > c.size() || c[i] != '.') return std::nullopt;
  if (!ascii_letter(c[i + 1]) || !ascii_letter(c[i + 2]) || c[i + 3] != '/' || digits_from(c, i + 4) < 7) {
    return std::nullopt;
  }
  return bibtex_read::encode(std::u32string_view(c).substr(at, i + 11 - at));
}

// The pieces view `text` and lack their line break. "\r\n" counts as two breaks and leaves an
// empty piece between them; empty text gives one empty piece.
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> out;
  size_t from = 0;
  for (size_t at = 0; at < text.size();) {
    size_t length = 0;
    const char32_t c = text::decode_at(text, at, length);
    if (line_break(c)) {
      out.push_back(text.substr(from, at - from));
      from = at + length;
    }
    at += length;
  }
  out.push_back(text.substr(from));
  return out;
}

std::string_view trim_blanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

}  // namespace

std::vector<std::string> links_in_one(std::string_view text) {
  const std::u32string c = bibtex_read::decode(text);
  std::vector<std::string> dois, arxiv;
  std::unordered_set<std::string> lowered_dois, seen_arxiv;
  const auto add_arxiv = [&](std::string id) {
    if (seen_arxiv.insert(id).second) arxiv.push_back(std::move(id));
  };
  for (size_t i = 0; i + 4 <= c.size();) {
    // "10." may not follow a letter, digit or underscore, so the end of "110.1234/x" does not
    // start a DOI.
    if (!(c[i] == '1' && c[i + 1] == '0' && c[i + 2] == '.') || (i > 0 && word(c[i - 1]))) {
      ++i;
      continue;
    }
    const size_t run = digits_from(c, i + 3);
    const size_t slash = i + 3 + run;
    // Asks for four to nine digits, a slash and at least one character that can belong to a DOI.
    if (run < 4 || run > 9 || slash + 1 >= c.size() || c[slash] != '/' || doi_stop(c[slash + 1])) {
      ++i;
      continue;
    }
    size_t end = slash + 1;
    while (end < c.size() && !doi_stop(c[end])) ++end;
    std::u32string_view doi(c.data() + i, end - i);
    // Drops punctuation of the sentence around it: "10.1000/xyz)." becomes "10.1000/xyz". The
    // slash is not in the set, so the view can never run empty.
    while (std::u32string_view(U".,;:)]}").find(doi.back()) != std::u32string_view::npos)
      doi.remove_suffix(1);
    i = end;
    std::string found = bibtex_read::encode(doi);
    // Folding ASCII alone keeps the length, so an offset found in this copy also fits `found`.
    std::string ascii_lower = found;
    for (char& ch : ascii_lower) {
      if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch + 32);
    }
    constexpr std::string_view kArxivDoi = "10.48550/arxiv.";
    if (ascii_lower.size() > kArxivDoi.size() && ascii_lower.starts_with(kArxivDoi)) {
      // Kept as an arXiv id and not as a DOI. If an ordinary DOI is found as well, the ids are
      // left out of the result.
      add_arxiv(found.substr(kArxivDoi.size()));
      continue;
    }
    const bool ascii = std::all_of(found.begin(), found.end(), [](char ch) { return (ch & 0x80) == 0; });
    // DOIs that differ only in case count as one, and the first spelling is kept.
    if (!lowered_dois.insert(ascii ? ascii_lower : text::lower(found)).second) continue;
    dois.push_back(std::move(found));
  }
  if (dois.empty()) {
    std::u32string lower = c;
    for (char32_t& ch : lower) {
      if (ch >= 'A' && ch <= 'Z') ch += 32;
    }
    const std::u32string tag = U"arxiv:";
    const std::u32string host = bibtex_read::decode(hosts::kArxiv);
    for (size_t i = 0; i < c.size();) {
      // The host and the five characters after it must fit in these 16, or no arXiv address would
      // match.
      const std::u32string_view window = std::u32string_view(lower).substr(i, 16);
      size_t start;
      if (window.starts_with(tag)) {
        start = i + tag.size();
        while (start < c.size() && white(c[start])) ++start;
      } else if (window.starts_with(host) && (window.substr(host.size()).starts_with(U"/abs/") ||
                                              window.substr(host.size()).starts_with(U"/pdf/"))) {
        // 5 is the length of "/abs/" and of "/pdf/".
        start = i + host.size() + 5;
      } else {
        ++i;
        continue;
      }
      // Read from `c`, not from the lowered copy, so an id keeps its case; both have the same
      // positions.
      if (auto id = arxiv_at(c, start)) {
        add_arxiv(sources::without_version(*id));
        i = start;
      } else {
        ++i;
      }
    }
  }
  std::vector<std::string> out;
  if (!dois.empty()) {
    for (const std::string& doi : dois) out.push_back(doi_link(doi));
  } else {
    for (const std::string& id : arxiv) out.push_back(arxiv_link(id));
  }
  return out;
}

std::optional<std::vector<std::string>> links(std::string_view raw) {
  const std::string_view text = text::trim_white(raw);
  const std::u32string chars = bibtex_read::decode(text);
  // Text without any white space, such as a bare link, is not treated as a reference.
  if (chars.empty() || std::none_of(chars.begin(), chars.end(), white)) return std::nullopt;
  std::vector<std::string_view> lines;
  for (std::string_view line : split_lines(text)) {
    const std::string_view t = trim_blanks(line);
    if (!t.empty()) lines.push_back(t);
  }
  const auto length = [](std::string_view s) { return bibtex_read::decode(s).size(); };
  if (lines.size() >= 2 && lines.size() <= 100 &&
      std::all_of(lines.begin(), lines.end(),
                  [&](std::string_view l) { return length(l) <= 600 && has_year(l); })) {
    std::vector<std::string> out;
    for (std::string_view line : lines) {
      auto found = links_in_one(line);
      // One line with no link or with several ends the list reading. The sizes then differ and the
      // text gets its second chance as a single reference.
      if (found.size() != 1) break;
      out.push_back(std::move(found[0]));
    }
    if (out.size() == lines.size()) return out;
  }
  // Lets one reference run over several lines, provided exactly one of them has a year.
  if (!lines.empty() && chars.size() <= 600 && std::count_if(lines.begin(), lines.end(), has_year) == 1) {
    auto found = links_in_one(text);
    if (found.size() == 1) return found;
  }
  return std::nullopt;
}

bool has_year(std::string_view text) {
  const std::u32string c = bibtex_read::decode(text);
  for (size_t i = 0; i + 4 <= c.size(); ++i) {
    if (!(digit(c[i]) && digit(c[i + 1]) && digit(c[i + 2]) && digit(c[i + 3]))) continue;
    // Accepts 1800 to 1999 and 2000 to 2099, standing alone: "(2020)" counts, "2020a" and "12020"
    // do not.
    const bool century =
        (c[i] == '1' && (c[i + 1] == '8' || c[i + 1] == '9')) || (c[i] == '2' && c[i + 1] == '0');
    if (century && (i == 0 || !word(c[i - 1])) && (i + 4 == c.size() || !word(c[i + 4]))) return true;
  }
  return false;
}

std::string chars_through(std::u32string_view chars, size_t n) {
  // Reaches eight characters past `n`, or to the end of a shorter text.
  return bibtex_read::encode(chars.substr(0, std::min(chars.size(), n + 8)));
}

std::vector<std::string_view> trimmed_pieces(std::string_view text) {
  std::vector<std::string_view> out;
  // Empty pieces are kept here; `kept_query_pieces` drops them.
  for (std::string_view line : split_lines(text)) out.push_back(trim_blanks(line));
  return out;
}

std::vector<std::string_view> kept_query_pieces(const std::vector<std::string_view>& pieces) {
  std::vector<std::string_view> out;
  for (std::string_view piece : pieces) {
    if (piece.empty()) continue;
    // With no "=" the whole piece is the name, so a bare "ref" goes too. Names must match exactly,
    // case included, so "reference=1" stays, but anything starting with "utm_" is dropped.
    const std::string_view name = piece.substr(0, piece.find('='));
    if (name == "si" || name == "ref" || name == "fbclid" || name == "gclid" || name.starts_with("utm_"))
      continue;
    out.push_back(piece);
  }
  return out;
}

}  // namespace core::cite::found

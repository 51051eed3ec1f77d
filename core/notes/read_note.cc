/*
 * Reduces Markdown to plain lines and builds a page's card from them. plain_lines does the
 * filtering and passes each cleaned line to a callback; read_note joins those lines, and page_card
 * calls read_note separately for the title, the full words and the summary. split_front_matter
 * comes first in page_card, so the keys of the front matter do not reach the card. The file name
 * is made from the title after it has been cleaned and cut.
 */
#include "core/notes/read_note.h"

#include <algorithm>

#include "core/text/patterns.h"
#include "core/text/unicode.h"

namespace core::notes {

namespace {

constexpr std::string_view kTrailingEllipsis = "\xE2\x80\xA6";

bool starts_with(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// `line` with every match of `pattern` replaced by what `replace` makes of it.
template <class Replace>
std::string replace_all(const text::Regex& pattern, std::string_view line, Replace replace) {
  std::string out;
  size_t at = 0;
  // The bound includes line.size() so that a pattern may also match emptily at the very end.
  while (at <= line.size()) {
    auto m = pattern.search(line, at);
    if (!m) break;
    out.append(line.substr(at, m->start - at));
    out += replace(*m);
    if (m->end == m->start) {
      // An empty match moves on by one character, which is kept.
      if (m->end >= line.size()) {
        at = line.size() + 1;
        break;
      }
      size_t length = 0;
      // Decoding gives the whole character's length, so a step past an empty match does not split
      // a multi-byte character.
      text::decode_at(line, m->end, length);
      out.append(line.substr(m->end, length));
      at = m->end + length;
    } else {
      at = m->end;
    }
  }
  if (at < line.size()) out.append(line.substr(at));
  return out;
}

// Each pass works on the result of the one before, so the order of the patterns matters. Patterns
// 0, 1 and 5 delete their match, 2 keeps its second group, and 3, 4, 6 and 7 keep their first; a
// change to plain_patterns has to keep these positions and groups.
std::string plain_words(std::string_view line) {
  auto plain = notes::plain_patterns();
  std::string out(line);
  auto nothing = [](const text::Match&) { return std::string(); };
  out = replace_all(plain[0], out, nothing);
  out = replace_all(plain[1], out, nothing);
  {
    std::string_view view = out;
    // The match's offsets belong to the text that was searched. The view stays good because out is
    // assigned only after replace_all has returned.
    out = replace_all(plain[2], view, [&](const text::Match& m) { return std::string(m.group(view, 2)); });
  }
  {
    std::string_view view = out;
    out = replace_all(plain[3], view, [&](const text::Match& m) { return std::string(m.group(view, 1)); });
  }
  {
    std::string_view view = out;
    out = replace_all(plain[4], view, [&](const text::Match& m) { return std::string(m.group(view, 1)); });
  }
  out = replace_all(plain[5], out, nothing);
  for (int i : {6, 7}) {
    std::string_view view = out;
    out = replace_all(plain[i], view, [&](const text::Match& m) { return std::string(m.group(view, 1)); });
  }
  return out;
}

bool is_heading(std::string_view line) {
  size_t hashes = line.find_first_not_of('#');
  // An empty line or one of "#" alone gives npos, which must be ruled out before indexing. "## a"
  // passes with line[2] a space; "#tag" does not.
  return hashes > 0 && hashes != std::string_view::npos && line[hashes] == ' ';
}

}  // namespace

void plain_lines(std::string_view text, std::optional<std::string_view> title,
                 const std::function<bool(std::string&&)>& keep) {
  std::string lowered_title = title ? text::lower(*title) : std::string();
  bool kept_any = false, fenced = false;
  for (std::string_view raw : text::break_lines(text)) {
    std::string_view line = text::trim_spaces(raw);
    if (starts_with(line, "```")) {
      // A fence that is never closed drops everything after it.
      fenced = !fenced;
      continue;
    }
    if (fenced || line.empty() || line == "---") continue;
    std::string_view rest = line;
    if (auto prefix = line_prefix().search(line)) rest = line.substr(prefix->end);
    // A heading is taken for the title only until some line has been kept; later the same heading
    // stays as text.
    if (title && !kept_any && is_heading(line) && text::lower(rest) == lowered_title) continue;
    std::string words(text::trim_spaces(plain_words(rest)));
    // A line that held nothing but marks is dropped and does not count as kept.
    if (words.empty()) continue;
    kept_any = true;
    if (!keep(std::move(words))) return;
  }
}

std::string read_note(std::string_view text, std::optional<std::string_view> title,
                      std::optional<size_t> limit) {
  std::string joined;
  plain_lines(text, title, [&](std::string&& words) {
    if (!joined.empty()) joined += '\n';
    joined += words;
    return true;
  });
  if (limit) return text::cut_to(joined, *limit);
  return joined;
}

FrontMatter split_front_matter(std::string_view text) {
  std::vector<std::string_view> lines = text::break_lines(text);
  if (lines.size() < 2 || text::trim_spaces(lines[0]) != "---") return FrontMatter{{}, std::string(text)};
  for (size_t close = 1; close < lines.size(); ++close) {
    std::string_view fence = text::trim_spaces(lines[close]);
    if (fence != "---" && fence != "...") continue;
    FrontMatter split;
    for (size_t i = 1; i < close; ++i) split.lines.emplace_back(lines[i]);
    for (size_t i = close + 1; i < lines.size(); ++i) {
      // Tests the index and not whether body is empty, so an empty line right after the closing
      // fence keeps its line break: "" and "x" give "\nx".
      if (i > close + 1) split.body += '\n';
      split.body += lines[i];
    }
    return split;
  }
  // Without a closing fence the first "---" is ordinary text, and no line is lost.
  return FrontMatter{{}, std::string(text)};
}

namespace {

bool unfit_for_names(char32_t c) {
  switch (c) {
    case '/':
    case '\\':
    case ':':
    case '*':
    case '?':
    case '<':
    case '>':
    case '|':
    case '#':
    case '^':
    case '[':
    case ']':
    case '"':
      return true;
    default:
      return c < 0x20 || (c >= 0x7F && c <= 0x9F);
  }
}

bool is_white(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == ' ' || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// Characters unfit for names act as gaps: "a: b/c" becomes "a b c". A gap is written only before
// the next kept character, so none leads or trails.
std::string file_name_of(std::string_view title) {
  // Unfit characters become blanks, and every run of white space one space.
  std::string name;
  bool gap = false;
  for (size_t at = 0; at < title.size();) {
    size_t length = 0;
    char32_t c = text::decode_at(title, at, length);
    if (unfit_for_names(c) || is_white(c)) {
      gap = true;
    } else {
      if (gap && !name.empty()) name += ' ';
      gap = false;
      name.append(title.substr(at, length));
    }
    at += length;
  }
  // page_card passes a title that cut_to may have ended in an ellipsis.
  while (name.size() >= kTrailingEllipsis.size() && name.ends_with(kTrailingEllipsis))
    name.resize(name.size() - kTrailingEllipsis.size());
  std::string cut = text::first_clusters(name, 60);
  // Full stops and blanks at the ends would be lost or refused by some file systems.
  size_t from = cut.size(), to = 0;
  for (size_t at = 0; at < cut.size();) {
    size_t length = 0;
    char32_t c = text::decode_at(cut, at, length);
    if (c != '.' && !is_white(c)) {
      from = std::min(from, at);
      to = at + length;
    }
    at += length;
  }
  cut = from < to ? cut.substr(from, to - from) : std::string();
  return cut.empty() ? "Page" : cut;
}

}  // namespace

PageCard page_card(std::string_view text) {
  std::string body = split_front_matter(text).body;
  // These are views into body, which has to stay unchanged until the card is done.
  std::vector<std::string_view> lines = text::break_lines(body);
  std::optional<size_t> title_at;
  for (size_t i = 0; i < lines.size() && !title_at; ++i) {
    std::string_view line = text::trim_spaces(lines[i]);
    if (!starts_with(line, "```") && is_heading(line)) title_at = i;
  }
  for (size_t i = 0; i < lines.size() && !title_at; ++i) {
    std::string_view line = text::trim_spaces(lines[i]);
    if (!line.empty() && !starts_with(line, "```")) title_at = i;
  }

  PageCard card;
  card.title = title_at
                   ? std::string(text::trim_spaces(read_note(lines[*title_at], std::nullopt, std::nullopt)))
                   : std::string();
  if (card.title.empty()) card.title = "Page";
  card.title = text::cut_to(card.title, 80);
  card.file_name = file_name_of(card.title) + ".md";
  // The words and their count take in the title line; only the summary leaves it out.
  card.words = read_note(body, std::nullopt, std::nullopt);
  size_t n = text::word_count(card.words);
  card.detail = n == 1 ? "1 word" : std::to_string(n) + " words";
  std::string rest;
  bool first = true;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (title_at && i == *title_at) continue;
    if (!first) rest += '\n';
    rest.append(lines[i]);
    first = false;
  }
  card.summary = read_note(rest, std::nullopt, 360);
  return card;
}

}  // namespace core::notes

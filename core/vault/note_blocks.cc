/*
 * Turns the text of a note into HTML, one block at a time. blocks_html splits the text into lines,
 * and render tests the current line against the block kinds in a fixed order, takes the lines that
 * belong to the first that fits and adds one piece of HTML; what fits none becomes a paragraph.
 * Each branch has to move `i` forward, or the loop would not end. Quotes and callouts lose one
 * level of marks and go through render again, while text outside code and formulas goes to
 * to_html.
 */
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "core/formatting/tex.h"
#include "core/notes/read_note.h"
#include "core/text/patterns.h"
#include "core/text/unicode.h"
#include "core/vault/note_html.h"

namespace core::markdown {

namespace {

// Indexes into what block_patterns() returns, so the order here has to match the order there.
enum Block { kHeading, kRule, kHeadingStart, kCallout, kListItem, kTask, kAlignment };

// Deeper quotes than this render as plain paragraphs, so hostile nesting cannot exhaust the stack.
constexpr int kDeepestQuote = 64;

bool starts_fence(std::string_view t) {
  return t.size() >= 3 && (t.starts_with("```") || t.starts_with("~~~"));
}

// The pieces with `separator` between them, after `open` and before `close`, built in one string:
// a long paragraph is copied once.
std::string blocks_joined(const std::vector<std::string>& pieces, std::string_view separator,
                          std::string_view open = {}, std::string_view close = {}) {
  size_t size = open.size() + close.size();
  for (const std::string& piece : pieces) size += piece.size() + separator.size();
  std::string out;
  out.reserve(size);
  out += open;
  for (size_t i = 0; i < pieces.size(); ++i) {
    if (i) out += separator;
    out += pieces[i];
  }
  out += close;
  return out;
}

std::string upper_first(std::string_view text) {
  if (text.empty()) return std::string();
  size_t length = 0;
  // The first character may be several bytes long, so its length is decoded and not taken as one.
  // The root locale turns "info" into "Info" whatever the system language is; Turkish rules would
  // give a dotted capital.
  text::decode_at(text, 0, length);
  icu::UnicodeString first =
      icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(length)));
  first.toUpper(icu::Locale::getRoot());
  std::string out;
  first.toUTF8String(out);
  out.append(text.substr(length));
  return out;
}

std::string table_row(const std::vector<std::string>& alignments, NoteVault& vault, std::string_view line,
                      std::string_view tag) {
  std::string row = "<tr>";
  std::vector<std::string> cells = table_cells(line);
  for (size_t i = 0; i < cells.size(); ++i) {
    // The row decides how many cells there are: those past the separator line's count are aligned
    // left, and short rows are not filled up.
    std::string_view alignment = i < alignments.size() ? std::string_view(alignments[i]) : "left";
    row.append("<").append(tag).append(" style=\"text-align:").append(alignment).append("\">");
    row.append(to_html(cells[i], vault)).append("</").append(tag).append(">");
  }
  return row + "</tr>";
}

std::string list_html(const std::vector<std::string>& items, NoteVault& vault) {
  auto patterns = block_patterns();
  std::string out;
  // The open lists from the outermost in, each with its indent and tag. The last item of each
  // stays open so that a deeper list lands inside it. For bullets at indents 0, 2, 0 the second
  // opens a list within the first item, and the third closes that list, then the first item.
  std::vector<std::pair<size_t, std::string>> open;
  for (const std::string& whole : items) {
    std::vector<std::string> pieces;
    for (size_t at = 0;;) {
      size_t feed = whole.find('\n', at);
      pieces.push_back(whole.substr(at, feed == std::string::npos ? std::string::npos : feed - at));
      if (feed == std::string::npos) break;
      at = feed + 1;
    }
    auto item = list_item(pieces[0]);
    if (!item) continue;
    std::string tag = item->start ? "ol" : "ul";
    // The outermost list is kept, so an item indented less than the first one, say 0 after 2,
    // joins it when both have the same tag.
    while (open.size() > 1 && item->indent < open.back().first) {
      out += "</li></" + open.back().second + ">";
      open.pop_back();
    }
    // A change between numbered and bulleted at one level ends the list; the next test then opens
    // one with the new tag.
    if (!open.empty() && item->indent <= open.back().first && open.back().second != tag) {
      out += "</li></" + open.back().second + ">";
      open.pop_back();
    }
    if (open.empty() || item->indent > open.back().first) {
      out += "<" + tag;
      if (item->start && *item->start != 1) out += " start=\"" + std::to_string(*item->start) + "\"";
      out += ">";
      open.emplace_back(item->indent, tag);
    } else {
      out += "</li>";
    }
    std::string text = item->text, klass, box;
    if (auto task = patterns[kTask].search(text)) {
      bool done = task->group(text, 1) != " ";
      klass = done ? " class=\"task done\"" : " class=\"task\"";
      box = done ? "<input type=\"checkbox\" checked disabled> " : "<input type=\"checkbox\" disabled> ";
      text = text.substr(task->end);
    }
    std::vector<std::string> content{to_html(text, vault)};
    for (size_t i = 1; i < pieces.size(); ++i) content.push_back(to_html(pieces[i], vault));
    out += "<li" + klass + ">" + box + blocks_joined(content, "<br>");
  }
  while (!open.empty()) {
    out += "</li></" + open.back().second + ">";
    open.pop_back();
  }
  return out;
}

std::string render(const std::vector<std::string>& lines, NoteVault& vault, int depth) {
  auto patterns = block_patterns();
  std::vector<std::string> blocks;
  size_t i = 0;
  while (i < lines.size()) {
    const std::string& line = lines[i];
    std::string_view t = text::trim_spaces(line);
    if (t.empty()) {
      ++i;
      continue;
    }

    if (starts_fence(t)) {
      std::string_view fence = t.substr(0, 3);
      std::string info(text::trim_spaces(t.substr(3)));
      std::vector<std::string> code;
      ++i;
      while (i < lines.size()) {
        std::string_view closing = text::trim_spaces(lines[i]);
        // Only the three characters that opened the block close it, so a line of tildes inside a
        // block opened with backticks is code. Without a closing line the block runs to the end.
        if (closing.size() >= 3 && closing.starts_with(fence)) {
          ++i;
          break;
        }
        code.push_back(lines[i++]);
      }
      std::string language = info.empty() ? "" : " data-language=\"" + escape_html(info) + "\"";
      blocks.push_back("<pre" + language + "><code>" + escape_html(blocks_joined(code, "\n")) +
                       "</code></pre>");
      continue;
    }

    if (t.size() >= 2 && t.starts_with("$$")) {
      std::string tex;
      if (t.size() > 2 && t.ends_with("$$")) {
        // For "$$x$$" this takes 1 byte after the first 2. In "$$$" the opening and closing marks
        // overlap: max(2, 1) - 2 gives 0, where the plain subtraction would wrap around.
        tex = std::string(t.substr(2, std::max<size_t>(2, t.size() - 2) - 2));
        ++i;
      } else {
        std::vector<std::string> parts{std::string(t.substr(2))};
        ++i;
        while (i < lines.size()) {
          std::string next = lines[i++];
          if (next.find("$$") != std::string::npos) {
            // The closing marks may stand anywhere in the line; they are cut out, and the rest of
            // that line still belongs to the formula.
            for (size_t at = next.find("$$"); at != std::string::npos; at = next.find("$$", at))
              next.erase(at, 2);
            parts.push_back(std::move(next));
            break;
          }
          parts.push_back(std::move(next));
        }
        tex = blocks_joined(parts, "\n");
      }
      tex = std::string(text::trim_white(tex));
      if (auto mathml = formatting::tex_to_mathml(tex, true)) {
        blocks.push_back("<div class=\"math\">" + *mathml + "</div>");
      } else {
        blocks.push_back("<pre class=\"math\">" + escape_html(tex) + "</pre>");
      }
      continue;
    }

    if (auto heading = t[0] == '#' ? patterns[kHeading].search(t) : std::nullopt) {
      std::string level = std::to_string(heading->group(t, 1).size());
      blocks.push_back("<h" + level + ">" + to_html(heading->group(t, 2), vault) + "</h" + level + ">");
      ++i;
      continue;
    }

    if ((t[0] == '-' || t[0] == '*' || t[0] == '_') && patterns[kRule].found_in(t)) {
      blocks.push_back("<hr>");
      ++i;
      continue;
    }

    if (t.starts_with(">") && depth < kDeepestQuote) {
      std::vector<std::string> quoted;
      while (i < lines.size()) {
        std::string_view q = text::trim_spaces(lines[i]);
        if (q.empty() || !q.starts_with(">")) break;
        // One mark and at most one space go, so "> > a" leaves "> a" for the nested render.
        q.remove_prefix(1);
        if (q.starts_with(" ")) q.remove_prefix(1);
        quoted.emplace_back(q);
        ++i;
      }
      if (auto callout = patterns[kCallout].search(quoted[0])) {
        std::string kind = text::lower(callout->group(quoted[0], 1));
        std::string title(callout->group(quoted[0], 3));
        if (title.empty()) title = upper_first(kind);
        // Only a "-" in the second group starts the callout folded. The first line supplies kind
        // and title and is left out of what the nested render gets.
        std::string open = callout->group(quoted[0], 2) == "-" ? "" : " open";
        std::vector<std::string> inside(quoted.begin() + 1, quoted.end());
        blocks.push_back("<details class=\"callout\" data-callout=\"" + escape_html(kind) + "\"" + open +
                         "><summary>" + to_html(title, vault) + "</summary>" +
                         render(inside, vault, depth + 1) + "</details>");
      } else {
        blocks.push_back("<blockquote>" + render(quoted, vault, depth + 1) + "</blockquote>");
      }
      continue;
    }

    if (line.find('|') != std::string::npos && i + 1 < lines.size() &&
        lines[i + 1].find('-') != std::string::npos) {
      // A bar and a dash are not enough for a table: every cell of the next line has to match the
      // alignment pattern, else the line goes on to the list and paragraph tests.
      std::vector<std::string> separator = table_cells(lines[i + 1]);
      bool aligned = true;
      for (const std::string& cell : separator) aligned = aligned && patterns[kAlignment].found_in(cell);
      if (aligned) {
        std::vector<std::string> alignments;
        for (const std::string& cell : separator) {
          bool left = cell.starts_with(":"), right = cell.ends_with(":");
          // ":-:" gives center, "-:" right, and ":-" or "-" left.
          alignments.push_back(left && right ? "center" : right ? "right" : "left");
        }
        std::string head = table_row(alignments, vault, line, "th");
        std::string body;
        i += 2;
        while (i < lines.size() && lines[i].find('|') != std::string::npos &&
               !text::trim_spaces(lines[i]).empty()) {
          body += table_row(alignments, vault, lines[i++], "td");
        }
        blocks.push_back("<table><thead>" + head + "</thead><tbody>" + body + "</tbody></table>");
        continue;
      }
    }

    if (list_item(line)) {
      std::vector<std::string> items;
      // One blank line between items is passed over; with two, the first is followed by a blank
      // and not by an item, so the list ends.
      while (i < lines.size()) {
        const std::string& next = lines[i];
        bool blank = text::trim_spaces(next).empty();
        if (list_item(next)) {
          items.push_back(next);
        } else if (!blank && (next[0] == ' ' || next[0] == '\t') && !items.empty()) {
          // An indented line that is no item of its own joins the last item; list_html splits it
          // off again at the line break.
          items.back() += "\n" + std::string(text::trim_spaces(next));
        } else if (blank && i + 1 < lines.size() && list_item(lines[i + 1])) {
          // A blank line between items keeps the list going.
        } else {
          break;
        }
        ++i;
      }
      blocks.push_back(list_html(items, vault));
      continue;
    }

    // The first line is taken without a test, so the outer loop advances even for a quote past the
    // depth limit, whose mark would end the paragraph in the loop below.
    std::vector<std::string> paragraph{to_html(t, vault)};
    ++i;
    while (i < lines.size()) {
      std::string_view next = text::trim_spaces(lines[i]);
      if (next.empty() || (next[0] == '#' && patterns[kHeadingStart].found_in(next)) ||
          next.starts_with(">") || starts_fence(next) || (next.size() >= 2 && next.starts_with("$$")) ||
          list_item(lines[i])) {
        break;
      }
      paragraph.push_back(to_html(next, vault));
      ++i;
    }
    blocks.push_back(blocks_joined(paragraph, "<br>", "<p>", "</p>"));
  }
  if (blocks.size() == 1) return std::move(blocks.front());
  return blocks_joined(blocks, "\n");
}

}  // namespace

std::optional<ListItem> list_item(std::string_view line) {
  // Only a marker after the indent can start an item; most lines are turned away without a search.
  size_t mark = line.find_first_not_of(" \t");
  if (mark == std::string_view::npos ||
      std::string_view("-*+0123456789").find(line[mark]) == std::string_view::npos) {
    return std::nullopt;
  }
  auto patterns = block_patterns();
  auto m = patterns[kListItem].search(line);
  if (!m) return std::nullopt;
  // A rule can begin with the same "-" or "*" as an item, and the list and paragraph loops call
  // this function without a rule test of their own.
  if (patterns[kRule].found_in(text::trim_spaces(line))) return std::nullopt;
  ListItem item;
  // A tab counts as 4 and any other character as 1, so a tab and two spaces give 6.
  for (char c : m->group(line, 1)) item.indent += c == '\t' ? 4 : 1;
  if (m->has(3)) {
    std::string_view digits = m->group(line, 3);
    bool plain = !digits.empty() && digits.find_first_not_of("0123456789") == std::string_view::npos;
    if (plain) item.start = std::stoll(std::string(digits));
  }
  item.text = std::string(m->group(line, 4));
  return item;
}

std::vector<std::string> table_cells(std::string_view line) {
  std::string_view t = text::trim_spaces(line);
  // One outer bar on each side goes, so "| a | b |" gives two cells and not four; "a||b" keeps its
  // empty middle cell.
  if (t.starts_with("|")) t.remove_prefix(1);
  if (t.ends_with("|")) t.remove_suffix(1);
  std::vector<std::string> cells;
  while (true) {
    size_t bar = t.find('|');
    cells.emplace_back(text::trim_spaces(t.substr(0, bar)));
    if (bar == std::string_view::npos) return cells;
    t.remove_prefix(bar + 1);
  }
}

std::string render_blocks(const std::vector<std::string>& lines, NoteVault& vault) {
  return render(lines, vault, 0);
}

std::string blocks_html(std::string_view raw, NoteVault& vault) {
  // Declared on its own because `text` may point into it until the lines are copied out; when
  // all_shown holds, `raw` is used without a copy.
  std::string shown;
  const std::string_view text = all_shown(raw) ? raw : std::string_view(shown = shown_text(raw));
  std::vector<std::string> lines;
  for (size_t start = 0;;) {
    // After the last line break find gives npos, which min turns into the end of the text; "a\n"
    // gives "a" and an empty line.
    const size_t end = std::min(text.find('\n', start), text.size());
    std::string_view line = text.substr(start, end - start);
    // "\r\n" ends a line as "\n" does; a "\r" elsewhere stays.
    if (end < text.size() && line.ends_with('\r')) line.remove_suffix(1);
    lines.emplace_back(line);
    if (end == text.size()) break;
    start = end + 1;
  }
  return render_blocks(lines, vault);
}

}  // namespace core::markdown

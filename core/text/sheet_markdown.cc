/*
 * Builds the text of sheet.md from a sheet, the frames handed in and, when a folder is given, the
 * handwriting file inside it. After the title and an id comment, each item becomes a list of lines
 * whose last line receives a position comment, and the list is appended as one block. The pen
 * count, handwriting and threads follow. Joining a comment to the last line only works on a list
 * that is not empty, so the functions that make such lists return at least one line.
 */
#include "core/text/sheet_markdown.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <iterator>
#include <variant>

#include "core/doc/dates.h"
#include "core/store/files.h"
#include "core/store/folder_names.h"
#include "core/store/paths.h"
#include "core/text/unicode.h"
#include "core/writing/writings.h"

namespace core::text {

namespace {

// The first second of year -9999 is inside the range and the first of year 10000 outside it:
// 253402300799 still prints as 9999-12-31T23:59:59Z.
constexpr int64_t kYearMinus9999 = -377705116800;
constexpr int64_t kYear10000 = 253402300800;
constexpr std::string_view kDot = " \xC2\xB7 ";

// Lowering A to F keeps the short form the same whichever case to_string uses.
std::string short_id(const Uuid& id) {
  std::string text = id.to_string().substr(0, 8);
  for (char& c : text) {
    if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// Whole points, ties to even, "-0" for what rounds to zero from below.
std::string whole(double value) {
  // The largest double prints as 309 digits, so the sign and terminator fit too.
  char out[400];
  std::snprintf(out, sizeof out, "%.0f", value);
  return out;
}

// Starts with a space because it is joined to text, as in "> hello <!-- handwriting 1a2b3c4d · x
// 10 y 20 w 300 h 40 -->".
std::string position(std::string_view name, const Uuid& id, const Frame& f) {
  std::string out = " <!-- ";
  out += name;
  out += ' ';
  out += short_id(id);
  out += kDot;
  out += "x " + whole(f.x) + " y " + whole(f.y) + " w " + whole(f.w) + " h " + whole(f.h) + " -->";
  return out;
}

void add_quote(std::vector<std::string>& lines, std::string_view text) {
  auto quoted = quote_lines(text);
  lines.insert(lines.end(), std::make_move_iterator(quoted.begin()), std::make_move_iterator(quoted.end()));
}

std::string path_part(const Item& thing) {
  if (!thing.path) return {};
  return " (`" + *thing.path + "`)";
}

// Gives at least one line for each kind handled, as append_block needs. Blank body text is
// dropped, so an empty note is its heading alone.
std::vector<std::string> block_of(const Item& thing) {
  std::string trimmed(thing.text ? trim_white(*thing.text) : std::string_view{});
  std::vector<std::string> lines;
  auto body_if_any = [&] {
    if (!trimmed.empty()) add_quote(lines, trimmed);
  };
  switch (thing.kind) {
    case Kind::Note:
      lines.push_back("**Sticky note**");
      body_if_any();
      break;
    case Kind::Words:
      // Blank words still give the line ">"; going through body_if_any would leave the list empty
      // here.
      add_quote(lines, trimmed);
      break;
    case Kind::Area: {
      if (trimmed.empty()) {
        lines.push_back("**Area:** (not named)");
      } else {
        // Keeps the label on one line: "a\nb" becomes "a b".
        std::replace(trimmed.begin(), trimmed.end(), '\n', ' ');
        lines.push_back("**Area:** " + trimmed);
      }
      break;
    }
    case Kind::Sticker:
      lines.push_back("_Sticker_");
      break;
    case Kind::Link:
      lines.push_back("**Link:** " + link_label(thing) + path_part(thing));
      body_if_any();
      break;
    case Kind::Quote:
      add_quote(lines, trimmed);
      lines.push_back("\xE2\x80\x94 " + link_label(thing));
      break;
    case Kind::Card:
      lines.push_back("**Card:** " + link_label(thing) + path_part(thing));
      body_if_any();
      break;
    case Kind::Pdf:
      lines.push_back("**PDF:** " + link_label(thing) + path_part(thing));
      body_if_any();
      break;
    case Kind::File:
      // Markdown accepts spaces in a link target only inside angle brackets.
      lines.push_back("**File:** [" + thing.title.value_or("file") + "](<" + thing.path.value_or("") + ">)");
      body_if_any();
      break;
    case Kind::Picture:
      lines.push_back("![" + thing.title.value_or("picture") + "](<" + thing.path.value_or("") + ">)");
      body_if_any();
      break;
  }
  return lines;
}

// Changes the caller's list, which must hold a line. Without the blank line at the end, a
// paragraph after a quote would be read as part of that quote.
void append_block(std::string& out, std::vector<std::string>& lines, std::string_view tail) {
  lines.back() += tail;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) out += '\n';
    out += lines[i];
  }
  out += "\n\n";
}

bool valid_utf8(std::string_view text) {
  for (size_t at = 0; at < text.size();) {
    size_t length = 0;
    // A decoded U+FFFD counts as malformed unless the three bytes there spell that very character,
    // so text that really contains it passes.
    if (decode_at(text, at, length) == 0xFFFD && text.substr(at, 3) != "\xEF\xBF\xBD") return false;
    at += length;
  }
  return true;
}

// Never through a link at the name, never waiting on a pipe: the folder may come from elsewhere.
std::optional<std::string> read_file(const std::string& path) {
  auto bytes = store::read_plain(path);
  if (!bytes) return std::nullopt;
  return std::move(*bytes);
}

// Leaves `out` untouched when the file cannot be read, is not UTF-8 or yields no block. The words
// come from the file but the box from the sheet's present grouping, so a writing whose stroke set
// matches no present piece is left out.
void handwriting_section(std::string& out, const doc::CoreSheet& sheet, const std::string& folder) {
  auto text = read_file(store::join(folder, "handwriting.json"));
  if (!text || !valid_utf8(*text)) return;
  std::shared_ptr<const writing::Known> known = writing::read_known(*text);
  // Pieces read as no words (drawings) are kept too; grouping a full sheet for them alone would
  // cost a save more than the rest of its sheet.md.
  auto shown = [](const Writing& w) { return !w.strokes.empty() && !trim_white(w.words).empty(); };
  if (std::none_of(known->writings.begin(), known->writings.end(), shown)) return;
  std::shared_ptr<const writing::Grouping> pieces = writing::grouping(sheet);

  std::vector<std::string> blocks;
  for (size_t n = 0; n < known->writings.size(); ++n) {
    const Writing& w = known->writings[n];
    if (!shown(w)) continue;
    std::string_view words = trim_white(w.words);
    // `sets` runs parallel to `writings`: index n must mean the same writing in both.
    std::optional<size_t> match = pieces->find(known->sets[n]);
    if (!match) continue;
    std::vector<std::string> lines = quote_lines(words);
    // The first stroke's id stands for the whole writing; `shown` has already ruled out an empty
    // stroke list.
    lines.back() += position("handwriting", w.strokes.front(), pieces->pieces[*match].box);
    std::string block;
    for (size_t i = 0; i < lines.size(); ++i) block += (i ? "\n" : "") + lines[i];
    blocks.push_back(std::move(block));
  }
  if (blocks.empty()) return;
  out += "## Handwriting\n\n";
  for (size_t i = 0; i < blocks.size(); ++i) out += (i ? "\n\n" : "") + blocks[i];
  out += "\n\n";
}

}  // namespace

// Rounds down, not towards zero: -0.5 becomes -1 and prints as 1969-12-31T23:59:59Z.
std::string utc_stamp(double seconds) {
  int64_t whole_seconds = doc::floor_seconds(seconds);
  if (whole_seconds < kYearMinus9999 || whole_seconds >= kYear10000) whole_seconds = 0;
  doc::CivilTime t = doc::civil_from_seconds(whole_seconds);
  char out[48];
  std::snprintf(out, sizeof out, "%04" PRId64 "-%02d-%02dT%02d:%02d:%02dZ", t.year, t.month, t.day, t.hour,
                t.minute, t.second);
  return out;
}

uint32_t pen_strokes(const doc::CoreSheet& sheet) {
  uint32_t count = 0;
  for (const doc::CoreNode& node : sheet.nodes) {
    const doc::Stroke* stroke = node.stroke();
    if (stroke && std::holds_alternative<doc::Ink>(stroke->kind)) ++count;
  }
  return count;
}

// A title of white space counts as none. Only a linked title has "]" escaped, since there it would
// close the label early: "a]b" becomes "[a\]b](link)".
std::string link_label(const Item& thing) {
  std::string_view title = thing.title ? trim_white(*thing.title) : std::string_view{};
  if (!title.empty()) {
    if (!thing.link) return std::string(title);
    std::string escaped;
    for (char c : title) {
      if (c == ']') escaped += '\\';
      escaped += c;
    }
    return "[" + escaped + "](" + *thing.link + ")";
  }
  if (thing.link) return "<" + *thing.link + ">";
  return "untitled";
}

// The result is never empty: the last piece is added before the loop ends, so "" gives ">". One
// carriage return before each line feed or the end is dropped, so "a\r\nb" gives "> a" and "> b".
std::vector<std::string> quote_lines(std::string_view text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (true) {
    size_t end = text.find('\n', start);
    std::string_view piece =
        text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (!piece.empty() && piece.back() == '\r') piece.remove_suffix(1);
    lines.push_back(piece.empty() ? std::string(">") : "> " + std::string(piece));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return lines;
}

std::vector<std::string> thread_lines(const std::vector<doc::CoreThread>& threads,
                                      const std::map<Uuid, Uuid>& thing_of_pin,
                                      const std::map<Uuid, const Item*>& things) {
  // Goes from pin to thing id to item; a miss at either step gives null, and the thread is then
  // skipped.
  auto end_of = [&](const Uuid& pin) -> const Item* {
    auto at = thing_of_pin.find(pin);
    if (at == thing_of_pin.end()) return nullptr;
    auto thing = things.find(at->second);
    return thing == things.end() ? nullptr : thing->second;
  };
  std::vector<std::string> lines;
  for (const doc::CoreThread& thread : threads) {
    const Item* from = end_of(thread.from);
    const Item* to = end_of(thread.to);
    if (!from || !to) continue;
    std::string line = "- " + Item::label(*from, from->kind) +
                       (thread.arrow.value_or(false) ? " \xE2\x86\x92 " : " \xE2\x86\x94 ") +
                       Item::label(*to, to->kind);
    if (thread.label) line += " (" + *thread.label + ")";
    lines.push_back(std::move(line));
  }
  return lines;
}

std::string sheet_markdown(const doc::CoreSheet& sheet, const std::map<Uuid, Frame>& boxes,
                           const std::optional<std::string>& folder, int32_t offset) {
  std::vector<Item> things = items(sheet, boxes, folder);
  std::map<Uuid, const Item*> by_id;
  // The map points into `things`, so that vector must stay unchanged until the threads are
  // written. A repeated id keeps its first item.
  for (const Item& thing : things) by_id.emplace(thing.id, &thing);

  std::string out = "# ";
  out += sheet.name ? *sheet.name : "Sheet " + store::folder_name(offset, sheet.created);
  out += "\n\n<!-- vovadavare sheet ";
  out += sheet.id.to_string();
  out += kDot;
  out += "created " + utc_stamp(sheet.created);
  out += kDot;
  out += "modified " + utc_stamp(sheet.modified) + " -->\n\n";

  uint32_t pen = pen_strokes(sheet);
  // Returning here also skips handwriting and threads, so those need at least one item or plain
  // pen stroke on the sheet.
  if (things.empty() && pen == 0) {
    out += "_Nothing on it yet._\n";
    return out;
  }

  for (const Item& thing : things) {
    std::vector<std::string> lines = block_of(thing);
    append_block(out, lines, position(kind_word(thing.kind), thing.id, thing.frame));
  }
  if (pen > 0) {
    out += "_Plus " + std::to_string(pen) + (pen == 1 ? " pen stroke" : " pen strokes") +
           " of drawing: see preview.png._\n\n";
  }
  if (folder) handwriting_section(out, sheet, *folder);

  std::map<Uuid, Uuid> thing_of_pin;
  for (const doc::CorePin& pin : sheet.pins) thing_of_pin.emplace(pin.id, pin.thing);
  std::vector<std::string> threads = thread_lines(sheet.threads, thing_of_pin, by_id);
  if (!threads.empty()) {
    out += "## Threads\n\n";
    for (size_t i = 0; i < threads.size(); ++i) out += (i ? "\n" : "") + threads[i];
    // Earlier blocks end in a blank line; this last section ends in a single line feed.
    out += '\n';
  }
  return out;
}

}  // namespace core::text

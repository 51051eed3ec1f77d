/*
 * Builds the text of a sheet's note, of the note kept for a deleted sheet and of a renamed sheet's
 * stub, and carries a user's own text over when a note is written again. The start and end marker
 * lines tie these together: the generated and the deleted note both write them, and
 * generated_block and marked_block find them again. Readers cut a note into front matter and body
 * lines with split_front_matter first, so markers are looked for in the body alone. Nothing here
 * keeps state between calls.
 */
#include "core/vault/generated_note.h"

#include <unicode/uchar.h>

#include <algorithm>

#include "core/notes/open_links.h"
#include "core/text/sheet_markdown.h"
#include "core/text/unicode.h"
#include "core/vault/front_matter.h"
#include "core/vault/note_names.h"

namespace core::vault {

namespace {

std::string joined(const std::vector<std::string>& pieces, std::string_view separator) {
  std::string out;
  for (size_t i = 0; i < pieces.size(); ++i) {
    if (i) out += separator;
    out += pieces[i];
  }
  return out;
}

// Takes off line feeds alone, so spaces at either end stay. Text made of nothing but line feeds
// gives an empty string.
std::string without_outer_line_feeds(std::string_view text) {
  size_t first = text.find_first_not_of('\n');
  if (first == std::string_view::npos) return std::string();
  return std::string(text.substr(first, text.find_last_not_of('\n') + 1 - first));
}

// Gives at least one line, even for empty text, which is why split_front_matter can read lines[0]
// unchecked. A final line feed yields an empty last line: "a\n" becomes "a" and "", and joining
// the pieces with "\n" restores the text exactly.
std::vector<std::string> split_at_line_feeds(std::string_view text) {
  std::vector<std::string> lines;
  while (true) {
    size_t feed = text.find('\n');
    lines.emplace_back(text.substr(0, feed));
    if (feed == std::string_view::npos) return lines;
    text.remove_prefix(feed + 1);
  }
}

bool is_start_line(std::string_view line) {
  return line.size() >= kStartPrefix.size() && line.starts_with(kStartPrefix);
}

// The ending is compared in lower case, so an embed ending in ".PNG]]" counts too.
bool is_picture_embed(std::string_view line) {
  return line.starts_with("![[") && text::lower(line).ends_with(".png]]");
}

std::string tags_line(std::string_view workspace_name) {
  return "tags: [" + joined(note_tags(workspace_name), ", ") + "]";
}

}  // namespace

std::string tip_block() {
  std::string out(kTipHead);
  out += '\n';
  out += kTipText;
  out += "\n\n";
  out += kEndMarker;
  // The end marker comes last, so the tip lies inside the generated block and is replaced with it
  // on a merge.
  return out;
}

// Builds the slug from the lower-cased name, turning each run of other characters into one dash.
// "My Team (2)!" gives "my-team-2" and so the tag "vovadavare/my-team-2".
std::vector<std::string> note_tags(std::string_view workspace_name) {
  std::string lowered = text::lower(workspace_name);
  std::string slug;
  bool dash = false;
  for (size_t at = 0; at < lowered.size();) {
    size_t length = 0;
    char32_t c = text::decode_at(lowered, at, length);
    auto u = static_cast<UChar32>(c);
    // U+FFFD counts as a separator, so it never reaches the tag. Letters and numerals of any
    // script are kept, as is the underscore.
    bool kept = c != 0xFFFD && (u_hasBinaryProperty(u, UCHAR_ALPHABETIC) ||
                                u_getIntPropertyValue(u, UCHAR_NUMERIC_TYPE) != U_NT_NONE || c == '_');
    if (kept) {
      // A dash is written only once another kept character follows, so the slug neither starts nor
      // ends with one made from a separator.
      if (dash && !slug.empty()) slug += '-';
      dash = false;
      slug.append(lowered, at, length);
    } else {
      dash = true;
    }
    at += length;
  }
  if (slug.empty()) return {"vovadavare"};
  return {"vovadavare", "vovadavare/" + slug};
}

std::string quoted(std::string_view value) {
  std::string out = "\"";
  for (char c : value) {
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  out += '"';
  return out;
}

NoteSplit split_front_matter(std::string_view note) {
  std::vector<std::string> lines = split_at_line_feeds(note);
  NoteSplit split;
  if (text::trim_spaces(lines[0]) == "---") {
    // Without a closing fence the loop runs out and the whole note, its first "---" included,
    // becomes the body.
    for (size_t close = 1; close < lines.size(); ++close) {
      if (text::trim_spaces(lines[close]) != "---") continue;
      // Both fence lines are left out of both parts, so whoever writes the note again must put
      // them back, as merge_note does.
      split.front_matter.assign(lines.begin() + 1, lines.begin() + static_cast<std::ptrdiff_t>(close));
      split.body.assign(lines.begin() + static_cast<std::ptrdiff_t>(close) + 1, lines.end());
      return split;
    }
  }
  split.body = std::move(lines);
  return split;
}

std::optional<std::string> generated_block(std::string_view note) {
  std::vector<std::string> body = split_front_matter(note).body;
  size_t start = 0;
  while (start < body.size() && !is_start_line(text::trim_spaces(body[start]))) ++start;
  if (start == body.size()) return std::nullopt;
  // The search for the end begins at the start line, so an end marker further up is ignored.
  // Markers are compared trimmed, but the lines are returned as written.
  for (size_t end = start; end < body.size(); ++end) {
    if (text::trim_spaces(body[end]) != kEndMarker) continue;
    std::string block;
    for (size_t i = start; i <= end; ++i) {
      if (i > start) block += '\n';
      block += body[i];
    }
    return block;
  }
  return std::nullopt;
}

std::string generated_note(const doc::CoreSheet& sheet, const std::map<Uuid, Frame>& boxes,
                           const std::optional<std::string>& folder, const Context& context, double updated,
                           bool picture, const std::vector<std::string>& aliases, int32_t offset,
                           FileSystem& files) {
  // The link is used twice, in the front matter and in the body.
  std::string open = notes::web_open_link(context.workspace, sheet.id);
  std::string out = "---\nvovadavare: generated\nsheet: " + sheet.id.to_string();
  if (!aliases.empty()) {
    out += "\naliases: [";
    for (size_t i = 0; i < aliases.size(); ++i) {
      if (i) out += ", ";
      // Quoting keeps a comma inside an earlier title from splitting it when front_matter_values
      // reads the list back.
      out += vault::quoted(aliases[i]);
    }
    out += "]";
  }
  out += "\nworkspace: " + vault::quoted(context.workspace_name);
  out += "\nupdated: " + text::utc_stamp(updated);
  out += "\nopen: \"" + open + "\"";
  out.append("\n").append(tags_line(context.workspace_name)).append("\n---\n\n");
  out += kStartMarker;
  out += "\n# " + store::sheet_title(sheet.name, sheet.created, offset) + "\n\n";
  // Written on a line of its own, which is the form is_picture_embed recognises when deleted_note
  // drops the picture.
  if (picture) out += "![[" + context.embed_folder + "/" + context.note_name + ".png]]\n\n";
  out += "[Open this sheet in Vovadavare](" + open + ")\n\n";
  VaultStyle style(context, files);
  out += note_body(sheet, boxes, folder, style);
  // Outer line feeds go first, so exactly one empty line separates the sheet's content from the
  // tip, however the body ended.
  return without_outer_line_feeds(out) + "\n\n" + tip_block() + "\n";
}

std::string deleted_note(std::string_view title, const Uuid& sheet, std::string_view workspace_name,
                         double deleted, const std::optional<std::string>& old_note,
                         std::string_view date_words) {
  std::string old;
  if (!old_note) {
    old = "# " + std::string(title);
  } else if (auto block = generated_block(*old_note)) {
    old = std::move(*block);
  } else {
    // An old note without a complete marked block is kept whole apart from its front matter.
    old = joined(split_front_matter(*old_note).body, "\n");
  }

  std::vector<std::string> kept;
  for (std::string& line : split_at_line_feeds(old)) {
    // Markers and tip lines are written anew below. An old end marker left in the content would be
    // the first one found, and a later merge would cut the block short there.
    if (line == kTipHead || line == kTipText || line == kEndMarker || line == kStartMarker) continue;
    if (is_start_line(line) || is_picture_embed(line)) continue;
    kept.push_back(std::move(line));
  }
  // A note that already was a deleted note starts with its warning; only the new one stays.
  size_t first = 0;
  while (first < kept.size() && (kept[first].empty() || kept[first].starts_with(">"))) ++first;
  // For a sheet's generated note the first kept line is its "# " title, so nothing is erased and
  // quotes further down stay.
  kept.erase(kept.begin(), kept.begin() + static_cast<std::ptrdiff_t>(first));
  std::string content = without_outer_line_feeds(joined(kept, "\n"));

  std::string out = "---\nvovadavare: deleted\nsheet: " + sheet.to_string();
  out += "\nworkspace: " + vault::quoted(workspace_name);
  out += "\ndeleted: " + text::utc_stamp(deleted);
  out.append("\n").append(tags_line(workspace_name)).append("\n---\n\n");
  out += kStartMarker;
  out += "\n> [!warning] Deleted in Vovadavare\n> This sheet was deleted on " + std::string(date_words) +
         ". What was on it is kept here, so notes that link to it still have somewhere to go.\n\n";
  out += content + "\n\n" + tip_block() + "\n";
  return out;
}

namespace {

// Where the block between the markers lies in body lines: the start line and the end line.
std::optional<std::pair<size_t, size_t>> marked_block(const std::vector<std::string>& body) {
  // The same search as in generated_block, but returning positions so that merge_note can cut
  // around the block. Both positions belong to the block.
  size_t start = 0;
  while (start < body.size() && !is_start_line(text::trim_spaces(body[start]))) ++start;
  for (size_t end = start; end < body.size(); ++end) {
    if (text::trim_spaces(body[end]) == kEndMarker) return std::make_pair(start, end);
  }
  return std::nullopt;
}

std::string merged_list(const FrontMatterBlock& generated, const FrontMatterBlock& theirs) {
  std::vector<std::string> items = front_matter_values(generated.lines);
  std::vector<std::string> lowered;
  for (const std::string& item : items) lowered.push_back(text::lower(item));
  for (const std::string& item : front_matter_values(theirs.lines)) {
    std::string low = text::lower(item);
    if (std::find(lowered.begin(), lowered.end(), low) != lowered.end()) continue;
    // A tag of an earlier workspace name is stale.
    if (generated.key == "tags" && low.starts_with("vovadavare/")) continue;
    items.push_back(item);
    // Recording the item also drops repeats within the user's own list.
    lowered.push_back(std::move(low));
  }
  std::string line = generated.key + ": [";
  for (size_t i = 0; i < items.size(); ++i) {
    if (i) line += ", ";
    // The values arrive with their quotes taken off, so aliases must be quoted again for commas in
    // them to survive the next reading.
    line += generated.key == "aliases" ? vault::quoted(items[i]) : items[i];
  }
  return line + "]";
}

}  // namespace

std::optional<std::string> merge_note(std::string_view new_note, std::string_view existing) {
  NoteSplit fresh = split_front_matter(new_note);
  NoteSplit old = split_front_matter(existing);
  auto old_block = marked_block(old.body);
  auto new_block = marked_block(fresh.body);
  if (fresh.body.empty() || !old_block || !new_block) return std::nullopt;

  std::vector<std::string> body;
  bool blank_above = true;
  for (size_t i = 0; i < old_block->first; ++i)
    blank_above = blank_above && text::trim_spaces(old.body[i]).empty();
  // Nothing but blank lines above the start marker, or no line at all, becomes a single empty
  // line, so repeated merges do not pile them up.
  if (blank_above) {
    body.emplace_back();
  } else {
    body.insert(body.end(), old.body.begin(),
                old.body.begin() + static_cast<std::ptrdiff_t>(old_block->first));
  }
  // The end position is inclusive, hence the one added to it.
  body.insert(body.end(), fresh.body.begin() + static_cast<std::ptrdiff_t>(new_block->first),
              fresh.body.begin() + static_cast<std::ptrdiff_t>(new_block->second) + 1);
  // The existing note stops right at its end marker, without a line feed. The empty line added
  // here makes the result end in one.
  if (old_block->second + 1 == old.body.size()) {
    body.emplace_back();
  } else {
    body.insert(body.end(), old.body.begin() + static_cast<std::ptrdiff_t>(old_block->second) + 1,
                old.body.end());
  }

  std::vector<FrontMatterBlock> generated = front_matter_blocks(fresh.front_matter);
  std::vector<FrontMatterBlock> theirs = front_matter_blocks(old.front_matter);
  std::vector<std::string> front;
  auto add_lines = [&](const FrontMatterBlock& block) {
    front.insert(front.end(), block.lines.begin(), block.lines.end());
  };
  // When one side has no keys, the other side's blocks are copied as they stand.
  if (generated.empty()) {
    for (const FrontMatterBlock& block : theirs) add_lines(block);
  } else if (theirs.empty()) {
    for (const FrontMatterBlock& block : generated) add_lines(block);
  } else {
    for (const FrontMatterBlock& block : generated) {
      auto same = std::find_if(theirs.begin(), theirs.end(),
                               [&](const FrontMatterBlock& t) { return t.key == block.key; });
      // These two keys hold entries of both sides and are written as one inline list, whatever
      // form the user gave them. Any other key both notes have takes the generated lines.
      if (same != theirs.end() && (block.key == "tags" || block.key == "aliases")) {
        front.push_back(merged_list(block, *same));
      } else {
        add_lines(block);
      }
    }
    // Keys the new note lacks follow in their existing order. That includes "aliases" when the
    // sheet now has none to write, so the old list stays.
    for (const FrontMatterBlock& block : theirs) {
      bool known = std::any_of(generated.begin(), generated.end(),
                               [&](const FrontMatterBlock& g) { return g.key == block.key; });
      if (!known) add_lines(block);
    }
  }

  std::string out = "---";
  for (const std::string& line : front) out += "\n" + line;
  out += "\n---";
  // Each line brings the line feed before it, so the result ends in one only if the last body line
  // is empty.
  for (const std::string& line : body) out += "\n" + line;
  return out;
}

// The stub writes no markers, so merge_note finds no block in it and returns none.
std::string renamed_note(const Uuid& sheet, std::string_view target, std::string_view label, bool deleted) {
  std::string out = "---\nvovadavare: renamed\nsheet: " + sheet.to_string() + "\ntags: [vovadavare]\n---\n\n";
  out += "> [!info] Renamed in Vovadavare\n> This sheet is now [[" + std::string(target) + "|" +
         notes::link_label(label) + "]]";
  if (deleted) out += ", and has since been deleted";
  out += ".\n";
  return out;
}

}  // namespace core::vault

/*
 * Sorts the things on a sheet into Markdown sections and writes them as the text of a note.
 * note_body puts the items from text::items into one list per section, then writes the lists that
 * are not empty in the order of the Section enum, with the threads last. Cards go through
 * card_item, which picks the section and asks the NoteLinks style for its links. VaultStyle
 * answers with wiki links and vault embeds, ExportStyle with plain Markdown and links to copied
 * files. sheet_note puts a title above the same body, using ExportStyle.
 */
#include "core/vault/note_body.h"

#include <algorithm>
#include <array>

#include "core/cite/quotes.h"
#include "core/notes/open_links.h"
#include "core/store/things.h"
#include "core/text/sheet_markdown.h"
#include "core/text/unicode.h"
#include "core/vault/note_names.h"

namespace core::vault {

namespace {

// The values are the order of the sections in the note and also the index into kForms and into
// note_body's lists. kSections is the count, so it must stay last.
enum Section {
  kAreas,
  kSheets,
  kNotes,
  kPapers,
  kLinks,
  kQuotes,
  kStickyNotes,
  kWords,
  kFiles,
  kPictures,
  kSections
};

struct SectionForm {
  std::string_view heading;
  // Goes between two items, not after the last. Quotes need the empty line, or two in a row would
  // run together into one block quote.
  std::string_view separator;
};

// Rows must stand in the order of Section. A row missing at the end would still compile and give
// that section an empty heading.
constexpr std::array<SectionForm, kSections> kForms = {{
    {"Areas", "\n"},
    {"Sheets", "\n"},
    {"Notes", "\n"},
    {"Papers", "\n"},
    {"Links", "\n"},
    {"Quotes", "\n\n"},
    {"Sticky notes", "\n\n"},
    {"Words", "\n\n"},
    {"Files", "\n"},
    {"Pictures", "\n\n"},
}};

constexpr std::string_view kInApp = " _(in Vovadavare)_";

std::string markdown_link(std::string_view label, std::string_view address) {
  return std::string("[").append(notes::link_label(label)).append("](").append(address).append(")");
}

// False when there is no link, so a caller that gets true may dereference `link`.
bool is_open_url(const std::optional<std::string>& link) { return link && notes::parse_open_url(*link); }

// The section and item of a card; `link` is its picture's link.
std::pair<Section, std::string> card_item(const Card& card, const std::optional<std::string>& link,
                                          NoteLinks& style) {
  // The first test that fits decides. The kinds "obsidian", "sheet" and "quote" win whatever the
  // link is, and an open link wins over "paper": a paper card with such a link is listed under
  // Notes.
  const std::string& title = card.title;
  if (card.kind == "obsidian") return {kNotes, "- " + style.link(link, title)};
  if (card.kind == "sheet") return {kSheets, "- " + style.sheet_link(link, title)};
  if (card.kind == "quote") {
    std::string source;
    if (!link) {
      source = title;
    } else if (is_open_url(link)) {
      source = style.link(link, title);
    } else {
      source = markdown_link(title, *link);
    }
    // The source line starts with ">" too, so it stays in the same block quote as the summary.
    return {kQuotes, quote_lines(card.summary.value_or("")) + "\n> \xE2\x80\x94 " + source};
  }
  if (is_open_url(link)) return {kNotes, "- " + style.link(link, title)};
  // A card with a record counts as a paper whatever its kind.
  if (card.kind == "paper" || card.kind == "pdf" || card.record)
    return {kPapers,
            "- " + cite::quote_line(card, link ? std::optional<std::string_view>(*link) : std::nullopt)};
  if (!link) return {kFiles, "- " + title + std::string(kInApp)};
  // `link` is set from here on, as the line above has returned for a card without one.
  std::string item = "- " + markdown_link(title, *link);
  if (!card.site.empty() && card.site != *link) item += " \xC2\xB7 " + card.site;
  return {kLinks, std::move(item)};
}

}  // namespace

// Line feeds go before each line but the first, so the result does not end in one and callers can
// add their own separators. The lines "a", "" and "b" become "> a", ">" and "> b"; the bare ">"
// keeps them in one block.
std::string quote_lines(std::string_view text) {
  std::string out;
  bool first = true;
  for (std::string_view line : text::break_lines(text)) {
    if (!first) out += '\n';
    first = false;
    out += line.empty() ? ">" : "> " + std::string(line);
  }
  return out;
}

std::vector<Uuid> plain_pictures(const doc::CoreSheet& sheet) {
  std::vector<Uuid> ids;
  for (const doc::CoreNode& node : sheet.nodes) {
    const doc::Picture* picture = node.picture();
    if (picture && !picture->card && !picture->file && !picture->link) ids.push_back(node.id);
  }
  return ids;
}

std::string note_link(const std::optional<std::string>& address, std::string_view label,
                      std::string_view vault_name) {
  if (!address) return notes::link_label(label);
  auto note = notes::parse_open_url(*address);
  if (!note) return notes::link_label(label);
  // Vault names are compared without regard to case. A wiki link reaches notes of its own vault,
  // so a note elsewhere keeps its full address.
  if (text::lower(note->vault) != text::lower(vault_name)) return markdown_link(label, *address);
  // `path` and `name` are views into `note`, which must stay alive until the result is built.
  std::string_view path = note->path;
  if (path.ends_with(".md")) path.remove_suffix(3);
  size_t slash = path.rfind('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  // For the path "Work/Plan.md", the label "Plan" gives [[Work/Plan]] and the label "Next" gives
  // [[Work/Plan|Next]].
  if (name == label) return "[[" + std::string(path) + "]]";
  return "[[" + std::string(path) + "|" + notes::link_label(label) + "]]";
}

std::string VaultStyle::link(const std::optional<std::string>& address, std::string_view label) {
  return note_link(address, label, context_.vault);
}

std::optional<std::string> VaultStyle::picture(const Uuid& id, const std::optional<std::string>& folder) {
  return "![[" + context_.embed_folder + "/" + notes::picture_file(files_, id, folder) + "]]";
}

// A sheet that has a note in note_links becomes a wiki link to that note. For other addresses the
// address itself is kept in a Markdown link.
std::string VaultStyle::sheet_link(const std::optional<std::string>& address, std::string_view label) {
  if (!address) return std::string(label);
  if (auto parts = notes::open_link_parts(*address); parts && parts->sheet) {
    auto note = context_.note_links.find(*parts->sheet);
    if (note != context_.note_links.end()) return "[[" + note->second + "|" + notes::link_label(label) + "]]";
  }
  return markdown_link(label, *address);
}

std::string ExportStyle::link(const std::optional<std::string>& address, std::string_view label) {
  if (!address) return std::string(label);
  std::string escaped;
  for (char c : label) {
    // A bare bracket could end the label early, so "a [1]" is written as "a \[1\]".
    if (c == ']' || c == '[') escaped += '\\';
    escaped += c;
  }
  return "[" + escaped + "](" + *address + ")";
}

std::optional<std::string> ExportStyle::picture(const Uuid& id, const std::optional<std::string>& folder) {
  if (!pictures_) return std::nullopt;
  // The angle brackets let the path hold spaces.
  return "![](<" + *pictures_ + "/" + notes::picture_file(files_, id, folder) + ">)";
}

std::string ExportStyle::sheet_link(const std::optional<std::string>& address, std::string_view label) {
  return link(address, label);
}

std::optional<std::string> ExportStyle::file(const Uuid& id) {
  auto copy = copies_.find(id);
  if (copy == copies_.end()) return std::nullopt;
  const std::string& path = copy->second;
  std::string_view name = path;
  if (size_t slash = name.rfind('/'); slash != std::string_view::npos) name.remove_prefix(slash + 1);
  // Between angle brackets the path may hold spaces; brackets and backslashes are escaped, and
  // line breaks and other controls, which no link may hold, written as %XX.
  auto escaped = [](std::string_view text, std::string_view specials) {
    std::string out;
    for (char c : text) {
      // The cast matters where char is signed: bytes of UTF-8 characters would be negative there
      // and pass for controls.
      if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
        constexpr char kHex[] = "0123456789ABCDEF";
        out += '%';
        // High four bits first, then the low four: a line feed, 0x0A, becomes %0A.
        out += kHex[static_cast<unsigned char>(c) >> 4];
        out += kHex[c & 0xf];
        continue;
      }
      if (c == '\\' || specials.find(c) != std::string_view::npos) out += '\\';
      out += c;
    }
    return out;
  };
  // Label and address each escape the brackets that would end them. "files/My [1].pdf" gives [My
  // \[1\].pdf](<files/My [1].pdf>).
  return "[" + escaped(name, "[]") + "](<" + escaped(path, "<>") + ">)";
}

std::string note_body(const doc::CoreSheet& sheet, const std::map<Uuid, Frame>& boxes,
                      const std::optional<std::string>& folder, NoteLinks& style) {
  // Finds the card behind an item by its id. The pointers lead into `sheet`, which must not change
  // while they are in use.
  std::map<Uuid, const doc::Picture*> pictures;
  for (const doc::CoreNode& node : sheet.nodes) {
    if (const doc::Picture* picture = node.picture()) pictures.emplace(node.id, picture);
  }
  std::vector<Uuid> plain = plain_pictures(sheet);
  std::vector<text::Item> things = text::items(sheet, boxes, folder);

  std::array<std::vector<std::string>, kSections> sections;
  for (const text::Item& thing : things) {
    // An item without text is treated like a blank one, and blank notes, words and areas are left
    // out. The view points into the item, so `things` must stay as it is.
    std::string_view trimmed = thing.text ? text::trim_white(*thing.text) : std::string_view();
    switch (thing.kind) {
      case text::Kind::Note:
        if (!trimmed.empty()) sections[kStickyNotes].push_back(quote_lines(trimmed));
        break;
      case text::Kind::Words:
        if (!trimmed.empty()) sections[kWords].push_back(quote_lines(trimmed));
        break;
      case text::Kind::Area:
        if (!trimmed.empty()) {
          std::string line = "- " + std::string(trimmed);
          // Line feeds become spaces so that an area stays one line of the list.
          for (char& c : line) {
            if (c == '\n') c = ' ';
          }
          sections[kAreas].push_back(std::move(line));
        }
        break;
      case text::Kind::Sticker:
        break;
      case text::Kind::Link:
      case text::Kind::Quote:
      case text::Kind::Card:
      case text::Kind::Pdf: {
        auto found = pictures.find(thing.id);
        const doc::Picture* picture = found == pictures.end() ? nullptr : found->second;
        // Without a card the item falls back to its own link, labelled with the address when it
        // has no title. With neither, nothing is written.
        if (picture && picture->card) {
          auto [section, item] = card_item(*picture->card, picture->link, style);
          // NoteLinks::file answers none unless a style overrides it, so VaultStyle adds nothing
          // here. ExportStyle adds the copy's link at the end of the item, which for a quote is
          // its source line.
          if (auto copy = style.file(thing.id)) item += " " + *copy;
          sections[section].push_back(std::move(item));
        } else if (thing.link) {
          sections[kLinks].push_back("- " + markdown_link(thing.title.value_or(*thing.link), *thing.link));
        }
        break;
      }
      case text::Kind::File:
        sections[kFiles].push_back("- " + thing.title.value_or("File") + std::string(kInApp));
        break;
      case text::Kind::Picture:
        // A picture that has a card, file or link is not embedded, and the style may still answer
        // none for a plain one.
        if (std::find(plain.begin(), plain.end(), thing.id) != plain.end()) {
          if (auto embed = style.picture(thing.id, folder)) sections[kPictures].push_back(std::move(*embed));
        }
        break;
    }
  }

  std::string out;
  for (size_t s = 0; s < kSections; ++s) {
    if (sections[s].empty()) continue;
    out += "## ";
    out += kForms[s].heading;
    out += "\n\n";
    // Areas "A" and "B" come out as "## Areas", an empty line, "- A", "- B" and an empty line.
    for (size_t i = 0; i < sections[s].size(); ++i) {
      if (i) out += kForms[s].separator;
      out += sections[s][i];
    }
    out += "\n\n";
  }

  std::map<Uuid, Uuid> thing_of_pin;
  for (const doc::CorePin& pin : sheet.pins) thing_of_pin.emplace(pin.id, pin.thing);
  // Holds pointers into `things`, so that vector must not grow or be reordered before thread_lines
  // has run.
  std::map<Uuid, const text::Item*> by_id;
  for (const text::Item& thing : things) by_id.emplace(thing.id, &thing);
  std::vector<std::string> threads = text::thread_lines(sheet.threads, thing_of_pin, by_id);
  if (!threads.empty()) {
    out += "## Threads\n\n";
    for (size_t i = 0; i < threads.size(); ++i) {
      if (i) out += '\n';
      out += threads[i];
    }
    out += "\n\n";
  }
  return out;
}

}  // namespace core::vault

namespace core::notes {

std::string sheet_note(const doc::CoreSheet& sheet, const std::map<Uuid, Frame>& boxes,
                       const std::optional<std::string>& folder, std::string_view title,
                       const std::optional<std::string>& pictures, vault::FileSystem& files,
                       const std::map<Uuid, std::string>& copies) {
  vault::ExportStyle style(pictures, files, copies);
  std::string body = vault::note_body(sheet, boxes, folder, style);
  // The body ends in two line feeds, which are cut so that the file ends in one. An empty body has
  // to be caught first, as substr throws when it is given npos as its start.
  size_t first = body.find_first_not_of('\n');
  body = first == std::string::npos ? std::string()
                                    : body.substr(first, body.find_last_not_of('\n') + 1 - first);
  return "# " + std::string(title) + "\n\n" + body + "\n";
}

}  // namespace core::notes

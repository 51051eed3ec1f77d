// A vault note's Markdown as HTML for the note preview: the whole page with its style sheet, title
// and properties table, the body block by block, and one run of inline text. Pictures and whether
// linked notes exist come from the caller's NoteVault, asked synchronously on the calling thread.
// The HTML is safe to show: text is escaped, links keep only harmless schemes, and the input can
// never forge the placeholders with which the inline passes put their HTML aside.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace core::markdown {

struct NotePicture {
  std::string data;  // the file's bytes
  std::string kind;  // a MIME type such as "image/png"
};

class NoteVault {
 public:
  virtual ~NoteVault() = default;
  // The picture at a path inside the vault, or none.
  virtual std::optional<NotePicture> picture(const std::string& path) = 0;
  virtual bool has_note(const std::string& name) = 0;
};

// A vault with no pictures in which every note exists: property values are rendered with it.
class PlainVault final : public NoteVault {
 public:
  std::optional<NotePicture> picture(const std::string&) override { return std::nullopt; }
  bool has_note(const std::string&) override { return true; }
};

// "&", "<", ">" and the double quote as entities, in that order.
std::string escape_html(std::string_view text);
std::string unescape_html(std::string_view text);
// Whether the last segment's extension names a picture format.
bool is_picture(std::string_view path);
// Standard Base64 with padding.
std::string base64(std::string_view bytes);
// "%" and two hexadecimal digits as bytes; the text unchanged when they are not UTF-8.
std::string percent_decoded(std::string_view text);
// "zadoririv://open?name=" and the name percent-encoded: how the page links another note.
std::string note_link(std::string_view name);
// The name of such a link, or none.
std::optional<std::string> note_link_name(std::string_view url);

// The text with every character that HTML may not carry (controls other than tab and line breaks,
// noncharacters) and our placeholder characters U+E000 and U+E001 as U+FFFD.
std::string shown_text(std::string_view text);
// Whether shown_text would give `text` unchanged.
bool all_shown(std::string_view text);

// One run of inline Markdown as HTML.
std::string to_html(std::string_view text, NoteVault& vault);

struct ListItem {
  size_t indent = 0;  // a tab counts 4, a space 1
  std::optional<int64_t> start;
  std::string text;
  bool operator==(const ListItem&) const = default;
};
std::optional<ListItem> list_item(std::string_view line);
std::vector<std::string> table_cells(std::string_view line);

// The blocks of a note's body, joined with line feeds.
std::string blocks_html(std::string_view text, NoteVault& vault);
std::string render_blocks(const std::vector<std::string>& lines, NoteVault& vault);

struct Property {
  std::string key;
  std::vector<std::string> values;
  bool operator==(const Property&) const = default;
};
// Spaces, double quotes and apostrophes taken off both ends.
std::string clean_value(std::string_view text);
std::string property_row(const Property& property);

// The whole page: style sheet, escaped title, the front matter's properties and the body.
std::string note_page(std::string_view markdown, std::string_view title, NoteVault& vault);

}  // namespace core::markdown

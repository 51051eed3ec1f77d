/*
 * Builds a complete HTML page from a note's Markdown and title. `note_page` splits the front
 * matter from the body, `properties` reads the front matter lines into keys with values, and
 * `property_row` turns each of those into a table row above the body that `blocks_html` renders.
 * The style sheet is inlined, so the page links to no style file.
 */
#include "core/notes/read_note.h"
#include "core/text/unicode.h"
#include "core/vault/note_html.h"

namespace core::markdown {

namespace {

// The classes "title", "properties" and "tag" are written by the functions below and must be
// renamed in both places. Nested lists of a task get a left margin of 1.3em to undo the -1.3em of
// their item. The "zazez-quote" rule shows only when a script registers a highlight of that name.
constexpr std::string_view kStyle =
    ":root { --ink: #3d332e; --soft: rgba(61,51,46,.62); --rule: rgba(61,51,46,.16); --wash: #f3ead8; "
    "--mark: "
    "#ffe27a; --tag: #7b5ccf; }\n"
    "html { background: #fffdf6; }\n"
    "body { margin: 0; padding: 18px 26px 40px; color: var(--ink); font: 14.5px/1.6 -apple-system, "
    "\"Helvetica "
    "Neue\", sans-serif; overflow-wrap: anywhere; }\n"
    "h1, h2, h3, h4, h5, h6 { font-family: Georgia, serif; line-height: 1.25; margin: 1.2em 0 .45em; }\n"
    "h1.title { font-size: 26px; margin-top: 4px; }\n"
    "h1 { font-size: 22px; } h2 { font-size: 19px; } h3 { font-size: 17px; } h4, h5, h6 { font-size: 15px; "
    "}\n"
    "p { margin: .55em 0; }\n"
    "a { color: #2f6db5; text-decoration: none; } a:hover { text-decoration: underline; }\n"
    "a.internal { color: #7b5ccf; } a.internal.missing, .missing { opacity: .55; }\n"
    "a.embed { display: inline-block; margin: 2px 0; padding: 2px 8px; border: 1px solid var(--rule); "
    "border-radius: 6px; }\n"
    ".tag { color: var(--tag); background: rgba(123,92,207,.1); border-radius: 9px; padding: 0 7px; "
    "font-size: "
    ".92em; white-space: nowrap; }\n"
    "mark { background: var(--mark); color: inherit; padding: 0 1px; }\n"
    "code { font: 12.5px ui-monospace, Menlo, monospace; background: var(--wash); border-radius: 4px; "
    "padding: 1px "
    "4px; }\n"
    "pre { background: var(--wash); border-radius: 8px; padding: 10px 12px; overflow-x: auto; }\n"
    "pre code { background: none; padding: 0; }\n"
    "pre.math { font: italic 14px Georgia, serif; text-align: center; background: none; }\n"
    "div.math { margin: 0.8em 0; text-align: center; overflow-x: auto; } math { font-size: 1.1em; }\n"
    "blockquote { margin: .7em 0; padding: 2px 14px; border-left: 3px solid var(--rule); color: var(--soft); "
    "}\n"
    "hr { border: 0; border-top: 1px solid var(--rule); margin: 1.4em 0; }\n"
    "ul, ol { padding-left: 1.5em; margin: .45em 0; } li { margin: .15em 0; }\n"
    "li.task { list-style: none; margin-left: -1.3em; }\n"
    "li.task input { margin: 0 .35em 0 0; vertical-align: -1px; }\n"
    "li.task.done { color: var(--soft); text-decoration: line-through; text-decoration-color: "
    "rgba(61,51,46,.35); "
    "}\n"
    "li.task > ul, li.task > ol { margin-left: 1.3em; }\n"
    "img { max-width: 100%; border-radius: 6px; }\n"
    "table { border-collapse: collapse; margin: .8em 0; font-size: 13.5px; }\n"
    "th, td { border: 1px solid var(--rule); padding: 4px 9px; vertical-align: top; }\n"
    "thead th { background: var(--wash); }\n"
    "table.properties { border: 0; margin: 0 0 1.2em; font-size: 12.5px; }\n"
    "table.properties th, table.properties td { border: 0; padding: 2px 12px 2px 0; }\n"
    "table.properties th { color: var(--soft); font-weight: 600; text-align: left; background: none; }\n"
    "details.callout { margin: .8em 0; padding: 8px 14px; border-radius: 8px; background: "
    "rgba(47,109,181,.08); "
    "border-left: 3px solid #2f6db5; }\n"
    "details.callout > summary { font-weight: 700; cursor: pointer; }\n"
    "details.callout[data-callout=tip], details.callout[data-callout=success], "
    "details.callout[data-callout=check], "
    "details.callout[data-callout=done] { background: rgba(46,140,87,.09); border-color: #2e8c57; }\n"
    "details.callout[data-callout=warning], details.callout[data-callout=caution], "
    "details.callout[data-callout=attention], details.callout[data-callout=question], "
    "details.callout[data-callout=help], details.callout[data-callout=faq] { background: "
    "rgba(214,140,30,.1); "
    "border-color: #d68c1e; }\n"
    "details.callout[data-callout=danger], details.callout[data-callout=error], "
    "details.callout[data-callout=bug], "
    "details.callout[data-callout=failure], details.callout[data-callout=fail] { background: "
    "rgba(200,60,60,.08); "
    "border-color: #c83c3c; }\n"
    "details.callout[data-callout=quote], details.callout[data-callout=cite], "
    "details.callout[data-callout=example] "
    "{ background: rgba(123,92,207,.08); border-color: #7b5ccf; }\n"
    "::highlight(zazez-quote) { background: var(--mark); color: inherit; }\n";

// Reads line by line the few forms it knows: "key: value", "key: [a, b]", and "- item" lines that
// add to the latest key. "tags:" followed by "- a" and "- b" gives one property with two values.
// Other lines are skipped.
std::vector<Property> properties(const std::vector<std::string>& lines) {
  std::vector<Property> found;
  for (const std::string& line : lines) {
    // Items are matched on the trimmed line, so indented ones count too. This test must precede
    // the one for leading white space below, which would drop them.
    std::string_view t = text::trim_spaces(line);
    if (t.size() >= 2 && t.starts_with("- ") && !found.empty()) {
      found.back().values.push_back(clean_value(t.substr(2)));
      continue;
    }
    size_t colon = line.find(':');
    // The colon test comes first: a line that holds a colon is not empty, so `line[0]` can be
    // read. Indented lines belong to nested values and give no key of their own.
    if (colon == std::string::npos || line[0] == ' ' || line[0] == '\t') continue;
    Property property{std::string(text::trim_spaces(std::string_view(line).substr(0, colon))), {}};
    // Only the first colon divides the line, so "time: 10:30" keeps "10:30" as its value.
    std::string_view value = text::trim_spaces(std::string_view(line).substr(colon + 1));
    if (value.size() >= 2 && value.starts_with("[") && value.ends_with("]")) {
      std::string_view inside = value.substr(1, value.size() - 2);
      // With no comma left, `substr(0, npos)` takes the whole rest and the loop ends after it.
      // "[a, b]" gives "a" and " b", whose space `clean_value` removes; "[]" gives no value.
      while (true) {
        size_t comma = inside.find(',');
        std::string_view piece = inside.substr(0, comma);
        if (!piece.empty()) property.values.push_back(clean_value(piece));
        if (comma == std::string_view::npos) break;
        inside.remove_prefix(comma + 1);
      }
    } else if (!value.empty()) {
      property.values.push_back(clean_value(value));
    }
    // A key without a value is kept as well, since the "- item" lines after it need a property to
    // join.
    found.push_back(std::move(property));
  }
  return found;
}

}  // namespace

// Strips spaces and both kinds of quotes from the ends in whatever mix they come, and leaves those
// inside alone: "'it's'" becomes "it's".
std::string clean_value(std::string_view text) {
  constexpr std::string_view kLoose = " \"'";
  size_t first = text.find_first_not_of(kLoose);
  // Text made of nothing but loose characters must leave here, because `substr` throws when it
  // starts at `npos`.
  if (first == std::string_view::npos) return std::string();
  return std::string(text.substr(first, text.find_last_not_of(kLoose) + 1 - first));
}

// The key is lowered for the comparison alone and shown as written. Tags become escaped labels,
// while other values are rendered as Markdown by `to_html`, with a `PlainVault` in place of the
// page's own vault.
std::string property_row(const Property& property) {
  std::string key = text::lower(property.key);
  bool tags = key == "tag" || key == "tags";
  bool listed = tags || key == "aliases";
  PlainVault plain;
  std::string cell;
  bool first = true;
  for (const std::string& value : property.values) {
    // `clean_value` can leave nothing, as for a quoted empty value. Skipping it before the
    // separator is added keeps stray commas out of the cell.
    if (value.empty()) continue;
    if (!first) cell += listed ? " " : ", ";
    first = false;
    if (tags) {
      std::string_view tag = value;
      // One "#" is taken off because the label adds its own, so "work" and "#work" both show as
      // "#work".
      if (tag.starts_with("#")) tag.remove_prefix(1);
      cell += "<span class=\"tag\">#" + escape_html(tag) + "</span>";
    } else {
      cell += to_html(value, plain);
    }
  }
  return "<tr><th>" + escape_html(property.key) + "</th><td>" + cell + "</td></tr>";
}

// The front matter goes to the table and only `split.body` to `blocks_html`, so the properties do
// not appear a second time as text. Without properties there is no table at all.
std::string note_page(std::string_view markdown, std::string_view title, NoteVault& vault) {
  notes::FrontMatter split = notes::split_front_matter(shown_text(markdown));
  std::string table;
  std::vector<Property> found = properties(split.lines);
  if (!found.empty()) {
    table = "<table class=\"properties\">";
    for (const Property& property : found) table += property_row(property);
    table += "</table>\n";
  }
  // The title is escaped here because it is plain text. `table` and the body are already HTML, and
  // escaping them again would show their tags.
  return "<!doctype html><html><head><meta charset=\"utf-8\"><style>" + std::string(kStyle) +
         "</style></head><body>\n" + "<h1 class=\"title\">" + escape_html(shown_text(title)) + "</h1>\n" +
         table + blocks_html(split.body, vault) + "\n</body></html>";
}

}  // namespace core::markdown

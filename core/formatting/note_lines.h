// Typed text read as light Markdown: headings, lists, quotes and display maths by line, and bold,
// italic, struck, highlighted, code, maths and links inside a line. Pure functions of the text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace core::formatting {

// One stretch of a line with one formatting.
struct NoteRun {
  std::string text;
  bool bold = false;
  bool italic = false;
  bool struck = false;
  bool highlighted = false;
  bool code = false;
  bool maths = false;  // the text is TeX
  std::optional<std::string> link;
  bool operator==(const NoteRun&) const = default;
};

enum class NoteLineKind : uint8_t { Plain, Heading, Bullet, Numbered, Task, Quote, Maths };

struct NoteLine {
  NoteLineKind kind = NoteLineKind::Plain;
  uint8_t level = 0;          // a heading's, 1 to 6
  uint8_t depth = 0;          // a list item's, 0 to 8
  uint32_t number = 0;        // a numbered item's
  bool done = false;          // a ticked task
  std::vector<NoteRun> runs;  // never empty
  bool operator==(const NoteLine&) const = default;
};

// The formatted lines of a typed text; the empty text is one plain line.
std::vector<NoteLine> note_lines(std::string_view text);

// Whether the lines hold anything but plain lines of one plain run each.
bool has_formatting(std::string_view text);

// The runs of one piece of text, neighbours of equal formatting joined (maths never joins).
std::vector<NoteRun> line_runs(std::string_view text);

}  // namespace core::formatting

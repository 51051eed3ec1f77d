// The interface's text functions that need no sheet folder: typed text formatting and maths, the
// Markdown page card, marks and test, the three-way merges of texts and sheets, and PDF quotes.
// All are pure; any thread may call them.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/formatting/note_lines.h"
#include "core/notes/read_note.h"
#include "core/pages/marks.h"
#include "core/pdfs/quotes.h"
#include "service/frame.h"

namespace service {

using NoteLine = core::formatting::NoteLine;
using NoteRun = core::formatting::NoteRun;
using PageCard = core::notes::PageCard;
using MarkdownSpan = core::pages::MarkdownSpan;
using TextSpan = core::pdfs::TextSpan;

std::vector<NoteLine> note_lines(std::string_view text);
bool has_formatting(std::string_view text);
// MathML of a TeX formula, or none when it cannot be read.
std::optional<std::string> tex_to_mathml(std::string_view tex, bool display);

PageCard markdown_page_card(std::string_view text);
std::vector<MarkdownSpan> markdown_spans(std::string_view text);
bool looks_like_page(std::string_view text);
bool reads_as_page(std::string_view text);

// Base, mine and theirs merged by lines; never a conflict.
std::string merge_texts(std::string_view base, std::string_view mine, std::string_view theirs);

// Where a quote lies in a PDF page's text, in UTF-16 units.
std::optional<TextSpan> find_quote(std::string_view page_text, std::string_view quote);

struct TakenFromPdf {
  std::string thing;  // upper-case UUID text
  int64_t page = 0;
  std::optional<std::string> words;
  std::optional<core::Frame> region;
  bool operator==(const TakenFromPdf&) const = default;
};
// The cards of the sheet cut from the PDF file named `file` (below the sheet's files/).
Answer<std::vector<TakenFromPdf>> taken_from_pdf(std::string_view json, std::string_view file);

}  // namespace service

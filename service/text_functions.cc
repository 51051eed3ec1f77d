/*
 * Hands the interface's text questions to the core, nearly all in a single call with nothing kept
 * between calls. Only the function for PDF cuttings does more: it reads a sheet from JSON, so it
 * can fail, and it rebuilds the core's entries with ids as text.
 */
#include "service/text_functions.h"

#include "core/formatting/tex.h"
#include "core/pages/merge.h"
#include "service/sheet_files.h"

namespace service {

std::vector<NoteLine> note_lines(std::string_view text) { return core::formatting::note_lines(text); }

bool has_formatting(std::string_view text) { return core::formatting::has_formatting(text); }

std::optional<std::string> tex_to_mathml(std::string_view tex, bool display) {
  return core::formatting::tex_to_mathml(tex, display);
}

PageCard markdown_page_card(std::string_view text) { return core::notes::page_card(text); }

std::vector<MarkdownSpan> markdown_spans(std::string_view text) { return core::pages::markdown_spans(text); }

bool looks_like_page(std::string_view text) { return core::pages::looks_like_page(text); }
bool reads_as_page(std::string_view text) { return core::pages::reads_as_page(text); }

std::string merge_texts(std::string_view base, std::string_view mine, std::string_view theirs) {
  return core::pages::merge_texts(base, mine, theirs);
}

std::optional<TextSpan> find_quote(std::string_view page_text, std::string_view quote) {
  return core::pdfs::find_quote(page_text, quote);
}

Answer<std::vector<TakenFromPdf>> taken_from_pdf(std::string_view json, std::string_view file) {
  // An unreadable sheet returns its error here. A readable sheet with nothing cut from the file
  // gives an empty list, which is a success.
  VOVA_TRY(sheet, sheet_from_json(json));
  std::vector<TakenFromPdf> taken;
  // Taken by non-const reference so that the words can be moved out of the entry.
  for (auto& entry : core::pdfs::taken_from_pdf(sheet, file)) {
    taken.push_back(TakenFromPdf{entry.thing.to_string(), entry.page, std::move(entry.words), entry.region});
  }
  return taken;
}

}  // namespace service

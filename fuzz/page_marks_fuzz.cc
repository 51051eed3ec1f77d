// Any page gives marks that lie inside it (in UTF-16 units) and are never empty, and a card with
// a title, a file name ending in ".md" and a word count.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/notes/read_note.h"
#include "core/pages/marks.h"
#include "core/text/unicode.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const uint64_t units = core::text::utf16_length(text);
  for (const auto& span : core::pages::markdown_spans(text)) {
    if (span.start >= span.end || span.end > units) std::abort();
  }
  core::pages::looks_like_page(text);
  auto card = core::notes::page_card(text);
  if (card.title.empty() || card.file_name.size() < 4 || !card.file_name.ends_with(".md")) std::abort();
  if (!card.detail.ends_with("word") && !card.detail.ends_with("words")) std::abort();
  return 0;
}

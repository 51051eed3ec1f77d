// The readers of Readwise's answers and the Readwise copy: the first byte picks an export page, a
// creation answer or a time, or a saved copy that is then searched, checked and merged with a page
// read from the same bytes. Nothing here may fail; a copy that reads writes back equal.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/readwise/answers.h"
#include "core/readwise/copy.h"
#include "core/readwise/library.h"
#include "core/readwise/sources.h"
#include "core/records/card.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  namespace rw = core::readwise;
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 3) {
    case 0: {
      const rw::Page page = rw::page(text);
      for (const rw::Highlight& h : page.highlights) {
        for (const rw::Source& s : page.sources) {
          auto card = core::Card::from_json(rw::highlight_card(h, s).to_json());
          if (!card.ok()) std::abort();
        }
      }
      const rw::Library merged = rw::merge_page(rw::Library{}, page, 1.0);
      auto back = rw::Library::from_json(merged.to_json());
      if (!back.ok() || !(*back == merged)) std::abort();
      break;
    }
    case 1:
      (void)rw::added(text);
      (void)rw::date(text);
      break;
    default: {
      auto copy = rw::Library::from_json(text);
      if (!copy.ok()) break;
      auto back = rw::Library::from_json(copy->to_json());
      if (!back.ok() || !(*back == *copy)) std::abort();
      (void)rw::find(*copy, {"a"}, 10);
      (void)rw::find(*copy, {}, 10);
      for (const auto& [id, h] : copy->highlights) {
        (void)rw::check_quote(*copy, rw::Quote{"q", id, h.text, std::nullopt, std::nullopt});
        (void)rw::highlights_of(*copy, h.source);
      }
    }
  }
  return 0;
}

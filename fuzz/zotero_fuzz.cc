// The readers of Zotero's answers, drag data and reference texts, and the record and Readwise copy
// readers: the first byte picks one, the rest is its input. Readers never fail on an answer; what
// a record or copy reader takes is written and reads back equal.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "core/cite/record_json.h"
#include "core/cite/zotero_answers.h"
#include "core/cite/zotero_drops.h"
#include "core/cite/zotero_items.h"
#include "core/readwise/library.h"
#include "core/records/card.h"

namespace {

namespace zotero = core::cite::zotero;

// The input cut at NUL bytes.
std::vector<std::string_view> pieces(std::string_view text) {
  // There is one more piece than there are NULs, so the result is never empty: an empty text gives
  // one empty piece, and "a", NUL, "b", NUL gives "a", "b" and "". Case 3 below relies on this
  // when it takes parts[0].
  std::vector<std::string_view> out;
  for (size_t at = 0;;) {
    const size_t end = text.find('\0', at);
    out.push_back(text.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at));
    if (end == std::string_view::npos) return out;
    at = end + 1;
  }
}

void items(std::string_view text) {
  const auto found = zotero::items(text);
  for (const zotero::Item& item : found) {
    const core::Card card = item.card();
    auto back = core::Card::from_json(card.to_json());
    if (!back.ok() || !(*back == card)) std::abort();
    (void)item.line();
    (void)item.link();
    auto record = core::cite::Record::from_json(core::cite::record_json(*item.record));
    if (!record.ok() || !(*record == *item.record)) std::abort();
  }
  (void)zotero::find(text.substr(0, 16), found);
  (void)zotero::items_in(text, found);
}

void record(std::string_view text) {
  auto read = core::cite::Record::from_json(text);
  if (!read.ok()) {
    // A refusal is fine as long as it says why; an error without a message counts as a failure.
    if (read.error().message.empty()) std::abort();
    return;
  }
  auto back = core::cite::Record::from_json(core::cite::record_json(*read));
  // Two ways back are checked, through JSON text and through the value that serialize() gives, so
  // a loss in just one of them still shows.
  auto sorted = core::cite::Record::from_value(read->serialize());
  if (!back.ok() || !(*back == *read) || !sorted.ok() || !(*sorted == *read)) std::abort();
}

void library(std::string_view text) {
  auto read = core::readwise::Library::from_json(text);
  if (!read.ok()) return;
  auto back = core::readwise::Library::from_json(read->to_json());
  if (!back.ok() || !(*back == *read)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // `size` is at least 1 here, so size - 1 cannot wrap; an input of one byte gives an empty text.
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  // The top bit of the same byte serves as a flag in some cases and can be set or clear for each
  // remainder: 0x01 picks case 1 with the flag off, 0x86 (134 = 19 * 7 + 1) picks it with the flag
  // on.
  switch (data[0] % 7) {
    case 0:
      items(text);
      break;
    case 1: {
      const auto kids = zotero::children(text);
      (void)zotero::pdf(kids, data[0] & 0x80);
      (void)zotero::pdfs({text}, {"P1", "P2"});
      break;
    }
    case 2: {
      const auto pages = pieces(text);
      (void)zotero::collection_paths(pages, {"A", "B", "C", "L1"});
      break;
    }
    case 3: {
      // The second piece is passed only when the text holds a NUL; pieces after it are ignored.
      const auto parts = pieces(text);
      (void)zotero::cited(parts[0], parts.size() > 1 ? std::optional(parts[1]) : std::nullopt);
      break;
    }
    case 4:
      record(text);
      break;
    case 5:
      library(text);
      break;
    default: {
      (void)zotero::dragged_count(text);
      (void)zotero::dragged_citation(text, text, text, data[0] & 0x80);
      (void)zotero::words(text, 5, 40);
      (void)zotero::utf16_bytes(text, data[0] & 0x80);
    }
  }
  return 0;
}

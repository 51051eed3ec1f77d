// The readers of the core's other JSON records: the first byte picks a clip, a card or a kept
// handwriting file, the rest is its text. Whatever reads is written and reads back equal; whatever
// fails carries a placed message.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/records/card.h"
#include "core/records/clip.h"
#include "core/records/handwriting.h"

namespace {

template <class Record, class Write>
void round_trip(std::string_view text, const Write& write) {
  auto read = Record::from_json(text);
  if (!read.ok()) return;
  auto back = Record::from_json(write(*read));
  if (!back.ok() || !(*back == *read)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 3) {
    case 0:
      round_trip<core::ClipV1>(text, [](const core::ClipV1& clip) { return clip.to_json(); });
      break;
    case 1: {
      auto card = core::Card::from_json(text);
      if (!card.ok()) {
        if (card.error().line == 0 || card.error().message.empty()) std::abort();
        break;
      }
      auto back = core::Card::from_value(card->serialize());
      if (!back.ok() || !(*back == *card)) std::abort();
      break;
    }
    default:
      round_trip<core::Kept>(text, [](const core::Kept& kept) { return kept.to_json(); });
  }
  return 0;
}

// Any text either does not parse or parses into an address whose serialisation reads back as
// itself; resolving the rest of the input against it does the same.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/web/url.h"

namespace {

void check_round_trip(const core::web::Url& url) {
  const std::string text = url.serialize();
  const auto again = core::web::Url::parse(text);
  if (!again || again->serialize() != text) std::abort();
  (void)url.raw_segments();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  // The first line is an address, the rest a reference against it.
  const size_t line = input.find('\n');
  const std::string_view first = input.substr(0, line);
  const auto base = core::web::Url::parse(first);
  if (!base) return 0;
  check_round_trip(*base);
  if (line != std::string_view::npos) {
    if (const auto joined = base->join(input.substr(line + 1))) check_round_trip(*joined);
  }
  return 0;
}

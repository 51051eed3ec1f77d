// The incremental reader of sheet JSON against the whole reader: the input is texts separated by
// NUL bytes, read one after another through one cache; after each, the cache must answer what
// reading and converting that text whole answers, failures and their messages included.
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string_view>
#include <vector>

#include "core/convert.h"
#include "core/doc/sheet_json_cache.h"
#include "core/records/sheet.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  core::doc::SheetJsonCache cache;
  std::optional<core::doc::CoreSheet> held;
  size_t start = 0;
  for (int texts = 0; start <= input.size() && texts < 8; ++texts) {
    size_t end = input.find('\0', start);
    if (end == std::string_view::npos) end = input.size();
    const std::string_view text = input.substr(start, end - start);
    start = end + 1;

    auto cached = cache.read(text);
    auto file = core::SheetV1::from_json(text);
    auto whole = file.ok() ? core::convert::sheet_from_file(*file)
                           : vova::Result<core::doc::CoreSheet, core::DocError>(vova::err(file.error()));
    if (cached.ok() != whole.ok()) std::abort();
    if (!whole.ok()) {
      if (cached.error().message() != whole.error().message()) std::abort();
      // A failure leaves what was held.
      if (held && !(cache.sheet() == *held)) std::abort();
      continue;
    }
    if (!(cache.sheet() == *whole)) std::abort();
    held = *whole;
  }
  return 0;
}

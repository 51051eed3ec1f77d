// Any bytes either fail to read with a placed error or read into a value that prints and reads
// back the same in both layouts; a sheet that reads is written and read back equal, and its head
// reads too.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/json/reader.h"
#include "core/json/writer.h"
#include "core/records/sheet.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace core::json;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto sheet = core::SheetV1::from_json(text); sheet.ok()) {
    auto back = core::SheetV1::from_json(sheet->to_json());
    if (!back.ok() || !(*back == *sheet) || !core::Header::from_json(text).ok()) std::abort();
  }
  auto v = parse(text);
  if (!v.ok()) {
    if (v.error().line == 0 || v.error().message.empty()) std::abort();
    return 0;
  }
  for (Layout layout : {Layout::Compact, Layout::Pretty}) {
    const std::string printed = to_text(*v, layout);
    auto back = parse(printed);
    if (!back.ok() || !(*back == *v) || to_text(*back, layout) != printed) std::abort();
  }
  return 0;
}

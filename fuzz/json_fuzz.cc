// Any bytes either fail to read with a placed error or read into a value that prints and reads
// back the same in both layouts.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/json/reader.h"
#include "core/json/writer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace core::json;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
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

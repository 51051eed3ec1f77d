// Three texts cut from the input merge without failing; a side that did not change gives the
// other side back, and merging a text with itself gives it back.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/pages/merge.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  size_t first = input.find('\x01');
  size_t second = first == std::string_view::npos ? first : input.find('\x01', first + 1);
  if (second == std::string_view::npos) return 0;
  std::string_view base = input.substr(0, first);
  std::string_view mine = input.substr(first + 1, second - first - 1);
  std::string_view theirs = input.substr(second + 1);
  using core::pages::merge_texts;
  if (merge_texts(base, base, theirs) != theirs) std::abort();
  if (merge_texts(base, mine, base) != mine) std::abort();
  if (merge_texts(base, mine, mine) != mine) std::abort();
  merge_texts(base, mine, theirs);
  merge_texts(theirs, base, mine);
  return 0;
}

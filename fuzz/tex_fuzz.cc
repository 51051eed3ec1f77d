// Any TeX either gives nothing or MathML whose tags are balanced and whose text holds no raw "<"
// or "&" that is not an entity: what goes into a web view is well-formed.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "core/formatting/tex.h"

namespace {

bool well_formed(std::string_view xml) {
  std::vector<std::string_view> open;
  for (size_t at = 0; at < xml.size(); ++at) {
    if (xml[at] == '&') {
      size_t end = xml.find(';', at);
      if (end == std::string_view::npos || end - at > 6) return false;
      continue;
    }
    if (xml[at] == '>') return false;
    if (xml[at] != '<') continue;
    size_t close = xml.find('>', at);
    if (close == std::string_view::npos) return false;
    std::string_view tag = xml.substr(at + 1, close - at - 1);
    at = close;
    if (tag.empty()) return false;
    if (tag.front() == '/') {
      if (open.empty() || open.back() != tag.substr(1)) return false;
      open.pop_back();
      continue;
    }
    // Attribute values are written by us; a quote inside one would end it early.
    size_t quotes = 0;
    for (char c : tag) quotes += c == '"';
    if (quotes % 2) return false;
    if (tag.back() == '/') continue;
    open.push_back(tag.substr(0, tag.find(' ')));
  }
  return open.empty();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view tex(reinterpret_cast<const char*>(data), size);
  for (bool display : {false, true}) {
    auto mathml = core::formatting::tex_to_mathml(tex, display);
    if (mathml && (!mathml->starts_with("<math") || !well_formed(*mathml))) std::abort();
  }
  return 0;
}

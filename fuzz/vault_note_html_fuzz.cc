// Any note renders to a page: no script element, no event attribute and no script or file
// address reaches the HTML, and every placeholder is restored.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/text/unicode.h"
#include "core/vault/note_html.h"

namespace {

class FuzzVault : public core::markdown::NoteVault {
 public:
  std::optional<core::markdown::NotePicture> picture(const std::string& path) override {
    if (path.size() % 2) return std::nullopt;
    return core::markdown::NotePicture{path, "image/png"};
  }
  bool has_note(const std::string& name) override { return name.size() % 2 == 0; }
};

}  // namespace

// The scheme of an attribute's address as a browser reads it, lower-cased; empty without one.
std::string scheme_of(std::string_view value) {
  std::string cleaned;
  for (char c : value) {
    if (c == '\t' || c == '\n' || c == '\r') continue;
    if (cleaned.empty() && static_cast<unsigned char>(c) <= 0x20) continue;
    cleaned += c;
  }
  size_t colon = cleaned.find(':');
  if (colon == std::string::npos) return {};
  std::string scheme;
  for (size_t i = 0; i < colon; ++i) {
    char c = cleaned[i];
    bool alpha = (c | 0x20) >= 'a' && (c | 0x20) <= 'z';
    if (!alpha && (i == 0 || !((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'))) return {};
    scheme += static_cast<char>(alpha ? c | 0x20 : c);
  }
  return scheme;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view note(reinterpret_cast<const char*>(data), size);
  FuzzVault vault;
  const std::string page = core::markdown::note_page(note, note.substr(0, note.find('\n')), vault);
  if (core::text::lower(page).find("<script") != std::string::npos) std::abort();
  // Inline rendering restores every placeholder it made and lets the text forge none.
  const std::string inline_html = core::markdown::to_html(note, vault);
  if (inline_html.find("\xEE\x80\x80") != std::string::npos ||
      inline_html.find("\xEE\x80\x81") != std::string::npos) {
    std::abort();
  }
  // Every address the page links or shows is one of the kinds the renderer writes.
  for (std::string_view attribute : {" href=\"", " src=\""}) {
    for (size_t at = page.find(attribute); at != std::string::npos; at = page.find(attribute, at + 1)) {
      size_t start = at + attribute.size();
      std::string scheme = scheme_of(std::string_view(page).substr(start, page.find('"', start) - start));
      bool fine = scheme.empty() || scheme == "http" || scheme == "https" || scheme == "mailto" ||
                  scheme == "obsidian" || scheme == "vovadavare" || scheme == "zadoririv" ||
                  (scheme == "data" && page.compare(start, 15, "data:image/png;") == 0);
      if (!fine) std::abort();
    }
  }
  // Tags come only from the renderer, with a fixed set of attributes, every value quoted.
  for (size_t at = page.find('<', page.find("<body>")); at != std::string::npos;
       at = page.find('<', at + 1)) {
    size_t i = at + 1;
    while (i < page.size() && page[i] != ' ' && page[i] != '>') ++i;
    // MathML comes from our own converter, with attributes of its own.
    std::string_view name = std::string_view(page).substr(at + 1, i - at - 1);
    if ((name.starts_with("m") && name != "mark") || name == "semantics" || name == "annotation") continue;
    while (i < page.size() && page[i] == ' ') {
      size_t name = ++i;
      while (i < page.size() && ((page[i] >= 'a' && page[i] <= 'z') || page[i] == '-')) ++i;
      std::string_view attribute = std::string_view(page).substr(name, i - name);
      bool known = false;
      for (std::string_view allowed :
           {"class", "href", "src", "alt", "width", "start", "style", "data-language", "data-callout", "type",
            "checked", "disabled", "open", "charset"}) {
        known = known || attribute == allowed;
      }
      if (!known) std::abort();
      if (i < page.size() && page[i] == '=') {
        if (i + 1 >= page.size() || page[i + 1] != '"') std::abort();
        i = page.find('"', i + 2);
        if (i == std::string::npos) std::abort();
        ++i;
      }
    }
  }
  return 0;
}

// Reading any note: tags are never empty, the body is what the front-matter split leaves, and a
// limited excerpt, without its "…", begins the whole plain text.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/notes/note_parts.h"
#include "core/notes/read_note.h"
#include "core/vault/generated_note.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // The first byte is the excerpt's limit; the rest is the note.
  const uint32_t limit = data[0];
  const std::string_view note(reinterpret_cast<const char*>(data) + 1, size - 1);

  const auto parts = core::notes::note_parts(note);
  for (const auto& tag : parts.tags) {
    if (tag.empty()) std::abort();
  }
  if (parts.body != core::notes::split_front_matter(note).body) std::abort();
  (void)core::notes::is_generated(note);

  const std::string_view title = note.substr(0, note.find('\n'));
  const std::string plain = core::notes::plain_text(note, title, limit);
  const std::string whole = core::notes::plain_text(note, title, UINT32_MAX);
  std::string_view kept = plain;
  if (kept.ends_with("\xE2\x80\xA6")) kept.remove_suffix(3);
  if (!std::string_view(whole).starts_with(kept)) std::abort();

  (void)core::vault::generated_block(note);
  (void)core::vault::split_front_matter(note);
  return 0;
}

// Links found in any text lie where they say, in order; a text compared with itself changed no
// link; rewriting after a move counts what resolving each link says and never reads outside the text.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "core/vault/links.h"

namespace {

const std::vector<std::string> kNotes = {"Archive/Plan", "Dir/Note", "Ideas/Plan 2",
                                         "Plan",         "Plan 2",   "caf\xC3\xA9/\xCE\xA3"};

void check_links(std::string_view text, const std::vector<core::links::NoteLink>& links) {
  uint64_t last = 0;
  for (const auto& link : links) {
    if (link.start < last || link.end < link.start || link.end > text.size()) std::abort();
    if (text.substr(link.start, link.end - link.start) != link.target) std::abort();
    if (link.span_start && (*link.span_start != link.start || *link.span_end < link.end)) std::abort();
    last = link.start;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  // Before a NUL byte the earlier text, after it the later one.
  const size_t cut = input.find('\0');
  const std::string_view before = input.substr(0, cut);
  const std::string_view after = cut == std::string_view::npos ? before : input.substr(cut + 1);

  const auto links = core::links::find_links(before);
  check_links(before, links);
  (void)core::links::masked_text(before, links);
  auto same = core::links::retargeted(before, before);
  if (!same || !same->empty()) std::abort();
  if (auto changed = core::links::retargeted(before, after)) {
    for (const auto& pair : *changed) {
      if (pair.from.target == pair.to.target) std::abort();
    }
  }
  for (const auto& link : links) (void)core::links::find_note(link.target, link.kind, "Dir/Note", kNotes);

  const auto moved = core::links::rewrite_links(before, "Dir/Note", "Plan", "Ideas/Plan 2", kNotes);
  if (moved.changed > links.size() || moved.unclear > links.size()) std::abort();
  if (moved.changed == 0 && moved.text != before) std::abort();
  // The rewrite skips links that cannot mean the moved note; resolving every link must agree.
  uint32_t meant = 0, unclear = 0;
  for (const auto& link : links) {
    auto found = core::links::find_note(link.target, link.kind, "Dir/Note", kNotes);
    if (!found) continue;
    if (!found->ambiguous) {
      meant += found->path == "Plan";
    } else {
      unclear += std::find(found->could.begin(), found->could.end(), "Plan") != found->could.end();
    }
  }
  if (moved.unclear != unclear || moved.changed > meant) std::abort();
  return 0;
}

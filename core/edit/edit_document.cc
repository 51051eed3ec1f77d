#include "core/edit/edit_document.h"

namespace core::edit {

vova::Result<std::optional<Applied>, DocError> edit_document(doc::LiveSheet& live, const Edit& edit,
                                                             const convert::CoreClip* clip, doc::Step step) {
  doc::CoreSheet working = live.sheet;
  Applied applied = apply(working, edit, clip);
  if (!applied.changed) return std::optional<Applied>();
  auto written = doc::write_sheet(live, working, step);
  if (!written) return vova::err(written.error());
  return std::optional<Applied>(std::move(applied));
}

}  // namespace core::edit

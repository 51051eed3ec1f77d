// The sample sheet as the service's tests hand it across: whole-second dates, as sheet JSON
// carries them, and a variant with its sticker moved.
#pragma once

#include "core/tests/sheet_doc_support.h"

namespace service::testing {

inline core::doc::CoreSheet whole_seconds(bool texts) {
  core::doc::CoreSheet s = core::doc::testing::sample_sheet(texts);
  s.created = 1741939500;  // 2025-03-14 08:05 UTC
  s.modified = 1741943000;
  return s;
}

inline core::doc::CoreSheet moved(core::doc::CoreSheet sheet, double dx) {
  for (auto& n : sheet.nodes) {
    if (n.id == core::doc::testing::kSticker) n.x += dx;
  }
  return sheet;
}

}  // namespace service::testing

// How large a sheet the store opens. A sheet.json in a synced folder is outside input: without a
// bound, a large enough file would make building its document take more memory than the machine
// has. Sheets people draw hold a few thousand things.
#pragma once

#include <cstddef>

namespace core::store {

// The most bytes a sheet.json may have.
inline constexpr size_t kMostSheetBytes = size_t(256) << 20;
// The most things (strokes and pictures) a sheet may hold.
inline constexpr size_t kMostThings = 100'000;

}  // namespace core::store

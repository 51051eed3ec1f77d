// What the state tables of trimmed and state-only snapshots keep: the size estimate that bounds
// rebuilding an early state by replay, and the removal of the values of styles that lost an anchor.
#pragma once

#include <cstdint>

#include "common/result.h"
#include "engine/base/error.h"
#include "engine/base/value.h"
#include "engine/kv/kv_wrapper.h"

namespace yerl {

// A rough size of `value` in memory: 16 bytes a value, plus the bytes of strings and byte arrays,
// plus elements and map keys. Stops once the total passes `budget` and answers that total; below 16
// it answers budget + 1 at once.
uint64_t estimate_value_size(const YerlValue& value, uint64_t budget);

// Walks every rich-text entry of `first` (and then of `second`, when given) and replaces with null
// the value of each style whose start and end anchors are not both in the text. In `second` only
// the styles removed from `first` are touched. A rich-text entry that does not read back fails with
// "Redact dead style values failed: ...".
vova::Result<void, YerlEncodeError> redact_dead_style_values(const KvWrapper& first, const KvWrapper* second);

}  // namespace yerl

// The document's side of undo: turning one step (a counter range of the local peer) into new
// local ops that take its effect back, rebased over the changes made after it, and applying a
// diff batch through the containers' handlers.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "common/result.h"
#include "engine/base/error.h"
#include "engine/base/ids.h"
#include "engine/change/commit_options.h"
#include "engine/doc/yerl_doc.h"
#include "engine/event/diff_batch.h"
#include "engine/handler/handler.h"
#include "engine/undo/undo_history.h"

namespace yerl {

// Follows `remap` from `id` to the newest id; `followed` tells whether any entry was taken.
ContainerID follow_remap(const ContainerRemap& remap, ContainerID id, bool* followed = nullptr);

// Computes the inverse of `span` piece by piece, transforms it over later changes (over `remote`
// for the last piece when given), brings the document back to its latest version and applies the
// result in the open transaction. `on_last_diff` sees the inverse of the last piece before that
// last transform. Failures while applying are logged ("Undo Failed ...") and dropped. The
// returned guard commits with origin "undo" unless the transaction has an origin already.
vova::Result<std::unique_ptr<CommitWhenDrop>, YerlError> undo_internal(
    YerlDoc& doc, UndoHistory& history, const IdSpan& span, ContainerRemap& remap,
    const std::optional<DiffBatch>& remote, const std::function<void(const DiffBatch&)>& on_last_diff);

// `span` (start < end, committed) cut at the document's change boundaries.
std::vector<UndoPiece> pieces_of(const YerlDoc& doc, const IdSpan& span);

// Applies the batch container by container through the handlers in the open transaction. Unknown
// containers fail with ContainersNotFound naming all of them; with `skip_unreachable`, containers
// not reachable from a root (and not remapped) are skipped; the last failing container's error is
// returned after the others were applied.
vova::Result<void, YerlError> apply_diff(YerlDoc& doc, UndoHistory& history, DiffBatch diff,
                                         ContainerRemap& remap, bool skip_unreachable);

// A text event delta in the text handler's form.
std::vector<TextDelta> to_text_delta(const EventTextDelta& delta);

}  // namespace yerl

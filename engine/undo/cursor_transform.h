// Moving a step's saved cursors to where they stand now: through the containers undo re-created
// and through the changes that arrived after the step was recorded.
#pragma once

#include "engine/event/diff_batch.h"
#include "engine/undo/undo_apply.h"
#include "engine/undo/undo_history.h"
#include "engine/undo/undo_stack.h"

namespace yerl {

// The index after `pending`'s diff of `container` (a list or text diff): inserts before the
// index push it on, deletes before it pull it back; an insert exactly at the index does not move it.
uint64_t shift_index_through(const Diff& pending, uint64_t index);

// Follows `remap` from the cursor's container, shifts its index through `pending` and re-anchors
// it in a text, list or movable list; when no fresh cursor comes back only the index moves. A
// cursor without an anchor only takes the remapped container.
void transform_saved_cursor(CursorWithPos& saved, const DiffBatch& pending, UndoHistory& history,
                            const ContainerRemap& remap);

}  // namespace yerl

// UndoHistory: what undoing a step needs of the document's history: the step cut along the change
// graph, the diff between two versions and a way back to the latest version, plus fresh cursors
// in text and list containers and edits of text containers. DocUndoHistory answers from the
// document itself; tests use fakes.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "common/result.h"
#include "engine/base/error.h"
#include "engine/base/ids.h"
#include "engine/base/version.h"
#include "engine/event/diff_batch.h"
#include "engine/handler/text_handler.h"

namespace yerl {

// A run of a step's ops inside one change, with the version just before its first op.
struct UndoPiece {
  IdSpan span;  // start < end
  Frontiers deps;
};

// The change-graph node holding an op: its first and end counters and its dependencies.
struct UndoNode {
  Counter start = 0;
  Counter end = 0;
  Frontiers deps;
};

// Cuts `span` (start < end) at the nodes `node_of` gives; a piece that starts inside a node
// depends on the op just before it.
std::vector<UndoPiece> split_span(const IdSpan& span, const std::function<UndoNode(ID)>& node_of);

class UndoHistory {
 public:
  virtual ~UndoHistory() = default;
  // `span` (start < end, inside the op log) cut at change boundaries, in counter order.
  virtual std::vector<UndoPiece> pieces(const IdSpan& span) = 0;
  // The diff that takes the state from `from` to `to`; the document is left checked out at `to`
  // and emits no events. Both versions come from the op log.
  virtual vova::Result<DiffBatch, YerlError> version_diff(const Frontiers& from, const Frontiers& to) = 0;
  // Checks the document out at `version` without events.
  virtual vova::Result<void, YerlError> checkout(const Frontiers& version) = 0;
  // A fresh cursor at `index` (code points for text) of a text, list or movable list; none for
  // other kinds or when the container gives none.
  virtual std::optional<TextCursor> cursor_at(const ContainerID& id, uint64_t index,
                                              TextCursor::Side side) = 0;
  // Applies a text delta to the text container through its handler, in the open transaction.
  virtual vova::Result<void, YerlError> apply_text_delta(const ContainerID& id,
                                                         const std::vector<TextDelta>& delta) = 0;
};

}  // namespace yerl

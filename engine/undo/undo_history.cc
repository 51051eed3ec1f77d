/*
 * Cuts a counter range along the nodes of the change graph and pairs each piece with the version
 * just before it.
 */
#include "engine/undo/undo_history.h"

#include <algorithm>

namespace yerl {

std::vector<UndoPiece> split_span(const IdSpan& span, const std::function<UndoNode(ID)>& node_of) {
  std::vector<UndoPiece> pieces;
  const Counter end = span.counter.norm_end();
  // With 3..10 over nodes 0..5 and 5..12, this gives 3..5 depending on op 2, then 5..10 with the
  // second node's deps.
  for (Counter at = span.counter.min(); at < end;) {
    UndoNode node = node_of(ID(span.peer, at));
    if (node.start > at || node.end <= at)
      YERL_INTERNAL_ERROR("the change graph has no node holding an undo step");
    Frontiers deps = node.start == at ? std::move(node.deps) : Frontiers(ID(span.peer, at - 1));
    const Counter piece_end = std::min(node.end, end);
    pieces.push_back(UndoPiece{IdSpan(span.peer, at, piece_end), std::move(deps)});
    at = piece_end;
  }
  return pieces;
}

}  // namespace yerl

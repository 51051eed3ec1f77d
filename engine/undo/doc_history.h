// DocUndoHistory: undo's view of a live document. A diff between two versions is what checking
// the document out at the second records after checking it out at the first; both checkouts emit
// nothing. The caller holds the document's transaction slot throughout, as undo does.
#pragma once

#include "engine/doc/yerl_doc.h"
#include "engine/undo/undo_history.h"

namespace yerl {

class DocUndoHistory final : public UndoHistory {
 public:
  explicit DocUndoHistory(YerlDoc doc) : doc_(std::move(doc)) {}

  std::vector<UndoPiece> pieces(const IdSpan& span) override;
  // Recording is off afterwards, whatever it was; a recording already running is kept until
  // then, so its events join the result.
  vova::Result<DiffBatch, YerlError> version_diff(const Frontiers& from, const Frontiers& to) override;
  vova::Result<void, YerlError> checkout(const Frontiers& version) override;
  std::optional<TextCursor> cursor_at(const ContainerID& id, uint64_t index, TextCursor::Side side) override;
  vova::Result<void, YerlError> apply_text_delta(const ContainerID& id,
                                                 const std::vector<TextDelta>& delta) override;

 private:
  // Another handle on the document the manager serves.
  YerlDoc doc_;
};

}  // namespace yerl

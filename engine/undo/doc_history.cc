/*
 * Answers undo's questions by driving the live document itself: two versions are compared by
 * checking out one and then the other with recording on for the second move. version_diff and
 * checkout therefore leave the document at another version, and the caller has to bring it back.
 */
#include "engine/undo/doc_history.h"

#include <utility>

#include "engine/handler/list_handler.h"
#include "engine/handler/movable_list_handler.h"
#include "engine/undo/undo_apply.h"

namespace yerl {

std::vector<UndoPiece> DocUndoHistory::pieces(const IdSpan& span) { return pieces_of(doc_, span); }

vova::Result<DiffBatch, YerlError> DocUndoHistory::version_diff(const Frontiers& from, const Frontiers& to) {
  // Whatever happens, recording ends stopped and empty.
  struct StopRecording {
    YerlDoc& doc;
    // Runs on every return, a failed checkout included, and drops leftover events so that they
    // cannot join the next diff.
    ~StopRecording() {
      doc.with_state([&](DocState& state) {
        (void)state.take_events();
        state.set_recording(false);
      });
    }
  } stop{doc_};
  VOVA_TRY_VOID(doc_._checkout_without_emitting(from, false));
  // Turned on here rather than before the first checkout, whose own events would otherwise join
  // the result.
  doc_.with_state([](DocState& state) { state.set_recording(true); });
  VOVA_TRY_VOID(doc_._checkout_without_emitting(to, false));
  VOVA_TRY(events, doc_.with_state([](DocState& state) { return state.take_events(); }));
  return DiffBatch::from_events(std::move(events));
}

vova::Result<void, YerlError> DocUndoHistory::checkout(const Frontiers& version) {
  return doc_._checkout_without_emitting(version, false);
}

std::optional<TextCursor> DocUndoHistory::cursor_at(const ContainerID& id, uint64_t index,
                                                    TextCursor::Side side) {
  // An absent container, a failing get_cursor and a kind without positions all come back as no
  // cursor, never as an error.
  if (!doc_.has_container(id)) return std::nullopt;
  BasicHandler basic = BasicHandler::new_attached(id, doc_);
  switch (id.container_type().kind()) {
    case ContainerType::Kind::Text:
      return TextHandler(std::move(basic)).get_cursor(index, side).value_or(std::nullopt);
    case ContainerType::Kind::List:
      return ListHandler(std::move(basic)).get_cursor(index, side).value_or(std::nullopt);
    case ContainerType::Kind::MovableList:
      return MovableListHandler(std::move(basic)).get_cursor(index, side).value_or(std::nullopt);
    default:
      return std::nullopt;
  }
}

vova::Result<void, YerlError> DocUndoHistory::apply_text_delta(const ContainerID& id,
                                                               const std::vector<TextDelta>& delta) {
  return TextHandler(BasicHandler::new_attached(id, doc_)).apply_delta(delta);
}

}  // namespace yerl

// MovableListHandler: the handle of a movable list container, whose elements keep their identity
// when they move. Positions given and reported are user indexes (visible elements); the ops it
// records carry op indexes, which also count the slots that moved elements left behind.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "common/result.h"
#include "engine/base/error.h"
#include "engine/base/value.h"
#include "engine/event/diff.h"
#include "engine/handler/handler.h"
#include "engine/handler/list_handler.h"

namespace yerl {

class MovableListState;

class MovableListHandler {
 public:
  // A detached, empty movable list.
  static MovableListHandler new_detached();
  explicit MovableListHandler(BasicHandler basic) : basic_(std::move(basic)) {}
  // The handler inside a handler of the MovableList kind; none for another kind.
  static std::optional<MovableListHandler> from_handler(const Handler& handler);
  Handler to_handler() const;

  bool is_attached() const { return basic_.has_value(); }
  const BasicHandler* basic() const { return basic_ ? &*basic_ : nullptr; }
  ContainerID id() const { return to_handler().id(); }

  // Visible elements. Reads of an attached list fail with the decode error of a stored state that
  // does not decode.
  vova::Result<size_t, YerlError> len() const;
  vova::Result<std::optional<YerlValue>, YerlError> get(size_t index) const;
  vova::Result<std::optional<HandlerValue>, YerlError> get_(size_t index) const;
  vova::Result<YerlValue, YerlError> get_value() const;

  vova::Result<void, YerlError> insert(size_t pos, YerlValue value) const;
  vova::Result<void, YerlError> insert_with_txn(Transaction& txn, size_t pos, YerlValue value) const;
  vova::Result<void, YerlError> del(size_t pos, size_t len) const;
  vova::Result<void, YerlError> delete_with_txn(Transaction& txn, size_t pos, size_t len) const;
  // Moves the element at `from` so that it ends at index `to`.
  vova::Result<void, YerlError> move_element(size_t from, size_t to) const;
  vova::Result<void, YerlError> move_with_txn(Transaction& txn, size_t from, size_t to) const;
  // Replaces the value of the element at pos, keeping the element; an equal value records nothing.
  vova::Result<void, YerlError> set(size_t pos, YerlValue value) const;
  vova::Result<void, YerlError> set_with_txn(Transaction& txn, size_t pos, YerlValue value) const;
  vova::Result<Handler, YerlError> insert_container(size_t pos, const Handler& child) const;
  vova::Result<Handler, YerlError> insert_container_with_txn(Transaction& txn, size_t pos,
                                                             const Handler& child) const;
  // Replays a list delta of the event form onto this attached list, each insert, move and delete
  // in the auto-commit transaction. A child container the delta deletes in one place and inserts
  // in another is moved, keeping its identity; one it does not find is created empty and recorded
  // in `remap`. Retains and deletes beyond the length fail before anything changes.
  vova::Result<void, YerlError> apply_delta(const ListDiff& delta, ContainerRemap& remap) const;
  // A stable place at pos: the id of the slot holding the element; none while detached. Creates
  // and changes nothing.
  vova::Result<std::optional<TextCursor>, YerlError> get_cursor(size_t pos, TextCursor::Side side) const;

  // Copies this attached list's elements into the new movable list `id` under `parent`.
  vova::Result<Handler, YerlError> copy_into(Transaction& txn, const BasicHandler& parent,
                                             const ContainerID& id) const;

  // "MovableListHandler Detached", or "MovableListHandler " and the container id.
  std::string debug_string() const;

 private:
  explicit MovableListHandler(std::shared_ptr<DetachedList> detached) : detached_(std::move(detached)) {}
  template <class F>
  auto with_list(F&& f) const;
  vova::Result<const BasicHandler*, YerlError> inner_state() const;

  std::optional<BasicHandler> basic_;
  std::shared_ptr<DetachedList> detached_;
};

}  // namespace yerl

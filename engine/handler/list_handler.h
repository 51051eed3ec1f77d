// ListHandler: the handle of a list container. Detached, it owns a vector of values and detached
// child handlers; attached, it reads the document's list state and records every change as list
// ops of the open transaction. DetachedList is also the detached content of a movable list.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/result.h"
#include "engine/base/error.h"
#include "engine/base/value.h"
#include "engine/handler/handler.h"
#include "engine/handler/text_handler.h"

namespace yerl {

class ListState;

// The elements of a detached list or movable list, in order.
class DetachedList final : public DetachedContent {
 public:
  // `kind` is List or MovableList.
  explicit DetachedList(ContainerType kind);
  ContainerType kind() const override { return kind_; }
  YerlValue get_value() const override;
  vova::Result<Handler, YerlError> attach(Transaction& txn, const BasicHandler& parent,
                                          const ContainerID& id) override;
  std::vector<std::shared_ptr<DetachedContent>> detached_children() const override;

  // The edits and reads of the detached handlers, each under the lock.
  size_t size() const;
  std::optional<HandlerValue> at(size_t index) const;
  // An index past the end fails naming `where`, the caller's own check.
  vova::Result<void, YerlError> insert(size_t pos, HandlerValue item, SourcePos where = SourcePos::current());
  // Removes pos..pos+len; an empty range past the end still fails.
  vova::Result<void, YerlError> remove(size_t pos, size_t len);
  // Takes the element at `from` out and puts it back at `to`; both must be elements.
  vova::Result<void, YerlError> move(size_t from, size_t to);
  vova::Result<void, YerlError> set(size_t pos, HandlerValue item);

 private:
  ContainerType kind_;
  std::vector<HandlerValue> items_;  // guarded by mu_
};

class ListHandler {
 public:
  // A detached, empty list.
  static ListHandler new_detached();
  explicit ListHandler(BasicHandler basic) : basic_(std::move(basic)) {}
  // The list handler inside a handler of the List kind; none for another kind.
  static std::optional<ListHandler> from_handler(const Handler& handler);
  Handler to_handler() const;

  bool is_attached() const { return basic_.has_value(); }
  const BasicHandler* basic() const { return basic_ ? &*basic_ : nullptr; }
  ContainerID id() const { return to_handler().id(); }

  // Elements. Reads of an attached list fail with the decode error of a stored state that does
  // not decode.
  vova::Result<size_t, YerlError> len() const;
  // The value at `index`, a child as its Container value; none past the end.
  vova::Result<std::optional<YerlValue>, YerlError> get(size_t index) const;
  // The element at `index`, a child as its handler; none past the end.
  vova::Result<std::optional<HandlerValue>, YerlError> get_(size_t index) const;
  // The whole list; children of a detached list by their whole value.
  vova::Result<YerlValue, YerlError> get_value() const;

  // Inserts a plain value (Container values are refused); pos == len() appends.
  vova::Result<void, YerlError> insert(size_t pos, YerlValue value) const;
  vova::Result<void, YerlError> insert_with_txn(Transaction& txn, size_t pos, YerlValue value) const;
  // Deletes len elements from pos.
  vova::Result<void, YerlError> del(size_t pos, size_t len) const;
  vova::Result<void, YerlError> delete_with_txn(Transaction& txn, size_t pos, size_t len) const;
  // Puts a new child container holding `child`'s content at pos and answers the child: attached
  // when this list is, else `child` itself kept in the detached list.
  vova::Result<Handler, YerlError> insert_container(size_t pos, const Handler& child) const;
  vova::Result<Handler, YerlError> insert_container_with_txn(Transaction& txn, size_t pos,
                                                             const Handler& child) const;
  // A stable place at pos (the engine's one cursor kind, shared with texts): the element's id, or
  // an edge of the list; none while detached. Creates and changes nothing.
  vova::Result<std::optional<TextCursor>, YerlError> get_cursor(size_t pos, TextCursor::Side side) const;

  // Copies this attached list's elements into the new list container `id` under `parent`.
  vova::Result<Handler, YerlError> copy_into(Transaction& txn, const BasicHandler& parent,
                                             const ContainerID& id) const;

  // "ListHandler Detached", or "ListHandler " and the container id.
  std::string debug_string() const;

 private:
  explicit ListHandler(std::shared_ptr<DetachedList> detached) : detached_(std::move(detached)) {}
  // Runs f on the attached list state under the document state's lock.
  template <class F>
  auto with_list(F&& f) const;

  std::optional<BasicHandler> basic_;
  std::shared_ptr<DetachedList> detached_;
};

// OutOfBound { pos, len } whose info names the failing check's source line.
YerlError out_of_bound_error(uint64_t pos, uint64_t len, SourcePos where = SourcePos::current());
// pos + len, the largest size when it overflows.
size_t saturating_end(size_t pos, size_t len);
// Fills the new list or movable list `target` with `items` in order; child handlers are attached
// as new children in turn.
vova::Result<void, YerlError> copy_list_items(Transaction& txn, const BasicHandler& target,
                                              const std::vector<HandlerValue>& items);
// Copies the attached list or movable list `source` into the new container `id` under `parent`.
vova::Result<Handler, YerlError> copy_attached_list(Transaction& txn, const BasicHandler& source,
                                                    const BasicHandler& parent, const ContainerID& id);
// The cursor at pos of a sequence of `len` elements whose element at pos has `id`: an empty
// sequence gives its left edge, a position past the end its right edge.
std::optional<TextCursor> sequence_cursor(std::optional<ID> id, size_t len, const ContainerID& container,
                                          size_t pos, TextCursor::Side side);

}  // namespace yerl
